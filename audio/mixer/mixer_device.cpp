// audio/mixer/mixer_device.cpp: the output devices the mixer renders for (SDL output and the
// timer-paced null device) and the rule that opens one.
#include "audio/mixer/mixer_device.h"

#include <algorithm>
#include <cstring>

#include "audio/mixer/mixer_render.h"
#include "audio/mixer/mixer_spatial.h"
#include "platform/sdl_audio.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/memory.h"

namespace {

// Both hooks are atomic because a worker thread reads them while another thread may replace them;
// null selects the real clock or SDL's own status.
std::atomic<MixerClock> g_null_clock{nullptr};
std::atomic<MixerLostProbe> g_lost_probe{nullptr};
/// How often the SDL device's monitor asks whether the output was lost.
constexpr int64_t LOST_POLL_US = 100000;

int64_t null_clock_now() {
    MixerClock clock = g_null_clock.load();
    return clock ? clock() : time_now_us();
}

int null_device_run(WorkerThread* worker) {
    NullAudioDevice* device = static_cast<NullAudioDevice::Worker*>(worker)->device;
    // Both values are raised to at least 1: an update of 0 would keep the catch-up loop below from
    // ever using up its backlog, and a frequency of 0 would divide by zero.
    const int32_t update = std::max(device->update_size, 1);
    const int64_t frequency = std::max(device->frequency, 1);
    int64_t t0 = null_clock_now();
    while (!worker_thread_stop_requested(worker)) {
        // Frames owed since t0: 20000 us at 48000 Hz make 960.
        int64_t due = (null_clock_now() - t0) * frequency / 1000000;
        if (due < update) {
            worker_thread_wait(worker, 1000);
            continue;
        }
        // Catches up period by period after a late wake-up, and asks for a stop between periods so
        // that a long backlog does not delay shutdown.
        while (due >= update && !worker_thread_stop_requested(worker)) {
            mixer_render(device, device->period, update);
            mixer_advance(device, update);
            device->periods_rendered.fetch_add(1);
            // The start time moves on by the length of the rendered period, not to the current
            // time, so the part of a period left over still counts on the next pass. For 1024
            // frames at 48000 Hz the step is 21333 us.
            t0 += static_cast<int64_t>(static_cast<uint64_t>(update) * 1000000u /
                                       static_cast<uint64_t>(frequency));
            due -= update;
        }
    }
    return 0;
}

void sdl_output_callback(void* user, uint8_t* stream, int32_t bytes) {
    auto* device = static_cast<SdlAudioDevice*>(user);
    // Silence comes first, so whatever the mixer does not write, such as a partial frame at the
    // end, is not left as noise.
    std::memset(stream, 0, static_cast<size_t>(std::max(bytes, 0)));
    // Samples are 4-byte floats: a stereo frame takes 8 bytes, so a stream of 8192 bytes holds
    // 1024 frames.
    const int32_t frame_bytes = 4 * std::max(device->output_channels, 1);
    const int32_t frames = bytes / frame_bytes;
    if (frames <= 0) return;
    mixer_render(device, stream, frames);
    mixer_advance(device, frames);
}

bool output_lost(uint32_t handle) {
    MixerLostProbe probe = g_lost_probe.load();
    return probe ? probe(handle) : sdl_audio_device_lost(handle);
}

// Closes the lost SDL device and opens the default output again with the same rate and channel
// count, so the panning table and the mixer's buffers stay right. False when it cannot open.
bool reopen_output(SdlAudioDevice* device) {
    // From here until the new handle is stored, pause() and resume() find 0 and not the handle
    // being closed.
    const uint32_t lost = device->handle.exchange(0);
    sdl_audio_close(lost);
    SdlAudioFormat wanted;
    wanted.frequency = device->frequency;
    wanted.channels = device->output_channels;
    wanted.frames = device->period_frames;
    SdlAudioFormat obtained;
    const char* error = nullptr;
    // The obtained format is not copied into the device, which keeps the rate, channel count and
    // period it had before the loss.
    const uint32_t handle =
        sdl_audio_open_output(wanted, sdl_output_callback, device, &obtained, &error, false);
    if (!handle) {
        if (g_log_error)
            g_log_error->print("Audio: cannot reopen the output device (%s); going on without "
                               "sound output\n",
                               error ? error : "unknown error");
        return false;
    }
    device->handle.store(handle);
    device->reopen_count.fetch_add(1);
    // The handle is stored before the flag is read, so a pause or resume made while the handle was
    // 0 is picked up here.
    sdl_audio_pause(handle, device->paused.load());
    return true;
}

// Renders periods as the null device does, from the monitor thread, until stopped.
void render_without_output(SdlAudioDevice* device, WorkerThread* worker) {
    const int32_t update = std::max(device->update_size, 1);
    const int64_t frequency = std::max(device->frequency, 1);
    // Allocated on first use and kept: a later start reuses it, and the destructor frees it.
    if (!device->period) {
        const size_t bytes = sizeof(float) * static_cast<size_t>(std::max(device->output_channels, 1)) *
                             static_cast<size_t>(update);
        device->period = static_cast<float*>(mem_alloc(bytes));
        if (!device->period) {
            if (g_log_error) g_log_error->print("Audio: no memory for the output period\n");
            return;
        }
    }
    int64_t t0 = null_clock_now();
    while (!worker_thread_stop_requested(worker)) {
        if (device->paused.load()) {
            worker_thread_wait(worker, 1000);
            // Moving the start time along while paused keeps the pause from counting as a backlog,
            // which would otherwise be rendered in one burst on resuming.
            t0 = null_clock_now();
            continue;
        }
        int64_t due = (null_clock_now() - t0) * frequency / 1000000;
        if (due < update) {
            worker_thread_wait(worker, 1000);
            continue;
        }
        while (due >= update && !worker_thread_stop_requested(worker)) {
            mixer_render(device, device->period, update);
            mixer_advance(device, update);
            t0 += static_cast<int64_t>(static_cast<uint64_t>(update) * 1000000u /
                                       static_cast<uint64_t>(frequency));
            due -= update;
        }
    }
}

int sdl_monitor_run(WorkerThread* worker) {
    SdlAudioDevice* device = static_cast<SdlAudioDevice::Worker*>(worker)->device;
    if (device->without_output.load()) {  // started again after the output was given up
        render_without_output(device, worker);
        return 0;
    }
    while (!worker_thread_stop_requested(worker)) {
        worker_thread_wait(worker, LOST_POLL_US);
        // Asked again after the wait, so a stop requested in the meantime is not followed by a
        // probe and a reopen.
        if (worker_thread_stop_requested(worker)) break;
        const uint32_t handle = device->handle.load();
        if (!handle || !output_lost(handle)) continue;
        if (g_log_error)
            g_log_error->print("Audio: the output device was lost; reopening the default output\n");
        // After a successful reopen the loop goes back to polling, now with the new handle.
        if (reopen_output(device)) continue;
        // The flag outlives this thread: if the device is stopped and started again, the next
        // monitor goes straight to rendering without output.
        device->without_output.store(true);
        render_without_output(device, worker);
        break;
    }
    sdl_audio_thread_done();
    return 0;
}

}  // namespace

// Test seams: a test loses the device and drives the null device's clock.
void mixer_sdl_device_set_lost_probe(MixerLostProbe probe) { g_lost_probe.store(probe); }

void mixer_null_device_set_clock(MixerClock clock) { g_null_clock.store(clock); }

NullAudioDevice::~NullAudioDevice() {
    // The thread must end before its period buffer is freed, since it renders into it.
    worker_thread_stop(&thread);
    mem_free(period);
}

void NullAudioDevice::start() {
    // A restart keeps the buffer of the first start, so format, channel count and update size
    // should be settled before then.
    if (!period) {
        const size_t bytes = static_cast<size_t>(std::max(mixer_format_bytes(format), 1)) *
                             static_cast<size_t>(std::max(output_channels, 1)) *
                             static_cast<size_t>(std::max(update_size, 1));
        period = static_cast<float*>(mem_alloc(bytes));
        if (period) std::memset(period, 0, bytes);
    }
    // Set before the thread starts, because null_device_run reads it first.
    thread.device = this;
    worker_thread_start(&thread, null_device_run, "audio-null", 1);
}

void NullAudioDevice::stop() { worker_thread_stop(&thread); }

int32_t mixer_float_format_for_channels(int32_t channels) {
    switch (channels) {
    case 2: return MIXER_FORMAT_STEREO_FLOAT32;
    case 4: return MIXER_FORMAT_QUAD32;
    case 6: return MIXER_FORMAT_51CHN32;
    case 7: return MIXER_FORMAT_61CHN32;
    case 8: return MIXER_FORMAT_71CHN32;
    default: return MIXER_FORMAT_MONO_FLOAT32;
    }
}

SdlAudioDevice::~SdlAudioDevice() {
    // Ends the monitor thread, which may still be rendering into the period buffer freed next.
    close();
    mem_free(period);
}

// The name is not used: this opens the default output. The device's fields are filled in only on
// success, so after false they are as before.
bool SdlAudioDevice::open(const char* name) {
    SdlAudioFormat wanted;
    wanted.frequency = 48000;
    wanted.channels = 0;  // the system's own count: SDL_AUDIO_CHANNELS, else stereo
    wanted.frames = 1024;
    SdlAudioFormat obtained;
    const char* error = nullptr;
    uint32_t opened = sdl_audio_open_output(wanted, sdl_output_callback, this, &obtained, &error);
    // The remix has no rows for 3, 5 or 7 channels: such a device is reopened as stereo.
    if (opened && (obtained.channels == 3 || obtained.channels == 5 || obtained.channels == 7)) {
        sdl_audio_close(opened);
        // The second attempt keeps the rate the device reported on the first and changes only the
        // channel count.
        wanted.frequency = obtained.frequency;
        wanted.channels = 2;
        opened = sdl_audio_open_output(wanted, sdl_output_callback, this, &obtained, &error);
        // A device that still does not give two channels is turned down, since no other count is
        // accepted on this path.
        if (opened && obtained.channels != 2) {
            sdl_audio_close(opened);
            opened = 0;
            error = "no stereo output";
        }
    }
    if (!opened) {
        if (g_log_error)
            g_log_error->print("Audio: cannot open the output device (%s); sound is off\n",
                               error ? error : "unknown error");
        return false;
    }
    frequency = obtained.frequency;
    format = mixer_float_format_for_channels(obtained.channels);
    output_channels = obtained.channels;
    period_frames = obtained.frames;
    update_count = 1;
    handle.store(opened);
    return true;
}

void SdlAudioDevice::close() {
    // The monitor may be reopening the device: it ends first.
    worker_thread_stop(&monitor);
    // The exchange leaves 0 behind, so a second close, as when the destructor follows
    // mixer_device_close, does not get the old handle again.
    sdl_audio_close(handle.exchange(0));
}

void SdlAudioDevice::start() {
    resume();
    // A monitor that is already there is kept, so a repeated start only resumes the output.
    if (!monitor.thread) {
        monitor.device = this;
        worker_thread_start(&monitor, sdl_monitor_run, "audio-monitor", 1);
    }
}

void SdlAudioDevice::stop() {
    // The monitor goes first, so that the pause acts on the handle it left and no reopen follows.
    worker_thread_stop(&monitor);
    pause();
}

void SdlAudioDevice::pause() {
    // The flag is needed besides the SDL call: reopen_output applies it to a new device, and
    // render_without_output polls it.
    paused.store(true);
    sdl_audio_pause(handle.load(), true);
}

void SdlAudioDevice::resume() {
    paused.store(false);
    sdl_audio_pause(handle.load(), false);
}

AudioOutputDevice* mixer_device_open() {
    // Runs before start() on both paths, so the panning table and the mix buffers are in place
    // before the device is started. Failing to get the buffers is logged but does not stop the
    // opening.
    auto prepare = [](AudioOutputDevice* device, int32_t frames) {
        mixer_panning_init(device);
        if (!mixer_reserve(device->output_channels, std::max(frames, device->update_size)) &&
            g_log_error)
            g_log_error->print("Audio: no memory for the mix buffers\n");
        device->reset();
    };
    auto* sdl = new SdlAudioDevice();
    if (sdl->open(nullptr)) {
        // SDL's format may change the channel count; the panning follows it.
        prepare(sdl, sdl->period_frames * 2);
        sdl->start();
        return sdl;
    }
    delete sdl;
    auto* null_device = new NullAudioDevice();
    null_device->open(nullptr);
    prepare(null_device, null_device->update_size);
    null_device->start();
    return null_device;
}

int32_t mixer_device_in_use(const AudioOutputDevice* device) {
    return device ? device->use_count : 0;
}

bool mixer_device_close(AudioOutputDevice* device) {
    if (!device) return true;
    device->stop();
    device->close();
    delete device;
    return true;
}
