// assets/font_store.cpp: the game's fonts: the FONT chunk, fonts added at run time, lookups by index and name.
#include "assets/font_store.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/font.h"
#include "assets/glyph_cache.h"
#include "data/data_image.h"
#include "data/load_error.h"
#include "runtime/format_flags.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "runtime/builtin_args.h"

namespace {

// Keeps the game's fonts in a table of owned pointers, with their names in a second vector under
// the same index. The load pass fills both from the FONT chunk, run-time fonts go on the end, and
// other indices hold because deleting only nulls a slot. Fonts are made elsewhere; run-time ones
// enter the table through append or replace, which take ownership.
std::vector<Font*> g_fonts;               ///< null for empty slots
std::vector<std::string> g_font_names;    ///< kept the same length
/// Added fonts are named by this format with their index.
constexpr const char* ADDED_FONT_NAME = "added_font_%d";

// Takes ownership of f. A null font, as from a missing sprite, adds no slot and gives -1. With 12
// slots in the table, filled or empty, the new one gets index 12 and the name added_font_12.
int32_t append(Font* f)
{
    if (!f) return -1;
    const int32_t index = int32_t(g_fonts.size());
    char name[48];
    std::snprintf(name, sizeof name, ADDED_FONT_NAME, index);
    g_fonts.push_back(f);
    g_font_names.emplace_back(name);
    return index;
}

// Owns f from the call on, so a refused index destroys it. A null f leaves the old font in place.
// The slot keeps its name, since only the pointer changes.
bool replace(int32_t index, Font* f)
{
    if (index < 0 || index >= font_count() || !f) {
        delete f;
        return false;
    }
    delete g_fonts[size_t(index)];
    g_fonts[size_t(index)] = f;
    return true;
}

/// The mapping text of the characters first, first + 1, ... (one per frame) as UTF-8.
std::string consecutive(int32_t sprite_frames, int32_t first)
{
    std::string out;
    for (int32_t i = 0; i < sprite_frames; ++i) {
        uint32_t c = uint32_t(first + i);
        // Stops at the first value that is no usable character: 0 would end the C string handed
        // on, and a negative start turns into a huge unsigned number, which gives an empty text.
        if (c == 0 || c > 0x10FFFF) break;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes, for example U+00E9: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int32_t sprite_frame_count_of(int32_t sprite)
{
    const Sprite* s = sprite_get(sprite);
    return s ? s->frame_count : 0;
}

}  // namespace

bool font_load_chunk(const ImageRegion& r)
{
    font_store_clear();
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("the FONT chunk has no count");
    // Multiplied in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and pass the check.
    if (!r.has(4, uint64_t(count) * 4)) return load_error_set("the FONT chunk's %u record offsets run past it", count);
    g_fonts.assign(count, nullptr);
    g_font_names.assign(count, std::string());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(r.data() + 4 + 4 * i);
        if (at == 0) continue;
        Font* f = new Font;
        // Stored before it is read, so that when a record fails the store still owns the font and
        // the next clear destroys it.
        g_fonts[i] = f;
        if (!font_load_record(*f, r, at, g_format.version)) return false;
        const char* name = nullptr;
        region_text(r, image_load_u32(r.image + at), name);
        g_font_names[i] = name ? name : "";
    }
    return true;
}

Font* font_get(int32_t index) { return index >= 0 && index < font_count() ? g_fonts[size_t(index)] : nullptr; }
bool font_exists(int32_t index) { return font_get(index) != nullptr; }
// The text belongs to the store, so adding a font or clearing the store can leave the pointer
// dangling.
const char* font_name(int32_t index) { return font_exists(index) ? g_font_names[size_t(index)].c_str() : g_shared_empty_text; }
int32_t font_count() { return int32_t(g_fonts.size()); }

int32_t font_count_used()
{
    int32_t n = 0;
    for (const Font* f : g_fonts) n += f != nullptr;
    return n;
}

int32_t font_find(const char* name)
{
    if (!name) return -1;
    // The slot test matters because a deleted font leaves its name behind.
    for (int32_t i = 0; i < font_count(); ++i)
        if (g_fonts[size_t(i)] && g_font_names[size_t(i)] == name) return i;
    return -1;
}

int32_t font_add_truetype(const char* file, double size, bool bold, bool italic, int32_t first, int32_t last)
{
    return append(font_create_truetype(file, size, bold, italic, first, last));
}

int32_t font_add_sprite_ext(int32_t sprite, const char* mapping, bool proportional, int32_t separation)
{
    return append(font_create_from_sprite(sprite, mapping, proportional, separation));
}

int32_t font_add_sprite(int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const std::string mapping = consecutive(sprite_frame_count_of(sprite), first);
    return font_add_sprite_ext(sprite, mapping.c_str(), proportional, separation);
}

bool font_replace_truetype(int32_t index, const char* file, double size, bool bold, bool italic, int32_t first,
                           int32_t last)
{
    if (index < 0 || index >= font_count()) return false;
    return replace(index, font_create_truetype(file, size, bold, italic, first, last));
}

bool font_replace_sprite_ext(int32_t index, int32_t sprite, const char* mapping, bool proportional, int32_t separation)
{
    if (index < 0 || index >= font_count()) return false;
    return replace(index, font_create_from_sprite(sprite, mapping, proportional, separation));
}

bool font_replace_sprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation)
{
    const std::string mapping = consecutive(sprite_frame_count_of(sprite), first);
    return font_replace_sprite_ext(index, sprite, mapping.c_str(), proportional, separation);
}

void font_delete(int32_t index)
{
    if (index < 0 || index >= font_count()) return;
    delete g_fonts[size_t(index)];
    g_fonts[size_t(index)] = nullptr;
}

void font_store_clear()
{
    for (Font* f : g_fonts) delete f;
    // Swapping with empty vectors gives the memory back too, which clear() alone would not.
    std::vector<Font*>().swap(g_fonts);
    std::vector<std::string>().swap(g_font_names);
}

void font_store_free()
{
    for (Font* f : g_fonts)
        if (f) font_release_texture(*f);
    // Destroying a TrueType font closes its face, which needs the library still running, so
    // FreeType goes after the fonts.
    font_store_clear();
    font_freetype_release();
}
