// assets/sprite_state.cpp: the sprite store, sprite records and masks read from saved state; frames
// read through the bitmap's own saved record.
#include "assets/sprite_state.h"

#include <memory>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_mask.h"
#include "assets/sprite_store.h"
#include "gfx/bitmap.h"
#include "io/binary_stream.h"
#include "io/checked_stream_reader.h"

namespace {

// A saved bitmap record (the bitmap's own): false unless it holds pixels. A record that does not
// read whole gives an invalid bitmap, as does one saved without pixels, which is no frame.
bool bitmap_read_state(CheckedStreamReader& r, Bitmap& out)
{
    // The bitmap reads straight from r.in, outside r's own checks, so a reader that has already
    // failed must stop here.
    if (!r.ok) return false;
    out.init_from_stream(r.in);
    return out.valid();
}

// One sprite record (versions 542 and 800) into an empty sprite.
bool sprite_read_state(Sprite& s, CheckedStreamReader& r)
{
    const int32_t version = r.i32();
    if (version == SPRITE_RECORD_STATE_OLD) {
        s.width = r.i32();
        s.height = r.i32();
        s.box.left = r.i32();
        s.box.right = r.i32();
        s.box.bottom = r.i32();
        s.box.top = r.i32();
        s.transparent = r.flag();
        s.smooth = r.flag();
        s.preload = r.flag();
        const int32_t mode = r.i32();
        // The saved word is range-checked before the cast; a mode outside automatic to manual
        // falls back to automatic instead of failing the record.
        s.bbox_mode = mode >= BBOX_AUTOMATIC && mode <= BBOX_MANUAL ? BBoxMode(mode) : BBOX_AUTOMATIC;
        s.precise = r.flag();
        s.origin_x = r.i32();
        s.origin_y = r.i32();
        const int32_t frames = r.i32();
        // The size is checked before the loop, because each frame read below is resized to it
        // whatever size its own record had.
        if (!r.ok || frames < 0 || !bitmap_size_fits(s.width, s.height)) return false;
        for (int32_t i = 0; i < frames; ++i) {
            auto b = std::make_unique<Bitmap>();
            if (!bitmap_read_state(r, *b)) return false;
            b->resize(s.width, s.height);
            s.bitmaps.push_back(std::move(b));
        }
        // Set once the whole list has been read. An early return leaves the sprite half filled,
        // and sprite_store_read_state then deletes it.
        s.frame_count = frames;
        sprite_build_textures(s);
        sprite_build_page_entries(s);
        sprite_compute_radius(s);
        // This record carries no masks, so they are derived from the frames' alpha, which needs
        // the frames in place first.
        sprite_build_alpha_masks(s);
        return true;
    }
    if (version != SPRITE_RECORD_STATE || !r.ok) return false;
    s.origin_x = r.i32();
    s.origin_y = r.i32();
    const int32_t frames = r.i32();
    if (!r.ok || frames < 0) return false;
    for (int32_t i = 0; i < frames; ++i) {
        auto b = std::make_unique<Bitmap>();
        if (!bitmap_read_state(r, *b)) return false;
        // Each frame overwrites the size, so the last one decides: frames of 32 x 32 and then 64 x
        // 64 give a 64 x 64 sprite, and the loop below resizes the first to match.
        s.width = b->width();
        s.height = b->height();
        s.bitmaps.push_back(std::move(b));
    }
    for (auto& b : s.bitmaps) b->resize(s.width, s.height);
    s.frame_count = frames;
    s.mask_per_frame = r.flag();
    if (!r.ok) return false;
    if (frames > 0) {
        const int32_t masks = s.mask_per_frame ? frames : 1;
        // The list gets its final length before any mask is read, since sprite_read_mask_state
        // refuses an index beyond it. Five frames with the flag set make 5 masks, without it 1.
        s.masks.assign(size_t(masks), {});
        for (int32_t i = 0; i < masks; ++i)
            if (!sprite_read_mask_state(s, i, r.in)) return false;
    }
    sprite_build_textures(s);
    sprite_build_page_entries(s);
    sprite_compute_bounds(s);
    return true;
}

}  // namespace

bool sprite_read_mask_state(Sprite& s, int32_t index, BinaryStream& in)
{
    if (index < 0 || size_t(index) >= s.masks.size()) return false;
    CheckedStreamReader r{in};
    if (r.i32() != SPRITE_MASK_STATE) return r.ok;
    const int32_t w = r.i32(), h = r.i32();
    for (int i = 0; i < 4; ++i) r.i32();
    if (!r.ok || w != s.width || h != s.height || !bitmap_size_fits(w, h)) return false;
    // Each mask pixel takes a 4-byte word, so a 64 x 32 mask needs 8192 bytes left. Testing this
    // first keeps a bad size from allocating memory and lets the loop below read without checking
    // each word.
    if (uint64_t(w) * uint64_t(h) * 4 > uint64_t(r.left())) return false;
    std::vector<uint8_t>& bytes = s.masks[size_t(index)].bytes;
    bytes.resize(size_t(w) * size_t(h));
    for (uint8_t& b : bytes) b = stream_read_int32(in) != 0;
    s.masks_built = true;
    return true;
}

bool sprite_store_read_state(BinaryStream& in)
{
    // The old store goes before the header is looked at, so even an unknown version leaves it
    // empty.
    sprite_store_clear();
    CheckedStreamReader r{in};
    const int32_t version = r.i32();
    if (!r.ok || (version != SPRITE_STORE_STATE_COMPRESSED && version != SPRITE_STORE_STATE_INLINE)) return false;
    const int32_t count = r.i32();
    // Every entry takes at least one word: a count the stream cannot hold is refused before the
    // store is sized for it.
    if (!r.ok || count < 0 || int64_t(count) > r.left() / 4) return false;
    sprite_store_resize(count);
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<BinaryStream> nested;
        BinaryStream* entry = &in;
        // `nested` owns the unpacked block for this one pass, and `entry` points either into it or
        // at the outer stream, so the code below serves both layouts.
        if (version == SPRITE_STORE_STATE_COMPRESSED) {
            nested = r.compressed();
            if (!nested) return false;
            entry = nested.get();
        }
        CheckedStreamReader e{*entry};
        if (!e.flag()) {
            if (!e.ok) return false;
            // An absent entry keeps its empty slot, so later sprites keep their saved indices.
            continue;
        }
        const std::string name = e.text();
        if (!e.ok) return false;
        Sprite* s = sprite_store_fill(i, name.c_str());
        if (!sprite_read_state(*s, e)) {
            sprite_delete(i);
            return false;
        }
    }
    return true;
}
