// assets/sprite_store.cpp: the sprite store, the SPRT reader and the run-time operations on stored sprites.
#include "io/sandbox.h"
#include "runtime/format_flags.h"
#include "assets/sprite_store.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_file.h"
#include "assets/asset_web.h"
#include "assets/sprite.h"
#include "assets/sprite_skeleton.h"
#include "assets/vector_sprite.h"
#include "data/chunk_container.h"
#include "data/data_image.h"
#include "data/load_error.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"
#include "runtime/robin_map.h"

SpriteWorldHooks g_sprite_world;

namespace {

// `sprites` and `names` run in parallel, indexed by sprite number; a null sprite is an empty slot.
// Names sit behind unique_ptr so that their text keeps its address when the vector grows:
// Sprite::name and the map's keys point at it.
struct SpriteTable {
    std::vector<std::unique_ptr<Sprite>> sprites;
    std::vector<std::unique_ptr<std::string>> names;  // null: no name
    StrMap map;
};
SpriteTable g_sprites;

// False until the first name_map() call and again after sprite_store_clear. sprite_find tests it
// directly, so a lookup never creates the map.
bool g_map_ready = false;

StrMap& name_map()
{
    if (!g_map_ready) {
        strmap_init(g_sprites.map);
        g_map_ready = true;
    }
    return g_sprites.map;
}

// Stores a copy of `name` and maps it; null leaves the slot nameless and unmapped. The sprite must
// already be in its slot to receive its name and index. The slot's previous name must not be in
// the map, because its string is freed here without being unmapped.
void name_set(int32_t index, const char* name)
{
    auto& slot = g_sprites.names[size_t(index)];
    slot = name ? std::make_unique<std::string>(name) : nullptr;
    Sprite* s = g_sprites.sprites[size_t(index)].get();
    if (s) {
        s->name = slot ? slot->c_str() : nullptr;
        s->index = index;
    }
    if (slot) strmap_insert(name_map(), slot->c_str(), index);
}

// Points the slot's sprite at its stored name and enters the name in the map.
void name_enter(int32_t index)
{
    const auto& slot = g_sprites.names[size_t(index)];
    if (Sprite* s = g_sprites.sprites[size_t(index)].get()) {
        s->name = slot ? slot->c_str() : nullptr;
        s->index = index;
    }
    if (slot) strmap_insert(name_map(), slot->c_str(), index);
}

// Removes the map entry of this slot's name. It must run while the name string still exists,
// because the entry is recognised by the string's address.
void name_unmap(int32_t index)
{
    const auto& slot = g_sprites.names[size_t(index)];
    if (!slot) return;
    StrMap& m = name_map();
    int32_t cursor = 0;
    const char* key = nullptr;
    for (int32_t at = 0; strmap_next(m, cursor, key);) {
        // strmap_next leaves the cursor one past the entry it returned, so that entry's position
        // is cursor - 1.
        at = cursor - 1;
        // Pointers are compared, not text: two sprites may carry the same name, and the other
        // one's entry must stay.
        if (key == slot->c_str()) {
            strmap_remove_at(m, at);
            return;
        }
    }
}

std::string generated_name(int32_t index)
{
    char text[64];
    std::snprintf(text, sizeof text, SPRITE_GENERATED_NAME, index);
    return text;
}

// A slot at the end holding a new empty sprite with a generated name (not yet in the name map).
int32_t slot_reserve()
{
    // The new index is the old table size. The caller finishes the reservation either by mapping
    // the name or by calling slot_give_back.
    const int32_t index = int32_t(g_sprites.sprites.size());
    g_sprites.sprites.push_back(std::make_unique<Sprite>());
    g_sprites.names.push_back(std::make_unique<std::string>(generated_name(index)));
    Sprite* s = g_sprites.sprites.back().get();
    s->index = index;
    s->name = g_sprites.names.back()->c_str();
    return index;
}

// An empty slot in range gets a new empty sprite, named by the generated name when it has no name.
void slot_make(int32_t index)
{
    if (!g_sprites.sprites[size_t(index)]) g_sprites.sprites[size_t(index)] = std::make_unique<Sprite>();
    if (!g_sprites.names[size_t(index)]) g_sprites.names[size_t(index)] = std::make_unique<std::string>(generated_name(index));
    name_enter(index);
}

// Undoes slot_reserve after a failed load. Only the last slot can be removed, since taking out an
// earlier one would shift the indices behind it. The name is dropped without unmapping, so this
// must run before name_enter.
void slot_give_back(int32_t index)
{
    if (index + 1 != int32_t(g_sprites.sprites.size())) return;
    g_sprites.sprites.pop_back();
    g_sprites.names.pop_back();
}

// ---- Downloads ----

// What the completion of a download needs: where the sprite is and how to make its frames.
struct SpriteWebRequest {
    // The sprite is kept as an index rather than a pointer, because it may be deleted while the
    // download runs; the completion looks it up again.
    int32_t index;
    int32_t frames;
    int32_t origin_x, origin_y;
    uint32_t flags;  // SPRITE_LOAD_* bits
};

// The completion, on the main thread: the result map, then the picture decoded into the sprite
// when the answer was 200 with data and the slot still holds a sprite (one deleted meanwhile is
// left alone).
int32_t sprite_add_async_done(AsyncNode* node, void* user_data, int32_t* map_out)
{
    const auto* r = static_cast<const SpriteWebRequest*>(user_data);
    const AssetWebResult got = asset_web_result(node, r->index, map_out);
    Sprite* s = sprite_get(r->index);
    if (!got.usable || !s) return ASSET_WEB_EVENT;
    // A picture that cannot be decoded is only logged; the name and the instances are still
    // refreshed below.
    if (!sprite_load_bytes(*s, got.response.bytes, got.response.size, r->frames, r->origin_x, r->origin_y, r->flags))
        g_log_debug->print("Sprite picture %s is not a PNG, JPEG or GIF that can be read\n", node->url.c_str());
    name_enter(r->index);
    sprite_instances_touch(r->index);
    return ASSET_WEB_EVENT;
}

// The request's clean-up.
constexpr AsyncCleanup sprite_add_async_free = asset_web_free<SpriteWebRequest>;

// Queues the download of `url` into slot `index`; false (with a debug line) when there is no HTTP client.
bool web_request(const char* caller, const char* url, int32_t index, int32_t frames, int32_t origin_x,
                 int32_t origin_y, uint32_t flags)
{
    if (asset_web_refused(caller, url)) return false;
    // The request record is allocated here and handed over with its clean-up function, so the
    // caller keeps no pointer to it.
    asset_web_queue(url, sprite_add_async_done, sprite_add_async_free,
                    new SpriteWebRequest{index, frames, origin_x, origin_y, flags});
    return true;
}

// Looks at the text from the last dot on, and the comparison is case-sensitive; a path without a
// dot is not a vector file.
bool vector_path(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    return dot && std::strcmp(dot, VECTOR_FILE_EXTENSION) == 0;
}

uint32_t load_flags(bool precise, bool transparent, bool smooth, bool preload)
{
    return (precise ? SPRITE_LOAD_PRECISE : 0) | (transparent ? SPRITE_LOAD_TRANSPARENT : 0) |
           (smooth ? SPRITE_LOAD_SMOOTH : 0) | (preload ? SPRITE_LOAD_PRELOAD : 0);
}

// ---- Records ----

// Reads the words of a record body front to back inside the chunk.
struct RecordReader {
    // Two kinds of offset meet here: `at` counts from the start of the chunk, while offsets stored
    // in the records count from the start of the image. `at` moves only after a successful check,
    // so a failed read leaves it in place.
    const ImageRegion& r;
    uint64_t at;  // region-relative
    const char* name;

    bool word(uint32_t& out)
    {
        out = 0;  // a word past the chunk reads as 0 as well as failing
        if (!region_u32(r, at, out)) return load_error_set("sprite %s: its record runs past the SPRT chunk", name);
        at += 4;
        return true;
    }
    bool i32(int32_t& out)
    {
        uint32_t w;
        if (!word(w)) return false;
        out = int32_t(w);
        return true;
    }
    // Steps over a block without reading it. Callers that need the block note `at` beforehand.
    bool skip(uint64_t n, const char* what)
    {
        if (!r.has(at, n)) return load_error_set("sprite %s: its %s runs past the SPRT chunk", name, what);
        at += n;
        return true;
    }
};

// `count` page-entry offsets: each must name a whole entry inside the image.
bool entries_read(RecordReader& rd, Sprite& s, uint32_t count)
{
    // The whole list is checked before reserving, so a corrupt count cannot ask for more memory
    // than the chunk could fill.
    if (!rd.r.has(rd.at, uint64_t(count) * 4))
        return load_error_set("sprite %s: its %u frames run past the SPRT chunk", rd.name, count);
    s.page_entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at = 0;
        if (!rd.word(at)) return false;
        // Offset 0 means a frame without an entry. It is kept as null so that later frames keep
        // their numbers.
        if (at == 0) {
            s.page_entries.push_back(nullptr);
            continue;
        }
        if (!image_has(rd.r.image_size, at, sizeof(TexturePageEntry)) || at % alignof(TexturePageEntry) != 0)
            return load_error_set("sprite %s: frame %u names a texture-page entry outside the file", rd.name, i);
        // The entry is used in place, not copied, which is why its alignment was checked above;
        // the image must outlive the sprite's use of it.
        s.page_entries.push_back(reinterpret_cast<TexturePageEntry*>(rd.r.image + at));
    }
    return true;
}

bool bitmap_body_read(RecordReader& rd, Sprite& s)
{
    // A count still at 0 means the record head gave none, as in the extended form, so with the new
    // systems it is the next word here.
    if (g_format.new_systems && s.frame_count == 0) {
        int32_t frames;
        if (!rd.i32(frames)) return false;
        // Refused here because entries_read takes the count as unsigned, where a negative one
        // would turn huge.
        if (frames < 0) return load_error_set("sprite %s: frame count %d", rd.name, frames);
        s.frame_count = frames;
    }
    if (!entries_read(rd, s, uint32_t(s.frame_count))) return false;
    uint32_t masks;
    if (!rd.word(masks)) return false;
    if (masks > 0) {
        // Mask rows are bit-packed and padded to whole bytes. A 20 x 10 sprite takes (20 + 7) / 8
        // = 3 bytes per row and 30 per mask, so 4 masks fill 120 bytes.
        const uint64_t one = (uint64_t(uint32_t(s.width)) + 7) / 8 * uint64_t(uint32_t(s.height));
        const uint64_t at = rd.at;
        if (masks > INT32_MAX || !rd.skip(one * masks, "packed masks")) return false;
        // Only the place in the image is remembered; sprite_unpack_masks expands the bits later.
        s.packed_masks = rd.r.data() + at;
        s.packed_mask_count = int32_t(masks);
        // As many masks as frames means one each; with any other number the frames do not have a
        // mask of their own.
        s.mask_per_frame = int32_t(masks) == s.frame_count;
    }
    return true;
}

bool vector_body_read(RecordReader& rd, Sprite& s)
{
    uint32_t version;
    if (!rd.word(version)) return false;
    // From version 8 a list of page entries precedes the vector data. Older versions leave
    // page_entries empty, so a bitmap item with an index of 0 or more fails the check at the end.
    if (version >= 8) {
        uint32_t count;
        if (!rd.word(count) || !entries_read(rd, s, count)) return false;
    }
    std::string why;
    // No length for the vector data is read here, so the loader gets the rest of the chunk as its
    // limit.
    if (!sprite_load_vector(s, rd.r.data() + rd.at, rd.r.length - rd.at, s.origin_x, s.origin_y, false, why))
        return load_error_set("sprite %s: %s", rd.name, why.c_str());
    // Items exist only after the load, so their entry numbers are checked now, before anything
    // uses them to index page_entries. Negative numbers pass unchecked.
    for (const VectorItem& item : s.vector->items)
        if (item.type == VECTOR_ITEM_BITMAP && item.entry_index >= 0 && size_t(item.entry_index) >= s.page_entries.size())
            return load_error_set("sprite %s: a vector bitmap names texture-page entry %d of %zu", rd.name,
                                  item.entry_index, s.page_entries.size());
    return true;
}

bool skeleton_body_read(RecordReader& rd, Sprite& s)
{
    // Taken before the version word, because load_embedded expects the block as stored, header
    // included. The reads below mainly find where the block ends.
    const uint64_t start = rd.at;
    uint32_t version, skeleton_length, atlas_length;
    if (!rd.word(version) || !rd.word(skeleton_length) || !rd.word(atlas_length)) return false;
    s.frame_count = SPRITE_SKELETON_FRAMES;
    if (version <= 1) {
        uint32_t page_length, w, h;
        if (!rd.word(page_length) || !rd.word(w) || !rd.word(h)) return false;
        // The sum is done in 64 bits so that large lengths cannot wrap. With lengths 1000, 200 and
        // 5000, the six header words (24 bytes) plus 6200 bytes of data make a block of 6224.
        if (!rd.skip(uint64_t(skeleton_length) + atlas_length + page_length, "skeleton")) return false;
    } else if (version == 2) {
        uint32_t pages;
        if (!rd.word(pages) || !rd.skip(uint64_t(skeleton_length) + atlas_length, "skeleton")) return false;
        // The page count needs no limit of its own: each page uses at least 12 bytes of the chunk,
        // so a count that is too large soon fails a read.
        for (uint32_t p = 0; p < pages; ++p) {
            uint32_t w, h, length;
            if (!rd.word(w) || !rd.word(h) || !rd.word(length) || !rd.skip(length, "atlas page")) return false;
        }
    } else {
        return true;  // another version loads no skeleton
    }
    s.skeleton = g_sprite_skeleton.load_embedded(rd.r.data() + start, size_t(rd.at - start), int32_t(version));
    // A skeleton that does not load is logged but does not fail the record. The default hooks also
    // lead here, since they load nothing and report "not loaded".
    if (!g_sprite_skeleton.is_loaded(s.skeleton)) {
        g_log_error->print("****************************************\n");
        g_log_error->print("****************************************\n");
        g_log_error->print("Sprite %s: its skeleton could not be loaded\n", rd.name);
        g_log_error->print("****************************************\n");
        g_log_error->print("****************************************\n");
        // A skeleton that does not read leaves the sprite without one.
        if (s.skeleton) g_sprite_skeleton.destroy(s.skeleton);
        s.skeleton = nullptr;
    }
    return true;
}

}  // namespace

bool sprite_load_record(Sprite& s, const ImageRegion& r, uint32_t at)
{
    sprite_clear(s);
    // `at` counts from the image start. The first test must precede the subtraction, which would
    // otherwise wrap. The fixed head is 15 words, 60 bytes, and is then read directly from `p`.
    if (at < r.offset || !r.has(at - r.offset, 60)) return load_error_set("a sprite record at offset %u lies outside the SPRT chunk", at);
    const uint8_t* p = r.image + at;
    const char* name = nullptr;
    if (!region_text(r, image_load_u32(p), name)) return load_error_set("the sprite record at offset %u has a name outside the file", at);
    RecordReader rd{r, uint64_t(at - r.offset) + 60, name ? name : "(unnamed)"};
    s.width = image_load_i32(p + 4);
    s.height = image_load_i32(p + 8);
    if (s.width < 0 || s.height < 0) return load_error_set("sprite %s: size %d x %d", rd.name, s.width, s.height);
    // The file's order differs from SpriteBox's: the words at 12, 16, 20 and 24 go to its first,
    // third, fourth and second members.
    s.box = {image_load_i32(p + 12), image_load_i32(p + 24), image_load_i32(p + 16), image_load_i32(p + 20)};
    s.transparent = image_load_u32(p + 28) != 0;
    s.smooth = image_load_u32(p + 32) != 0;
    s.preload = image_load_u32(p + 36) != 0;
    const int32_t mode = image_load_i32(p + 40);
    s.bbox_mode = mode >= BBOX_AUTOMATIC && mode <= BBOX_MANUAL ? BBoxMode(mode) : BBOX_AUTOMATIC;
    // One word sets two flags: 1 means precise, 2 separating axis, and any other value neither.
    const int32_t collision = image_load_i32(p + 44);
    s.precise = collision == 1;
    s.separating_axis = collision == 2;
    s.origin_x = image_load_i32(p + 48);
    s.origin_y = image_load_i32(p + 52);
    const int32_t frames = image_load_i32(p + 56);
    int32_t kind = SPRITE_BITMAP;
    // A frame count of -1 marks the extended head, which goes on with a layout word, the sprite
    // kind and, with the new systems, speed and speed type. Otherwise the word is the count itself
    // and the sprite is a bitmap sprite.
    if (frames != -1) {
        if (frames < 0) return load_error_set("sprite %s: frame count %d", rd.name, frames);
        s.frame_count = frames;
    } else {
        uint32_t layout;
        if (!rd.word(layout) || !rd.i32(kind)) return false;
        if (g_format.new_systems) {
            uint32_t speed_bits;
            if (!rd.word(speed_bits) || !rd.i32(s.speed_type)) return false;
            // The speed is stored as the bits of a float, so it is copied bytewise rather than
            // converted from an integer.
            std::memcpy(&s.speed, &speed_bits, 4);
        }
    }
    switch (kind) {
    case SPRITE_BITMAP:
        s.kind = SPRITE_BITMAP;
        if (!bitmap_body_read(rd, s)) return false;
        sprite_compute_radius(s);
        return true;
    case SPRITE_VECTOR: s.kind = SPRITE_VECTOR; return vector_body_read(rd, s);
    case SPRITE_SKELETON: s.kind = SPRITE_SKELETON; return skeleton_body_read(rd, s);
    default: return load_error_set("sprite %s: unknown kind %d", rd.name, kind);
    }
}

bool sprite_load_chunk(const ImageRegion& r)
{
    sprite_store_clear();
    uint32_t count = 0;
    if (!region_u32(r, 0, count)) return load_error_set("the SPRT chunk is too short for its count");
    // The offset table is checked as a whole before the store is sized, so the loop can read it
    // without further checks.
    if (!r.has(4, uint64_t(count) * 4))
        return load_error_set("the SPRT chunk lists %u sprites but holds room for %u", count, (r.length - 4) / 4);
    sprite_store_resize(int32_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = image_load_u32(r.data() + 4 + 4 * uint64_t(i));
        // Offset 0 leaves the slot empty, so sprite numbers still match positions in the table.
        if (at == 0) continue;
        // The record is read into a sprite outside the store, so a failing one never occupies its
        // slot; sprites loaded before it stay.
        auto s = std::make_unique<Sprite>();
        if (!sprite_load_record(*s, r, at)) return false;
        const char* name = nullptr;
        // sprite_load_record has already accepted this name offset, so the result is not tested
        // again. name_set must follow the move, as it looks for the sprite in its slot.
        region_text(r, image_load_u32(r.image + at), name);
        g_sprites.sprites[i] = std::move(s);
        name_set(int32_t(i), name);
    }
    return true;
}

// Null for an index out of range and for an empty slot alike. The pointer survives growth of the
// table but not deletion or replacement of the sprite.
Sprite* sprite_get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_sprites.sprites.size()) return nullptr;
    return g_sprites.sprites[size_t(index)].get();
}

bool sprite_exists(int32_t index) { return sprite_get(index) != nullptr; }

// Never answers null for a missing sprite or name: both give the shared empty text.
const char* sprite_name(int32_t index)
{
    if (index < 0 || size_t(index) >= g_sprites.names.size() || !g_sprites.names[size_t(index)]) return g_shared_empty_text;
    return g_sprites.names[size_t(index)]->c_str();
}

// Counts slots, including empty ones, so it is the upper bound for indices; sprite_count_used
// counts the sprites themselves.
int32_t sprite_count() { return int32_t(g_sprites.sprites.size()); }

int32_t sprite_count_used()
{
    int32_t n = 0;
    for (const auto& s : g_sprites.sprites) n += s != nullptr;
    return n;
}

int32_t sprite_find(const char* name)
{
    if (!name || !g_map_ready) return -1;
    const int32_t at = strmap_find(g_sprites.map, name);
    if (at < 0) return -1;
    const int32_t index = int32_t(g_sprites.map.entries[at].value);
    // A map entry can outlast its sprite, because sprite_store_delete_all leaves names and map
    // alone, so the slot is checked too.
    return sprite_exists(index) ? index : -1;
}

int32_t sprite_add_empty()
{
    const int32_t index = slot_reserve();
    strmap_insert(name_map(), g_sprites.names[size_t(index)]->c_str(), index);
    return index;
}

int32_t sprite_add(const char* path, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t origin_x, int32_t origin_y)
{
    if (!path) return -1;
    // The slot is reserved before loading, and each failure below gives it back. The name enters
    // the map only on success, so sprite_find cannot meet a sprite that failed to load.
    const int32_t index = slot_reserve();
    if (asset_web_address(path)) {
        // The sprite stays empty until the download completes.
        if (!web_request("sprite_add", path, index, frames, origin_x, origin_y,
                         load_flags(precise, transparent, smooth, preload))) {
            slot_give_back(index);
            return -1;
        }
        name_enter(index);
        return index;
    }
    Sprite& s = *g_sprites.sprites[size_t(index)];
    bool ok = !path_resolve_existing(path).empty();
    // Vector files take neither the frame count nor the load flags; only the origin is passed on.
    if (ok && vector_path(path)) ok = sprite_load_vector_file(s, path, origin_x, origin_y);
    else if (ok) ok = sprite_load_file(s, path, frames, origin_x, origin_y, load_flags(precise, transparent, smooth, preload));
    if (!ok) {
        slot_give_back(index);
        return -1;
    }
    name_enter(index);
    return index;
}

int32_t sprite_add_from_file_ext(const char* path, int32_t frames, bool transparent, bool smooth, int32_t origin_x,
                                 int32_t origin_y)
{
    if (!path || asset_web_address(path)) return -1;
    return sprite_add(path, frames, false, transparent, smooth, false, origin_x, origin_y);
}

int32_t sprite_add_from_pixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames, bool transparent,
                               bool smooth, bool preload, int32_t origin_x, int32_t origin_y)
{
    const int32_t index = slot_reserve();
    Sprite& s = *g_sprites.sprites[size_t(index)];
    if (!sprite_set_from_pixels(s, pixels, width, height, 1, frames, s.precise, transparent, smooth, origin_x, origin_y,
                                true)) {
        slot_give_back(index);
        return -1;
    }
    // Set afterwards, because the pixel loader takes no preload argument.
    s.preload = preload;
    name_enter(index);
    return index;
}

bool sprite_replace(int32_t index, const char* path, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t origin_x, int32_t origin_y)
{
    if (index < 0 || index >= sprite_count() || !path) return false;
    if (asset_web_address(path)) {
        // The work happens in the completion: the answer is false.
        if (asset_web_available()) slot_make(index);
        web_request("sprite_replace", path, index, frames, origin_x, origin_y,
                    load_flags(precise, transparent, smooth, preload));
        return false;
    }
    // Tested before slot_make, so a missing file changes nothing, not even an empty slot.
    if (path_resolve_existing(path).empty()) return false;
    slot_make(index);
    Sprite& s = *g_sprites.sprites[size_t(index)];
    const bool ok = sprite_load_file(s, path, frames, origin_x, origin_y, load_flags(precise, transparent, smooth, preload));
    // Runs even after a failed load: the sprite may have been created just now, and its slot needs
    // its name in the map.
    name_enter(index);
    sprite_instances_touch(index);
    return ok;
}

bool sprite_assign_index(int32_t target, int32_t source)
{
    if (target < 0 || target >= sprite_count() || !sprite_exists(source)) return false;
    auto& slot = g_sprites.sprites[size_t(target)];
    if (!slot) {
        slot = std::make_unique<Sprite>();
        if (!g_sprites.names[size_t(target)])
            g_sprites.names[size_t(target)] = std::make_unique<std::string>(generated_name(target));
    }
    sprite_assign(*slot, *sprite_get(source));
    // After the copy, this sets the sprite's name and index to the target's own, whatever the
    // assignment left in them.
    name_enter(target);
    return true;
}

int32_t sprite_duplicate(int32_t index)
{
    const Sprite* source = sprite_get(index);
    if (!source) return -1;
    const int32_t copy = sprite_add_empty();
    Sprite& c = *g_sprites.sprites[size_t(copy)];
    source = sprite_get(index);
    sprite_assign(c, *source);
    c.index = copy;
    c.name = g_sprites.names[size_t(copy)]->c_str();
    // Applies when the copy has no bitmaps of its own but has page entries: its frames are read
    // back from the texture pages, giving it textures and entries of its own.
    if (c.bitmaps.empty() && !c.page_entries.empty() && sprite_bitmaps_from_texture_pages(c)) {
        // Frames read back at the size of their source rectangles are drawn at the size of the
        // old targets: each new entry's target and bounding sizes take the old whole-number ratio.
        const std::vector<TexturePageEntry*> old = c.page_entries;
        c.page_entries.clear();
        sprite_build_textures(c);
        sprite_build_page_entries(c);
        for (int32_t i = 0; i < c.owned_entry_count && size_t(i) < old.size(); ++i) {
            const TexturePageEntry* o = old[size_t(i)];
            // An entry with source width 32 and target width 64 gives d = 2, so a new 32-wide
            // target becomes 64 again. A missing entry or a source width of 0 keeps the new sizes.
            const int d = o && o->source_width > 0 ? int(float(o->target_width) / float(o->source_width)) : 1;
            TexturePageEntry& e = c.owned_entries[size_t(i)];
            e.target_width = int16_t(e.target_width * d);
            e.target_height = int16_t(e.target_height * d);
            e.bounding_width = int16_t(e.bounding_width * d);
            e.bounding_height = int16_t(e.bounding_height * d);
        }
        sprite_build_alpha_masks(c);
    }
    return copy;
}

// The slot stays in the table, so other sprites keep their indices. The name is unmapped before
// its string is freed, because name_unmap finds the entry by that string.
bool sprite_delete(int32_t index)
{
    if (!sprite_exists(index)) return false;
    g_sprites.sprites[size_t(index)].reset();
    name_unmap(index);
    g_sprites.names[size_t(index)].reset();
    return true;
}

void sprite_store_clear()
{
    sprite_store_delete_all();
    g_sprites.names.clear();
    // The map's keys point into the names just freed, so it is dropped here before any lookup;
    // clearing the flag makes name_map start a new one.
    if (g_map_ready) strmap_free(g_sprites.map);
    g_map_ready = false;
}

// Drops sprites and slots but keeps the names and the map, which sprite_store_clear removes.
void sprite_store_delete_all()
{
    for (auto& s : g_sprites.sprites) s.reset();
    g_sprites.sprites.clear();
}

void sprite_store_free()
{
    // Textures go first, while the sprites that hold their slots still exist.
    sprite_store_free_textures();
    sprite_store_clear();
}

void sprite_store_free_textures()
{
    for (auto& s : g_sprites.sprites)
        if (s) sprite_free_textures(*s);
}

void sprite_store_rebuild_textures()
{
    for (auto& s : g_sprites.sprites) {
        // Skips sprites without bitmaps, which have nothing to build from, and those whose page
        // entries belong to someone else, such as entries inside the data file.
        if (!s || s->bitmaps.empty() || (!s->page_entries.empty() && !s->owns_entries)) continue;
        sprite_build_textures(*s);
        // Own entries keep their rectangles (trimmed by a mask request, scaled in a copy made from
        // a texture page) and take the new slots, so texture values that name them stay good.
        if (s->owns_entries && size_t(s->owned_entry_count) == s->texture_slots.size())
            for (size_t i = 0; i < s->texture_slots.size(); ++i) s->owned_entries[i].texture = int16_t(s->texture_slots[i]);
        else
            sprite_build_page_entries(*s);
    }
}

// Both lists change together to keep their indices parallel, and new slots start empty. The map is
// not adjusted, so the loaders clear the store first.
void sprite_store_resize(int32_t count)
{
    g_sprites.sprites.resize(size_t(count));
    g_sprites.names.resize(size_t(count));
}

// Puts a new empty sprite in the slot, replacing any there. The index is not checked and must be
// in range; the store keeps ownership of the returned sprite.
Sprite* sprite_store_fill(int32_t index, const char* name)
{
    g_sprites.sprites[size_t(index)] = std::make_unique<Sprite>();
    name_set(index, name);
    return g_sprites.sprites[size_t(index)].get();
}
