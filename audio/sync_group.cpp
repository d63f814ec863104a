// audio/sync_group.cpp: sync groups: member starts, the group thread that decodes the members
// in lock step and adds them into the group's halves, and the group's life.
#include "audio/sync_group.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio_engine.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/stream_group.h"
#include "runtime/clock.h"
#include "runtime/log.h"

// Sums several Vorbis streams into two alternating halves that play on one mixer source, so the
// streams cannot drift apart. The play, stop, pause, resume and gain calls leave requests under
// the group's lock; sync_group_round copies them in one go and then decodes and mixes without that
// lock, driven by sync_body or by hand. A start runs through start_play and open_members, and
// later rounds run through refill; both use mix_members and attach_half. The shared g->counter
// holds the stream frame at which the next block begins, and members are placed by it. Setup must
// come before any round, and release comes after the thread has stopped.
std::atomic<SyncMixHook> g_sync_mix_test_seam{nullptr};

namespace {

// Bounds the wait in sync_group_wait_suspended, so a group thread that does not answer cannot hold
// up its caller for good.
constexpr auto SYNC_SUSPEND_WAIT_LIMIT = std::chrono::seconds(2);

// Carries the group to the thread function, which gets only a WorkerThread pointer and casts it
// back.
struct SyncThread : WorkerThread {
    SyncGroup* group = nullptr;
};

// Writes into a ring: event_count keeps growing and its remainder picks the slot, so once the ring
// is full the oldest entry is overwritten. Kinds used here are 0 for a refilled half, 1 for a
// restart after an underrun, 2 for a start and 3 for a stop.
void add_event(SyncGroup* g, int32_t kind)
{
    std::lock_guard<std::mutex> hold(g->lock);
    g->events[g->event_count % SYNC_TIMING_EVENTS] = {time_now_us(), kind};
    ++g->event_count;
}

// With `inactive` set this takes the group's lock through stream_voice_set_inactive, so a caller
// that already holds the lock must pass false.
void member_close(SyncGroup* g, StreamVoice* m, bool inactive)
{
    stream_voice_close_decoder(m);
    m->state = STREAM_CLOSED;
    m->blocks = 0;
    if (inactive) stream_voice_set_inactive(m, g);
}

// Decodes one block of the member and adds it into the group's current half with the member's
// gain ramp. Bytes decoded.
int32_t fill_and_mix(SyncGroup* g, int32_t k, bool loop)
{
    StreamVoice* m = &g->members[k];
    uint8_t* half = nullptr;
    const int32_t got = stream_voice_decode_half(m, g, loop, half);
    if (got > 0) {
        const float next = g->round_gains[k];
        sync_group_mix_block(g->half[g->current_half], reinterpret_cast<const int16_t*>(half), got, m->previous_gain,
                             next);
        // The gain moves on only when data was mixed, so the next block's ramp starts where this
        // one was heading and the level does not jump between blocks.
        m->previous_gain = next;
        if (StreamFillHook hook = g_stream_fill_test_seam.load()) hook(m, reinterpret_cast<const int16_t*>(half), got);
    }
    return got;
}

// Opens members 0..m-1. False when one cannot be opened (the group fails). A member whose rate
// or channel count differs from the first opened member's is refused (logged, made inactive)
// and the others play.
bool open_members(SyncGroup* g, int32_t count)
{
    int32_t rate = 0, channels = 0;
    for (int32_t k = 0; k < count; ++k) {
        StreamVoice* m = &g->members[k];
        // Both `live` and the round gains are the round's own copies, so main-thread changes made
        // meanwhile wait for the next round.
        if (!m->asset || !g->live[k]) continue;
        // Starting the ramp at its end value makes the first block play at a level gain instead of
        // sliding from whatever an earlier play left.
        m->previous_gain = g->round_gains[k];
        if (!stream_voice_open_decoder(m, g)) {
            stream_owner_log(g, "member %d cannot be opened\n", k);
            return false;
        }
        // A rate of 0 means no member has been opened yet. Mixing adds sample to sample with no
        // conversion, so one rate and channel layout must hold for all: after a 44100 Hz stereo
        // member, a 48000 Hz or mono one is refused.
        if (rate == 0) {
            rate = m->rate;
            channels = m->out_channels;
        } else if (m->rate != rate || m->out_channels != channels) {
            stream_owner_log(g, "member %d (%s) plays %d Hz on %d channels, not %d Hz on %d: refused\n", k,
                             m->asset->name ? m->asset->name : "", m->rate, m->out_channels, rate, channels);
            member_close(g, m, true);
            g->live[k] = false;
            continue;
        }
        m->state = STREAM_LOOPED;
        m->blocks = 0;
        const ogg_int64_t total = ov_pcm_total(&m->decoder, -1);
        m->total_frames = total;
        // Audible members put their first block into half 0 here. Silent ones are opened without
        // decoding, and mix_members seeks them to the right frame once their gain rises. A member
        // that yields no data is dropped.
        if (g->round_gains[k] >= SYNC_AUDIBLE_GAIN && fill_and_mix(g, k, true) == 0) {
            member_close(g, m, true);
            g->live[k] = false;
        }
    }
    return true;
}

// Adds one block of each audible member to the current half, which the caller must have cleared,
// starting at frame g->counter. The counter is left alone here; the caller advances it.
void mix_members(SyncGroup* g, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        StreamVoice* m = &g->members[k];
        if (!g->live[k] || !m->decoder_open) continue;
        // A member is skipped only when both ends of the ramp are inaudible. One that is fading
        // out thus still gets the block that takes it down to the low gain, and one fading in is
        // decoded from the start of its ramp.
        if (m->previous_gain < SYNC_AUDIBLE_GAIN && g->round_gains[k] < SYNC_AUDIBLE_GAIN) continue;
        m->blocks.fetch_add(1, std::memory_order_relaxed);
        // A stream without a known length (or an empty one) cannot be placed: it plays on.
        if (m->total_frames >= 1) {
            // The shared counter wraps at each member's own length: at counter 102400 a member of
            // 100000 frames belongs at frame 2400. The seek is made only if the decoder is
            // elsewhere, as after skipped silent blocks, since members decoded without a break are
            // normally there already.
            const int64_t target = g->counter.load() % m->total_frames;
            if (ov_pcm_tell(&m->decoder) != target) {
                const int r = ov_pcm_seek(&m->decoder, target);
                if (r != 0) stream_owner_log(g, "member %d cannot seek to frame %lld (%d)\n", k, (long long)target, r);
            }
        }
        if (fill_and_mix(g, k, g->loop) == 0) m->state = STREAM_DRAINED;
        if (m->state == STREAM_DRAINED) {
            member_close(g, m, true);
            g->live[k] = false;
        }
    }
}

// The full half is handed over however little the members decoded; the part they did not reach is
// silence because the half was cleared before mixing.
void attach_half(SyncGroup* g, int32_t half, int32_t buffer)
{
    mixer_buffer_set_data(buffer, g->format, g->half[half], STREAM_HALF_BYTES, g->rate);
    if (SyncMixHook hook = g_sync_mix_test_seam.load()) hook(g, g->half[half], STREAM_HALF_BYTES);
    if (const int32_t e = mixer_get_error(); e != AL_NO_ERROR)
        stream_owner_log(g, "attaching a half left mixer error 0x%X\n", unsigned(e));
}

// The error is read and dropped so that a later check does not report something left over from
// emptying the queue.
void empty_queue(SyncGroup* g)
{
    stream_source_stop_and_empty(g->source);
    mixer_get_error();
}

// Builds both halves before the source starts: the first from open_members, the second from
// mix_members. On failure it sets the group's error, and the next round then closes the decoders
// and ends the thread.
void start_play(SyncGroup* g)
{
    // One call clears both halves because they lie back to back in the block.
    std::memset(g->half[0], 0, size_t(2 * STREAM_HALF_BYTES));
    g->counter = 0;
    g->played = 0;
    int32_t m = 0;
    // Finds the highest slot with an asset, plus one, so gaps are allowed: assets in slots 0 and 3
    // give 4, and the loops pass over the empty slots.
    for (int32_t k = 0; k < g->capacity; ++k)
        if (g->members[k].asset) m = k + 1;
    g->members_in_play = m;
    g->current_half = 0;
    // Both buffers must be off the source before attach_half gives them new data.
    empty_queue(g);
    if (!open_members(g, m)) {
        std::lock_guard<std::mutex> hold(g->lock);
        g->error = true;
        g->members_in_play = 0;
        return;
    }
    // The halves take the first opened member's format.
    int32_t channels = 1, rate = 44100;
    for (int32_t k = 0; k < m; ++k)
        if (g->members[k].rate > 0) {
            channels = g->members[k].out_channels;
            rate = g->members[k].rate;
            break;
        }
    g->format = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    g->rate = rate;
    // Samples are two bytes each, so a half holds 16384 / 2 = 8192 frames in mono and 16384 / 4 =
    // 4096 in stereo.
    g->frames_per_half = STREAM_HALF_BYTES / (channels * 2);
    attach_half(g, 0, g->buffers[0]);
    g->current_half = 1;
    // Half 0 covers the frames from 0, so the counter must advance before mix_members places the
    // members for half 1. In stereo it is 4096 there and 8192 by the first refill.
    g->counter += g->frames_per_half;
    g->position = g->counter.load();
    mix_members(g, m);
    attach_half(g, 1, g->buffers[1]);
    g->counter += g->frames_per_half;
    mixer_source_queue_buffers(g->source, 2, g->buffers);
    g->position = g->counter.load();
    mixer_source_play(g->source);
    // Setup leaves the source's gain at 0. From here it stays at 1, since member gains are already
    // applied in the mix.
    mixer_source_set_float(g->source, AL_GAIN, 1.0f);
    if (const int32_t e = mixer_get_error(); e != AL_NO_ERROR)
        stream_owner_log(g, "starting left mixer error 0x%X\n", unsigned(e));
    // Half 0 was queued first and so is played out first, which makes it the first one to refill.
    g->current_half = 0;
    add_event(g, 2);
}

// Takes each played buffer off the source, mixes the next block into the current half and queues
// the buffer again. Halves and buffers alternate in the same order, so the half being overwritten
// is the one that has finished playing.
void refill(SyncGroup* g)
{
    int32_t processed = 0;
    mixer_source_get_int(g->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        int32_t id = 0;
        mixer_source_unqueue_buffers(g->source, 1, &id);
        if (!id) break;
        g->played += g->frames_per_half;
        // Worked out ahead but stored only after mixing, because mix_members needs the counter to
        // be the start of this block, not its end.
        const int64_t next = g->counter.load() + g->frames_per_half;
        std::memset(g->half[g->current_half], 0, size_t(STREAM_HALF_BYTES));
        mix_members(g, g->members_in_play);
        attach_half(g, g->current_half, id);
        g->current_half ^= 1;
        g->counter = next;
        g->position = next;
        mixer_source_queue_buffers(g->source, 1, &id);
        add_event(g, 0);
    }
    mixer_get_error();
}

// The last work of a group's rounds: the source is emptied before the decoders close. Sample
// memory and mixer objects stay until sync_group_release.
void end_thread(SyncGroup* g)
{
    empty_queue(g);
    for (int32_t k = 0; k < g->capacity; ++k) {
        stream_voice_close_decoder(&g->members[k]);
        g->members[k].state = STREAM_CLOSED;
    }
}

int sync_body(WorkerThread* worker)
{
    SyncGroup* g = static_cast<SyncThread*>(worker)->group;
    for (;;) {
        const int64_t t0 = time_now_us();
        if (g_streams_suspended.load()) {
            if (!g->suspended_ack.load()) {
                {
                    // Setting the flag under the lock keeps the signal from falling between the
                    // waiter's test of the flag and its going to sleep.
                    std::lock_guard<std::mutex> hold(g->lock);
                    g->suspended_ack = true;
                }
                g->suspended_signal.notify_all();
            }
            // Wakes when the suspension is lifted or the acknowledgement is taken back. Going
            // round the loop again tests the suspension flag afresh, while a stop request falls
            // through so that the group can still shut down.
            worker_thread_wait_until(
                worker, [g] { return !g_streams_suspended.load() || !g->suspended_ack.load(); }, -1);
            if (!worker_thread_stop_requested(worker)) continue;
        }
        if (worker_thread_stop_requested(worker)) {
            std::lock_guard<std::mutex> hold(g->lock);
            // A stop request becomes `quit`, so the same round closes the decoders on this thread
            // before it ends.
            g->quit = true;
        }
        if (!sync_group_round(g)) return 0;
        // The time spent on the round is taken off the wait, which keeps the pace steady; a round
        // that overran is followed by the next at once. A suspension cuts the wait short.
        const int64_t left = int64_t(STREAM_ROUND_MS) * 1000 - (time_now_us() - t0);
        if (left > 0) worker_thread_wait_until(worker, [] { return g_streams_suspended.load(); }, left);
    }
}

}  // namespace

// Ramps the gain linearly over the block and adds to what `out` already holds. With prev 0, next 1
// and four samples the gains are 0, 0.25, 0.5 and 0.75; `next` itself is reached by the first
// sample of the following block. Sums are clamped, so loud members saturate instead of wrapping
// round.
void sync_group_mix_block(int16_t* out, const int16_t* in, int32_t bytes, float prev, float next)
{
    const int32_t n = bytes / 2;
    if (n <= 0) return;
    const float step = (next - prev) / float(n);
    for (int32_t i = 0; i < n; ++i) {
        const float v = float(out[i]) + (prev + float(i) * step) * float(in[i]);
        out[i] = int16_t(std::clamp(v, -32767.0f, 32767.0f));
    }
}

// Runs one step of the group and returns false once it has ended through `quit` or an error. Only
// one thread at a time may run it, as the decoders and halves are used outside the lock.
bool sync_group_round(SyncGroup* g)
{
    bool quit, play, stop, pause, resume, error;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        quit = g->quit;
        play = g->play_request;
        stop = g->stop_request;
        pause = g->pause_request;
        resume = g->resume_request;
        // Requests are cleared in the same locked section that reads them, so each is taken once
        // and one posted during the round is kept for the next.
        g->play_request = g->stop_request = g->pause_request = g->resume_request = false;
        error = g->error;
        for (int32_t k = 0; k < g->capacity; ++k) {
            StreamVoice* m = &g->members[k];
            g->copies[k] = m->command;
            m->asset = m->pending;
            m->command = 0;
            m->seek_ms = int32_t(m->seek_seconds * 1000.0f);
            g->round_gains[k] = g->gains[k];
            g->live[k] = m->active;
        }
    }
    if (error || quit) {
        end_thread(g);
        return false;
    }
    int32_t s = AL_INITIAL;
    mixer_source_get_int(g->source, AL_SOURCE_STATE, &s);
    if (play) {
        if (s == AL_PLAYING) {
            stream_owner_log(g, "play while playing: nothing restarted\n");
            return true;
        }
        start_play(g);
        return true;
    }
    bool underrun = false;
    if (stop) {
        empty_queue(g);
        g->members_in_play = 0;
        add_event(g, 3);
    } else if (g->members_in_play > 0 && s == AL_STOPPED) {
        underrun = true;
    }
    // A paused source is left alone and keeps its queued halves for the resume. After an underrun
    // the halves are refilled first, so the restarted source has something to play.
    if (!stop && (s == AL_PLAYING || underrun)) {
        refill(g);
        if (underrun) {
            mixer_source_play(g->source);
            mixer_get_error();
            ++g->underruns;
            add_event(g, 1);
        }
    }
    if (pause && s == AL_PLAYING) mixer_source_pause(g->source);
    if (resume && s == AL_PAUSED) mixer_source_play(g->source);
    mixer_get_error();
    return true;
}

// ---- Main thread ----

bool sync_group_add_member(SyncGroup* g, int32_t& slot, SoundAsset* asset, bool loop, float seek_seconds,
                           uint32_t mask)
{
    std::lock_guard<std::mutex> hold(g->lock);
    if (g->auto_assign) {
        if (g->next_slot >= g->capacity) {
            if (g_log_debug) g_log_debug->print("Audio: sync group %d has no member slot left\n", g->index);
            return false;
        }
        slot = g->next_slot++;
    }
    if (slot < 0 || slot >= g->capacity) return false;
    StreamVoice* m = &g->members[slot];
    uint8_t c = loop ? STREAM_CMD_START | STREAM_CMD_LOOP : STREAM_CMD_START;
    m->seek_seconds = 0;
    if (seek_seconds > 0) {
        c |= STREAM_CMD_SEEK;
        m->seek_seconds = seek_seconds;
    }
    m->command = c;
    m->pending = asset;
    m->mask = mask;
    m->active = true;
    m->blocks = 0;
    g->gains[slot] = asset ? asset->gain : 0.0f;
    return true;
}

// Picks up the assets' present gains. The next round copies them, and each playing member then
// slides to its new gain over one block.
void sync_group_update_gains(SyncGroup* g)
{
    std::lock_guard<std::mutex> hold(g->lock);
    for (int32_t k = 0; k < g->capacity; ++k)
        if (const SoundAsset* a = g->members[k].pending) g->gains[k] = a->gain;
}

void sync_group_play(SyncGroup* g)
{
    std::lock_guard<std::mutex> hold(g->lock);
    bool any = false;
    for (int32_t k = 0; k < g->capacity && !any; ++k) any = g->members[k].pending != nullptr;
    // With no asset in any slot the request is dropped, and `playing` keeps its value.
    if (!any) return;
    g->play_request = true;
    g->playing = true;
}

void sync_group_stop(SyncGroup* g)
{
    std::lock_guard<std::mutex> hold(g->lock);
    g->stop_request = true;
    g->playing = false;
}

void sync_group_pause(SyncGroup* g)
{
    std::lock_guard<std::mutex> hold(g->lock);
    g->pause_request = true;
}

void sync_group_resume(SyncGroup* g)
{
    std::lock_guard<std::mutex> hold(g->lock);
    g->resume_request = true;
}

bool sync_group_flush_log_header(SyncGroup* g)
{
    // Must come before the lock is taken here, because the flush takes the same non-recursive
    // mutex.
    stream_owner_flush_log(g);
    std::lock_guard<std::mutex> hold(g->lock);
    return g->error;
}

// ---- Life ----

bool sync_group_setup(SyncGroup* g, int32_t index, int32_t capacity)
{
    if (capacity < 1) return false;
    g->kind = "sync group";
    g->index = index;
    g->capacity = capacity;
    g->members = new StreamVoice[size_t(capacity)];
    g->copies = new uint8_t[size_t(capacity)]();
    g->gains = new float[size_t(capacity)]();
    g->round_gains = new float[size_t(capacity)]();
    g->live = new bool[size_t(capacity)]();
    g->error = g->quit = false;
    g->next_slot = 0;
    g->mix_block = new (std::nothrow) uint8_t[size_t(2 * STREAM_HALF_BYTES + 127)]();
    if (!g->mix_block) {
        sync_group_release(g);
        return false;
    }
    // Rounds up to a multiple of 128, for which the 127 spare bytes leave room: 0x1001 becomes
    // 0x1080, while 0x1000 stays. The original pointer is kept in mix_block for the delete.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(g->mix_block) + 127) & ~uintptr_t(127);
    g->half[0] = reinterpret_cast<int16_t*>(aligned);
    g->half[1] = g->half[0] + STREAM_HALF_BYTES / 2;
    mixer_sources_create(1, &g->source);
    mixer_source_set_float(g->source, AL_GAIN, 0.0f);
    mixer_source_set_int(g->source, AL_DISTANCE_MODEL, 0);
    mixer_source_set_int(g->source, MIXER_SOURCE_DIRECT, 1);
    mixer_buffers_create(2, g->buffers);
    g->current_half = 0;
    bool ok = mixer_get_error() == AL_NO_ERROR && g->source && g->buffers[0] && g->buffers[1];
    // Members get -1 for a source because they are heard only through the group's own.
    for (int32_t k = 0; ok && k < capacity; ++k) ok = stream_voice_attach(&g->members[k], -1, -1);
    if (!ok) {
        sync_group_release(g);
        return false;
    }
    g->started = true;
    return true;
}

bool sync_group_start(SyncGroup* g, int32_t index, int32_t, int32_t capacity, bool)
{
    if (g->started) return true;
    if (!sync_group_setup(g, index, capacity)) {
        if (g_log_debug) g_log_debug->print("Audio: sync group %d cannot be set up\n", index);
        return false;
    }
    // With manual rounds no thread is made, and the group advances only when sync_group_round is
    // called directly.
    if (g_stream_manual_rounds) return true;
    auto* t = new SyncThread();
    t->group = g;
    g->thread = t;
    // Sixteen bytes, the limit Linux sets for a thread name with its terminator, hold the prefix
    // and an index of up to four digits; snprintf cuts longer ones.
    char name[16];
    std::snprintf(name, sizeof name, "audio-sync-%d", index);
    if (!worker_thread_start(t, sync_body, name, 0)) {
        if (g_log_debug) g_log_debug->print("Audio: the thread of sync group %d cannot start\n", index);
        sync_group_release(g);
        return false;
    }
    return true;
}

// Also serves a setup that failed halfway: null arrays are harmless to delete, and pointers are
// cleared so that a second call finds nothing to free. The thread goes first, since it uses
// everything freed below.
void sync_group_release(SyncGroup* g)
{
    if (g->thread) {
        worker_thread_stop(g->thread);
        delete static_cast<SyncThread*>(g->thread);
        g->thread = nullptr;
    }
    // The block is allocated just before the mixer objects, so without it there is no source or
    // buffer to take down.
    if (g->mix_block) {
        if (g->buffers[0] || g->buffers[1]) {
            mixer_source_stop(g->source);
            mixer_source_set_int(g->source, AL_BUFFER, 0);
        }
        // The buffers come off the source before they are deleted, as OpenAL does not delete a
        // buffer that is still in use.
        empty_queue(g);
        mixer_buffers_delete(2, g->buffers);
        if (g->source) mixer_sources_delete(1, &g->source);
        mixer_get_error();
        g->buffers[0] = g->buffers[1] = 0;
        g->source = 0;
    }
    for (int32_t k = 0; k < g->capacity && g->members; ++k) stream_voice_release(&g->members[k]);
    delete[] g->members;
    g->members = nullptr;
    g->capacity = 0;
    delete[] g->copies;
    delete[] g->gains;
    delete[] g->round_gains;
    delete[] g->live;
    g->copies = nullptr;
    g->gains = g->round_gains = nullptr;
    g->live = nullptr;
    delete[] g->mix_block;
    g->mix_block = nullptr;
    g->half[0] = g->half[1] = nullptr;
    g->started = false;
}

void sync_group_shutdown(SyncGroup* g)
{
    if (!g->started) return;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        g->quit = true;
    }
    if (g->thread)
        worker_thread_stop(g->thread);
    else
        sync_group_round(g);
    stream_owner_flush_log(g);
    sync_group_release(g);
}

void sync_group_close_members(SyncGroup* g)
{
    // Tested before locking, because stream_owner_log takes the group's lock itself.
    if (g->thread) {
        stream_owner_log(g, "the members' decoders belong to the running thread: not closed\n");
        return;
    }
    std::lock_guard<std::mutex> hold(g->lock);
    for (int32_t k = 0; k < g->capacity && g->members; ++k) {
        StreamVoice* m = &g->members[k];
        if (!m->decoder_open) continue;
        // Passes false because the lock is held; the active flag is cleared directly instead.
        member_close(g, m, false);
        m->active = false;
        if (g->live) g->live[k] = false;
    }
}

// Call it after g_streams_suspended is cleared: if the flag is still set, the thread acknowledges
// again and goes on waiting. Taking the acknowledgement back also makes the next suspension wait
// for a fresh one.
void sync_group_end_suspension(SyncGroup* g)
{
    if (!g->started || !g->thread) return;
    {
        std::lock_guard<std::mutex> hold(g->lock);
        g->suspended_ack = false;
    }
    worker_thread_wake(g->thread);
}

// Expects g_streams_suspended to be set already. The wake cuts short the thread's wait between
// rounds. It returns on the acknowledgement or at the time limit, without telling the caller
// which.
void sync_group_wait_suspended(SyncGroup* g)
{
    if (!g->started || !g->thread) return;
    worker_thread_wake(g->thread);
    std::unique_lock<std::mutex> hold(g->lock);
    g->suspended_signal.wait_for(hold, SYNC_SUSPEND_WAIT_LIMIT, [g] { return g->suspended_ack.load(); });
}
