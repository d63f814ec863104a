// world/events/gesture_world.cpp: gesture events in the game world.
#include "world/events/gesture_world.h"

#include <algorithm>

#include "data/object_definition.h"
#include "data/object_table.h"
#include "input/gesture_events.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/events/event_phases.h"
#include "world/instances/instance_collision.h"
#include "world/events/live_instances.h"

// Gesture events run in two stages: this function collects the ids of instances under a point, and
// gesture_event_perform runs events on a list of ids. Each id is looked up again there, so a
// target no longer live by its turn is skipped. The list is appended to, not cleared, so `unique`
// also covers ids from earlier calls.
void gesture_instances_at(int32_t number, float room_x, float room_y, std::vector<int32_t>& ids, bool unique)
{
    for (int32_t object : event_list_objects(EVENT_GESTURE, number)) {
        ObjectInstances* lists = object_instances(object);
        if (!lists) continue;
        for (Instance* i : lists->own) {
            if (!instance_is_live(i) || !instance_collide_point(i, room_x, room_y, true)) continue;
            if (unique && std::find(ids.begin(), ids.end(), i->id) != ids.end()) continue;
            ids.push_back(i->id);
        }
    }
}

void gesture_event_perform(int32_t kind, const std::vector<int32_t>& targets)
{
    // One stamp serves both passes, so an instance created by a target's event is left out of the
    // global pass too.
    const uint64_t stamp = event_pass_begin();
    const int32_t number = gesture_kind_to_subtype(kind, false), global = gesture_kind_to_subtype(kind, true);
    if (number < 0) return;
    for (int32_t id : targets) {
        Instance* i = instance_find_by_id(id);
        if (!i || !instance_is_live(i) || i->creation_stamp > stamp) continue;
        if (object_has_event(object_get(i->object_index), EVENT_GESTURE, number))
            event_perform(i, i, EVENT_GESTURE, number);
    }
    // Targets are not excluded: one whose object has both forms gets both events.
    event_list_walk_live(EVENT_GESTURE, global, stamp, [&](Instance* i) { event_perform(i, i, EVENT_GESTURE, global); });
}
