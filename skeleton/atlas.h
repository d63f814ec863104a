// skeleton/atlas.h: texture atlases — pages and the named regions packed into them — read from
// atlas text.
//
// Atlas text is line based. A page is its name line, then optional "size: w, h", then
// "format: word", "filter: min, mag" and "repeat: word". Each following non-empty line starts a
// region of that page: its name line, then "rotate: true|false", "xy: x, y", "size: w, h",
// optional "split: l, r, t, b" and "pad: l, r, t, b", "orig: w, h", "offset: x, y" and
// "index: i". An empty line ends the page. The key words before each colon are not checked.
#pragma once
#include <cstdint>

struct TextureAtlas;

enum AtlasWrap : int32_t { ATLAS_WRAP_CLAMP_TO_EDGE = 1, ATLAS_WRAP_REPEAT = 2 };

/// The eight format words and eight filter words (indices 0..7); unknown words read as 0.
extern const char* const ATLAS_FORMAT_WORDS[8];
extern const char* const ATLAS_FILTER_WORDS[8];

struct AtlasPage {
    TextureAtlas* atlas;
    char* name;
    int32_t format;
    int32_t min_filter, mag_filter;
    int32_t u_wrap, v_wrap;
    /// Set by the host's page-texture hook.
    void* renderer_object;
    int32_t width, height;
    AtlasPage* next;
};

struct AtlasRegion {
    char* name;
    /// Pixels in the page; width and height as packed (before rotation).
    int32_t x, y, width, height;
    float u, v, u2, v2;
    /// Where the trimmed image sits inside the untrimmed one.
    int32_t offset_x, offset_y;
    int32_t untrimmed_width, untrimmed_height;
    int32_t index;
    /// The image is stored turned by 90 degrees.
    int32_t rotate;
    /// Four values each, or null.
    int32_t* splits;
    int32_t* pads;
    AtlasPage* page;
    AtlasRegion* next;
};

struct TextureAtlas {
    AtlasPage* pages;
    AtlasRegion* regions;
    void* renderer_object;
};

/// Parses atlas text of `length` bytes; page image paths are `directory` + "/" + page name (no
/// second slash when the directory already ends with one). Each page is handed to the host's
/// page-texture hook. Null when the text is malformed (nothing is kept).
TextureAtlas* atlas_parse(const char* text, int32_t length, const char* directory, void* renderer_object);
/// Reads the file through the host's read-file hook and parses it with the file's folder as the
/// directory. Null when the file cannot be read or parsed.
TextureAtlas* atlas_read_file(const char* path, void* renderer_object);
/// The first region named name, or null.
AtlasRegion* atlas_find_region(const TextureAtlas* atlas, const char* name);
/// A zero-filled page bound to the atlas with a copy of name (not linked in).
AtlasPage* atlas_page_create(TextureAtlas* atlas, const char* name);
/// A zero-filled region (not linked in).
AtlasRegion* atlas_region_create();
/// Disposes every page through the host hook, frees pages, regions and the atlas. Null: nothing.
void atlas_destroy(TextureAtlas* atlas);
