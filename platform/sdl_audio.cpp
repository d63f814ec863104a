// platform/sdl_audio.cpp: SDL2 audio output and capture devices, without SDL types.
#include "platform/sdl_audio.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace {

// Starts SDL's audio on first need, so both open functions and the name listing can call it
// without a set-up step. On failure `error`, which may be null, points at SDL's own text, not a
// copy, so a later SDL error on the same thread can overwrite it.
bool ensure_audio(const char** error) {
    if (SDL_WasInit(SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    if (error) *error = SDL_GetError();
    return false;
}

}  // namespace

uint32_t sdl_audio_open_output(const SdlAudioFormat& wanted, SdlAudioCallback callback, void* user,
                               SdlAudioFormat* obtained, const char** error,
                               bool allow_changes) {
    if (!ensure_audio(error)) return 0;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = wanted.frequency;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(wanted.channels);
    want.samples = static_cast<Uint16>(wanted.frames);
    want.callback = reinterpret_cast<SDL_AudioCallback>(callback);
    want.userdata = user;
    SDL_AudioSpec have;
    SDL_zero(have);
    // The sample format is not among the changes allowed, so the callback gets floats whatever the
    // hardware takes; only the rate and channel count may differ from `wanted`.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
        nullptr, 0, &want, &have,
        allow_changes ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE : 0);
    if (device == 0) {
        if (error) *error = SDL_GetError();
        return 0;
    }
    if (obtained) {
        obtained->frequency = have.freq;
        obtained->channels = have.channels;
        obtained->frames = have.samples;
    }
    return device;
}

uint32_t sdl_audio_open_capture(const char* name, int32_t frequency, int32_t frames,
                                SdlAudioCallback callback, void* user, const char** error) {
    if (!ensure_audio(error)) return 0;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(frames);
    want.callback = reinterpret_cast<SDL_AudioCallback>(callback);
    want.userdata = user;
    SDL_AudioSpec have;
    // With no changes allowed, SDL converts to exactly the mono 16-bit stream asked for, so `have`
    // holds nothing the caller must be told.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
    if (device == 0 && error) *error = SDL_GetError();
    return device;
}

void sdl_audio_pause(uint32_t device, bool paused) {
    if (device) SDL_PauseAudioDevice(device, paused ? 1 : 0);
}

void sdl_audio_close(uint32_t device) {
    if (device) SDL_CloseAudioDevice(device);
}

bool sdl_audio_device_lost(uint32_t device) {
    // Handle 0, a failed open, counts as not lost.
    return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED;
}

int32_t sdl_audio_capture_names(char* out, int32_t capacity, int32_t* left_out,
                                int32_t* unnamed) {
    if (left_out) *left_out = 0;
    if (unnamed) *unnamed = 0;
    if (!out || capacity <= 0) return 0;
    int32_t used = 0;
    if (ensure_audio(nullptr)) {
        const int count = SDL_GetNumAudioDevices(1);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            if (!name) {
                if (unnamed) ++*unnamed;
                continue;
            }
            const int32_t length = static_cast<int32_t>(std::strlen(name)) + 1;
            // The extra 1 keeps room for the closing empty name. With capacity 10, "Mic" takes 4
            // bytes and "Line" 5; 4 + 5 + 1 = 10 still fits, and the answer is 10.
            if (used + length + 1 > capacity) {
                // Counts this device and those after it, without asking whether the later ones
                // have names.
                if (left_out) *left_out = count - i;
                break;
            }
            std::memcpy(out + used, name, static_cast<size_t>(length));
            used += length;
        }
    }
    // Written even when audio cannot start, so a usable buffer then holds an empty list and the
    // answer is 1.
    out[used] = '\0';
    return used + 1;
}

void sdl_audio_thread_done() { SDL_TLSCleanup(); }

void sdl_audio_quit() {
    // SDL counts subsystem starts; ensure_audio adds one only when audio is not running, so a
    // single quit undoes it.
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
