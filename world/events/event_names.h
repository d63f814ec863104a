// world/events/event_names.h: names of events for error reports and messages.
#pragma once
#include <cstdint>

/// The event's name as error reports show it ("Alarm Event for alarm 3", "Keyboard Event for
/// Left Key (37)", "Collision Event with object wall"). Types without a name (11, 12, 13, and
/// any other outside 0..14) give "Unknown Event". The text stays valid until the next call of
/// this function or event_names_free.
const char* event_name(int32_t type, int32_t number);
/// A shorter form of the same ("Alarm_3", "BeginStep_1", "Keyboard_Left"); valid until the next
/// call of this function or event_names_free.
const char* event_name_short(int32_t type, int32_t number);
/// Frees the texts the two functions above keep (shut-down).
void event_names_free();
