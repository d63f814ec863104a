// tools/datafile/audio_writer.cpp: writes SOND, AGRP and AUDO chunks, audio-group files and WAV files.
#include "tools/datafile/audio_writer.h"

#include <cstring>

#include "tools/datafile/chunk_bytes.h"

namespace datafile {

// Builds the bodies of the sound chunks, adds them to a data file, and also makes audio-group and
// WAV files. The three chunk writers share one shape: a count, a list of offsets first filled with
// zeros, then the entries, whose positions are patched into the list as they are placed. Stored
// offsets are base plus the position in the body, so build_with_audio must learn where each chunk
// lands before it can write the final bodies.
std::vector<uint8_t> sond_chunk(const std::vector<SoundDesc>& sounds, uint32_t base)
{
    std::vector<uint8_t> b;
    append_u32(b, uint32_t(sounds.size()));
    for (size_t i = 0; i < sounds.size(); ++i) append_u32(b, 0);
    // {word position, text} pairs patched once the texts are placed.
    std::vector<std::pair<uint32_t, const std::string*>> texts;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundDesc& s = sounds[i];
        if (s.empty) continue;
        // The list starts after the count word, so sound 2 has its offset at byte 12. A skipped
        // empty sound keeps its zero and its index.
        put_u32(b, 4 + 4 * uint32_t(i), base + uint32_t(b.size()));
        texts.emplace_back(uint32_t(b.size()), &s.name);
        append_u32(b, 0);
        append_u32(b, uint32_t(s.kind));
        texts.emplace_back(uint32_t(b.size()), &s.extension);
        append_u32(b, 0);
        texts.emplace_back(uint32_t(b.size()), &s.file);
        append_u32(b, 0);
        append_u32(b, uint32_t(s.effects));
        append_f32(b, s.gain);
        append_f32(b, s.pan);
        append_u32(b, uint32_t(s.group));
        append_u32(b, uint32_t(s.audo_index));
    }
    for (auto& [at, text] : texts) {
        // An empty text is not stored and its word stays 0. With two sounds the first text lands
        // at 4 + 8 + 2 * 36 = 84.
        if (text->empty()) continue;
        put_u32(b, at, base + uint32_t(b.size()));
        append_text(b, *text);
    }
    return b;
}

std::vector<uint8_t> agrp_chunk(const std::vector<std::string>& groups, uint32_t base)
{
    std::vector<uint8_t> b;
    append_u32(b, uint32_t(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i) append_u32(b, 0);
    for (size_t i = 0; i < groups.size(); ++i) {
        put_u32(b, 4 + 4 * uint32_t(i), base + uint32_t(b.size()));
        const uint32_t name_word = uint32_t(b.size());
        append_u32(b, 0);
        // The name follows its own word directly: for a single group the list points to base + 8
        // and this word to base + 12. An empty name is still stored.
        put_u32(b, name_word, base + uint32_t(b.size()));
        append_text(b, groups[i]);
    }
    return b;
}

std::vector<uint8_t> audo_chunk(const std::vector<std::optional<std::vector<uint8_t>>>& entries, uint32_t base)
{
    std::vector<uint8_t> b;
    append_u32(b, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) append_u32(b, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        while (b.size() % 4) b.push_back(0);
        // Padding comes before the offset is taken. With entries of 5 and 3 bytes the first starts
        // at 12 and ends at 21, so the second starts at 24. The length word leaves the padding
        // out.
        put_u32(b, 4 + 4 * uint32_t(i), base + uint32_t(b.size()));
        append_u32(b, uint32_t(entries[i]->size()));
        b.insert(b.end(), entries[i]->begin(), entries[i]->end());
    }
    while (b.size() % 4) b.push_back(0);
    return b;
}

std::vector<uint8_t> build_with_audio(GameDesc desc, const AudioDesc& audio, Manifest* manifest,
                                      const AudioInnerBuild& inner)
{
    // The builder runs twice, so a caller's own one must lay the chunks out the same way both
    // times.
    AudioInnerBuild run = inner ? inner : AudioInnerBuild([](const GameDesc& d, Manifest* m) { return build(d, m); });
    struct Part {
        std::string tag;
        std::function<std::vector<uint8_t>(uint32_t)> make;
    };
    std::vector<Part> parts;
    parts.push_back({"SOND", [&](uint32_t base) { return sond_chunk(audio.sounds, base); }});
    if (audio.groups) parts.push_back({"AGRP", [&](uint32_t base) { return agrp_chunk(*audio.groups, base); }});
    if (audio.write_audo) parts.push_back({"AUDO", [&](uint32_t base) { return audo_chunk(audio.entries, base); }});
    // Chunk sizes do not depend on where they land: lay out once, then write the real bodies.
    const size_t first_index = desc.raw.size();
    // Base 0 gives bodies of the right size with provisional offsets; padding counts from the
    // body's start, so the real base changes no length.
    for (const Part& p : parts) desc.raw.push_back({p.tag, p.make(0)});
    Manifest layout;
    run(desc, &layout);
    for (size_t k = 0; k < parts.size(); ++k)
        for (const Manifest::Chunk& c : layout.chunks)
            if (c.tag == parts[k].tag) desc.raw[first_index + k].data = parts[k].make(c.offset);
    return run(desc, manifest);
}

std::vector<uint8_t> build_audio_group_file(const std::vector<std::optional<std::vector<uint8_t>>>& entries)
{
    // The body starts at 16, after two tags and two size words of 4 bytes each.
    std::vector<uint8_t> body = audo_chunk(entries, 16);
    std::vector<uint8_t> file;
    append_bytes(file, "FORM", 4);
    // The outer size also covers the AUDO tag and its size word, hence the 8.
    append_u32(file, uint32_t(body.size() + 8));
    append_bytes(file, "AUDO", 4);
    append_u32(file, uint32_t(body.size()));
    append_bytes(file, body.data(), body.size());
    return file;
}

std::vector<uint8_t> wav_file(int32_t channels, int32_t bits, int32_t rate, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b;
    append_bytes(b, "RIFF", 4);
    // The 36 is WAVE (4), the format chunk (8 + 16) and the data header (8). Five data bytes give
    // 36 + 5 + 1 = 42.
    append_u32(b, uint32_t(36 + data.size() + (data.size() & 1)));
    append_bytes(b, "WAVEfmt ", 8);
    append_u32(b, 16);
    const uint32_t block = uint32_t(channels * bits / 8);
    // Two 16-bit fields share one little-endian word: format 1 (PCM) in the low half, the channel
    // count in the high half.
    append_u32(b, 1u | uint32_t(channels) << 16);
    append_u32(b, uint32_t(rate));
    append_u32(b, uint32_t(rate) * block);
    append_u32(b, block | uint32_t(bits) << 16);
    append_bytes(b, "data", 4);
    append_u32(b, uint32_t(data.size()));
    append_bytes(b, data.data(), data.size());
    // RIFF chunks take an even number of bytes; the pad byte counts in the outer size but not in
    // the data size.
    if (data.size() & 1) b.push_back(0);
    return b;
}

}  // namespace datafile
