// tools/datafile/audio_writer.h: writes the sound chunks of a data file (SOND, AGRP, AUDO) and
// audio-group side files, and makes small WAV files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace datafile {

/// One SOND entry: nine 32-bit words, texts stored in the chunk.
struct SoundDesc {
    bool empty = false;      ///< offset 0 in the chunk's list
    std::string name;
    int32_t kind = 101;      ///< 0 or 101: WAV in memory; 102 stream from memory; 103 decode on load
    std::string extension = ".wav";
    std::string file;        ///< the file name (empty: offset 0)
    int32_t effects = 0;
    float gain = 1.0f;
    float pan = 0.0f;
    int32_t group = 0;       ///< audio group (the older path reads this word as its preload flag)
    int32_t audo_index = 0;
};

struct AudioDesc {
    std::vector<SoundDesc> sounds;
    std::optional<std::vector<std::string>> groups;    ///< AGRP names; none: no AGRP chunk
    std::vector<std::optional<std::vector<uint8_t>>> entries;  ///< AUDO entries of group 0; none: offset 0
    bool write_audo = true;
};

std::vector<uint8_t> sond_chunk(const std::vector<SoundDesc>& sounds, uint32_t base);
std::vector<uint8_t> agrp_chunk(const std::vector<std::string>& groups, uint32_t base);
/// An AUDO chunk body whose entry offsets count from `base` (the image offset of the body).
std::vector<uint8_t> audo_chunk(const std::vector<std::optional<std::vector<uint8_t>>>& entries, uint32_t base);

/// The data file of `desc` with the sound chunks added (SOND, AGRP, AUDO where `desc.order`
/// names them, else after the other chunks, in that order).
using AudioInnerBuild = std::function<std::vector<uint8_t>(const GameDesc&, Manifest*)>;
std::vector<uint8_t> build_with_audio(GameDesc desc, const AudioDesc& audio, Manifest* manifest = nullptr,
                                      const AudioInnerBuild& inner = {});

/// An audio-group file: a container header, then one AUDO chunk whose offsets count from the
/// start of the file.
std::vector<uint8_t> build_audio_group_file(const std::vector<std::optional<std::vector<uint8_t>>>& entries);

/// A RIFF WAVE file of PCM samples (`data` as it is stored).
std::vector<uint8_t> wav_file(int32_t channels, int32_t bits, int32_t rate, const std::vector<uint8_t>& data);

}  // namespace datafile
