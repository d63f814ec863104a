// world/events/event_perform.cpp: running event handlers and an instance's event, the nesting limit, the room-change gate and timeline moments.
#include "world/events/event_perform.h"

#include <string>

#include "data/bytecode_link.h"
#include "data/event_map.h"
#include "data/load_error.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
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
#include "world/rooms/room_change.h"

int32_t g_event_depth = 0;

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

// The room-change gate (see event_perform).
bool event_gate_allows(const Instance* instance, int32_t type)
{
    if (type == EVENT_CLEAN_UP) return g_error_happened == 0;
    if (g_room_request == ROOM_REQUEST_NONE) return true;
    if (!instance) return false;
    const bool allowed = type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM ||
                         type == EVENT_OTHER || type == EVENT_PRE_CREATE;
    // Only instances that survive the change.
    return allowed && ((instance->flags & INSTANCE_PERSISTENT) || (g_current_room_ptr && g_current_room_ptr->persistent));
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
    if (!event_gate_allows(instance, type)) return false;
    return event_run_object_code(instance, other, object_index, type, number);
}

namespace {

// One level deeper, or the nesting error (and false) past the limit.
bool event_depth_enter()
{
    if (++g_event_depth > EVENT_DEPTH_MAX) {
        runtime_error("Events are nested too deeply: an event performs events more than 32 levels deep", true);
        --g_event_depth;
        return false;
    }
    return true;
}

// Between the outermost events no script runs and the world holds only what the collector's
// roots reach: a collection the stress setting made due runs here.
void event_stress_point()
{
    if (g_gc_stress_due) [[unlikely]] {
        if (g_event_depth == 0 && !g_running_context) gc_safe_point();
    }
}

}  // namespace

bool event_run_object_code(Instance* instance, ScriptObject* other, int32_t object_index, int32_t type,
                           int32_t number)
{
    ObjectDefinition* object = object_get(object_index);
    if (!object) return false;
    EventCode* handler = object_event_get(object, type, number);
    if (!handler) return false;
    if (!event_depth_enter()) return false;
    // The handler stays alive while it runs even when the code changes the object's map.
    event_code_retain(handler);
    const EventContext saved = g_event_context;
    g_event_context = {handler->owner, type, number};
    const bool ok = event_code_run(handler, instance, other);
    --g_event_depth;
    g_event_context = saved;
    event_code_release(handler);
    event_stress_point();
    return ok;
}

void event_runner_begin(EventRunner& runner, int32_t type, int32_t number)
{
    runner.type = type;
    runner.number = number;
    runner.object = -1;
    runner.maps_seen = 0;
    runner.handler = nullptr;
    code_runner_begin(runner.code, nullptr);
}

namespace {

// Keeps the handler of `object` (looked up now) and an interpreter entry for its code. Objects
// that inherit one handler share it, and its entry with it.
void event_runner_bind(EventRunner& runner, int32_t object)
{
    EventCode* const handler = object_event_get(object_get(object), runner.type, runner.number);
    runner.object = object;
    runner.maps_seen = g_event_maps_changed;
    if (handler == runner.handler) return;
    if (handler) event_code_retain(handler);
    // The entry goes before the handler that owns its code can.
    code_runner_end(runner.code);
    code_runner_begin(runner.code, handler ? handler->code : nullptr);
    if (runner.handler) event_code_release(runner.handler);
    runner.handler = handler;
}

}  // namespace

bool event_runner_run(EventRunner& runner, Instance* instance, ScriptObject* other)
{
    if (instance->object_index != runner.object || g_event_maps_changed != runner.maps_seen)
        event_runner_bind(runner, instance->object_index);
    EventCode* const handler = runner.handler;
    if (!handler) return false;
    if (!event_depth_enter()) return false;
    const EventContext saved = g_event_context;
    g_event_context = {handler->owner, runner.type, runner.number};
    bool ok = true;
    if (handler->code) {
        const uint8_t relative = g_action_relative;
        g_action_relative = 0;
        ScriptValue result;
        value_set_released(&result);
        ok = code_runner_run(runner.code, instance, other, &result);
        value_clear(&result);
        g_action_relative = relative;
    }
    --g_event_depth;
    g_event_context = saved;
    event_stress_point();
    return ok;
}

bool event_runner_perform(EventRunner& runner, Instance* instance, ScriptObject* other)
{
    if (!instance || !event_gate_allows(instance, runner.type)) return false;
    return event_runner_run(runner, instance, other);
}

namespace {

// The next instance `instances` gives, or null at the end.
inline Instance* pass_instances_next(EventPassInstances& s)
{
    if (s.source == EventPassInstances::ROOM_ACTIVE) {
        while (Instance* i = s.cursor) {
            s.cursor = i->room_next;
            if (instance_is_live(i)) return i;
        }
        return nullptr;
    }
    while (Instance* i = event_walk_next(s.walk)) {
        if (s.alarm < 0) return i;
        int32_t& left = i->alarms[s.alarm];
        if (left >= 0 && --left == 0) return i;
    }
    return nullptr;
}

// A pass between two runs of one handler: the selves of code_runner_run_each.
struct PassSelves : VmRunSelves {
    EventRunner* runner = nullptr;
    EventPassInstances* instances = nullptr;
    bool gated = false;
    bool holding = false;         ///< `held` is the next candidate, found by an earlier ask
    Instance* held = nullptr;
    Instance* pending = nullptr;  ///< the next instance, when it needs another handler
    // What entering an instance's event changed, put back when it ends.
    EventContext saved_context;
    uint8_t saved_relative = 0;
};

// The next instance that takes part and passes the gate, or null at the end.
inline Instance* pass_candidate(PassSelves& p)
{
    if (p.holding) {
        p.holding = false;
        return p.held;
    }
    while (Instance* i = pass_instances_next(*p.instances))
        if (!p.gated || event_gate_allows(i, p.runner->type)) return i;
    return nullptr;
}

// Enters the event of an instance with the kept handler, as event_runner_run does: one level
// deeper, the event context, the action flag cleared. False (nothing entered) past the limit.
inline bool pass_enter(PassSelves& p)
{
    if (!event_depth_enter()) return false;
    p.saved_context = g_event_context;
    g_event_context = {p.runner->handler->owner, p.runner->type, p.runner->number};
    p.saved_relative = g_action_relative;
    g_action_relative = 0;
    return true;
}

// Ends the event of the instance entered last, as event_runner_run ends it.
inline void pass_leave(PassSelves& p)
{
    g_action_relative = p.saved_relative;
    --g_event_depth;
    g_event_context = p.saved_context;
    // Runs only outside the interpreter loop: the loop does not chain a run while a stress
    // collection is due.
    event_stress_point();
}

// Leaves the instance's event, then enters the event of the next candidate (`i` when
// `found`, else the one found after leaving) or a later one when the kept handler is its handler
// too; a next instance that needs another handler is left in `pending`.
[[gnu::noinline]] VmAdvance pass_selves_leave(PassSelves& p, bool found, Instance* i, ScriptObject*& self,
                                             ScriptObject*& other)
{
    EventRunner& runner = *p.runner;
    pass_leave(p);
    if (!found) i = pass_candidate(p);
    for (; i; i = pass_candidate(p)) {
        if (i->object_index != runner.object || g_event_maps_changed != runner.maps_seen) {
            // Another object (or a changed map): the runs go on here while its handler is the
            // same one (an inherited handler is shared).
            EventCode* const handler = object_event_get(object_get(i->object_index), runner.type, runner.number);
            if (handler != runner.handler) {
                p.pending = i;
                return VmAdvance::END;
            }
            runner.object = i->object_index;
            runner.maps_seen = g_event_maps_changed;
        }
        if (!pass_enter(p)) continue;
        self = i;
        other = i;
        return VmAdvance::NEXT;
    }
    return VmAdvance::END;
}

// Ends the instance's event and enters the next instance's (see pass_selves_leave). The next
// instance is found first (the walk and the gate read nothing that leaving the event puts back):
// when it takes the same event with the same handler, leaving and entering again would put back
// and take up the same depth and saved values, so only what the run itself may have changed is
// set again. Anything more is left for the ask with the run's context unlinked.
VmAdvance pass_selves_advance(VmRunSelves& selves, ScriptObject*& self, ScriptObject*& other, bool in_run)
{
    PassSelves& p = static_cast<PassSelves&>(selves);
    if (g_gc_stress_due) [[unlikely]] {
        // The due collection runs between events: the event is left before anything else.
        if (in_run) return VmAdvance::LATER;
        return pass_selves_leave(p, false, nullptr, self, other);
    }
    const EventRunner& runner = *p.runner;
    Instance* const i = pass_candidate(p);
    if (i && i->object_index == runner.object && g_event_maps_changed == runner.maps_seen) [[likely]] {
        g_action_relative = 0;
        g_event_context = {runner.handler->owner, runner.type, runner.number};
        self = i;
        other = i;
        return VmAdvance::NEXT;
    }
    if (in_run) {
        p.holding = true;
        p.held = i;
        return VmAdvance::LATER;
    }
    return pass_selves_leave(p, true, i, self, other);
}

}  // namespace

void event_runner_pass(EventRunner& runner, EventPassInstances& instances, bool gated)
{
    PassSelves p;
    p.advance = pass_selves_advance;
    p.runner = &runner;
    p.instances = &instances;
    p.gated = gated;
    Instance* i = pass_candidate(p);
    while (i) {
        if (i->object_index != runner.object || g_event_maps_changed != runner.maps_seen)
            event_runner_bind(runner, i->object_index);
        if (runner.handler && runner.handler->code && code_runner_interprets(runner.code)) {
            // This instance's run and those that follow it with the same handler, in one entry.
            if (pass_enter(p)) {
                p.pending = nullptr;
                code_runner_run_each(runner.code, i, i, p);
                i = p.pending;
                continue;
            }
        } else {
            event_runner_run(runner, i, i);
        }
        i = pass_candidate(p);
    }
}

void event_list_run_live(int32_t type, int32_t number, uint64_t stamp, bool gated)
{
    EventPassInstances instances;
    event_walk_begin(instances.walk, type, number, stamp);
    if (instances.walk.objects->empty()) return;
    EventRunnerScope runner(type, number);
    runner.pass(instances, gated);
}

void event_list_run_alarm(int32_t alarm, uint64_t stamp)
{
    EventPassInstances instances;
    instances.alarm = alarm;
    event_walk_begin(instances.walk, EVENT_ALARM, alarm, stamp);
    if (instances.walk.objects->empty()) return;
    EventRunnerScope runner(EVENT_ALARM, alarm);
    runner.pass(instances, true);
}

void event_runner_end(EventRunner& runner)
{
    code_runner_end(runner.code);
    if (runner.handler) event_code_release(runner.handler);
    runner.handler = nullptr;
    runner.object = -1;
}

void event_perform_all(int32_t type, int32_t number)
{
    Room* room = g_current_room_ptr;
    if (g_room_request != ROOM_REQUEST_NONE || !room) return;
    EventPassInstances list;
    list.source = EventPassInstances::ROOM_ACTIVE;
    list.cursor = room->active.head;
    EventRunnerScope runner(type, number);
    runner.pass(list, true);
}

// An object's handler with its owner.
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
