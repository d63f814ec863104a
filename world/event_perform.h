// world/event_perform.h: running event handlers (EventCode, data/event_code.h) and an instance's event, the nesting limit, the room-change gate and timeline moments.
#pragma once
#include <cstdint>

#include "data/event_code.h"

struct Instance;
struct ScriptObject;

/// Runs the handler's code for self and other with the action-relative flag cleared
/// (restored afterwards); answers what the run answered (true without code).
bool event_code_run(EventCode* handler, ScriptObject* self, ScriptObject* other);

/// Deepest nesting of event handlers that runs; one more is an aborting runtime error.
constexpr int32_t EVENT_DEPTH_MAX = 32;
/// Nesting depth of running event handlers.
extern int32_t g_event_depth;

/// What event passes need of the room (the game world installs these; until then there is
/// no current room and event_perform_all runs nothing).
struct EventWorldHooks {
    /// First instance of the current room's active list (walked through room_next), or
    /// null; `has_room` answers whether there is a current room at all.
    Instance* (*room_first)() = []() -> Instance* { return nullptr; };
    bool (*has_room)() = []() { return false; };
    /// Whether the current room is persistent.
    bool (*room_persistent)() = []() { return false; };
};
extern EventWorldHooks g_event_world;

/// Runs the instance's event (its object's handler); false for a null instance.
bool event_perform(Instance* instance, ScriptObject* other, int32_t type, int32_t number);
/// The same with an explicit object index, through the room-change gate.
bool event_perform_object(Instance* instance, ScriptObject* other, int32_t object_index, int32_t type,
                          int32_t number);
/// Runs the handler of (object, type, number) for the instance without the gate.
bool event_run_object_code(Instance* instance, ScriptObject* other, int32_t object_index, int32_t type,
                           int32_t number);
/// Runs the event on every active instance of the current room, in list order.
void event_perform_all(int32_t type, int32_t number);
/// The object's handler (as its map holds it) or null; `owner` becomes the handler's owner,
/// or the object index when there is none.
EventCode* event_handler_find(int32_t object_index, int32_t type, int32_t number, int32_t* owner);
/// Runs moment `moment` of a timeline for the instance: a tagged script as a script call
/// without arguments, or the moment's handler.
void timeline_moment_run(Instance* instance, ScriptObject* other, int32_t timeline_index, int32_t moment);
