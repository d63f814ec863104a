// world/async_phase.h: the asynchronous phase of the game step: deferred script calls, finished
// asynchronous requests (their events fired on the current room's instances) and one step of the
// operating-system event queue.
#pragma once

/// Installs the dispatcher's event and script hooks and routes finished buffer-group requests
/// onto the asynchronous request list.
void async_phase_install();
/// One asynchronous phase.
void async_phase_run();
