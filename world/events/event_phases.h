// world/events/event_phases.h: the per-frame event phases: step passes, alarms, timelines, position events and asynchronous events.
#pragma once

#include <cstdint>

/// Incremented at the start of every pass; instances carry the value at their creation, and a
/// pass skips instances newer than the value it took, so instances made during a pass are not
/// visited by it.
extern uint64_t g_event_pass_stamp;

/// Takes the pass stamp and increments the counter.
uint64_t event_pass_begin();
/// Step events: number 1 begin, 0 normal, 2 end.
void event_step_pass(int32_t number);
/// Counts down the alarms of instances whose object has that alarm's event; fires at 0.
void alarms_step();
/// Runs timeline moments of instances that run a timeline.
void timelines_step();

struct Instance;
/// Timeline position and speed of an instance that has never run a timeline.
inline constexpr float INSTANCE_TIMELINE_POSITION_DEFAULT = 0.0f;
inline constexpr float INSTANCE_TIMELINE_SPEED_DEFAULT = 1.0f;
float instance_timeline_position(const Instance* instance);
float instance_timeline_speed(const Instance* instance);
/// Both make the instance's path and timeline state on first use.
void instance_timeline_position_set(Instance* instance, float position);
void instance_timeline_previous_set(Instance* instance, float position);
/// Outside-room, boundary, outside-view and view-boundary events.
void other_events_step();
/// Fires asynchronous event `number` (60-64, 66, 67, 69-75) on every interested instance.
void async_event_fire(int32_t number);
