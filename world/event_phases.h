// world/event_phases.h: the per-frame event phases: step passes, alarms, timelines, position events and asynchronous events.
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
/// Outside-room, boundary, outside-view and view-boundary events.
void other_events_step();
/// Fires asynchronous event `number` (60-64, 66, 67, 69-75) on every interested instance.
void async_event_fire(int32_t number);
