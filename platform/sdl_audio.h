// platform/sdl_audio.h: SDL2 audio output and capture devices, without SDL types.
//
// Output runs 32-bit float samples in native byte order; capture runs signed 16-bit samples
// (SDL converts from whatever the hardware gives). Callbacks run on SDL's audio thread.
#pragma once
#include <cstdint>

/// Fills `bytes` bytes of `stream` (output) or consumes them (capture).
using SdlAudioCallback = void (*)(void* user, uint8_t* stream, int32_t bytes);

struct SdlAudioFormat {
    int32_t frequency = 0;
    int32_t channels = 0;
    int32_t frames = 0;  ///< period in sample frames
};

/// Opens the default output device for float samples asking for `wanted` (0 channels: the
/// count the environment's SDL_AUDIO_CHANNELS names, else 2); with
/// `allow_changes` SDL may change the rate and channel count, else it converts to exactly
/// `wanted`. Answers the device handle (0 on failure, with `error` set to SDL's text) and
/// writes what was obtained. The device starts paused.
uint32_t sdl_audio_open_output(const SdlAudioFormat& wanted, SdlAudioCallback callback, void* user,
                               SdlAudioFormat* obtained, const char** error,
                               bool allow_changes = true);
/// Opens the named capture device (null: the default) for mono 16-bit samples at `frequency`.
uint32_t sdl_audio_open_capture(const char* name, int32_t frequency, int32_t frames,
                                SdlAudioCallback callback, void* user, const char** error);
/// Starts (false) or pauses (true) a device's callbacks.
void sdl_audio_pause(uint32_t device, bool paused);
/// Closes a device; its callback is not running when this returns.
void sdl_audio_close(uint32_t device);
/// True when the device was lost (unplugged, or the driver stopped it).
bool sdl_audio_device_lost(uint32_t device);
/// The capture device names, each followed by a NUL, ending with an empty name, within
/// `capacity` bytes. Answers the bytes used. The first name that does not fit ends the list:
/// `left_out` gets how many names were left out that way, `unnamed` how many devices had no name.
int32_t sdl_audio_capture_names(char* out, int32_t capacity, int32_t* left_out = nullptr,
                                int32_t* unnamed = nullptr);
/// Frees what SDL keeps for the calling thread (its error text): for threads of our own that
/// call SDL and then end.
void sdl_audio_thread_done();
/// Shuts SDL's audio down (every device must be closed); the next open starts it again, with
/// the driver the environment names then.
void sdl_audio_quit();
