// runtime/gc.h: the generational collector of script objects, its root stack and write barrier.
//
// Invariants:
// - Collections run only at safe points (the start of the game step and game end), when no
//   script or native code holds objects outside the roots, so there is no stack scanning.
// - Every store of an object reference into an object slot, an array element or a container
//   calls gc_write_barrier(holder, stored); native code that fills a fresh object keeps it on
//   the GC root stack so that stores through values can name it as the holder (gc_root_top).
// - Value arrays are not collector objects: each remembers the oldest generation of an object
//   holding it (ValueArray::holder_generation), so an element store records the stored object
//   for the older generations' collections whoever performs it (gc_array_held).
// - When g_gc_enabled is clear every operation here does nothing.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;
struct RememberedSet;
struct ValueArray;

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
/// The GC root stack: the objects native code is filling or holding, innermost last.
struct GcRootStack {
    ScriptObject** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern GcRootStack g_gc_root_stack;

/// Grows the GC root stack by one entry and pushes the object (gc_root_push's slow path).
ScriptObject* gc_root_push_grow(ScriptObject* object);

/// Pushes an object on the GC root stack (when the collector is on); answers the object.
inline ScriptObject* gc_root_push(ScriptObject* object)
{
    if (!g_gc_enabled) return object;
    GcRootStack& stack = g_gc_root_stack;
    if (stack.count == stack.capacity) [[unlikely]] return gc_root_push_grow(object);
    stack.items[stack.count++] = object;
    return object;
}

/// Drops the top of the GC root stack (when not empty).
inline void gc_root_pop()
{
    if (g_gc_root_stack.count > 0) --g_gc_root_stack.count;
}

/// The top of the GC root stack, or null when it is empty.
inline ScriptObject* gc_root_top()
{
    return g_gc_root_stack.count > 0 ? g_gc_root_stack.items[g_gc_root_stack.count - 1] : nullptr;
}

/// Keeps `holder` on the GC root stack for a scope: the stores made meanwhile name it as the
/// object they write into.
struct GcHolder {
    explicit GcHolder(ScriptObject* holder) { gc_root_push(holder); }
    ~GcHolder() { gc_root_pop(); }
    GcHolder(const GcHolder&) = delete;
    GcHolder& operator=(const GcHolder&) = delete;
};

/// Records that `array` is held, directly or through enclosing arrays, by an object of
/// `generation`: when that is older than the array's holder generation, the holder generation
/// rises to it, every object the array (and each array nested in it) holds that is younger is
/// recorded for the collections of the generations from its own up to the holder's (as the
/// write barrier records a stored object and its holder), and nested arrays rise with it.
void gc_array_held(ValueArray* array, int32_t generation);
/// The write barrier of an element store: `element`, which lies in an array whose holder
/// generation is `generation`, was just written. An object is recorded as gc_array_held
/// records one; an array becomes held at that generation.
void gc_array_element_barrier(int32_t generation, const ScriptValue* element);
/// The array a value copy stored, held by the top of the GC root stack (the holder the copy
/// names) when that is an object.
void gc_array_stored(ValueArray* array);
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

/// Environment variable of the stress setting: PLAYER_GC_STRESS=N (N >= 1) makes a young
/// collection due after every N object allocations; it runs at the next safe point the world
/// offers (gc_safe_point), so a store the collector misses shows within the event that made it.
/// Every eighth stress collection takes generation 2 instead, so young objects age and older
/// holders occur. Read once at start-up (gc_stress_configure); unset, 0 or not a number: off.
extern const char* const GC_STRESS_VARIABLE;
/// Allocations between stress collections; 0 when the stress setting is off.
extern int32_t g_gc_stress_every;
/// A stress collection is due at the next safe point.
extern bool g_gc_stress_due;
/// Reads the stress setting from the environment (the program's start-up calls it once).
void gc_stress_configure();
/// Counts one object allocation towards the next stress collection (the slow path of
/// gc_allocation_counted).
void gc_stress_allocation();
/// Counts an allocation when the stress setting is on: one predictable branch otherwise.
inline void gc_allocation_counted()
{
    if (g_gc_stress_every > 0) [[unlikely]] gc_stress_allocation();
}
/// Runs the stress collection that is due (the slow path of gc_safe_point).
void gc_stress_collect();
/// Called by the world where no script or native code holds objects outside the roots (between
/// the outermost events): runs a due stress collection. One predictable branch otherwise.
inline void gc_safe_point()
{
    if (g_gc_stress_due) [[unlikely]] gc_stress_collect();
}
/// Whether the collector log (COLLECTOR_LOG_VARIABLE) is on.
bool gc_log_on();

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
