// runtime/event_context.h: which event handler is running, for error reports.
#pragma once
#include <cstdint>

#include "runtime/event_types.h"

/// The handler being run: its owner (object index, or timeline index for a moment), type and number.
struct EventContext {
    int32_t owner = -1;
    int32_t type = 0;
    int32_t number = 0;
};
extern EventContext g_event_context;
