// audio/mixer/mixer_capture.h: recording devices (SDL capture at 16000 Hz, mono, 16-bit) and the
// device texts the game asks for (the capture device list and the output device's name).
#pragma once
#include <cstdint>

#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/sample_ring.h"

constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;
constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;

/// Rate and buffer of every capture device (two seconds of samples).
constexpr int32_t CAPTURE_RATE = 16000;
constexpr int32_t CAPTURE_BUFFER_SAMPLES = 32000;
/// Bytes of the capture device list (NUL-separated names, ending with an empty name).
constexpr int32_t CAPTURE_LIST_BYTES = 1024;
/// The name answered for an output device.
constexpr const char* OUTPUT_DEVICE_NAME = "Default audio output";

/// A named SDL capture device. SDL's callback fills the ring while capturing is on (the SDL
/// device is paused otherwise); what does not fit is dropped and counted in the ring.
class SdlCaptureDevice final : public AudioOutputDevice {
public:
    explicit SdlCaptureDevice(const char* name);
    ~SdlCaptureDevice() override;
    bool capture_open(int32_t rate, int32_t buffer_samples) override;
    void capture_close() override;
    void capture_start() override;
    void capture_stop() override;
    void capture_read(int16_t* destination, int32_t samples) override;
    int32_t capture_available() override;

    char name[CAPTURE_LIST_BYTES] = {};
    uint32_t handle = 0;
    SampleRing ring;
};

/// 0x310 with no device: the capture device list (a static area, rebuilt on each call);
/// 0x1005 with a device: its fixed name; anything else: a debug line and null.
const char* mixer_device_strings(AudioOutputDevice* device, int32_t param);

/// Opens the capture device of that name from the last listing, or logs and answers null.
AudioOutputDevice* mixer_capture_open(const char* name);
void mixer_capture_start(AudioOutputDevice* device);
void mixer_capture_stop(AudioOutputDevice* device);
/// Stops, closes and frees the device; answers true.
bool mixer_capture_close(AudioOutputDevice* device);
/// Moves `samples` samples out of the device's ring into `destination`; when fewer are waiting,
/// the rest of `destination` is set to silence.
void mixer_capture_read(AudioOutputDevice* device, int16_t* destination, int32_t samples);
/// 0x312 with `count` >= 1 and an `out`: writes the samples waiting; other params log.
void mixer_capture_get_int(AudioOutputDevice* device, int32_t param, int32_t count, int32_t* out);
