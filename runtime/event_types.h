// runtime/event_types.h: the event types and the event numbers that more than one folder names.
//
// An object's handler is keyed by (event type, event number). The running event
// (runtime/event_context.h) holds one of these types, or one of the stand-in types below for code
// that runs outside an object's handler; every folder that performs or looks up events names them
// from here.
#pragma once
#include <cstdint>

/// Event types.
enum : int32_t {
    EVENT_CREATE = 0,
    EVENT_DESTROY = 1,
    EVENT_ALARM = 2,
    EVENT_STEP = 3,
    EVENT_COLLISION = 4,  ///< the number is the other object's index
    EVENT_KEYBOARD = 5,
    EVENT_MOUSE = 6,
    EVENT_OTHER = 7,
    EVENT_DRAW = 8,
    EVENT_KEY_PRESS = 9,
    EVENT_KEY_RELEASE = 10,
    EVENT_CLEAN_UP = 12,
    EVENT_GESTURE = 13,
    EVENT_PRE_CREATE = 14,
    EVENT_TYPE_COUNT = 15,
};

/// The running event's type while code runs that is no object's handler: room creation code,
/// a shader's compile error, a timeline moment.
constexpr int32_t EVENT_TYPE_ROOM_CREATION = -2;
constexpr int32_t EVENT_TYPE_SHADER_ERROR = -1;
constexpr int32_t EVENT_TYPE_TIMELINE_MOMENT = 100000;

/// Step event numbers.
enum : int32_t { STEP_NORMAL = 0, STEP_BEGIN = 1, STEP_END = 2 };

/// Other event numbers.
enum : int32_t {
    OTHER_OUTSIDE_ROOM = 0,
    OTHER_BOUNDARY = 1,
    OTHER_GAME_START = 2,
    OTHER_GAME_END = 3,
    OTHER_ROOM_START = 4,
    OTHER_ROOM_END = 5,
    OTHER_NO_MORE_LIVES = 6,
    OTHER_ANIMATION_END = 7,
    OTHER_PATH_END = 8,
    OTHER_NO_MORE_HEALTH = 9,
    OTHER_USER_FIRST = 10,          ///< user event n is OTHER_USER_FIRST + n
    OTHER_OUTSIDE_VIEW_FIRST = 40,  ///< outside view v is OTHER_OUTSIDE_VIEW_FIRST + v
    OTHER_BOUNDARY_VIEW_FIRST = 50, ///< boundary of view v is OTHER_BOUNDARY_VIEW_FIRST + v
};

/// Draw event numbers.
enum DrawEventNumber : int32_t {
    DRAW_NORMAL = 0,
    DRAW_GUI = 64,
    DRAW_BEGIN = 72,
    DRAW_END = 73,
    DRAW_GUI_BEGIN = 74,
    DRAW_GUI_END = 75,
    DRAW_PRE = 76,
    DRAW_POST = 77,
};
