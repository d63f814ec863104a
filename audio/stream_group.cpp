// audio/stream_group.cpp: the stream groups: posting commands, the stream-manager thread and
// its rounds, suspension and the group's life.
#include "audio/stream_group.h"

#include <chrono>
#include <cstdio>
#include <new>

#include "audio/audio_engine.h"
#include "audio/mixer/mixer_objects.h"
#include "runtime/clock.h"
#include "runtime/log.h"

// Callers post a command byte and its parameters into a voice under the group's lock, and nothing
// plays until the next round picks them up. A round copies and clears the commands under that
// lock, then stops, opens, seeks and services the voices with the lock released. The group's
// thread repeats rounds at a fixed pace, sleeps while streams are suspended and turns a stop
// request into a last round that silences the voices. Setup must succeed before rounds run, and
// release joins the thread before it frees what the thread uses.
bool g_stream_manual_rounds = false;

namespace {

/// How long a suspension waits for a group's thread before it gives up (a thread stuck in a
/// mixer call must not hang the main thread).
constexpr auto SUSPEND_WAIT_LIMIT = std::chrono::seconds(2);

// Carries the group to the thread body, which casts the worker back to this type; the body must
// therefore be started only with a GroupThread.
struct GroupThread : WorkerThread {
    StreamGroup* group = nullptr;
};

// Records the thread's sight of the suspension flag and wakes a waiting main thread.
template <class Owner>
void acknowledge(Owner* owner, bool suspended, std::condition_variable* signal)
{
    if (owner->suspended_ack.load(std::memory_order_relaxed) == suspended) return;
    {
        // The flag changes under the lock that the waiter holds while testing it, so the
        // notification cannot fall between its test and its sleep.
        std::lock_guard<std::mutex> hold(owner->lock);
        owner->suspended_ack.store(suspended);
    }
    if (signal) signal->notify_all();
}

int group_body(WorkerThread* worker)
{
    StreamGroup* g = static_cast<GroupThread*>(worker)->group;
    for (;;) {
        const int64_t t0 = time_now_us();
        if (g_streams_suspended.load()) {
            acknowledge(g, true, &g->suspended_signal);
            // Asleep on the wake-up signal until the suspension ends (its end clears the
            // acknowledgement, so a new suspension that follows at once is acknowledged again)
            // or a quit arrives.
            worker_thread_wait_until(
                worker, [g] { return !g_streams_suspended.load() || !g->suspended_ack.load(); }, -1);
            // Without a stop request the loop starts over and tests the flag again. With one, it
            // goes on to the quit round even though streams are still suspended.
            if (!worker_thread_stop_requested(worker)) continue;
        }
        if (worker_thread_stop_requested(worker)) {
            std::lock_guard<std::mutex> hold(g->lock);
            g->quit = true;
        }
        if (!stream_group_round(g)) return 0;
        // A round that took 5 ms leaves 11000 us to wait; one that took 20 ms gives a negative
        // value and the next starts at once. A new suspension cuts the wait short.
        const int64_t left = int64_t(STREAM_ROUND_MS) * 1000 - (time_now_us() - t0);
        if (left > 0) worker_thread_wait_until(worker, [] { return g_streams_suspended.load(); }, left);
    }
}

void stop_voice_and_clear(StreamGroup* g, StreamVoice* v)
{
    stream_voice_stop(v);
    stream_voice_set_inactive(v, g);
}

}  // namespace

// ---- Posting ----

void stream_voice_start(StreamGroup* g, int32_t i, SoundAsset* asset, bool loop, float seek_seconds, uint32_t mask)
{
    if (!g || i < 0 || i >= g->voice_count) return;
    std::lock_guard<std::mutex> hold(g->lock);
    StreamVoice* v = &g->voices[i];
    uint8_t c = loop ? STREAM_CMD_START | STREAM_CMD_LOOP : STREAM_CMD_START;
    if (seek_seconds > 0) {
        c |= STREAM_CMD_SEEK;
        v->seek_seconds = seek_seconds;
    } else {
        v->seek_seconds = 0;
    }
    // Assigned, not merged, so a start replaces a stop or an older start that no round has picked
    // up yet.
    v->command = c;
    v->pending = asset;
    v->mask = mask;
    // Set at posting time, so the voice counts as active before the thread has opened the sound.
    v->active = true;
    v->blocks = 0;
    for (int32_t b : v->buffers) mixer_buffer_set_name(b, asset && asset->name ? asset->name : nullptr);
    mixer_get_error();
}

void stream_voice_stop_request(StreamGroup* g, int32_t i)
{
    if (!g || i < 0 || i >= g->voice_count) return;
    std::lock_guard<std::mutex> hold(g->lock);
    // This discards a start still pending: a start and a stop posted between two rounds leave just
    // the stop.
    g->voices[i].command = STREAM_CMD_STOP;
}

void stream_voice_seek_request(StreamGroup* g, int32_t i, float seconds)
{
    if (!g || i < 0 || i >= g->voice_count) return;
    std::lock_guard<std::mutex> hold(g->lock);
    StreamVoice* v = &g->voices[i];
    // A pending stop stays a stop: a seek bit beside it would turn it into a plain seek.
    if (v->command == STREAM_CMD_STOP) return;
    // Merged into a pending start, this makes the sound begin at the given position; alone, it
    // moves the one already playing.
    v->command |= STREAM_CMD_SEEK;
    v->seek_seconds = seconds;
}

void stream_group_set_voice_pause(StreamGroup* g, int32_t i, bool on)
{
    if (!g || i < 0 || i >= g->voice_count) return;
    std::lock_guard<std::mutex> hold(g->lock);
    StreamVoice* v = &g->voices[i];
    // Only a start that no round has taken yet can be marked. Once the snapshot has cleared the
    // command, this call has no effect.
    if (!(v->command & STREAM_CMD_START)) return;
    if (on)
        v->command |= STREAM_CMD_START_PAUSED;
    else
        v->command &= uint8_t(~STREAM_CMD_START_PAUSED);
}

// ---- Rounds ----

bool stream_group_round(StreamGroup* g)
{
    bool quit;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        quit = g->quit;
        for (int32_t i = 0; i < g->voice_count; ++i) {
            StreamVoice* v = &g->voices[i];
            g->copies[i] = v->command;
            v->asset = v->pending;
            v->round_mask = v->mask;
            // Clearing makes each command run once; whatever is posted after the lock is released
            // waits for the next round.
            v->command = 0;
            v->seek_ms = int32_t(v->seek_seconds * 1000.0f);
        }
    }
    // Quitting wins over the commands just copied, which are dropped.
    if (quit) {
        for (int32_t i = 0; i < g->voice_count; ++i) stop_voice_and_clear(g, &g->voices[i]);
        return false;
    }
    for (int32_t i = 0; i < g->voice_count; ++i) {
        StreamVoice* v = &g->voices[i];
        const uint8_t c = g->copies[i];
        if (c == 0 && !v->decoder_open) continue;
        // A start also stops the voice first, to end its previous sound, but only a bare stop
        // marks it inactive.
        if ((c & STREAM_CMD_START) || c == STREAM_CMD_STOP) {
            stream_voice_stop(v);
            if (c == STREAM_CMD_STOP) stream_voice_set_inactive(v, g);
        }
        if (c & STREAM_CMD_START) {
            stream_voice_open_and_play(v, g, (c & STREAM_CMD_LOOP) != 0, (c & STREAM_CMD_SEEK) ? v->seek_ms : 0);
            // A start marked paused leaves its source paused until it is resumed.
            if ((c & STREAM_CMD_START_PAUSED) && v->decoder_open) {
                mixer_source_pause(v->source);
                mixer_get_error();
            }
        } else if (c & STREAM_CMD_SEEK) {
            stream_voice_seek(v, g, v->seek_ms);
        }
        // Tested after the commands, so a voice opened in this round is serviced at once and one
        // whose opening failed is passed over.
        if (v->decoder_open) stream_voice_service(v, g, v->state == STREAM_LOOPED);
    }
    return true;
}

// ---- Life ----

bool stream_group_setup(StreamGroup* g, int32_t index, int32_t stride, int32_t n)
{
    // The last source used must exist: index 2, stride 4 and 3 voices take sources 2, 6 and 10, so
    // at least 11 are needed. The 64-bit arithmetic keeps large arguments from overflowing.
    if (n < 1 || stride < 1 || index < 0 || int64_t(index) + int64_t(stride) * (n - 1) >= g_audio_source_count)
        return false;
    g->index = index;
    g->stride = stride;
    g->kind = "stream group";
    g->quit = false;
    g->voices = new StreamVoice[size_t(n)];
    // Set before attaching, because a failure below releases the group and the release goes by
    // this count.
    g->voice_count = n;
    g->copies = new uint8_t[size_t(n)]();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t s = index + stride * i;
        if (!stream_voice_attach(&g->voices[i], g_audio_sources[s], s)) {
            stream_group_release(g);
            return false;
        }
    }
    g->started = true;
    return true;
}

bool stream_group_start(StreamGroup* g, int32_t index, int32_t stride, int32_t n)
{
    if (g->started) return true;
    if (!stream_group_setup(g, index, stride, n)) {
        if (g_log_debug) g_log_debug->print("Audio: stream group %d cannot be set up\n", index);
        return false;
    }
    if (g_stream_manual_rounds) return true;
    auto* t = new GroupThread();
    t->group = g;
    g->thread = t;
    // Sixteen bytes hold the 13-character prefix, two digits and the terminator; a longer index is
    // cut by snprintf.
    char name[16];
    std::snprintf(name, sizeof name, "audio-stream-%d", index);
    if (!worker_thread_start(t, group_body, name, 2)) {
        if (g_log_debug) g_log_debug->print("Audio: the thread of stream group %d cannot start\n", index);
        stream_group_release(g);
        return false;
    }
    return true;
}

void stream_group_release(StreamGroup* g)
{
    // The thread must be gone first, since its rounds use the voices and the command copies freed
    // below.
    if (g->thread) {
        worker_thread_stop(g->thread);
        delete static_cast<GroupThread*>(g->thread);
        g->thread = nullptr;
    }
    for (int32_t i = 0; i < g->voice_count; ++i) stream_voice_release(&g->voices[i]);
    delete[] g->voices;
    g->voices = nullptr;
    g->voice_count = 0;
    delete[] g->copies;
    g->copies = nullptr;
    g->started = false;
    // Reset so that a group started again does not appear to have acknowledged a suspension.
    g->suspended_ack = false;
}

void stream_group_shutdown(StreamGroup* g)
{
    if (!g->started) return;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        g->quit = true;
    }
    if (g->thread) {
        worker_thread_stop(g->thread);
    } else {
        // With no thread to run it, the quit round that stops the voices is run here.
        stream_group_round(g);
    }
    stream_group_flush_log_header(g);
    stream_group_release(g);
}

void stream_group_wait_suspended(StreamGroup* g)
{
    if (!g->started || !g->thread) return;
    // The suspension flag must already be set, or the thread has nothing to acknowledge and the
    // wait runs to its limit. The wake spares the rest of the thread's pause between rounds.
    worker_thread_wake(g->thread);
    std::unique_lock<std::mutex> hold(g->lock);
    // Waiting gives up the lock, which the thread needs to record its acknowledgement.
    const bool seen = g->suspended_signal.wait_for(hold, SUSPEND_WAIT_LIMIT, [g] { return g->suspended_ack.load(); });
    hold.unlock();
    if (g_log_debug) {
        if (seen)
            g_log_debug->print("Audio: stream group %d suspended\n", g->index);
        else
            g_log_debug->print("Audio: stream group %d did not answer the suspension\n", g->index);
    }
}

void stream_group_end_suspension(StreamGroup* g)
{
    if (!g->started || !g->thread) return;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        // Left set, it would let the next suspension's wait return at once, before the thread had
        // really paused.
        g->suspended_ack = false;
    }
    worker_thread_wake(g->thread);
}

void stream_group_flush_log_header(StreamGroup* g) { stream_owner_flush_log(g); }
