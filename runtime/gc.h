// runtime/gc.h: the generational collector of script objects, its root stack and write barrier.
//
// Invariants:
// - Collections run only at safe points (the start of the game step and game end), when no
//   script or native code holds objects outside the roots, so there is no stack scanning.
// - Every store of an object reference into an object slot, an array element or a container
//   calls gc_write_barrier(holder, stored); native code that fills a fresh object keeps it on
//   the GC root stack so that stores through values can name it as the holder (gc_root_top).
// - When g_gc_enabled is clear every operation here does nothing.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;
struct RememberedSet;

/// One collector generation: 0 is the youngest, 3 the oldest.
struct GcGeneration {
    RememberedSet* remembered = nullptr;  ///< objects older holders may reference, and those holders
    ScriptObject** roots = nullptr;       ///< roots gathered for the current collection
    int32_t root_count = 0;
    int32_t root_capacity = 0;
    int32_t number = 0;                   ///< 0 to 3
    int32_t lowest_live_index = INT32_MAX;  ///< live-table range of this generation's objects
    int32_t highest_live_index = -1;
    int32_t last_collection_frame = -1;   ///< policy frame counter at the last collection; -1 never
    int32_t reference_marked_count = 0;
    int32_t marked_count = 0;
    int32_t freed_count = 0;
    float reference_ratio = 0.0f;
    int32_t previous_maximum_age = 0;
    int32_t maximum_age = 0;
    int32_t reference_generation = 0;
    int64_t elapsed_us = 0;               ///< time taken by the last collection
};

inline constexpr int GC_GENERATION_COUNT = 4;

/// The object model and the collector are on (set from the data file's header).
extern bool g_gc_enabled;
/// Collector epoch; an object is marked in this collection when its mark epoch equals it.
extern uint32_t g_gc_epoch;
extern GcGeneration g_gc_generations[GC_GENERATION_COUNT];
/// Whether dead objects go to the freeing thread; takes the requested value at each collection.
extern bool g_gc_use_free_thread;
extern bool g_gc_use_free_thread_requested;
/// object_release runs finalisers only while this is set.
extern bool g_gc_finalizers_enabled;
/// Name of the property whose function value is an object's finaliser.
extern const char* const GC_FINALIZER_NAME;
/// Environment variable that, when set (not empty, not 0), makes every collection write one line
/// to the debug channel: the generation (or "full"), the frame counter, the marked and freed
/// counts and the live-object count after it.
extern const char* const COLLECTOR_LOG_VARIABLE;

/// Records `stored` as possibly referenced from the older `holder`. Call on every store of an
/// object reference; does nothing unless both are non-null and the holder is older.
void gc_write_barrier(ScriptObject* holder, ScriptObject* stored);
/// Pushes an object on the GC root stack (when the collector is on); answers the object.
ScriptObject* gc_root_push(ScriptObject* object);
/// Drops the top of the GC root stack (when not empty).
void gc_root_pop();
/// The top of the GC root stack, or null when it is empty.
ScriptObject* gc_root_top();
/// Number of entries on the GC root stack.
int32_t gc_root_count();

/// Inserts a non-null object into the generation's remembered set.
void gc_generation_remember(int generation, ScriptObject* object);
/// Whether the generation's remembered set holds the object.
bool gc_generation_remembers(int generation, const ScriptObject* object);
/// Removes the object from the remembered sets of generations 0 up to its own generation.
void gc_remembered_remove(ScriptObject* object);
/// Widens the generation's live-index range to include `live_index`.
void gc_generation_widen(int generation, int32_t live_index);
/// Puts a registered object into a generation (the loader puts the global object in 3).
void gc_object_set_generation(ScriptObject* object, int generation);
/// Registers a global object pointer (a prototype, for example) that gc_wait_idle clears when
/// it releases every object at shut-down.
void gc_forget_on_shutdown(ScriptObject** global);
/// Objects whose finaliser is queued to run at the start of the next collection.
int32_t gc_pending_finalizer_count();
/// The generation the policy collects next frame.
int32_t gc_next_generation();

/// Once per frame at the start of the game step: collects the scheduled generation and
/// schedules the next one.
void gc_frame_policy();
/// Collects generation g (0 to 3; anything else does nothing and answers 0). Answers the
/// elapsed microseconds.
int64_t gc_collect_generation(int g, int32_t frame_counter, bool gather_roots);
/// Full collection. With a query object answers whether it is unreachable and frees nothing;
/// without one, releases every unreachable object of the current sweep window and answers false.
bool gc_collect_full(ScriptObject* query);
/// Runs the finalisers of the objects queued for finalisation (main thread).
void gc_run_pending_finalizers();
/// Shut-down: drains the freeing thread and releases every live object that is not an instance.
void gc_wait_idle();
/// Drains the freeing thread and resets the policy and every generation.
void gc_shutdown();
/// Empties a generation's roots and remembered set and resets its statistics.
void gc_generation_reset(GcGeneration& generation);

/// The finaliser of an object (a function object found through the prototype chain under
/// GC_FINALIZER_NAME) when it is a plain object without flat slots that was not finalised yet.
ScriptObject* gc_finalizer_of(ScriptObject* object);

/// The marker (used during a collection): marks `object` and everything it reaches within the
/// collected generations, setting their bits in the collector's own mark bitmap (`bitmap` and
/// `bits` name that bitmap; the marker works on it whatever is passed). Works through an explicit
/// stack, so deep object chains cannot exhaust the native stack.
void object_mark(ScriptObject* object, uint32_t* bitmap, int32_t bits);
/// object_mark on the object a value holds (objects, accessor references and arrays).
void gc_mark_value(const ScriptValue* value, uint32_t* bitmap, int32_t bits);
/// Appends the object a value holds to the generation's root list; an array's objects (nested
/// arrays included, each array once per collection) are appended one by one.
void gc_mark_stack_push_value(const ScriptValue* value, int generation);
/// Marks the object a value holds without following it.
void gc_mark_value_shallow(const ScriptValue* value, uint32_t* bitmap, int32_t bits);
/// Appends an object to the generation's root list.
void gc_root_list_push(int generation, ScriptObject* object);

/// Roots that live outside this subsystem (room instance lists, special instances, data-structure
/// containers) are gathered through this hook; the game world installs it. The hook appends
/// objects with gc_root_list_push / gc_mark_stack_push_value for the given generation.
using GcRootGatherer = void (*)(int generation);
extern GcRootGatherer g_gc_root_gatherer;
