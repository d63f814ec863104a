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

std::atomic<MixerClock> g_null_clock{nullptr};

int64_t null_clock_now() {
    MixerClock clock = g_null_clock.load();
    return clock ? clock() : time_now_us();
}

int null_device_run(WorkerThread* worker) {
    NullAudioDevice* device = static_cast<NullAudioDevice::Worker*>(worker)->device;
    const int32_t update = std::max(device->update_size, 1);
    const int64_t frequency = std::max(device->frequency, 1);
    int64_t t0 = null_clock_now();
    while (!worker_thread_stop_requested(worker)) {
        int64_t due = (null_clock_now() - t0) * frequency / 1000000;
        if (due < update) {
            worker_thread_wait(worker, 1000);
            continue;
        }
        while (due >= update && !worker_thread_stop_requested(worker)) {
            mixer_render(device, device->period, update);
            mixer_advance(device, update);
            device->periods_rendered.fetch_add(1);
            t0 += static_cast<int64_t>(static_cast<uint64_t>(update) * 1000000u /
                                       static_cast<uint64_t>(frequency));
            due -= update;
        }
    }
    return 0;
}

void sdl_output_callback(void* user, uint8_t* stream, int32_t bytes) {
    auto* device = static_cast<SdlAudioDevice*>(user);
    std::memset(stream, 0, static_cast<size_t>(std::max(bytes, 0)));
    const int32_t frame_bytes = 4 * std::max(device->output_channels, 1);
    const int32_t frames = bytes / frame_bytes;
    if (frames <= 0) return;
    mixer_render(device, stream, frames);
    mixer_advance(device, frames);
}

}  // namespace

void mixer_null_device_set_clock(MixerClock clock) { g_null_clock.store(clock); }

NullAudioDevice::~NullAudioDevice() {
    worker_thread_stop(&thread);
    mem_free(period);
}

void NullAudioDevice::start() {
    if (!period) {
        const size_t bytes = static_cast<size_t>(std::max(mixer_format_bytes(format), 1)) *
                             static_cast<size_t>(std::max(output_channels, 1)) *
                             static_cast<size_t>(std::max(update_size, 1));
        period = static_cast<float*>(mem_alloc(bytes));
        if (period) std::memset(period, 0, bytes);
    }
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

SdlAudioDevice::~SdlAudioDevice() { close(); }

bool SdlAudioDevice::open(const char* name) {
    SdlAudioFormat wanted;
    wanted.frequency = 48000;
    wanted.channels = 2;
    wanted.frames = 1024;
    SdlAudioFormat obtained;
    const char* error = nullptr;
    handle = sdl_audio_open_output(wanted, sdl_output_callback, this, &obtained, &error);
    // The remix has no rows for 3, 5 or 7 channels: such a device is reopened as stereo.
    if (handle && (obtained.channels == 3 || obtained.channels == 5 || obtained.channels == 7)) {
        sdl_audio_close(handle);
        wanted.frequency = obtained.frequency;
        handle = sdl_audio_open_output(wanted, sdl_output_callback, this, &obtained, &error);
        if (handle && obtained.channels != 2) {
            sdl_audio_close(handle);
            handle = 0;
            error = "no stereo output";
        }
    }
    if (!handle) {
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
    return true;
}

void SdlAudioDevice::close() {
    sdl_audio_close(handle);
    handle = 0;
}

void SdlAudioDevice::start() { sdl_audio_pause(handle, false); }
void SdlAudioDevice::stop() { sdl_audio_pause(handle, true); }
void SdlAudioDevice::pause() { sdl_audio_pause(handle, true); }
void SdlAudioDevice::resume() { sdl_audio_pause(handle, false); }

AudioOutputDevice* mixer_device_open() {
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

bool mixer_device_close(AudioOutputDevice* device) {
    if (!device) return true;
    device->stop();
    device->close();
    delete device;
    return true;
}
