// audio/sound_prepare.cpp: WAV parsing, whole-file Ogg Vorbis decoding and sound preparation.
#include "audio/sound_prepare.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audio_groups.h"
#include "audio/mixer/mixer_formats.h"
#include "audio/mixer/mixer_objects.h"
#include "runtime/log.h"
#include "runtime/memory.h"

// ---- WAV ----

bool wav_read_u32(WavReader& r, uint32_t& out)
{
    if (r.remaining < 4) return false;
    // Assembled byte by byte, so the result is little-endian on any host and the cursor needs no
    // alignment. The bytes 10 27 00 00 (hex) give 10000.
    out = uint32_t(r.cursor[0]) | uint32_t(r.cursor[1]) << 8 | uint32_t(r.cursor[2]) << 16 |
          uint32_t(r.cursor[3]) << 24;
    r.cursor += 4;
    r.remaining -= 4;
    return true;
}

bool wav_read_u16(WavReader& r, uint16_t& out)
{
    if (r.remaining < 2) return false;
    out = uint16_t(r.cursor[0] | r.cursor[1] << 8);
    r.cursor += 2;
    r.remaining -= 2;
    return true;
}

bool wav_skip(WavReader& r, uint32_t n)
{
    // Refused whole: when fewer than n bytes remain, the cursor stays where it was.
    if (r.remaining < n) return false;
    r.cursor += n;
    r.remaining -= n;
    return true;
}

int32_t wav_make_buffer(const uint8_t* data, uint32_t size, int32_t channels, int32_t bits, int32_t rate)
{
    // The mixer takes the size as a signed 32-bit value, so a larger one is turned away before the
    // cast below.
    if (size > uint32_t(INT32_MAX)) return 0;
    int32_t id = 0;
    mixer_buffers_create(1, &id);
    if (mixer_get_error() != AL_NO_ERROR) return 0;
    int32_t format = 0;
    if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    // Any pairing other than mono or stereo with 8 or 16 bits leaves the format at 0, for instance
    // 24-bit stereo; the buffer already created has to be given back.
    if (format == 0) {
        mixer_buffers_delete(1, &id);
        mixer_get_error();
        return 0;
    }
    mixer_buffer_set_data(id, format, data, int32_t(size), rate);
    if (mixer_get_error() != AL_NO_ERROR) {
        mixer_buffers_delete(1, &id);
        mixer_get_error();
        return 0;
    }
    return id;
}

int32_t wav_parse(WavReader& r)
{
    uint32_t tag, riff_size, form;
    // The length test comes first, so a null cursor with nothing remaining is not dereferenced.
    if (r.remaining < 4 || std::memcmp(r.cursor, "RIFF", 4) != 0) return 0;
    wav_skip(r, 4);
    if (!wav_read_u32(r, riff_size) || r.remaining < 4 || std::memcmp(r.cursor, "WAVE", 4) != 0) return 0;
    wav_read_u32(r, form);
    bool have_format = false;
    uint16_t code = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    for (;;) {
        // Eight bytes cover the chunk's id and size, so the two reads below cannot fail. Running
        // out of chunks before a data chunk ends here with 0.
        if (r.remaining < 8) return 0;
        const uint8_t* id = r.cursor;
        uint32_t size;
        wav_read_u32(r, tag);
        wav_read_u32(r, size);
        if (std::memcmp(id, "fmt ", 4) == 0) {
            have_format = true;
            uint16_t block;
            // The size test must stay first: it keeps size - 16 from wrapping around. The fields
            // are read in file order, stepping over the byte rate; a chunk of 18 bytes leaves 2 to
            // skip at the end.
            if (size < 16 || !wav_read_u16(r, code) || !wav_read_u16(r, channels) || !wav_read_u32(r, rate) ||
                !wav_skip(r, 4) || !wav_read_u16(r, block) || !wav_read_u16(r, bits) || !wav_skip(r, size - 16))
                return 0;
            // Code 1 is uncompressed PCM; other encodings are rejected.
            if (code != 1) return 0;
        } else if (std::memcmp(id, "data", 4) == 0) {
            // The format chunk has to come before the data, and a data size running past the input
            // is refused, not shortened.
            if (!have_format || size > r.remaining) return 0;
            if (rate == 0 || rate > uint32_t(INT32_MAX)) return 0;
            // The first data chunk ends the parse; chunks after it are not looked at.
            return wav_make_buffer(r.cursor, size, channels, bits, int32_t(rate));
        } else if (!wav_skip(r, size)) {
            return 0;
        }
        // RIFF chunks are padded to an even length that their size does not include: a 5-byte
        // chunk occupies 6. A missing pad byte at the very end is tolerated.
        if ((size & 1) && r.remaining > 0) wav_skip(r, 1);
    }
}

int32_t wav_parse_memory(const uint8_t* data, uint32_t length)
{
    WavReader r;
    r.remaining = data ? length : 0;
    r.cursor = data;
    return wav_parse(r);
}

// ---- Ogg Vorbis ----

namespace {

// Read state for the decoder's callbacks. It borrows the bytes, so they must outlive the decoding,
// and position stays between 0 and length.
struct MemorySource {
    const uint8_t* data;
    int64_t length;
    int64_t position;
};

size_t memory_read(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemorySource*>(source);
    if (size == 0) return 0;
    const int64_t left = m->length - m->position;
    // Dividing before multiplying keeps the product within int64_t. With size 1, a request for
    // 8192 bytes when 100 are left copies 100 and returns 100; the next call returns 0, which the
    // decoder takes as the end of the data.
    int64_t want = int64_t(std::min<size_t>(count, size_t(INT64_MAX) / size) * size);
    want = std::min(want, left);
    if (want <= 0) return 0;
    std::memcpy(out, m->data + m->position, size_t(want));
    m->position += want;
    return size_t(want) / size;
}

int memory_seek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<MemorySource*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->length;
    const int64_t to = base + offset;
    // Seeking to exactly the end is allowed, since the decoder goes there to learn the length. A
    // refused seek leaves the position unchanged.
    if (to < 0 || to > m->length) return -1;
    m->position = to;
    return 0;
}

// There is nothing to release: the bytes belong to the caller and the source lives on its stack.
int memory_close(void*) { return 0; }

long memory_tell(void* source) { return long(static_cast<MemorySource*>(source)->position); }

// Where each channel of a Vorbis stream of n channels sits: 'L' left, 'R' right, 'C' centre or
// a rear centre (both sides at -3 dB), 'N' not heard (the low-frequency channel).
const char* channel_layout(int32_t n)
{
    switch (n) {
    case 3: return "LCR";
    case 4: return "LRLR";
    case 5: return "LCRLR";
    case 6: return "LCRLRN";
    case 7: return "LCRLRCN";
    case 8: return "LCRLRLRN";
    default: return nullptr;
    }
}

// This is 1 / sqrt(2), which splits a centre channel's power evenly between the two sides.
constexpr float CENTRE_WEIGHT = 0.70710678f;

int16_t clamp16(float v)
{
    v = std::nearbyint(v);
    // The clamp has to precede the cast, because converting a float outside the target's range is
    // undefined.
    return int16_t(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

void audio_downmix_frame(const int16_t* in, int32_t channels, int16_t& left, int16_t& right)
{
    // Sums each side, then divides both by one weight, counted on the left side only. The table's
    // layouts are symmetric, and in the alternating order the left has at least as many channels
    // as the right. Six channels weigh 1 + 0.7071 + 1 = 2.7071, so a lone front left sample of
    // 10000 comes out as 3694.
    const char* layout = channel_layout(channels);
    float l = 0, r = 0, weight = 0;
    for (int32_t c = 0; c < channels; ++c) {
        // Streams of more than eight channels have no standard order: alternate sides.
        const char at = layout ? layout[c] : (c % 2 ? 'R' : 'L');
        const float s = in[c];
        if (at == 'L') {
            l += s;
            weight += 1.0f;
        } else if (at == 'R') {
            r += s;
        } else if (at == 'C') {
            l += CENTRE_WEIGHT * s;
            r += CENTRE_WEIGHT * s;
            weight += CENTRE_WEIGHT;
        }
    }
    // Scaled so that full-scale input on every channel stays within range.
    const float scale = weight > 0 ? 1.0f / weight : 1.0f;
    left = clamp16(l * scale);
    right = clamp16(r * scale);
}

int16_t* audio_ogg_decode_memory(const uint8_t* data, int64_t length, int64_t& bytes, int32_t& rate,
                                 int32_t& channels)
{
    bytes = 0;
    rate = 0;
    channels = 0;
    if (!data || length <= 0) return nullptr;
    MemorySource source{data, length, 0};
    OggVorbis_File vf;
    ov_callbacks callbacks{memory_read, memory_seek, memory_close, memory_tell};
    const int opened = ov_open_callbacks(&source, &vf, nullptr, 0, callbacks);
    if (opened < 0) {
        if (g_log_debug) g_log_debug->print("Audio: the Ogg decoder refused the data (%d)\n", opened);
        return nullptr;
    }
    vorbis_info* info = ov_info(&vf, -1);
    if (!info || info->channels < 1 || info->rate < 1 || info->rate > INT32_MAX) {
        ov_clear(&vf);
        return nullptr;
    }
    rate = int32_t(info->rate);
    // The output shape is fixed by the stream's first section, and later sections are converted to
    // it.
    channels = info->channels == 1 ? 1 : 2;
    const int32_t frame_bytes = channels * 2;
    // The block grows as data arrives; the stream's claimed length is not trusted.
    int64_t capacity = 0;
    int16_t* block = nullptr;
    static constexpr int CHUNK = 8192;
    // Aligned because the decoder's bytes are read back as 16-bit samples below.
    alignas(int16_t) char chunk[CHUNK];
    int bitstream = 0;
    for (;;) {
        const long got = ov_read(&vf, chunk, CHUNK, &bitstream);
        if (got == 0) break;
        if (got < 0) {
            if (g_log_debug) g_log_debug->print("Audio: Ogg decoding error %ld\n", got);
            // A hole is a gap in the data that decoding can continue after. Other errors end the
            // loop, but what was decoded before them is kept.
            if (got == OV_HOLE) continue;
            break;
        }
        // Chained streams may change the channel count from one section to the next, so it is
        // looked up again for each chunk.
        vorbis_info* link = ov_info(&vf, bitstream);
        const int32_t in_channels = link && link->channels > 0 ? link->channels : info->channels;
        // Input and output sizes differ when channels are mixed. A six-channel chunk of 8184 bytes
        // holds 682 frames, which become 2728 bytes of stereo.
        const int64_t frames = got / (2 * in_channels);
        if (bytes + frames * frame_bytes > AUDIO_DECODE_LIMIT) {
            if (g_log_debug) g_log_debug->print("Audio: decoded sound exceeds %lld bytes, cut\n",
                                                static_cast<long long>(AUDIO_DECODE_LIMIT));
            break;
        }
        if (bytes + frames * frame_bytes > capacity) {
            int64_t grown = std::max<int64_t>(capacity * 2, 65536);
            while (grown < bytes + frames * frame_bytes) grown *= 2;
            // The limit test above already ensured that the needed size fits, so capping the
            // growth cannot make the block too small. Capacity goes 65536, 131072 and so on.
            grown = std::min(grown, AUDIO_DECODE_LIMIT);
            auto* bigger = static_cast<int16_t*>(mem_alloc(size_t(grown)));
            if (!bigger) {
                if (g_log_debug) g_log_debug->print("Audio: no memory for %lld decoded bytes\n",
                                                    static_cast<long long>(grown));
                // The old block is still intact here, so the sound is cut short instead of lost.
                break;
            }
            // Only the filled part is copied, and this must happen before the old block is freed.
            if (block) std::memcpy(bigger, block, size_t(bytes));
            mem_free(block);
            block = bigger;
            capacity = grown;
        }
        const auto* in = reinterpret_cast<const int16_t*>(chunk);
        int16_t* out = block + bytes / 2;
        for (int64_t f = 0; f < frames; ++f, in += in_channels) {
            if (channels == 1) {
                if (in_channels == 1) {
                    *out++ = in[0];
                } else {
                    // Summed in 32 bits because two 16-bit samples can already overflow 16. The
                    // division drops the fraction: 3 and 4 average to 3.
                    int32_t sum = 0;
                    for (int32_t c = 0; c < in_channels; ++c) sum += in[c];
                    *out++ = int16_t(sum / in_channels);
                }
            } else if (in_channels == 2) {
                *out++ = in[0];
                *out++ = in[1];
            } else if (in_channels == 1) {
                *out++ = in[0];
                *out++ = in[0];
            } else {
                audio_downmix_frame(in, in_channels, out[0], out[1]);
                out += 2;
            }
        }
        bytes += frames * frame_bytes;
    }
    ov_clear(&vf);
    // On this failure the rate and channel outputs are already set; callers should go by the null
    // result.
    if (bytes == 0) {
        mem_free(block);
        return nullptr;
    }
    return block;
}

int32_t audio_ogg_decode_all(SoundAsset* asset)
{
    if (!asset || !asset->data || asset->data_length <= 0) return 0;
    if (g_log_debug) g_log_debug->print("Audio: decoding %s\n", asset->name ? asset->name : "");
    int64_t bytes = 0;
    int32_t rate = 0, channels = 0;
    int16_t* block = audio_ogg_decode_memory(asset->data, asset->data_length, bytes, rate, channels);
    if (!block) return 0;
    int32_t id = 0;
    mixer_buffers_create(1, &id);
    // The cast is sound because the decode limit of 2^30 bytes lies below the int32_t maximum.
    mixer_buffer_set_data(id, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block, int32_t(bytes), rate);
    if (mixer_get_error() != AL_NO_ERROR) {
        // Ownership has not passed yet, so both the buffer and the block are released here, the
        // buffer first because it may refer to the block.
        if (id) mixer_buffers_delete(1, &id);
        mixer_get_error();
        mem_free(block);
        return 0;
    }
    // The buffer owns the block from here: deleting it frees the samples.
    mixer_buffer_take_ownership(id);
    asset->sample_rate = rate;
    asset->channels = channels;
    return id;
}

// ---- Preparation ----

void audio_sound_prepare(SoundAsset* asset, int32_t group)
{
    if (g_audio_off || !asset || !asset->audo_entry) return;
    // With groups defined, only assets of the requested group go on. Without them the group
    // argument is ignored and the asset is placed in group 0.
    if (g_audio_groups.count > 0) {
        if (asset->group != group) return;
    } else {
        asset->group = 0;
    }
    if (asset->streamed_file) {
        delete[] asset->path;
        asset->path = nullptr;
        return;
    }
    // The entry starts with a 4-byte length followed by the sound's bytes. It is copied out with
    // memcpy because the entry may not be aligned for a 32-bit read.
    uint32_t n;
    std::memcpy(&n, asset->audo_entry, 4);
    const uint8_t* data = asset->audo_entry + 4;
    // Tested before memory streaming, so an asset with both flags is decoded whole. The data
    // pointer refers into the entry, which must stay in place as long as the asset uses it.
    if (asset->decode_on_load) {
        asset->data = data;
        asset->data_length = int32_t(n);
        const int32_t id = audio_ogg_decode_all(asset);
        if (id > 0) asset->buffer_id = id;
        return;
    }
    if (asset->streamed_memory) {
        asset->data = data;
        asset->data_length = int32_t(n);
        return;
    }
    const int32_t b = wav_parse_memory(data, n);
    // A failed parse leaves the asset's buffer id as it was.
    if (mixer_get_error() == AL_NO_ERROR && b != 0) asset->buffer_id = b;
}
