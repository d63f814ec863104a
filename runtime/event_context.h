// runtime/event_context.h: which event handler is running, for error reports.
#pragma once
#include <cstdint>

/// Event type of room creation code and of a shader compile error, and of a timeline moment.
constexpr int32_t EVENT_TYPE_ROOM_CREATION = -2;
constexpr int32_t EVENT_TYPE_SHADER_ERROR = -1;
constexpr int32_t EVENT_TYPE_TIMELINE_MOMENT = 100000;

/// The handler being run: its owner (object index, or timeline index for a moment), type and number.
struct EventContext {
    int32_t owner = -1;
    int32_t type = 0;
    int32_t number = 0;
};
extern EventContext g_event_context;
