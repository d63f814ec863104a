// bench/mixer_peer/openal_peer.cpp: the mixing benchmark's peer, Debian's OpenAL Soft, mixing
// offline through its loopback device (linear resampler, HRTF and limiter off). Kept apart from
// the player's headers, whose format names its headers define as macros.
#include "bench/mixer_peer/openal_peer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Plays a set of looping voices through an OpenAL Soft loopback device, which renders only when
// asked, and measures the CPU time of the rendering. openal_peer_mix looks up the extension
// functions, opens a device and context, finds the linear resampler by name, starts one source per
// voice and then pulls the periods one by one. The clock covers only that last loop, on the
// calling thread.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

// Failures before the context exists return at once and leave rms unwritten; later ones skip the
// rendering but still go through the teardown at the end.
double openal_peer_mix(const PeerVoice* voices, int count, int rate, int period, int periods,
                       double& rms) {
    auto open_loopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open_loopback || !render) return -1;
    ALCdevice* device = open_loopback(nullptr);
    if (!device) return -1;
    // Names and values alternate, and the single 0 ends the list. A loopback context needs its
    // channel layout, sample type and frequency given here.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT,
                                 ALC_FORMAT_TYPE_SOFT,     ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,            rate,
                                 ALC_HRTF_SOFT,            ALC_FALSE,
                                 ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,
                                 ALC_MONO_SOURCES,         count,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return -1;
    }
    // The al calls below act on the current context, so this has to come before them.
    alcMakeContextCurrent(context);
    auto resampler_name = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    // Stays -1 when the lookup function or the resampler is missing, which makes ok false further
    // down.
    ALint linear = -1;
    const ALint resamplers = resampler_name ? alGetInteger(AL_NUM_RESAMPLERS_SOFT) : 0;
    for (ALint i = 0; i < resamplers; ++i)
        if (std::strcmp(resampler_name(AL_RESAMPLER_NAME_SOFT, i), "Linear") == 0) linear = i;
    std::vector<ALuint> buffers(count), sources(count);
    alGenBuffers(count, buffers.data());
    alGenSources(count, sources.data());
    for (int v = 0; v < count; ++v) {
        const PeerVoice& voice = voices[v];
        alBufferData(buffers[size_t(v)], voice.stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16,
                     voice.samples, ALsizei(voice.sample_count * 2), voice.rate);
        const ALuint s = sources[size_t(v)];
        alSourcei(s, AL_BUFFER, ALint(buffers[size_t(v)]));
        alSourcei(s, AL_LOOPING, AL_TRUE);
        alSourcef(s, AL_PITCH, voice.pitch);
        alSource3f(s, AL_POSITION, voice.x, voice.y, voice.z);
        if (linear >= 0) alSourcei(s, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcePlay(s);
    }
    // OpenAL keeps the first error until it is read, so this one check covers the whole setup of
    // the voices.
    const bool ok = alGetError() == AL_NO_ERROR && linear >= 0;
    std::vector<float> out(size_t(period) * 2);
    double sum = 0;
    const double t0 = thread_cpu_seconds();
    for (int p = 0; ok && p < periods; ++p) {
        render(device, out.data(), period);
        sum += double(out[0]) * out[0];
    }
    const double t = thread_cpu_seconds() - t0;
    rms = std::sqrt(sum / periods);
    // Order matters: a buffer still attached to a source cannot be deleted, and a device cannot be
    // closed while it has a context.
    alDeleteSources(count, sources.data());
    alDeleteBuffers(count, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    return ok ? t : -1;
}

