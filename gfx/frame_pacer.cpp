// gfx/frame_pacer.cpp: the frame pacer.
#include "gfx/frame_pacer.h"

#include "gfx/gfx_log.h"
#include "io/text_helpers.h"
#include "runtime/clock.h"

// Paces frames by sleeping until shortly before a frame is due and then waiting for the vertical
// blank. Each frame_pacer_wait call measures from the end of the previous one and folds the error
// into a carry that moves the next deadline. If blank waits are missing, fail or often run long, a
// flag leaves only the sleep, until frame_pacer_fresh_chance lifts it. frame_pacer_refresh
// supplies the refresh rate that sets the sleep margin, the long-wait threshold and the carry
// limit.
FramePacer g_pacer;
FramePacerHooks g_pacer_test_seam;
int g_gfx_vblanks_per_frame = 1;
bool g_vblank_pacing_off = false;
uint8_t g_room_auto_draw = 1;

namespace {

int64_t clock_now() { return g_pacer_test_seam.now ? g_pacer_test_seam.now() : time_now_us(); }

void clear_ring(FramePacer& p)
{
    // Equal indices mean an empty ring, so old history entries can stay: a slot is written again
    // before it is read.
    p.long_waits = 0;
    p.write = p.read = 0;
}

}  // namespace

void frame_pacer_fresh_chance(FramePacer& p)
{
    p.vblank_failed = false;
    clear_ring(p);
}

bool frame_pacer_wait(FramePacer& p, double rate, bool change_due)
{
    const float R = 1000000.0f / (p.refresh_rate > 0 ? p.refresh_rate : PACER_DEFAULT_REFRESH);
    const int64_t P = int64_t(1000000.0 / (rate >= 1 ? rate : 1));
    p.previous = p.last;
    const int64_t now = clock_now();
    if (p.last < 0) p.last = now;
    p.last_sleep = -1;
    bool result = false;
    const int64_t elapsed = now - p.last;
    // With a display change due the call neither sleeps nor waits, but the clock and carry below
    // are still updated.
    if (change_due) {
        result = false;
    } else if (g_gfx_vblanks_per_frame < 1 || rate <= 0) {
        result = true;
    } else if (elapsed - p.carry >= P) {
        ++p.pacing_frames;  // late: presented at once
        result = true;
    } else {
        // At rate 30 on a 60 Hz display, with 5000 us elapsed and no carry: 33333 - 8333 - 5000,
        // so about 19999 us of sleep, leaving half a refresh to catch the blank.
        float s = ((float(P) - R * PACER_MARGIN) - float(elapsed)) + float(p.carry);
        int64_t sleep = int64_t(s);
        if (sleep < 0) sleep = 0;
        if (sleep > 1000000) sleep = 1000000;
        p.last_sleep = sleep;
        if (g_pacer_test_seam.sleep_us) g_pacer_test_seam.sleep_us(sleep);
        else wait_us_forward(sleep);
        if (!p.vblank_failed && !g_vblank_pacing_off) {
            if (!g_pacer_test_seam.vblank_wait) {
                // No wait for a vertical blank here: presents keep the vertical-sync wish's interval.
                gfx_log_error("no vertical-blank wait for this display; frames are paced by the clock alone");
                p.vblank_failed = true;
                ++p.pacing_frames;
                clear_ring(p);
            } else {
                const int64_t t0 = clock_now();
                const bool waited = g_pacer_test_seam.vblank_wait();
                const int64_t w = clock_now() - t0;
                if (!waited) {
                    gfx_log_error("the vertical-blank wait failed; frames are paced by the clock alone");
                    p.vblank_failed = true;
                    clear_ring(p);
                } else {
                    const float long_wait = R * PACER_LONG_WAIT;
                    const int32_t next = (p.write + 1) % PACER_RING;
                    // One slot stays unused to tell full from empty, so the ring holds 59 waits.
                    // The oldest must leave the long count before its slot is given up.
                    if (next == p.read) {
                        if (float(p.history[p.read]) > long_wait) --p.long_waits;
                        p.read = (p.read + 1) % PACER_RING;
                    }
                    p.history[p.write] = w;
                    if (float(w) > long_wait) ++p.long_waits;
                    p.write = next;
                    if (p.long_waits >= PACER_LONG_WAIT_LIMIT) {
                        gfx_log_error("vertical-blank waits are too often long; frames are paced by the clock alone");
                        p.vblank_failed = true;
                        clear_ring(p);
                    }
                }
                ++p.pacing_frames;
            }
        }
    }
    // The carry, every call.
    const int64_t now2 = clock_now();
    p.last = now2;
    if (p.previous >= 0) {
        // A frame 1000 us too long lowers the carry by 1000, which shortens the next sleep by as
        // much. The limit of one refresh period keeps a long stall from causing a run of hurried
        // frames.
        p.carry += P - (now2 - p.previous);
        const int64_t limit = int64_t(R);
        if (p.carry > limit) p.carry = limit;
        if (p.carry < -limit) p.carry = -limit;
    }
    return result;
}

void frame_pacer_refresh(FramePacer& p, int monitor, float mode_rate)
{
    if (mode_rate > 0) p.composition_rate = mode_rate;
    if (monitor != p.monitor) {
        p.monitor = monitor;
        frame_pacer_fresh_chance(p);
    }
    if (mode_rate > 0) {
        const float hi = mode_rate > p.refresh_rate ? mode_rate : p.refresh_rate;
        const float lo = mode_rate > p.refresh_rate ? p.refresh_rate : mode_rate;
        // From 60, a mode rate of 144 (ratio 2.4) is taken over, while 65 (about 1.08) leaves 60
        // in use. Testing lo first avoids a division by zero.
        if (lo <= 0 || hi / lo > PACER_MISMATCH) p.refresh_rate = mode_rate;
    }
    if (p.refresh_rate > p.composition_rate) p.refresh_rate = p.composition_rate;
}
