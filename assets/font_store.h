// assets/font_store.h: the game's fonts: the FONT chunk, fonts added at run time, lookups by index and name.
#pragma once
#include <cstdint>

struct Font;
struct ImageRegion;

/// The FONT reader: one font per record offset (0 leaves the slot empty). False, with the load
/// error set, when a record or anything it points at lies outside the chunk or the file.
bool font_load_chunk(const ImageRegion& chunk);
/// The font of an index, or null outside the store or for an empty slot.
Font* font_get(int32_t index);
bool font_exists(int32_t index);
/// The store's name, or the shared empty text.
const char* font_name(int32_t index);
int32_t font_count();
int32_t font_count_used();
/// First filled slot whose name equals the text byte for byte; -1 when none.
int32_t font_find(const char* name);
/// Appends a font made from a TrueType file; answers its index (the font may be empty).
int32_t font_add_truetype(const char* file, double size, bool bold, bool italic, int32_t first, int32_t last);
/// Appends a sprite font with the characters first, first + 1, ... one per frame; -1 for a
/// missing sprite.
int32_t font_add_sprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
/// The same with the characters of a UTF-8 mapping text.
int32_t font_add_sprite_ext(int32_t sprite, const char* mapping, bool proportional, int32_t separation);
/// Replace the font at an index (destroying the old one); false for an index outside the store
/// or a missing sprite. A TrueType replacement is made as font_add_truetype makes one (it may be
/// empty when the file cannot be read).
bool font_replace_truetype(int32_t index, const char* file, double size, bool bold, bool italic, int32_t first,
                           int32_t last);
bool font_replace_sprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool font_replace_sprite_ext(int32_t index, int32_t sprite, const char* mapping, bool proportional, int32_t separation);
/// Destroys the font; its slot stays, empty.
void font_delete(int32_t index);
/// Start of a main pass: destroys every font and empties the store.
void font_store_clear();
/// Shut-down: releases every font's texture, then empties the store and lets FreeType go.
void font_store_free();
