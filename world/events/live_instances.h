// world/events/live_instances.h: walking the live instances of an event list's objects while their
// events run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/instance.h"
#include "world/events/event_dispatch.h"

/// Neither destroyed nor deactivated.
inline bool instance_is_live(const Instance* i) { return (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

/// A walk over the live instances, made before `stamp`, of every object in the (type, number)
/// list, each object's own instances in creation order. The lists are re-read by index, so
/// instances added meanwhile are seen (and skipped by stamp), and an instance that the event of
/// the one visited last took out of the list does not make the walk skip its follower.
struct EventWalk {
    const std::vector<int32_t>* objects = nullptr;
    size_t object = 0;                 ///< position in the object list
    ObjectInstances* lists = nullptr;  ///< that object's lists, once looked up
    size_t position = 0;               ///< position of the instance visited last, or of the next to look at
    Instance* visited = nullptr;       ///< the instance visited last, while the walk is at it
    uint64_t stamp = 0;
};

inline void event_walk_begin(EventWalk& walk, int32_t type, int32_t number, uint64_t stamp)
{
    walk = EventWalk{};
    walk.objects = &event_list_objects(type, number);
    walk.stamp = stamp;
}

/// Asks the cache for what the walk and the event read first of the instances after position
/// `at` while the event at `at` runs: the records of the one after next (the variable storage's
/// pointers, the flags and stamp), the variable slots of the next (whose record was asked for one
/// step earlier).
inline void event_walk_prefetch(const std::vector<Instance*>& own, size_t at)
{
    if (at + 2 < own.size()) {
        const Instance* after = own[at + 2];
        __builtin_prefetch(static_cast<const ScriptObject*>(after));
        __builtin_prefetch(&after->creation_stamp);
    }
    if (at + 1 < own.size())
        if (const ScriptValue* slots = own[at + 1]->slots) __builtin_prefetch(slots);
}

/// The next live instance, or null at the end.
inline Instance* event_walk_next(EventWalk& walk)
{
    if (walk.visited) {
        // An instance removed from the list by the event shifts the rest down by one.
        const std::vector<Instance*>& own = walk.lists->own;
        if (!(walk.position < own.size() && own[walk.position] != walk.visited)) ++walk.position;
        walk.visited = nullptr;
    }
    while (walk.object < walk.objects->size()) {
        if (!walk.lists) {
            walk.lists = object_instances((*walk.objects)[walk.object]);
            walk.position = 0;
            if (!walk.lists) {
                ++walk.object;
                continue;
            }
        }
        const std::vector<Instance*>& own = walk.lists->own;
        for (; walk.position < own.size(); ++walk.position) {
            Instance* i = own[walk.position];
            if (!instance_is_live(i) || i->creation_stamp > walk.stamp) continue;
            event_walk_prefetch(own, walk.position);
            walk.visited = i;
            return i;
        }
        walk.lists = nullptr;
        ++walk.object;
    }
    return nullptr;
}

/// Visits the live instances, made before `stamp`, of every object in the (type, number) list.
template <typename F>
void event_list_walk_live(int32_t type, int32_t number, uint64_t stamp, F&& visit)
{
    EventWalk walk;
    event_walk_begin(walk, type, number, stamp);
    while (Instance* i = event_walk_next(walk)) visit(i);
}
