// audio/mixer/mixer_device.h: the output devices the mixer renders for (SDL output and the
// timer-paced null device) and the rule that opens one.
//
// mixer_device_open never fails: the null device is the last resort. Capture devices are in
// mixer_capture.h.
#pragma once
#include <atomic>
#include <cstdint>

#include "audio/mixer/audio_output_device.h"
#include "runtime/worker_thread.h"

/// Clock of the null device (microseconds); tests replace it to drive time by hand.
using MixerClock = int64_t (*)();
void mixer_null_device_set_clock(MixerClock clock);  ///< null restores the real clock

/// Renders into nowhere, paced by the clock: whole periods of `update_size` frames as they fall
/// due, sleeping 1 ms while less than one period is due.
class NullAudioDevice final : public AudioOutputDevice {
public:
    ~NullAudioDevice() override;
    void start() override;
    void stop() override;

    /// The mixing thread; it finds its device through `device`.
    struct Worker : WorkerThread {
        NullAudioDevice* device = nullptr;
    } thread;
    float* period = nullptr;                  ///< the period buffer (owned)
    std::atomic<int64_t> periods_rendered{0};  ///< counted for tests and diagnostics
};

/// Answers whether SDL's output device `handle` was lost; tests replace it (null restores
/// SDL's own status). Called on the device's monitor thread.
using MixerLostProbe = bool (*)(uint32_t handle);
void mixer_sdl_device_set_lost_probe(MixerLostProbe probe);

/// The system's default output through SDL, float samples at the rate and channel count SDL
/// settles on (mono, stereo, quad, 5.1, 6.1 or 7.1).
///
/// A monitor thread checks every 100 ms whether SDL lost the device (unplugged, server gone).
/// Then it logs it on the error channel and reopens the default output at the same rate and
/// channel count (SDL converts); when that fails, the monitor itself renders on as the null
/// device does, so playing sources still advance and end.
class SdlAudioDevice final : public AudioOutputDevice {
public:
    ~SdlAudioDevice() override;
    bool open(const char* name) override;
    void close() override;
    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;

    struct Worker : WorkerThread {
        SdlAudioDevice* device = nullptr;
    } monitor;
    std::atomic<uint32_t> handle{0};
    std::atomic<bool> paused{true};
    std::atomic<bool> without_output{false};  ///< lost and not reopened: paced as the null device
    std::atomic<int32_t> reopen_count{0};     ///< successful reopens, for tests and diagnostics
    int32_t period_frames = 0;
    float* period = nullptr;  ///< the period buffer once rendering without output (owned)
};

/// Format id of float output with `channels` channels (mono float for any unlisted count).
int32_t mixer_float_format_for_channels(int32_t channels);

/// Opens the default output through SDL; when it cannot open, logs one error line and opens
/// the null device. Sizes the mixer's buffers, builds the panning table and starts the device.
AudioOutputDevice* mixer_device_open();
/// The device's use count (0 for no device); callers close a device only when it is 0.
int32_t mixer_device_in_use(const AudioOutputDevice* device);
/// Stops, closes and frees a device. Callers check mixer_device_in_use first and must not
/// hold the mixer's context lock (SDL waits for a running callback).
bool mixer_device_close(AudioOutputDevice* device);
