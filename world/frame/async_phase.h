// world/frame/async_phase.h: the asynchronous phase of the game step: deferred script calls and
// finished asynchronous requests (their events fired on the current room's instances). The operating-system
// event queue takes its one step a frame in the input phase, not here.
#pragma once

#include <cstdint>
#include <string>

struct BufferGroupRequest;
struct ScriptValue;

/// Puts a buffer-group request on the asynchronous request list: its file work runs as the
/// node's poll step, its map is made by the process step.
void async_buffer_group_post(BufferGroupRequest* request);
/// Runs a deferred call of script `index` with no self and no other (the arguments are released);
/// false, with the error text, when the run failed. A script that does not exist answers true.
bool async_script_call(int32_t index, int32_t argc, ScriptValue* args, std::string& error);
/// One asynchronous phase.
void async_phase_run();
/// The run has ended: the buffer saves still on the request list do their file work now, so a
/// save the game asked for before it ended (in its last step or its game-end event) is on disk
/// when the player exits. Their events no longer fire; queued loads are left, as nothing would
/// read what they bring.
void async_buffer_saves_finish();
