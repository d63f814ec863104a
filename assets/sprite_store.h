// assets/sprite_store.h: the sprite store: sprites by index and by name, the SPRT chunk reader, and sprites
// added, replaced, copied and deleted at run time.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImageRegion;
struct Sprite;

/// Format of the names given to sprites made at run time ("%d" is the new index).
constexpr const char* SPRITE_GENERATED_NAME = "__newsprite%d";
/// A path with this extension is a vector sprite file.
constexpr const char* VECTOR_FILE_EXTENSION = ".vsp";

/// What the store needs of the game world: marking the boxes of the instances that show a sprite
/// stale after it changed. Empty until the world fills it.
struct SpriteWorldHooks {
    void (*instances_touch)(int32_t sprite) = [](int32_t) {};
};
extern SpriteWorldHooks g_sprite_world;
inline void sprite_instances_touch(int32_t sprite) { g_sprite_world.instances_touch(sprite); }

/// The SPRT reader. False (load error set) for records or bodies that do not fit the chunk.
bool sprite_load_chunk(const ImageRegion& chunk);
/// Fills `s` from the record at image offset `at` inside `chunk`. False (load error set) for a
/// record whose fields or body do not fit.
bool sprite_load_record(Sprite& s, const ImageRegion& chunk, uint32_t at);

/// The sprite, or null (out of range or an empty slot).
Sprite* sprite_get(int32_t index);
bool sprite_exists(int32_t index);
/// The name, or the shared empty text when the slot is invalid.
const char* sprite_name(int32_t index);
int32_t sprite_count();
int32_t sprite_count_used();
/// Index of the sprite with that name, or -1.
int32_t sprite_find(const char* name);

/// A new empty sprite with a generated name.
int32_t sprite_add_empty();
/// A sprite from a picture file or a vector file; -1 when the file is missing or cannot be read.
/// A web address ("http://", "https://") answers the index of a new empty sprite at once and
/// queues its download: the picture fills the sprite when it arrives, and other event 60 fires
/// with the result map (assets/asset_web.h). Without an HTTP client it is refused (-1, a debug line).
int32_t sprite_add(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t origin_x, int32_t origin_y);
/// A sprite from a local picture or vector file (a web address is refused), with remove background
/// and smooth as given, not precise and not preloaded; -1 when the file is missing or unreadable.
int32_t sprite_add_from_file_ext(const char* path, int32_t frames, bool transparent, bool smooth, int32_t origin_x,
                                 int32_t origin_y);
/// A sprite from decoded pixels (R, G, B, A bytes); -1 when they cannot be used.
int32_t sprite_add_from_pixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames, bool transparent,
                               bool smooth, bool preload, int32_t origin_x, int32_t origin_y);
/// Loads a picture file into an existing slot (made when empty); false for a bad index, a missing
/// file or a picture that cannot be read. A web address queues the download into that slot (made
/// when empty) and answers false: the work happens when the download completes.
bool sprite_replace(int32_t index, const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t origin_x, int32_t origin_y);
/// The target (made when empty) becomes a copy of the source, keeping its own index and name.
bool sprite_assign_index(int32_t target, int32_t source);
/// A copy under a new generated name; frames on texture pages are read back into bitmaps when they can be.
int32_t sprite_duplicate(int32_t index);
bool sprite_delete(int32_t index);

/// Deletes every sprite and name and empties the name map.
void sprite_store_clear();
void sprite_store_delete_all();
void sprite_store_free();
void sprite_store_free_textures();
/// Makes the texture slots of every sprite in owned form again from its bitmaps (prepared when
/// preload) and points its own page entries at them, keeping their rectangles; a sprite without
/// entries gets them. Sprites that draw from the data file's texture pages are left as they are.
void sprite_store_rebuild_textures();

/// Makes an empty slot at `index` hold a new sprite named `name` (the store's own copy); the slot
/// must be in range.
Sprite* sprite_store_fill(int32_t index, const char* name);
/// Sets the slot count (new slots empty).
void sprite_store_resize(int32_t count);
