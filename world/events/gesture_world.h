// world/events/gesture_world.h: what the game world does for gesture events: finding the instances under
// a gesture's point and performing gesture events on them and on every instance whose object has
// the global form.
#pragma once

#include <cstdint>
#include <vector>

/// Appends the live instances whose objects have gesture event (13, number) and whose shape
/// contains the room point, in object-list order; with `unique`, ids already listed are skipped.
void gesture_instances_at(int32_t number, float room_x, float room_y, std::vector<int32_t>& ids, bool unique);
/// Performs gesture event `kind` on each target still live and made before the pass, when its
/// object has the event, then the global event (64 + kind) on every live instance of every object
/// that has it.
void gesture_event_perform(int32_t kind, const std::vector<int32_t>& targets);
