// world/async_phase.h: the asynchronous phase of the game step: finished
// asynchronous requests (their events fired on the current room's instances). The operating-system
// event queue takes its one step a frame in the input phase, not here.
#pragma once

/// Installs the dispatcher's event and script hooks and routes finished buffer-group requests
/// onto the asynchronous request list.
void async_phase_install();
/// One asynchronous phase.
void async_phase_run();
