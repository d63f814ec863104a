// runtime/clock.h: the monotonic microsecond clock and precise short waits.
#pragma once
#include <cstdint>

/// Ticks per second of the monotonic counter; 0 when it is not available.
extern int64_t g_time_frequency;
/// Clock origin: the counter at start, or (without the counter) the millisecond timer x 1000.
extern int64_t g_time_start;
/// A copy of the origin, a seed source for the random reseed built-in.
extern int64_t g_time_start_raw;
/// When set, waits never sleep on the timer.
extern bool g_wait_spin_only;
/// The tail of every wait, in milliseconds, that is paced finely instead of slept in one piece
/// (owned by the frame timer; set from the game options, the command line and a built-in).
extern uint32_t g_frame_sleep_margin_ms;
/// No margin until the game's options give one, as every game starts (each pass of the restart loop).
inline void frame_sleep_margin_reset() { g_frame_sleep_margin_ms = 0; }

/// Starts the clock: takes the counter's frequency and its current value as the origin.
void time_init();
/// Microseconds since `time_init`.
int64_t time_now_us();
/// Tests: when set, `time_now_us` answers what it returns (a clock the test steps).
extern int64_t (*g_time_now_test_seam)();
/// Waits `us` microseconds (nothing for 0 or less, at most three seconds) and answers the clock
/// when the wait ended. Sleeps for all but the margin, then paces out the rest in short timed
/// waits, pumping window messages, until the end (or until the clock reads below the start).
/// A quit request ends the wait early (see `time_sleep_unless_quit`).
int64_t time_wait_us(int64_t us);
/// The longest piece a wait of the main thread sleeps between two looks for a quit request.
constexpr int64_t QUIT_WAIT_SLICE_US = 25000;
/// Sleeps `us` microseconds in pieces of at most QUIT_WAIT_SLICE_US, looking for a quit request
/// before each (`run_state_quit_pending`, which lets the pump act on it): true when the whole time
/// was slept, false when a quit request cut it short. The pieces end at points fixed from the
/// start, so slicing adds no drift.
bool time_sleep_unless_quit(int64_t us);

/// ticks x 1000000 / frequency without overflow for any tick count (frequency > 0).
int64_t time_ticks_to_us(int64_t ticks, int64_t frequency);
