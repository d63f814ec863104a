// assets/font.cpp: font records from the FONT chunk, from a saved stream and from a sprite; glyph
// lookup, measuring and the line drawers.
#include "assets/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/default_font.h"
#include "assets/glyph_cache.h"
#include "assets/quad_kernels.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "data/data_image.h"
#include "data/load_error.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "io/binary_stream.h"
#include "io/checked_stream_reader.h"
#include "runtime/utf8.h"

namespace {

// Fills fonts from the data file, a saved stream, a sprite's frames or the built-in atlas, and
// measures and draws lines of text with them. Each way of filling leaves the glyphs in ascending
// character order, which the binary search needs; a table of low characters sits in front of that
// search. The drawers walk zero-terminated 32-bit text, look up each glyph, draw it and move the
// pen by its shift. A sprite font keeps a frame number in the glyph's width and draws through the
// sprite functions; other fonts draw quads from a page entry or their own texture slot.
constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;
constexpr double ANGLE_THRESHOLD = FONT_ANGLE_THRESHOLD;
constexpr uint32_t MISSING_GLYPH = FONT_MISSING_GLYPH;
/// Size of a glyph record before its kerning pairs: eight 16-bit fields.
constexpr uint32_t GLYPH_RECORD_SIZE = 16;
/// Versions of a font saved on its own, and the glyphs it holds (one per character 0 to 255).
constexpr int32_t FONT_STREAM_COMPRESSED = 540;
constexpr int32_t FONT_STREAM_PLAIN = 800;
constexpr int32_t FONT_STREAM_GLYPHS = 256;

// Needs the glyphs sorted by character. Of several glyphs for one character the first is found.
// The pointer leads into the vector and ends when the glyphs are replaced.
const FontGlyph* find_exact(const Font& font, uint32_t ch)
{
    auto it = std::lower_bound(font.glyphs.begin(), font.glyphs.end(), ch,
                               [](const FontGlyph& g, uint32_t c) { return g.ch < c; });
    return it != font.glyphs.end() && it->ch == ch ? &*it : nullptr;
}

/// Where the glyph area lies on the texture: page offset and texel size; false without a texture.
struct Area {
    Texture* texture = nullptr;
    // On a font's own texture the offset stays 0, because glyph positions then count from the
    // texture's corner. Multiplying a pixel position by tw or th gives the texture coordinate.
    double px = 0, py = 0, tw = 1, th = 1;
    double t = 0;  ///< texel offset, used only on a page entry
    int32_t slot = -1;
};

bool area_of(const Font& font, Area& a)
{
    a.slot = font.page_entry ? font.page_entry->texture : font.texture_slot;
    const TextureSlot* s = texture_slot_get(a.slot);
    // Failing here lets a drawer leave before it puts anything into the batch.
    if (!s || !s->texture) return false;
    a.texture = s->texture;
    a.tw = s->texel_width;
    a.th = s->texel_height;
    // Only a page entry moves the origin and brings in the texel offset.
    if (font.page_entry) {
        a.px = font.page_entry->source_x;
        a.py = font.page_entry->source_y;
        a.t = font.texel_offset;
    }
    return true;
}

uint32_t with_alpha(uint32_t colour, double alpha)
{
    double v = alpha * 255.0;
    // Clamped before the conversion, because turning a double outside the range of uint32_t into
    // one is undefined. The fraction is cut off: alpha 0.5 gives 127.5 and so 127.
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    return (colour & 0xFFFFFFu) | uint32_t(v) << 24;
}

/// Corner colours after the corner marks, when the marking switch is on.
void corners(uint32_t c[4])
{
    if (!g_quad_corner_marks) return;
    // Bits 0 and 16 are cleared in all corners and then set as a pattern of their own: none
    // top-left, bit 0 top-right, bit 16 bottom-right, both bottom-left. Two colour channels change
    // by one step at most.
    for (int i = 0; i < 4; ++i) c[i] &= ~0x10001u;
    c[1] |= 0x1u;
    c[2] |= 0x10000u;
    c[3] |= 0x10001u;
}

/// One quad: top-left, top-right, bottom-right, bottom-left (drawn as the triangles tl-tr-br and br-bl-tl).
void emit(Texture* texture, const double px[4], const double py[4], double u0, double v0, double u1, double v1,
          const uint32_t col[4])
{
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin_quads(texture, VERTEX_FORMAT_TEXTURED, 1));
    // When the batch gives no room the quad is dropped and the caller goes on with the next glyph.
    if (!v) return;
    const float z = float(g_draw_depth);
    v[0] = {float(u0), float(v0), col[0], float(px[0]), float(py[0]), z};
    v[1] = {float(u1), float(v0), col[1], float(px[1]), float(py[1]), z};
    v[2] = {float(u1), float(v1), col[2], float(px[2]), float(py[2]), z};
    v[3] = {float(u0), float(v1), col[3], float(px[3]), float(py[3]), z};
}

/// Blend factors as the render states number them.
constexpr uint32_t BLEND_ONE = 2, BLEND_SRC_ALPHA = 5, BLEND_INV_SRC_ALPHA = 6;

/// True when fully transparent texels leave every buffer as it was, both in the state requested now
/// and in the state the device holds: the built-in shaders, blending of the source by its alpha over
/// the destination (colour and alpha), no depth or stencil test (a transparent fragment would still
/// write those), and a texture without a mip chain (whose smaller levels would spread the coverage).
/// Then the clear rows of a glyph need not be drawn.
bool transparent_texels_change_nothing(const Texture* texture)
{
    if (g_batch_program != 0 || !texture || (texture->device && texture->device->levels > 1)) return false;
    const RenderStateCache& r = g_render_states;
    const PipelineValues& v = g_pipeline.values;
    // At source alpha 0 the source adds nothing and the inverse factor is 1, so the destination
    // stays as it is. For the alpha channel a destination factor of one does the same, hence the
    // two accepted values when alpha is blended separately.
    const bool requested = r.get(RS_ALPHA_BLEND) != 0 && r.get(RS_SRC_BLEND) == BLEND_SRC_ALPHA &&
                           r.get(RS_DST_BLEND) == BLEND_INV_SRC_ALPHA && r.get(RS_DEPTH_TEST) == 0 &&
                           r.get(RS_STENCIL_TEST) == 0 &&
                           (r.get(RS_SEPARATE_ALPHA) == 0 || r.get(RS_DST_BLEND_ALPHA) == BLEND_INV_SRC_ALPHA ||
                            r.get(RS_DST_BLEND_ALPHA) == BLEND_ONE);
    // The device values carry no separate-alpha switch in this test, so their alpha factor is
    // checked in every case.
    const bool held = v.alpha_blend && v.src_blend == BLEND_SRC_ALPHA && v.dst_blend == BLEND_INV_SRC_ALPHA &&
                      !v.depth_test && !v.stencil_test &&
                      (v.dst_blend_alpha == BLEND_INV_SRC_ALPHA || v.dst_blend_alpha == BLEND_ONE);
    return requested && held;
}

// Mixes the three low bytes one by one and leaves the top byte 0; the callers hand alpha to the
// kernels separately.
uint32_t lerp_colour(uint32_t a, uint32_t b, double t)
{
    // A glyph can reach past either end of the line, for example with a negative offset, so t may
    // fall outside 0 to 1.
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double ca = double((a >> shift) & 0xFF), cb = double((b >> shift) & 0xFF);
        out |= uint32_t(ca + (cb - ca) * t) << shift;
    }
    return out;
}

/// Draws the glyph's rectangle with the general kernel of the glyph area (four corner colours).
void glyph_general(const Font& font, const Area& a, const FontGlyph& g, double x, double y, double xs, double ys,
                   double angle_rad, const uint32_t col[4], double alpha)
{
    // The slot's kernel takes positions on the whole texture, so the page offset is added to the
    // glyph's own. The texel offset plays no part on this path.
    const double left = a.px + g.x, top = a.py + g.y;
    draw_texture_general(a.slot, left, top, g.width, g.height, x, y, xs, ys, angle_rad, col[0], col[1], col[2], col[3],
                         alpha);
    (void)font;
}

/// The sprite of a sprite font, or null (also for a sprite font whose sprite has gone).
Sprite* sprite_of(const Font& font) { return font.sprite >= 0 ? sprite_get(font.sprite) : nullptr; }

/// Width of a line of a sprite font or a texture font, for the four-colour interpolation.
double line_width(const Font& font, const uint32_t* text, double sx)
{
    double width = 0;
    // A character without any glyph adds 0, which agrees with the drawers passing over it.
    for (const uint32_t* p = text; *p; ++p) width += font_char_width(font, *p) * sx;
    return width;
}

/// The glyph's two top corners' and two bottom corners' colours, interpolated across the line.
void interpolated(double left, double right, double width, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                  uint32_t out[4])
{
    const double tl = width > 0 ? left / width : 0, tr = width > 0 ? right / width : 0;
    out[0] = lerp_colour(c1, c2, tl);
    out[1] = lerp_colour(c1, c2, tr);
    // The corner colours run clockwise from top-left, so the bottom edge goes from c4 on the left
    // to c3 on the right.
    out[2] = lerp_colour(c4, c3, tr);
    out[3] = lerp_colour(c4, c3, tl);
}

}  // namespace

Font::Font() = default;

Font::~Font()
{
    cache.reset();  // its page is the owned slot: the cache lets go of it first
    if (owns_slot && texture_slot >= 0) texture_free(texture_slot);
}

void font_release_texture(Font& font)
{
    font.cache.reset();  // its page is the owned slot
    // Only an owned slot is freed; one that belongs to someone else is merely forgotten below.
    if (font.owns_slot && font.texture_slot >= 0) texture_free(font.texture_slot);
    font.texture_slot = -1;
    font.owns_slot = false;
}

// Makes the font's texture from its coverage bytes, one per pixel. The font is left without a slot
// when there is nothing usable to make it from.
void font_make_texture(Font& font)
{
    // Comes first so that a repeated call does not lose the slot made before.
    font_release_texture(font);
    if (font.sprite >= 0 || font.face_name.empty()) return;
    // Negative sizes are raised to 0, as they would turn into huge values in size_t.
    const size_t area = size_t(std::max(font.texture_width, 0)) * size_t(std::max(font.texture_height, 0));
    // The coverage must fill the whole area before its bare pointer is handed on, since the
    // pointer carries no length.
    if (area == 0 || font.pixels.size() < area) return;
    font.texture_slot = texture_create_alpha(font.texture_width, font.texture_height, font.pixels.data());
    // A failed creation gives a negative slot, which must not be marked as owned.
    font.owns_slot = font.texture_slot >= 0;
}

// Reads everything into locals and writes to the font only after the last check, so a failed load
// leaves the font as it was. No texture is made here; font_make_texture builds one from the new
// pixels.
bool font_load_stream(Font& font, BinaryStream* stream)
{
    if (!stream) return false;
    BinaryStream& s = *stream;
    // Every read is checked against what the stream still holds: a short stream fails instead of
    // reading zeros, and nothing is sized from a count the stream cannot back.
    CheckedStreamReader r{s};
    const int32_t version = r.i32();
    if (!r.ok || (version != FONT_STREAM_COMPRESSED && version != FONT_STREAM_PLAIN)) return false;
    std::string face = r.text();
    const int32_t size = r.i32();
    const bool bold = r.flag(), italic = r.flag();
    const uint32_t range = uint32_t(r.i32());
    const int32_t last = r.i32();
    // The table takes 256 * 6 * 4 = 6144 bytes. Checking them all at once is what lets the loop
    // below read without a test for each word.
    if (!r.ok || r.left() < int64_t(FONT_STREAM_GLYPHS) * 6 * 4) return false;
    std::vector<FontGlyph> glyphs(FONT_STREAM_GLYPHS);
    int32_t tallest = 0;
    for (int32_t i = 0; i < FONT_STREAM_GLYPHS; ++i) {
        int32_t v[6];
        for (int32_t& w : v) w = stream_read_int32(s);
        FontGlyph& g = glyphs[size_t(i)];
        // The stream does not store the character: the position is the character, which also gives
        // the ascending order the search needs.
        g.ch = uint32_t(i);
        g.x = int16_t(v[0]);
        g.y = int16_t(v[1]);
        g.width = int16_t(v[2]);
        g.height = int16_t(v[3]);
        g.shift = int16_t(v[4]);
        g.offset = int16_t(v[5]);
        tallest = std::max<int32_t>(tallest, g.height);
    }
    const int32_t w = r.i32(), h = r.i32();
    if (!r.ok || w < 0 || h < 0) return false;
    // Taken in 64 bits, where the product of two non-negative 32-bit sizes cannot overflow.
    const int64_t area = int64_t(w) * int64_t(h);
    // Declared outside the branch because `in` points at it until the pixels have been read.
    std::unique_ptr<BinaryStream> inflated;
    BinaryStream* in = &s;
    if (version == FONT_STREAM_COMPRESSED) {
        // A block length the stream cannot hold is refused before anything is inflated.
        inflated = r.compressed();
        if (!inflated) return false;
        in = inflated.get();
    }
    // The coverage must be in the stream: a size it cannot hold is refused before anything is made.
    if (area > stream_bytes_left(*in)) return false;
    std::vector<uint8_t> pixels(size_t(area), 0);
    // An area of 0 is accepted and reads nothing; a short read fails while the font is still
    // untouched.
    if (area > 0 && stream_read_bytes(*in, pixels.data(), area) != area) return false;

    font.face_name = std::move(face);
    font.size = float(size);
    font.bold = bold;
    font.italic = italic;
    // The range word as a FONT record has it: first character, then the character set and the
    // antialias level plus 1 (0: none given).
    font.first = int32_t(range & 0xFFFF);
    // A range word of 0x03010020 gives first character 32, character set 1 and antialias level 2.
    font.charset = int32_t((range >> 16) & 0xFF);
    font.antialias = (range >> 24) ? int32_t(range >> 24) - 1 : 0;
    font.last = last;
    font.sprite = -1;
    font.page_entry = nullptr;  // the glyphs lie on the font's own coverage
    font.glyphs = std::move(glyphs);
    font.kerning.clear();
    font.direct_for = nullptr;  // the glyphs are new: so is the table of low characters
    font.tallest = tallest;
    font.texture_width = w;
    font.texture_height = h;
    font.pixels = std::move(pixels);
    return true;
}

bool font_load_record(Font& font, const ImageRegion& r, uint32_t at, int32_t version)
{
    // From version 17 the record has one more word, the vertical shift at 40. That moves the glyph
    // count from 40 to 44 and the glyph offsets from 44 to 48.
    const bool newer = version >= 17;
    const uint32_t fixed = newer ? 48 : 44;
    // `at` counts from the start of the image while has() counts from the chunk. Testing against
    // r.offset first keeps the unsigned subtraction from wrapping.
    if (at < r.offset || !r.has(at - r.offset, fixed))
        return load_error_set("a font record at offset %u lies outside the FONT chunk", at);
    const uint8_t* p = r.image + at;
    const char* name = nullptr;
    const char* face = nullptr;
    if (!region_text(r, image_load_u32(p), name) || !region_text(r, image_load_u32(p + 4), face))
        return load_error_set("the font record at offset %u has a text outside the file", at);
    // The name serves only the error messages below; the font itself keeps the face name.
    if (!name) name = "(unnamed)";
    font.face_name = face ? face : "";
    const uint32_t size_word = image_load_u32(p + 8);
    // In newer records a set sign bit marks the size as a negated float: -12.5 is read as 12.5.
    // Without it the word is a whole number.
    if (newer && int32_t(size_word) < 0) {
        float f;
        std::memcpy(&f, &size_word, 4);
        font.size = std::fabs(f);
    } else {
        font.size = float(int32_t(size_word));
    }
    font.bold = image_load_i32(p + 12) != 0;
    font.italic = image_load_i32(p + 16) != 0;
    const uint32_t range = image_load_u32(p + 20);
    font.first = int32_t(range & 0xFFFF);
    // A zero byte leaves the font's character set as it was, and the same goes for the antialias
    // byte below.
    if ((range >> 16) & 0xFF) font.charset = int32_t((range >> 16) & 0xFF);
    if (range >> 24) font.antialias = int32_t(range >> 24) - 1;
    font.last = image_load_i32(p + 24);
    const uint32_t entry = image_load_u32(p + 28);
    if (entry != 0) {
        // The entry is used in place through a cast, so it must be aligned as well as lie inside
        // the file.
        if (!image_has(r.image_size, entry, sizeof(TexturePageEntry)) || entry % alignof(TexturePageEntry) != 0)
            return load_error_set("font %s: its texture-page entry lies outside the file", name);
        font.page_entry = reinterpret_cast<const TexturePageEntry*>(r.image + entry);
        font.texture_width = font.page_entry->source_width;
        font.texture_height = font.page_entry->source_height;
    }
    std::memcpy(&font.x_scale, p + 32, 4);
    std::memcpy(&font.y_scale, p + 36, 4);
    font.y_shift = newer ? image_load_i32(p + 40) : 0;
    const uint32_t count = image_load_u32(p + (newer ? 44 : 40));
    const uint64_t list = uint64_t(at - r.offset) + fixed;
    // Checked before reserve(), so that memory is never asked for on the word of a count the chunk
    // cannot hold.
    if (!r.has(list, uint64_t(count) * 4))
        return load_error_set("font %s: its %u glyph offsets run past the FONT chunk", name, count);
    font.glyphs.clear();
    font.kerning.clear();
    font.direct_for = nullptr;  // the glyphs are read again: so is the table of low characters
    font.glyphs.reserve(count);
    font.tallest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t g = image_load_u32(r.data() + list + 4 * i);
        // Glyph offsets count from the image start, like the record's own, and need the same guard
        // before the subtraction.
        if (g < r.offset || !r.has(g - r.offset, GLYPH_RECORD_SIZE))
            return load_error_set("font %s: glyph %u lies outside the FONT chunk", name, i);
        const uint8_t* q = r.image + g;
        int16_t f[8];
        std::memcpy(f, q, sizeof f);
        // The fields are read as signed; the pair count is turned back to unsigned, so it can
        // reach 65535.
        const uint16_t pairs = uint16_t(f[7]);
        if (!r.has(uint64_t(g - r.offset) + GLYPH_RECORD_SIZE, uint64_t(pairs) * 4))
            return load_error_set("font %s: the %u kerning pairs of glyph %u run past the FONT chunk", name, pairs, i);
        // The character goes through uint16_t, or codes from 0x8000 up would be sign-extended to
        // other values.
        FontGlyph glyph{uint16_t(f[0]), f[1], f[2], f[3], f[4], f[5], f[6]};
        // The pairs of all glyphs share one vector. A start index and a count stay right when that
        // vector grows and when the glyphs are sorted.
        glyph.kerning_first = uint32_t(font.kerning.size());
        glyph.kerning_count = pairs;
        for (uint16_t k = 0; k < pairs; ++k) {
            FontKerning pair;
            std::memcpy(&pair.other, q + GLYPH_RECORD_SIZE + 4 * k, 2);
            std::memcpy(&pair.amount, q + GLYPH_RECORD_SIZE + 4 * k + 2, 2);
            font.kerning.push_back(pair);
        }
        font.tallest = std::max<int32_t>(font.tallest, glyph.height);
        font.glyphs.push_back(glyph);
    }
    // find_exact needs this order. The sort is stable, so among glyphs with the same character the
    // first in the file stays first and is the one found.
    std::stable_sort(font.glyphs.begin(), font.glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return uint16_t(a.ch) < uint16_t(b.ch); });
    return true;
}

// Maps the characters of `mapping` to the sprite's frames in order. Answers null when the sprite
// does not exist; otherwise the caller owns the new font.
Font* font_create_from_sprite(int32_t sprite, const char* mapping, bool proportional, int32_t separation)
{
    Sprite* s = sprite_get(sprite);
    if (!s) return nullptr;
    Font* f = new Font;
    f->sprite = sprite;
    std::vector<uint32_t> chars;
    // Stops at the frame count, since a character beyond it would have no frame to draw.
    for (const char* p = mapping ? mapping : ""; *p && int32_t(chars.size()) < s->frame_count;) {
        const uint32_t c = utf8_decode_next(p);
        if (c == 0) break;
        chars.push_back(c);
    }
    const bool has_space = std::find(chars.begin(), chars.end(), uint32_t(' ')) != chars.end();
    int16_t widest = 0;
    for (size_t j = 0; j < chars.size(); ++j) {
        // Without proportional spacing each character is as wide as the sprite.
        int32_t left = 0, right = s->width;
        if (proportional && int32_t(j) < s->frame_count) {
            const SpriteBox box = sprite_frame_bounds(*s, int32_t(j));
            left = box.left;
            right = box.right;
        }
        // The width field holds the frame number, not a width. With bounds 3 to 11 and separation
        // 2 the shift is 10 and the offset -3, which brings the frame's left bound to the pen.
        FontGlyph g{chars[j], 0, 0, int16_t(j), int16_t(s->height), int16_t(separation + right - left), int16_t(-left)};
        widest = std::max(widest, g.shift);
        f->glyphs.push_back(g);
    }
    // A space missing from the mapping is added with the widest shift. Its frame -1 is never
    // drawn, because the drawers leave out spaces of sprite fonts.
    if (!has_space) f->glyphs.push_back(FontGlyph{uint32_t(' '), 0, 0, -1, int16_t(s->height), widest, 0});
    // The frame number travels inside each glyph, so sorting does not part a character from its
    // frame. Of a repeated character the earlier frame is the one found.
    std::stable_sort(f->glyphs.begin(), f->glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.ch < b.ch; });
    f->tallest = s->height;
    f->first = f->glyphs.empty() ? 0 : int32_t(f->glyphs.front().ch);
    f->last = f->first + int32_t(f->glyphs.size());
    return f;
}

Font* font_create_embedded()
{
    const int32_t slot = texture_create_alpha(g_default_font_atlas_width, g_default_font_atlas_height, g_default_font_atlas);
    // The slot is made before the font, so a failure leaves nothing to clean up.
    if (slot < 0) return nullptr;
    Font* f = new Font;
    f->texture_slot = slot;
    // Hands the slot to the font, whose destructor then frees it.
    f->owns_slot = true;
    f->tallest = g_default_font_tallest;
    f->glyphs.reserve(size_t(g_default_font_glyph_count));
    for (int i = 0; i < g_default_font_glyph_count; ++i) {
        const DefaultFontGlyph& d = g_default_font_glyphs[i];
        f->glyphs.push_back(FontGlyph{d.ch, int16_t(d.x), int16_t(d.y), int16_t(d.width), int16_t(d.height),
                                      int16_t(d.shift), int16_t(d.offset)});
    }
    std::sort(f->glyphs.begin(), f->glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.ch < b.ch; });
    return f;
}

namespace {

// Falls back to the glyph kept for missing characters; null only when the font lacks that one too.
const FontGlyph* find_searched(const Font& font, uint32_t ch)
{
    const FontGlyph* g = find_exact(font, ch);
    return g ? g : find_exact(font, MISSING_GLYPH);
}

/// Fills the font's table of low characters with what the search finds for each.
void index_direct(const Font& font)
{
    // An entry of -1 means that not even the fallback glyph exists. Fallback results are stored as
    // well, so no low character needs a second search.
    font.direct.assign(FONT_DIRECT_GLYPHS, -1);
    for (uint32_t ch = 0; ch < FONT_DIRECT_GLYPHS; ++ch)
        if (const FontGlyph* g = find_searched(font, ch)) font.direct[ch] = int32_t(g - font.glyphs.data());
    // The address and size of the glyph vector are kept to notice later that the table is out of
    // date.
    font.direct_for = font.glyphs.data();
    font.direct_size = font.glyphs.size();
}

}  // namespace

const FontGlyph* font_glyph_find(const Font& font, uint32_t ch)
{
    const FontGlyph* g;
    if (ch < FONT_DIRECT_GLYPHS) {
        // Refilling the vector can give the same address and size again, which this test cannot
        // see; that is why the loaders reset direct_for. Any other code that changes glyphs in
        // place must do so too.
        if (font.direct.empty() || font.direct_for != font.glyphs.data() || font.direct_size != font.glyphs.size())
            [[unlikely]]
            index_direct(font);
        const int32_t i = font.direct[ch];
        g = i >= 0 ? font.glyphs.data() + i : nullptr;
    } else {
        g = find_searched(font, ch);
    }
    // Every lookup reports the glyph to the cache, those made for measuring included. The cache
    // takes a mutable glyph, hence the cast in a function that is otherwise const.
    if (g && font.cache) glyph_cache_touch(font, *const_cast<FontGlyph*>(g));
    return g;
}

// In pixels before scaling. An unknown character has the width of the fallback glyph, or 0 when
// there is none.
int32_t font_char_width(const Font& font, uint32_t ch)
{
    const FontGlyph* g = font_glyph_find(font, ch);
    return g ? g->shift : 0;
}

double font_text_width(const Font& font, const uint32_t* text)
{
    double w = 0;
    // Null text gives 0. Kerning pairs are not added, and since the drawers do not apply them
    // either, the width matches what is drawn.
    for (; text && *text; ++text) w += font_char_width(font, *text) * double(font.x_scale);
    return w;
}

double font_height(const Font& font) { return font.tallest * double(font.y_scale); }

void font_draw_line(const Font& font, double x, double y, const uint32_t* text, uint32_t colour, double alpha)
{
    if (!text) return;
    if (Sprite* sprite = sprite_of(font)) {
        const double xs = font.x_scale, ys = font.y_scale;
        y -= font.y_shift * ys;
        for (; *text; ++text) {
            const FontGlyph* g = font_glyph_find(font, *text);
            if (!g) continue;
            // For a sprite font g->width is the frame to draw. Spaces are never drawn, only
            // stepped over.
            if (*text != ' ') sprite_draw_ext(*sprite, g->width, x + g->offset * xs, y, xs, ys, 0, colour, alpha);
            x += g->shift * xs;
        }
        return;
    }
    Area a;
    if (!area_of(font, a)) return;
    const double xs = font.x_scale, ys = font.y_scale, t = a.t;
    y -= font.y_shift * ys;
    uint32_t col[4];
    col[0] = col[1] = col[2] = col[3] = with_alpha(colour, alpha);
    corners(col);
    // Clear rows above and below a glyph's coverage are left out when drawing them would change no
    // pixel; one clear row stays on each side, so a filtered sample near the edge still reads it.
    const bool trim = font.cache && transparent_texels_change_nothing(a.texture);
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        if (g->width > 0 && g->height > 0) {
            int32_t skip_top = 0, skip_bottom = 0;
            if (trim) {
                // With height 20, blank_top 5 and blank_bottom 4 the skips are 4 and 3, which
                // leaves 13 rows.
                skip_top = std::max(0, g->blank_top - 1);
                // The limit keeps at least one row when the whole glyph is clear, so the height
                // cannot reach 0 or below.
                skip_bottom = std::max(0, std::min(g->blank_bottom - 1, g->height - skip_top - 1));
            }
            // The skipped rows move the start on the texture here and the top edge on the screen
            // below by the same amount, so the rest of the glyph stays in place.
            const int32_t gy = g->y + skip_top, gh = g->height - skip_top - skip_bottom;
            const double l = x + g->offset * xs - t, top = y + skip_top * ys - t;
            // l already has t taken off, so t is added once to undo that and once for the margin.
            // The texture coordinates are widened likewise.
            const double r = l + t + g->width * xs + t, b = y + (skip_top + gh) * ys + t;
            const double px[4] = {l, r, r, l}, py[4] = {top, top, b, b};
            emit(a.texture, px, py, (a.px + g->x - t) * a.tw, (a.py + gy - t) * a.th,
                 (a.px + g->x + g->width + t) * a.tw, (a.py + gy + gh + t) * a.th, col);
        }
        // Outside the size test, so a glyph without pixels still moves the pen.
        x += g->shift * xs;
    }
}

void font_draw_line_colour(const Font& font, double x, double y, const uint32_t* text, uint32_t c1, uint32_t c2,
                           uint32_t c3, uint32_t c4, double alpha)
{
    if (!text) return;
    Sprite* sprite = sprite_of(font);
    Area a;
    // A sprite font draws from its sprite and needs no glyph area.
    if (!sprite && !area_of(font, a)) return;
    const double xs = font.x_scale, ys = font.y_scale;
    y -= font.y_shift * ys;
    // The whole width must be known before the first glyph, as each corner colour depends on its
    // share of the line.
    const double width = line_width(font, text, xs);
    // Counts from the start of the line, apart from x, so that it can be compared with the width.
    double pen = 0;
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        const double l = pen + g->offset * xs;
        uint32_t col[4];
        if (sprite) {
            if (*text != ' ') {
                // Takes the sprite's full width, because g->width is the frame number here.
                interpolated(l, l + sprite->width * xs, width, c1, c2, c3, c4, col);
                sprite_draw_general(*sprite, g->width, 0, 0, sprite->width, sprite->height, x + l, y, xs, ys, 0, col[0],
                                    col[1], col[2], col[3], alpha);
            }
        } else if (g->width > 0 && g->height > 0) {
            interpolated(l, l + g->width * xs, width, c1, c2, c3, c4, col);
            glyph_general(font, a, *g, x + l, y, xs, ys, 0, col, alpha);
        }
        pen += g->shift * xs;
    }
}

// Uses sx and sy alone and does not read the font's own scales, so a caller who wants those must
// multiply them in.
void font_draw_line_transformed(const Font& font, double x, double y, const uint32_t* text, double sx, double sy,
                                double angle, uint32_t colour, double alpha)
{
    if (!text) return;
    if (Sprite* sprite = sprite_of(font)) {
        const double rad = angle * DEG_TO_RAD, c = std::cos(rad), s = std::sin(rad);
        // The vertical shift turns with the text: at 0 degrees it moves the line up, at 90 degrees
        // to the left.
        double penx = x - font.y_shift * sy * s, peny = y - font.y_shift * sy * c;
        for (; *text; ++text) {
            const FontGlyph* g = font_glyph_find(font, *text);
            if (!g) continue;
            if (*text != ' ')
                sprite_draw_ext(*sprite, g->width, penx + g->offset * sx * c, peny - g->offset * sx * s, sx, sy, angle,
                                colour, alpha);
            // The screen's y axis points down, so the pen moves by (cos, -sin): at 90 degrees the
            // text climbs straight up.
            penx += g->shift * sx * c;
            peny -= g->shift * sx * s;
        }
        return;
    }
    Area a;
    if (!area_of(font, a)) return;
    uint32_t col[4];
    col[0] = col[1] = col[2] = col[3] = with_alpha(colour, alpha);
    corners(col);
    const double t = a.t;
    // Near 0 degrees the quads are built upright, with no sine or cosine involved.
    if (std::fabs(angle) < ANGLE_THRESHOLD) {
        y -= font.y_shift * sy;
        for (; *text; ++text) {
            const FontGlyph* g = font_glyph_find(font, *text);
            if (!g) continue;
            if (g->width > 0 && g->height > 0) {
                const double l = x + g->offset * sx - t, top = y - t;
                const double r = l + t + g->width * sx + t, b = y + g->height * sy + t;
                const double px[4] = {l, r, r, l}, py[4] = {top, top, b, b};
                emit(a.texture, px, py, (a.px + g->x - t) * a.tw, (a.py + g->y - t) * a.th,
                     (a.px + g->x + g->width + t) * a.tw, (a.py + g->y + g->height + t) * a.th, col);
            }
            x += g->shift * sx;
        }
        return;
    }
    const double rad = angle * DEG_TO_RAD, c = std::cos(rad), s = std::sin(rad);
    double penx = x - font.y_shift * sy * s, peny = y - font.y_shift * sy * c;
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        if (g->width > 0 && g->height > 0) {
            const double tlx = penx + g->offset * sx * c, tly = peny - g->offset * sx * s;
            // The top edge follows the writing direction (cos, -sin) and the side edge below
            // follows (sin, cos). At 90 degrees the glyph's width runs up the screen and its
            // height to the right.
            const double trx = tlx + g->width * sx * c, try_ = tly - g->width * sx * s;
            const double dx = g->height * sy * s, dy = g->height * sy * c;
            const double px[4] = {tlx - t, trx - t, trx + dx + t, tlx + dx + t};
            const double py[4] = {tly - t, try_ - t, try_ + dy + t, tly + dy + t};
            emit(a.texture, px, py, (a.px + g->x - t) * a.tw, (a.py + g->y - t) * a.th,
                 (a.px + g->x + g->width + t) * a.tw, (a.py + g->y + g->height + t) * a.th, col);
        }
        penx += g->shift * sx * c;
        peny -= g->shift * sx * s;
    }
}

void font_draw_line_transformed_colour(const Font& font, double x, double y, const uint32_t* text, double sx,
                                       double sy, double angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                       double alpha)
{
    if (!text) return;
    Sprite* sprite = sprite_of(font);
    Area a;
    if (!sprite && !area_of(font, a)) return;
    const double rad = angle * DEG_TO_RAD, c = std::cos(rad), s = std::sin(rad);
    double penx = x - font.y_shift * sy * s, peny = y - font.y_shift * sy * c;
    // Measured with the same sx as the pen below, so the colour fractions reach 1 at the end of
    // the line.
    const double width = line_width(font, text, sx);
    // The distance along the line as if it were not turned, used only for the colours; penx and
    // peny follow the turned line on the screen.
    double pen = 0;
    for (; *text; ++text) {
        const FontGlyph* g = font_glyph_find(font, *text);
        if (!g) continue;
        const double l = pen + g->offset * sx;
        const double gx = penx + g->offset * sx * c, gy = peny - g->offset * sx * s;
        uint32_t col[4];
        if (sprite) {
            if (*text != ' ') {
                interpolated(l, l + sprite->width * sx, width, c1, c2, c3, c4, col);
                sprite_draw_general(*sprite, g->width, 0, 0, sprite->width, sprite->height, gx, gy, sx, sy, angle,
                                    col[0], col[1], col[2], col[3], alpha);
            }
        } else if (g->width > 0 && g->height > 0) {
            interpolated(l, l + g->width * sx, width, c1, c2, c3, c4, col);
            // This kernel takes the angle in radians, while the sprite call above is given
            // degrees.
            glyph_general(font, a, *g, gx, gy, sx, sy, rad, col, alpha);
        }
        penx += g->shift * sx * c;
        peny -= g->shift * sx * s;
        pen += g->shift * sx;
    }
}
