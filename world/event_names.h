// world/event_names.h: names of events for messages and error reports.
#pragma once
#include <cstdint>

/// A name of the event for messages; the text may be overwritten by the next call.
/// Seam: only the type and number are given in figures ("event 3/0"); the names of event
/// types, keys and collision objects come with the event tables.
const char* event_name(int32_t type, int32_t number);
