// tools/datafile/font_writer.cpp: writes the FONT chunk (fonts with their glyphs on a texture-page entry) into a data file.
#include "tools/datafile/font_writer.h"

#include <cstring>

#include "tools/datafile/chunk_bytes.h"

namespace datafile {

namespace {

// Writes the FONT body in three stretches: the offset list with the font records, then the glyph
// records of all fonts, then the texts. Words that point forward are written as 0, their local
// positions remembered in glyph_slots and texts, and patched when the target is placed. The body
// holds offsets of its own parts and of texture-page entries, so build_with_fonts first lays out
// the whole file with a placeholder, then makes the body again from the places found.
void append_u16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// With the float form 12 becomes -12.0, whose bits are 0xC1400000. Otherwise the size is cut to a
// whole number, so 12.5 is written as 12.
uint32_t size_word(const FontDesc& f, int format_version)
{
    if (format_version >= 17 && f.size_as_float) {
        const float negative = -f.size;
        uint32_t w;
        std::memcpy(&w, &negative, 4);
        return w;
    }
    return uint32_t(int32_t(f.size));
}

}  // namespace

std::vector<uint8_t> fonts_chunk(const std::vector<FontDesc>& fonts, uint32_t base, int format_version,
                                 const std::vector<uint32_t>& entry_offsets, FontsManifest* out)
{
    FontsManifest m;
    // Fonts marked empty are skipped below and keep this 0, so the manifest stays aligned with the
    // font indexes.
    m.records.assign(fonts.size(), 0);
    m.glyphs.resize(fonts.size());
    const bool newer = format_version >= 17;
    std::vector<uint8_t> b;
    append_u32(b, uint32_t(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) append_u32(b, 0);
    std::vector<std::pair<uint32_t, const std::string*>> texts;
    std::vector<std::vector<uint32_t>> glyph_slots(fonts.size());
    for (size_t i = 0; i < fonts.size(); ++i) {
        const FontDesc& f = fonts[i];
        if (f.empty) continue;
        const uint32_t at = uint32_t(b.size());
        put_u32(b, 4 + 4 * uint32_t(i), base + at);
        m.records[i] = base + at;
        // These two positions match the two zero words appended right after; adding a field before
        // them means moving both.
        texts.emplace_back(at, &f.name);
        texts.emplace_back(at + 4, &f.face);
        append_u32(b, 0);
        append_u32(b, 0);
        append_u32(b, size_word(f, format_version));
        append_u32(b, uint32_t(f.bold));
        append_u32(b, uint32_t(f.italic));
        // Three values share this word: first 32, charset 0 and antialias 1 with write_antialias
        // set give 0x02000020.
        append_u32(b, uint32_t(f.first) | uint32_t(f.charset) << 16 |
                          (f.write_antialias ? uint32_t(f.antialias + 1) << 24 : 0));
        append_u32(b, uint32_t(f.last));
        // An index of -1 or past the table writes 0. The sizing pass passes an empty table, so
        // there every font takes this path, with no change in length.
        const bool has_entry = f.entry >= 0 && size_t(f.entry) < entry_offsets.size();
        append_u32(b, has_entry ? entry_offsets[size_t(f.entry)] : 0);
        append_f32(b, f.x_scale);
        append_f32(b, f.y_scale);
        // The only field whose presence depends on the version: older records are 4 bytes shorter,
        // and everything after it moves up.
        if (newer) append_u32(b, uint32_t(f.y_shift));
        append_u32(b, uint32_t(f.glyphs.size()));
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            glyph_slots[i].push_back(uint32_t(b.size()));
            append_u32(b, 0);
        }
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].empty) continue;
        for (size_t g = 0; g < fonts[i].glyphs.size(); ++g) {
            const FontGlyphDesc& d = fonts[i].glyphs[g];
            put_u32(b, glyph_slots[i][g], base + uint32_t(b.size()));
            m.glyphs[i].push_back(base + uint32_t(b.size()));
            // Eight 16-bit words, the last being the number of kerning pairs that follow, so a
            // glyph with 2 pairs takes 16 + 8 = 24 bytes. Passing ch through int16_t and back
            // keeps its bits.
            for (int16_t v : {int16_t(d.ch), d.x, d.y, d.width, d.height, d.shift, d.offset, int16_t(d.kerning.size())})
                append_u16(b, uint16_t(v));
            for (const auto& [other, amount] : d.kerning) {
                append_u16(b, uint16_t(other));
                append_u16(b, uint16_t(amount));
            }
            while (b.size() % 4) b.push_back(0);
        }
    }
    // Texts are neither shared nor skipped: two fonts with the same face store it twice, and an
    // empty name still gets an offset.
    for (auto& [at, text] : texts) {
        put_u32(b, at, base + uint32_t(b.size()));
        append_text(b, *text);
    }
    if (out) *out = m;
    return b;
}

std::vector<uint8_t> build_with_fonts(GameDesc desc, const std::vector<FontDesc>& fonts, const PicturesDesc& pictures,
                                      Manifest* manifest, FontsManifest* fonts_manifest)
{
    const int version = desc.header ? desc.header->format_version : 17;
    // The chunk's size depends on neither its place nor the entries' places: lay the file out
    // once with a placeholder, then write the real body at the offsets found.
    const size_t k = desc.raw.size();
    desc.raw.push_back({"FONT", fonts_chunk(fonts, 0, version, {})});
    Manifest first;
    PicturesManifest placed;
    // The entry offsets are needed as well as the chunk's own, hence the second manifest.
    build_with_pictures(desc, pictures, &first, &placed);
    uint32_t base = 0;
    for (const Manifest::Chunk& c : first.chunks)
        if (c.tag == "FONT") base = c.offset;
    // Differs from the placeholder in offset values only, not in length, so the places just read
    // stay right for the final build.
    desc.raw[k].data = fonts_chunk(fonts, base, version, placed.entry_offsets, fonts_manifest);
    return build_with_pictures(desc, pictures, manifest);
}

}  // namespace datafile
