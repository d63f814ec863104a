// audio/mixer/mixer_capture.cpp: recording devices over SDL capture and the device texts.
#include "audio/mixer/mixer_capture.h"

#include <algorithm>
#include <cstring>

#include "platform/sdl_audio.h"
#include "runtime/log.h"

namespace {

/// The capture names of the last listing; the game reads it through mixer_device_strings.
char g_capture_list[CAPTURE_LIST_BYTES] = {};

// SDL calls this on its own audio thread, so it touches nothing but the ring. Samples are 16-bit
// mono, so bytes / 2 is the sample count: 2048 bytes give 1024 samples.
void capture_callback(void* user, uint8_t* stream, int32_t bytes) {
    auto* device = static_cast<SdlCaptureDevice*>(user);
    sample_ring_write(&device->ring, reinterpret_cast<const int16_t*>(stream), bytes / 2);
}

// Walks names stored back to back, each with its terminator, until an empty one. For "Mic" and
// "Line" the steps are 4 and 5 bytes, and the zero at offset 9 ends the walk. Before the first
// listing the array is all zero, so nothing matches.
bool listed(const char* name) {
    for (const char* entry = g_capture_list; *entry; entry += std::strlen(entry) + 1)
        if (std::strcmp(entry, name) == 0) return true;
    return false;
}

}  // namespace

SdlCaptureDevice::SdlCaptureDevice(const char* device_name) {
    // strncpy adds no terminator when the name fills the limit, so the last byte of the array must
    // already be zero.
    std::strncpy(name, device_name, sizeof name - 1);
    format = AL_FORMAT_MONO16;
    frequency = CAPTURE_RATE;
    output_channels = 1;
}

// Runs capture_close a second time after mixer_capture_close, and also after a failed open, so
// closing must tolerate handle 0 and a ring already destroyed.
SdlCaptureDevice::~SdlCaptureDevice() { capture_close(); }

bool SdlCaptureDevice::capture_open(int32_t rate, int32_t buffer_samples) {
    // The ring must exist before the device opens, because the callback writes into it. If the
    // device then fails to open, the ring is destroyed again.
    if (!sample_ring_create(&ring, buffer_samples)) {
        if (g_log_error) g_log_error->print("Audio: no memory for the capture buffer\n");
        return false;
    }
    const char* error = nullptr;
    handle = sdl_audio_open_capture(name, rate, 1024, capture_callback, this, &error);
    if (!handle) {
        if (g_log_error)
            g_log_error->print("Audio: cannot open the capture device \"%s\" (%s)\n", name,
                               error ? error : "unknown error");
        sample_ring_destroy(&ring);
        return false;
    }
    frequency = rate;
    return true;
}

void SdlCaptureDevice::capture_close() {
    // SDL's callback is not running once the close returns: the ring can go.
    sdl_audio_close(handle);
    handle = 0;
    sample_ring_destroy(&ring);
}

void SdlCaptureDevice::capture_start() { sdl_audio_pause(handle, false); }
void SdlCaptureDevice::capture_stop() { sdl_audio_pause(handle, true); }

void SdlCaptureDevice::capture_read(int16_t* destination, int32_t samples) {
    if (!destination || samples <= 0) return;
    const int32_t taken = sample_ring_read(&ring, destination, samples);
    // Pads a short read with silence: asked for 800 with 500 taken, the last 300 samples become 0.
    // The caller learns the real amount only from capture_available.
    std::fill(destination + taken, destination + samples, int16_t{0});
}

int32_t SdlCaptureDevice::capture_available() { return sample_ring_available(&ring); }

const char* mixer_device_strings(AudioOutputDevice* device, int32_t param) {
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER && !device) {
        // Wiping the whole array drops the names of the previous listing. Callers get a pointer to
        // this same array, so text they hold changes with the next listing.
        std::memset(g_capture_list, 0, sizeof g_capture_list);
        int32_t left_out = 0, unnamed = 0;
        sdl_audio_capture_names(g_capture_list, CAPTURE_LIST_BYTES, &left_out, &unnamed);
        if (left_out > 0 && g_log_error)
            g_log_error->print("Audio: the capture device list is full; %d device(s) left out\n",
                               static_cast<int>(left_out));
        if (unnamed > 0 && g_log_error)
            g_log_error->print("Audio: %d capture device(s) without a name skipped\n",
                               static_cast<int>(unnamed));
        return g_capture_list;
    }
    if (param == ALC_DEVICE_SPECIFIER && device) return OUTPUT_DEVICE_NAME;
    if (g_log_debug) g_log_debug->print("Audio: no device text 0x%x\n", static_cast<unsigned>(param));
    return nullptr;
}

AudioOutputDevice* mixer_capture_open(const char* name) {
    // A name opens only if it matches an entry of the latest listing exactly, so
    // mixer_device_strings has to be asked for the capture list first.
    if (!name || !listed(name)) {
        if (g_log_debug)
            g_log_debug->print("Audio: no capture device \"%s\" in the last listing\n",
                               name ? name : "");
        return nullptr;
    }
    auto* device = new SdlCaptureDevice(name);
    if (!device->capture_open(CAPTURE_RATE, CAPTURE_BUFFER_SAMPLES)) {
        delete device;
        return nullptr;
    }
    return device;
}

void mixer_capture_start(AudioOutputDevice* device) {
    if (device) device->capture_start();
}

void mixer_capture_stop(AudioOutputDevice* device) {
    if (device) device->capture_stop();
}

// Takes ownership back from the caller: the pointer is dead afterwards. A null device counts as
// closed.
bool mixer_capture_close(AudioOutputDevice* device) {
    if (!device) return true;
    device->capture_stop();
    device->capture_close();
    delete device;
    return true;
}

void mixer_capture_read(AudioOutputDevice* device, int16_t* destination, int32_t samples) {
    // With a null device the destination is left unwritten, not filled with silence.
    if (device) device->capture_read(destination, samples);
}

void mixer_capture_get_int(AudioOutputDevice* device, int32_t param, int32_t count, int32_t* out) {
    if (param == ALC_CAPTURE_SAMPLES) {
        // When the device, out or count is unusable, *out keeps its old value and nothing is
        // logged.
        if (device && out && count >= 1) *out = device->capture_available();
        return;
    }
    if (g_log_debug) g_log_debug->print("Audio: no capture value 0x%x\n", static_cast<unsigned>(param));
}
