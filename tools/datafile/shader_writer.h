// tools/datafile/shader_writer.h: writes the SHDR chunk (shader entries with their sources, attribute names and extension) into a data file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace datafile {

struct ShaderDesc {
    bool empty = false;  ///< offset 0 in the chunk's list
    std::string name;
    uint32_t type = 1;   ///< bit 31 is set by the writer when the extension is written
    /// The eight sources: six for other targets (2: GLSL vertex, 3: GLSL fragment), then the
    /// vertex and pixel blobs. Absent ones write offset 0.
    std::optional<std::string> sources[8];
    std::vector<std::string> attributes;  ///< an empty name writes offset 0
    int32_t extension_version = -1;       ///< -1: no extension (bit 31 clear)
    std::vector<std::string> extension_blobs = std::vector<std::string>(4);  ///< version 1 and later
    std::string extension_tail[2];        ///< version 2: the texts at +20 + a and +22 + a
};

/// Where each entry (0 for empty slots) lies in the image.
struct ShadersManifest {
    std::vector<uint32_t> entries;
};

/// The SHDR chunk body for chunk data that starts at image offset `base`.
std::vector<uint8_t> shaders_chunk(const std::vector<ShaderDesc>& shaders, uint32_t base, ShadersManifest* out = nullptr);

/// Builds the data file of `desc` with a SHDR chunk, placed where `desc.order` names it, else after
/// the other chunks.
std::vector<uint8_t> build_with_shaders(GameDesc desc, const std::vector<ShaderDesc>& shaders, Manifest* manifest = nullptr,
                                        ShadersManifest* shaders_manifest = nullptr);

}  // namespace datafile
