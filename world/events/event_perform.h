// world/events/event_perform.h: running event handlers (EventCode, data/event_code.h) and an instance's event, the nesting limit, the room-change gate and timeline moments.
//
// Every event of the game goes through here: the phases of the step, the room draw, physics
// contacts, the event built-ins and room changes all run an instance's event through
// event_perform (with the gate) or event_run_object_code (without it).
#pragma once
#include <cstdint>

#include "data/event_code.h"
#include "runtime/event_types.h"
#include "vm/code_run.h"
#include "world/events/live_instances.h"

struct Instance;
struct ScriptObject;

/// Runs the handler's code for self and other with the action-relative flag cleared
/// (restored afterwards); answers what the run answered (true without code).
bool event_code_run(EventCode* handler, ScriptObject* self, ScriptObject* other);

/// Deepest nesting of event handlers that runs; one more is an aborting runtime error.
constexpr int32_t EVENT_DEPTH_MAX = 32;
/// Nesting depth of running event handlers.
extern int32_t g_event_depth;

/// Runs the instance's event (its object's handler) through the room-change gate: clean-up does
/// not run after an error; while a room change is pending only create, destroy, alarm, other and
/// pre-create run, and only on a persistent instance or in a persistent room. False for a null
/// instance.
bool event_perform(Instance* instance, ScriptObject* other, int32_t type, int32_t number);
/// The same with an explicit object index, through the gate.
bool event_perform_object(Instance* instance, ScriptObject* other, int32_t object_index, int32_t type,
                          int32_t number);
/// Runs the handler of (object, type, number) for the instance without the gate (nesting limit
/// and event context included); false when there is none.
bool event_run_object_code(Instance* instance, ScriptObject* other, int32_t object_index, int32_t type,
                           int32_t number);
/// Runs the event, through the gate, on every active instance of the current room in list order,
/// each as its own other; nothing while a room change is pending.
void event_perform_all(int32_t type, int32_t number);
/// One event run on many instances in turn, as a pass walks them. Each object's handler is looked
/// up once (again only after an event map changed) and kept with one interpreter entry for its
/// code (CodeRunner), so running it for the next instance changes only self and other. For each
/// instance, event_runner_perform does what event_perform does and event_runner_run what
/// event_run_object_code does for the instance's own object: the same gate, nesting limit, event
/// context, errors and call stacks.
struct EventRunner {
    int32_t type = 0;
    int32_t number = 0;
    int32_t object = -1;            ///< the object whose handler is kept
    uint32_t maps_seen = 0;         ///< g_event_maps_changed when it was looked up
    EventCode* handler = nullptr;   ///< retained while kept; null: the object has none
    CodeRunner code;
};
void event_runner_begin(EventRunner& runner, int32_t type, int32_t number);
bool event_runner_perform(EventRunner& runner, Instance* instance, ScriptObject* other);
bool event_runner_run(EventRunner& runner, Instance* instance, ScriptObject* other);
void event_runner_end(EventRunner& runner);

/// The instances a pass runs its event on, one at a time, each taking part when the pass reaches
/// it: the live instances made before the walk's stamp of every object in an event list
/// (EVENT_LIST; with `alarm` >= 0 only those whose alarm of that number, counted down as the
/// pass reaches them, comes to 0 now), or the live instances of the room's active list in order
/// (ROOM_ACTIVE, the follower of each taken before its event runs). A plain description rather
/// than a callback, so that the pass steps from one instance to the next without an indirect call.
struct EventPassInstances {
    enum Source : uint8_t { EVENT_LIST, ROOM_ACTIVE };
    Source source = EVENT_LIST;
    int32_t alarm = -1;
    EventWalk walk;              ///< EVENT_LIST
    Instance* cursor = nullptr;  ///< ROOM_ACTIVE: the next instance to look at
};
/// Runs the runner's event on every instance `instances` gives, each as its own other, through
/// the gate when `gated`: event_runner_perform (or event_runner_run) for each in turn, while the
/// runs of one handler follow each other inside one interpreter entry (code_runner_run_each).
void event_runner_pass(EventRunner& runner, EventPassInstances& instances, bool gated);

/// Runs event (type, number) on the live instances, made before `stamp`, of every object in its
/// list, each object's own instances in creation order, each as its own other: through the
/// room-change gate when `gated` (event_perform), else without it (event_run_object_code).
void event_list_run_live(int32_t type, int32_t number, uint64_t stamp, bool gated);
/// Counts down alarm `alarm` of the live instances, made before `stamp`, of every object in the
/// alarm's event list (those whose alarm is set, in walk order, each just before its event would
/// run) and performs the alarm event of each whose alarm comes to 0.
void event_list_run_alarm(int32_t alarm, uint64_t stamp);

/// An EventRunner for the scope it lives in.
class EventRunnerScope {
public:
    EventRunnerScope(int32_t type, int32_t number) { event_runner_begin(m_runner, type, number); }
    ~EventRunnerScope() { event_runner_end(m_runner); }
    EventRunnerScope(const EventRunnerScope&) = delete;
    EventRunnerScope& operator=(const EventRunnerScope&) = delete;
    bool perform(Instance* instance, ScriptObject* other) { return event_runner_perform(m_runner, instance, other); }
    bool run(Instance* instance, ScriptObject* other) { return event_runner_run(m_runner, instance, other); }
    void pass(EventPassInstances& instances, bool gated) { event_runner_pass(m_runner, instances, gated); }

private:
    EventRunner m_runner;
};

/// The object's handler (as its map holds it) or null; `owner` becomes the handler's owner,
/// or the object index when there is none.
EventCode* event_handler_find(int32_t object_index, int32_t type, int32_t number, int32_t* owner);
/// Runs moment `moment` of a timeline for the instance: a tagged script as a script call
/// without arguments, or the moment's handler.
void timeline_moment_run(Instance* instance, ScriptObject* other, int32_t timeline_index, int32_t moment);
