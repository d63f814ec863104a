// gfx/frame_pacer.h: pacing presents to the game's rate: a sleep on the microsecond clock to shortly
// before the frame's deadline, then a wait for the monitor's vertical blank, with a carry of how
// early or late frames were and a watch on how long the vertical-blank waits take.
#pragma once
#include <cstdint>

inline constexpr int PACER_RING = 60;
/// The sleep ends this many refresh periods before the deadline.
inline constexpr float PACER_MARGIN = 0.5f;
/// A vertical-blank wait longer than this many refresh periods is long.
inline constexpr float PACER_LONG_WAIT = 1.5f;
/// Long waits among the last PACER_RING that give vertical-blank pacing up.
inline constexpr int PACER_LONG_WAIT_LIMIT = 10;
/// A monitor mode rate this far (as a ratio) from the rate in use replaces it.
inline constexpr float PACER_MISMATCH = 1.1f;
inline constexpr float PACER_DEFAULT_REFRESH = 60.0f;

struct FramePacer {
    int64_t last = -1;      ///< clock at the end of the previous call; -1 none yet
    int64_t previous = -1;
    int64_t carry = 0;      ///< accumulated (frame period - measured interval), within one refresh period
    int64_t history[PACER_RING] = {};
    int32_t write = 0, read = 0;
    int32_t long_waits = 0;
    int32_t pacing_frames = 0;
    bool vblank_failed = false;
    float refresh_rate = PACER_DEFAULT_REFRESH;
    float composition_rate = PACER_DEFAULT_REFRESH;
    int32_t monitor = -1;   ///< display index at the last measurement
    int64_t last_sleep = -1;  ///< the sleep the last call asked for; -1 when it did not sleep
};

/// What the pacer calls; tests put a settable clock and vertical blanks here.
struct FramePacerHooks {
    int64_t (*now)() = nullptr;         ///< microseconds; the runtime clock when null
    void (*sleep_us)(int64_t) = nullptr;  ///< forward wait; the runtime wait when null
    /// Waits for the next vertical blank of the window's monitor; false when there is no such wait.
    /// Null: the platform has none (every call takes the failure path once).
    bool (*vblank_wait)() = nullptr;
};

extern FramePacer g_pacer;
extern FramePacerHooks g_pacer_test_seam;
/// Vertical blanks per frame; below 1 there is no vertical sync and no pacing.
extern int g_gfx_vblanks_per_frame;
/// Set by a display built-in: vertical-blank pacing off.
extern bool g_vblank_pacing_off;
/// Vertical-blank pacing on again, as every game starts (each pass of the restart loop).
inline void frame_timing_method_reset() { g_vblank_pacing_off = false; }
/// 1: the game step draws the room and the frame ends with a present; 0 skips both (a drawing
/// built-in sets it; the run state starts it at 1).
extern uint8_t g_room_auto_draw;

/// One pacing call for a target rate in frames per second (0 or less: no pacing). True when it
/// returned without waiting for a vertical blank (late, or no vertical sync), false when it waited,
/// could not pace, or a display change is due this frame (`change_due`: no wait at all).
bool frame_pacer_wait(FramePacer& p, double rate, bool change_due);
/// The measurement after a present: the monitor showing the window and its mode's refresh rate
/// (0 or less when unknown) stand for the composition rate too.
void frame_pacer_refresh(FramePacer& p, int monitor, float mode_rate);
/// Forgets the wait ring and the failure (a new monitor or an applied mode change).
void frame_pacer_fresh_chance(FramePacer& p);
