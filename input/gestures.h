// input/gestures.h: touch-gesture recognition. Once a frame the ten pointer devices' button-1
// state becomes touches with a position history; small recognisers watch them and post tap,
// double tap, drag, flick, pinch and rotate events (input/gesture_events.h). Distances are in
// inches through the display's dots per inch, times in microseconds from `time_now_us`.
#pragma once

#include <cstdint>
#include <vector>

constexpr int TOUCH_HISTORY_SIZE = 64;

struct TouchSample {
    int64_t time = 0;
    int32_t x = 0, y = 0;        ///< window coordinates
    float inch_x = 0, inch_y = 0;
    float velocity_x = 0, velocity_y = 0;  ///< inches per second from the previous sample
};

struct TouchHistory {
    int32_t device = -1;
    int32_t id = 0;
    TouchSample start;
    TouchSample ring[TOUCH_HISTORY_SIZE];
    int32_t write_index = 0, start_index = 0;  ///< equal: empty
    bool released = false;
    int64_t release_time = 0;
    /// The newest sample (the start sample when the ring is empty).
    const TouchSample& latest() const;
};

extern std::vector<TouchHistory*> g_touches;

/// The frame's gesture work; only for data files of the newer format. Called by the mouse phase.
void gestures_update();
/// Frees every touch, recogniser and pending gesture event.
void gestures_shutdown();

void touch_history_update(int64_t now);
void touch_history_add_sample(TouchHistory* touch, int64_t now, int32_t x, int32_t y);
TouchHistory* touch_find_by_device(int32_t device);
TouchHistory* touch_find_by_id(int32_t id);
/// sqrt((dx / horizontal dpi)^2 + (dy / vertical dpi)^2).
float gesture_inches(float dx, float dy);
