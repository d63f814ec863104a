// world/event_dispatch.h: per-event object lists, object instance lists, instance iteration and the event hooks of the game world.
//
// The game world walks only the objects that have an event (per-event object lists built at
// game start) and, for each, that object's own instances in creation order. What the world
// needs of the object table and of event code goes through g_world_events, so the world runs
// with any object table: the asset stores install their lookups and their event runner there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Instance;
struct ScriptObject;
class CodeObject;

/// Event types.
enum : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEY_PRESS = 9,
    EVENT_KEY_RELEASE = 10,
    EVENT_CLEAN_UP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRE_CREATE = 14,
    EVENT_TYPE_COUNT = 15,
};
/// Step event numbers.
enum : int32_t { STEP_NORMAL = 0, STEP_BEGIN = 1, STEP_END = 2 };
/// Other event numbers used by the game world.
enum : int32_t {
    OTHER_OUTSIDE_ROOM = 0,
    OTHER_BOUNDARY = 1,
    OTHER_GAME_START = 2,
    OTHER_GAME_END = 3,
    OTHER_ROOM_START = 4,
    OTHER_ROOM_END = 5,
    OTHER_ANIMATION_END = 7,
    OTHER_PATH_END = 8,
};
inline constexpr int32_t EVENT_NUMBERS = 256;

/// What the game world needs of the object table and the event code. The defaults use the
/// object table and the event runner; tests install objects and handlers of their own.
struct WorldEventHooks {
    /// Number of object slots (empty slots included).
    int32_t (*object_count)();
    /// Whether an object index names an object.
    bool (*object_exists)(int32_t object);
    /// The parent object index, -1 when none.
    int32_t (*object_parent)(int32_t object);
    /// Whether the object has a handler (own or inherited) for (type, number).
    bool (*object_has_event)(int32_t object, int32_t type, int32_t number);
    /// The numbers of the object table's collision handlers of the object (own or inherited) in
    /// ascending order; used only while object_has_event is the table's own answer (with a
    /// stand-in, or when null, object_has_event is asked about every object).
    void (*object_collision_numbers)(int32_t object, std::vector<int32_t>& out) = nullptr;
    /// Whether the object's instances use physics.
    bool (*object_uses_physics)(int32_t object);
    /// Marks the object as taking part in collisions (object flag 0x08).
    void (*object_mark_collision)(int32_t object);
    /// Runs the object's handler for (type, number) with self and other, without the room-change
    /// gate (nesting limit and event context included); false when there is none.
    bool (*run_handler)(Instance* self, Instance* other, int32_t object, int32_t type, int32_t number);
    /// Runs moment `moment` of a timeline for the instance.
    void (*run_moment)(Instance* self, Instance* other, int32_t timeline, int32_t moment);
    /// Runs creation, pre-creation or room creation code with self and other.
    bool (*run_code)(ScriptObject* self, ScriptObject* other, CodeObject* code);
    /// Frame count of a sprite for animation (0 when the sprite does not exist).
    int32_t (*sprite_frame_count)(int32_t sprite);
    /// Whether an error has happened (clean-up events are then skipped).
    bool (*error_happened)();
};
extern WorldEventHooks g_world_events;
/// The hooks as the running game uses them (object table, event runner, interpreter).
WorldEventHooks world_event_hooks_default();

/// Runs the handler of `object` for (type, number) on `instance`, without the room-change gate.
/// Whether `object` is `ancestor` or descends from it (through the world's parent links).
bool object_has_ancestor(int32_t object, int32_t ancestor);
bool world_event_run(Instance* instance, Instance* other, int32_t object, int32_t type, int32_t number);
/// The gated perform: while a room change is pending only create, destroy, alarm, other and
/// pre-create run, and only for a persistent instance or in a persistent room; clean-up does not
/// run after an error.
bool world_event_perform(Instance* instance, Instance* other, int32_t type, int32_t number);
/// Performs (type, number) on every active instance of the current room, each as its own other.
void world_event_perform_all(int32_t type, int32_t number);
/// Runs creation code through the hook (or the interpreter).
bool world_code_run(ScriptObject* self, ScriptObject* other, CodeObject* code);

/// The objects with a handler for (type, number), in ascending index order.
const std::vector<int32_t>& event_list_objects(int32_t type, int32_t number);
/// Builds every per-event object list and the collision pairs (game start).
void event_lists_build();
/// Builds one type's lists for numbers 0..highest.
void event_list_build(int32_t type, int32_t highest);
/// The collision pairs: each unordered pair of objects joined by a collision handler, once. The
/// list is built only when the collision pass walks pairs (the header's feature bit, physics, or
/// the instance collision tree off); the objects of every handler are marked either way.
struct CollisionPair {
    int32_t a = 0, b = 0;
    int32_t active = 1;
};
extern std::vector<CollisionPair> g_collision_pairs;
void collision_pairs_build();
/// Frees the per-event lists and the pairs.
void event_lists_free();

/// An object's instances: its own, and its own together with its descendants'.
struct ObjectInstances {
    std::vector<Instance*> own;
    std::vector<Instance*> with_descendants;
};
/// The lists of an object index (null for an index outside the object table). They stay at one
/// address until `object_instances_clear_all`, whatever instances are made meanwhile.
ObjectInstances* object_instances(int32_t object);
/// Appends an instance to its object's own list and to the with-descendants lists of the
/// object and every ancestor.
void object_instances_add(int32_t object, Instance* instance);
/// Removes the instance from those lists; a missing instance is ignored.
void object_instances_remove(int32_t object, Instance* instance);
/// Empties every object's lists.
void object_instances_clear_all();

/// Walks the instances named by a target: -1 self, -2 other, -3 all, an instance id (above
/// 99999) or an object index with its descendants (plus instances that change into it this phase).
struct InstanceIterator {
    size_t list_cursor = 0;
    Instance* room_cursor = nullptr;
    Instance* deactivated_cursor = nullptr;
    const std::vector<Instance*>* list = nullptr;
    Instance* single = nullptr;
    int32_t target = 0;
    int32_t state = 4;
    size_t index = 0;
    bool with_deactivated = false;
};
void instance_iter_init(InstanceIterator& it, int32_t target, Instance* self, Instance* other, bool with_deactivated);
Instance* instance_iter_current(InstanceIterator& it);
void instance_iter_advance(InstanceIterator& it);
