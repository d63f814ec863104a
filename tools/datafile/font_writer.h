// tools/datafile/font_writer.h: writes the FONT chunk (fonts with their glyphs on a texture-page entry) into a data file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/pictures_writer.h"

namespace datafile {

struct FontGlyphDesc {
    uint16_t ch = 0;
    int16_t x = 0, y = 0, width = 0, height = 0, shift = 0, offset = 0;
    std::vector<std::pair<int16_t, int16_t>> kerning;  ///< {other character, amount}
};

struct FontDesc {
    bool empty = false;  ///< offset 0 in the chunk's list
    std::string name, face;
    float size = 12.0f;
    bool size_as_float = false;  ///< format 17 and later: the size word is -size as a float32
    int32_t bold = 0, italic = 0;
    uint16_t first = 32;
    uint8_t charset = 0;      ///< written into bits 16 to 23 of the range word
    uint8_t antialias = 0;    ///< antialias + 1 in bits 24 to 31; 0 writes none
    bool write_antialias = false;
    int32_t last = 127;
    int32_t entry = -1;       ///< index of the pictures' texture-page entry; -1 writes 0
    float x_scale = 1.0f, y_scale = 1.0f;
    int32_t y_shift = 0;      ///< format 17 and later
    std::vector<FontGlyphDesc> glyphs;
};

/// Where the chunk put things: each font's record (0 for empty slots) and each glyph's record,
/// as image offsets.
struct FontsManifest {
    std::vector<uint32_t> records;
    std::vector<std::vector<uint32_t>> glyphs;
};

/// The FONT chunk body for chunk data that starts at image offset `base`: a count, the record
/// offsets, the records (the layout of `format_version`), then the glyphs and the texts.
/// `entry_offsets` gives the image offset of each texture-page entry index.
std::vector<uint8_t> fonts_chunk(const std::vector<FontDesc>& fonts, uint32_t base, int format_version,
                                 const std::vector<uint32_t>& entry_offsets, FontsManifest* out = nullptr);

/// Builds the data file of `desc` with the pictures (pages and entries the fonts point at) and a
/// FONT chunk, placed where `desc.order` names it, else after the other chunks.
std::vector<uint8_t> build_with_fonts(GameDesc desc, const std::vector<FontDesc>& fonts, const PicturesDesc& pictures,
                                      Manifest* manifest = nullptr, FontsManifest* fonts_manifest = nullptr);

}  // namespace datafile
