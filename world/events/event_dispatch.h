// world/events/event_dispatch.h: per-event object lists, object instance lists and instance iteration.
//
// The game world walks only the objects that have an event (per-event object lists built at
// game start from the object table) and, for each, that object's own instances in creation order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/event_types.h"

struct Instance;

/// Event numbers reach this far (exclusive) in the per-event object lists.
inline constexpr int32_t EVENT_NUMBERS = 256;

/// Whether `object` is `ancestor` or descends from it.
bool object_has_ancestor(int32_t object, int32_t ancestor);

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
/// Removes each instance from the lists object_instances_remove takes it out of (those of its
/// object index and the object's ancestors), walking each list touched once: a room that
/// destroys or deactivates many instances at a time leaves the lists in time linear in their
/// sizes. The lists keep their order.
void object_instances_remove_many(const std::vector<Instance*>& instances);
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
