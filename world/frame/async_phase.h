// world/frame/async_phase.h: the asynchronous phase of the game step: finished
// asynchronous requests (their events fired on the current room's instances). The operating-system
// event queue takes its one step a frame in the input phase, not here.
#pragma once

#include <cstdint>

struct BufferGroupRequest;

/// Puts a buffer-group request on the asynchronous request list: its file work runs as the
/// node's poll step, its map is made by the process step.
void async_buffer_group_post(BufferGroupRequest* request);
/// One asynchronous phase.
void async_phase_run();
