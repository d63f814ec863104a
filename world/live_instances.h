// world/live_instances.h: walking the live instances of an event list's objects while their
// events run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/instance.h"
#include "world/event_dispatch.h"

/// Neither destroyed nor deactivated.
inline bool instance_is_live(const Instance* i) { return (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

/// Visits the live instances, made before `stamp`, of every object in the (type, number) list.
/// The lists are re-read by index, so instances added meanwhile are seen (and skipped by stamp).
template <typename F>
void event_list_walk_live(int32_t type, int32_t number, uint64_t stamp, F&& visit)
{
    const std::vector<int32_t>& objects = event_list_objects(type, number);
    for (size_t k = 0; k < objects.size(); ++k) {
        ObjectInstances* lists = object_instances(objects[k]);
        if (!lists) continue;
        for (size_t n = 0; n < lists->own.size(); ++n) {
            Instance* i = lists->own[n];
            if (!instance_is_live(i) || i->creation_stamp > stamp) continue;
            visit(i);
            // An instance removed from the list by the event shifts the rest down by one.
            if (n < lists->own.size() && lists->own[n] != i) --n;
        }
    }
}
