// world/events/joystick_events.h: the legacy joysticks' events (mouse-type events 16..43), once per step.
#pragma once

/// Fires the joystick events of this step; the devices are read only when some object has one.
void joystick_step();
