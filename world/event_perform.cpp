// world/event_perform.cpp: running event handlers and an instance's event, the nesting limit, the room-change gate and timeline moments.
#include "world/event_perform.h"

#include <string>

#include "data/bytecode_link.h"
#include "data/load_error.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/code_run.h"
#include "vm/interp.h"
#include "runtime/event_context.h"
#include "runtime/run_state.h"

int32_t g_event_depth = 0;
EventWorldHooks g_event_world;

bool event_code_run(EventCode* handler, ScriptObject* self, ScriptObject* other)
{
    if (!handler || !handler->code) return true;
    const uint8_t relative = g_action_relative;
    g_action_relative = 0;
    ScriptValue result;
    value_set_released(&result);
    const bool ok = code_run_checked(self, other, handler->code, &result);
    value_clear(&result);
    g_action_relative = relative;
    return ok;
}

namespace {

// Event types the room-change gate and the clean-up rule look at.
constexpr int32_t TYPE_CREATE = 0, TYPE_DESTROY = 1, TYPE_ALARM = 2, TYPE_OTHER = 7, TYPE_CLEAN_UP = 12,
                  TYPE_PRE_CREATE = 14;

bool gate_type_allowed(int32_t type)
{
    return type == TYPE_CREATE || type == TYPE_DESTROY || type == TYPE_ALARM || type == TYPE_OTHER ||
           type == TYPE_PRE_CREATE;
}

// While a room change is pending only these events run, and only on instances that will
// survive the change.
bool gate_passes_during_change(const Instance* instance, int32_t type)
{
    if (!gate_type_allowed(type)) return false;
    return (instance->flags & INSTANCE_PERSISTENT) || g_event_world.room_persistent();
}

}  // namespace

bool event_perform(Instance* instance, ScriptObject* other, int32_t type, int32_t number)
{
    if (!instance) return false;
    return event_perform_object(instance, other, instance->object_index, type, number);
}

bool event_perform_object(Instance* instance, ScriptObject* other, int32_t object_index, int32_t type,
                          int32_t number)
{
    if (type == TYPE_CLEAN_UP) {
        if (g_error_happened) return false;
    } else if (g_room_request != ROOM_REQUEST_NONE) {
        if (!instance || !gate_passes_during_change(instance, type)) return false;
    }
    return event_run_object_code(instance, other, object_index, type, number);
}

bool event_run_object_code(Instance* instance, ScriptObject* other, int32_t object_index, int32_t type,
                           int32_t number)
{
    ObjectDefinition* object = object_get(object_index);
    if (!object) return false;
    EventCode* handler = object_event_get(object, type, number);
    if (!handler) return false;
    if (++g_event_depth > EVENT_DEPTH_MAX) {
        runtime_error("Events are nested too deeply: an event performs events more than 32 levels deep", true);
        --g_event_depth;
        return false;
    }
    // The handler stays alive while it runs even when the code changes the object's map.
    event_code_retain(handler);
    const EventContext saved = g_event_context;
    g_event_context = {handler->owner, type, number};
    const bool ok = event_code_run(handler, instance, other);
    --g_event_depth;
    g_event_context = saved;
    event_code_release(handler);
    // Between the outermost events no script runs and the world holds only what the collector's
    // roots reach: a collection the stress setting made due runs here.
    if (g_gc_stress_due) [[unlikely]] {
        if (g_event_depth == 0 && !g_running_context) gc_safe_point();
    }
    return ok;
}

void event_perform_all(int32_t type, int32_t number)
{
    if (g_room_request != ROOM_REQUEST_NONE || !g_event_world.has_room()) return;
    Instance* next = nullptr;
    for (Instance* i = g_event_world.room_first(); i; i = next) {
        next = i->room_next;
        if (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) continue;
        if (type == TYPE_CLEAN_UP && g_error_happened) continue;
        if (g_room_request != ROOM_REQUEST_NONE && !gate_passes_during_change(i, type)) continue;
        event_run_object_code(i, i, i->object_index, type, number);
    }
}

// An object's handler with its owner; the event calls look handlers up through object_event_get themselves (tests call it).
EventCode* event_handler_find(int32_t object_index, int32_t type, int32_t number, int32_t* owner)
{
    EventCode* handler = object_event_get(object_get(object_index), type, number);
    if (owner) *owner = handler ? handler->owner : object_index;
    return handler;
}

void timeline_moment_run(Instance* instance, ScriptObject* other, int32_t timeline_index, int32_t moment)
{
    if (g_room_request != ROOM_REQUEST_NONE) return;
    Timeline* t = timeline_get(timeline_index);
    if (!t || moment < 0 || moment >= timeline_moment_count(t)) return;
    const uintptr_t action = t->actions[size_t(moment)];
    if (action == 0) return;
    const EventContext saved = g_event_context;
    g_event_context = {timeline_index, EVENT_TYPE_TIMELINE_MOMENT, t->times[size_t(moment)]};
    if (timeline_action_is_script(action)) {
        ScriptValue result;
        value_set_released(&result);
        script_call(timeline_action_script(action), instance, other, 0, &result, nullptr);
        value_clear(&result);
    } else {
        EventCode* handler = timeline_action_code(action);
        event_code_retain(handler);
        event_code_run(handler, instance, other);
        event_code_release(handler);
    }
    g_event_context = saved;
}
