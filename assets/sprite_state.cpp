// assets/sprite_state.cpp: the sprite store, sprite records and masks read from saved state.
#include "assets/sprite_state.h"

#include <cstring>
#include <memory>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "gfx/bitmap.h"
#include "io/binary_stream.h"
#include "io/stream_compression.h"
#include "runtime/memory.h"

namespace {

int64_t left(const BinaryStream& in) { return in.position >= 0 && in.position < in.size ? in.size - in.position : 0; }

// A saved bitmap record at the stream's position; false when it is not whole or valid.
bool bitmap_read(BinaryStream& in, Bitmap& out)
{
    size_t used = 0;
    out.init_from_record(in.data ? in.data + in.position : nullptr, size_t(left(in)), used);
    in.position += int64_t(used);
    return out.valid();
}

}  // namespace

bool sprite_read_mask_state(Sprite& s, int32_t index, BinaryStream& in)
{
    // Another version would leave the rest of the record to be read from the wrong place: it fails.
    if (stream_read_int32(in) != SPRITE_MASK_STATE) return false;
    const int32_t w = stream_read_int32(in), h = stream_read_int32(in);
    for (int i = 0; i < 4; ++i) stream_read_int32(in);
    if (w != s.width || h != s.height || w < 1 || h < 1 || index < 0 || size_t(index) >= s.masks.size()) return false;
    if (uint64_t(w) * uint64_t(h) * 4 > uint64_t(left(in))) return false;
    std::vector<uint8_t>& bytes = s.masks[size_t(index)].bytes;
    bytes.resize(size_t(w) * size_t(h));
    for (uint8_t& b : bytes) b = stream_read_int32(in) != 0;
    s.masks_built = true;
    return true;
}

bool sprite_read_state(Sprite& s, BinaryStream& in)
{
    const int32_t version = stream_read_int32(in);
    if (version == SPRITE_RECORD_STATE_OLD) {
        s.width = stream_read_int32(in);
        s.height = stream_read_int32(in);
        s.box.left = stream_read_int32(in);
        s.box.right = stream_read_int32(in);
        s.box.bottom = stream_read_int32(in);
        s.box.top = stream_read_int32(in);
        s.transparent = stream_read_bool(in);
        s.smooth = stream_read_bool(in);
        s.preload = stream_read_bool(in);
        const int32_t mode = stream_read_int32(in);
        s.bbox_mode = mode >= BBOX_AUTOMATIC && mode <= BBOX_MANUAL ? BBoxMode(mode) : BBOX_AUTOMATIC;
        s.precise = stream_read_bool(in);
        s.origin_x = stream_read_int32(in);
        s.origin_y = stream_read_int32(in);
        const int32_t frames = stream_read_int32(in);
        if (frames < 0 || s.width < 1 || s.height < 1) return false;
        for (int32_t i = 0; i < frames; ++i) {
            auto b = std::make_unique<Bitmap>();
            if (!bitmap_read(in, *b)) return false;
            b->resize(s.width, s.height);
            s.bitmaps.push_back(std::move(b));
        }
        s.frame_count = frames;
        sprite_build_textures(s);
        sprite_build_page_entries(s);
        sprite_compute_radius(s);
        sprite_build_alpha_masks(s);
        return true;
    }
    if (version != SPRITE_RECORD_STATE) return false;
    s.origin_x = stream_read_int32(in);
    s.origin_y = stream_read_int32(in);
    const int32_t frames = stream_read_int32(in);
    if (frames < 0) return false;
    for (int32_t i = 0; i < frames; ++i) {
        auto b = std::make_unique<Bitmap>();
        if (!bitmap_read(in, *b)) return false;
        s.width = b->width();
        s.height = b->height();
        s.bitmaps.push_back(std::move(b));
    }
    for (auto& b : s.bitmaps) b->resize(s.width, s.height);
    s.frame_count = frames;
    s.mask_per_frame = stream_read_bool(in);
    if (frames > 0) {
        const int32_t masks = s.mask_per_frame ? frames : 1;
        s.masks.assign(size_t(masks), {});
        for (int32_t i = 0; i < masks; ++i)
            if (!sprite_read_mask_state(s, i, in)) return false;
    }
    sprite_build_textures(s);
    sprite_build_page_entries(s);
    sprite_compute_bounds(s);
    return true;
}

// Reads a saved sprite state; the player's save and load hold no sprites, so only tests call it.
bool sprite_store_read_state(BinaryStream& in)
{
    sprite_store_clear();
    const int32_t version = stream_read_int32(in);
    if (version != SPRITE_STORE_STATE_COMPRESSED && version != SPRITE_STORE_STATE_INLINE) return false;
    const int32_t count = stream_read_int32(in);
    // Every entry takes at least one word.
    if (count < 0 || size_t(count) > uint64_t(left(in)) / 4) return false;
    sprite_store_resize(count);
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<BinaryStream> nested;
        BinaryStream* entry = &in;
        if (version == SPRITE_STORE_STATE_COMPRESSED) {
            nested = stream_read_compressed(in);
            if (!nested) return false;
            entry = nested.get();
        }
        if (!stream_read_bool(*entry)) continue;
        char* name = stream_read_text(*entry);
        Sprite* s = sprite_store_fill(i, name ? name : "");
        mem_free(name);
        if (!sprite_read_state(*s, *entry)) return false;
    }
    return true;
}
