// assets/sprite_state.cpp: the sprite store, sprite records and masks read from saved state.
#include "assets/sprite_state.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "gfx/bitmap.h"

int32_t StateReader::i32()
{
    if (left() < 4) return 0;
    uint32_t v;
    std::memcpy(&v, data + pos, 4);
    pos += 4;
    return int32_t(v);
}

std::string StateReader::text()
{
    const int32_t n = i32();
    if (n <= 0) return {};
    const size_t take = size_t(n) < left() ? size_t(n) : left();
    std::string out(reinterpret_cast<const char*>(data + pos), take);
    pos += take;
    return out;
}

bool StateReader::compressed(StateReader& out)
{
    const int32_t n = i32();
    if (n <= 0 || size_t(n) > left()) return false;
    const uint8_t* block = data + pos;
    pos += size_t(n);
    out.owned.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(block);
    z.avail_in = uInt(n);
    uint8_t buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.owned.insert(out.owned.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return false;
    out.data = out.owned.data();
    out.size = out.owned.size();
    out.pos = 0;
    return true;
}

bool StateReader::bitmap(Bitmap& out)
{
    size_t used = 0;
    out.init_from_record(data + pos, left(), used);
    pos += used;
    return out.valid();
}

bool sprite_read_mask_state(Sprite& s, int32_t index, StateReader& in)
{
    // Another version would leave the rest of the record to be read from the wrong place: it fails.
    if (in.i32() != SPRITE_MASK_STATE) return false;
    const int32_t w = in.i32(), h = in.i32();
    for (int i = 0; i < 4; ++i) in.i32();
    if (w != s.width || h != s.height || w < 1 || h < 1 || index < 0 || size_t(index) >= s.masks.size()) return false;
    if (uint64_t(w) * uint64_t(h) * 4 > in.left()) return false;
    std::vector<uint8_t>& bytes = s.masks[size_t(index)].bytes;
    bytes.resize(size_t(w) * size_t(h));
    for (uint8_t& b : bytes) b = in.i32() != 0;
    s.masks_built = true;
    return true;
}

bool sprite_read_state(Sprite& s, StateReader& in)
{
    const int32_t version = in.i32();
    if (version == SPRITE_RECORD_STATE_OLD) {
        s.width = in.i32();
        s.height = in.i32();
        s.box.left = in.i32();
        s.box.right = in.i32();
        s.box.bottom = in.i32();
        s.box.top = in.i32();
        s.transparent = in.boolean();
        s.smooth = in.boolean();
        s.preload = in.boolean();
        const int32_t mode = in.i32();
        s.bbox_mode = mode >= BBOX_AUTOMATIC && mode <= BBOX_MANUAL ? BBoxMode(mode) : BBOX_AUTOMATIC;
        s.precise = in.boolean();
        s.origin_x = in.i32();
        s.origin_y = in.i32();
        const int32_t frames = in.i32();
        if (frames < 0 || s.width < 1 || s.height < 1) return false;
        for (int32_t i = 0; i < frames; ++i) {
            auto b = std::make_unique<Bitmap>();
            if (!in.bitmap(*b)) return false;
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
    s.origin_x = in.i32();
    s.origin_y = in.i32();
    const int32_t frames = in.i32();
    if (frames < 0) return false;
    for (int32_t i = 0; i < frames; ++i) {
        auto b = std::make_unique<Bitmap>();
        if (!in.bitmap(*b)) return false;
        s.width = b->width();
        s.height = b->height();
        s.bitmaps.push_back(std::move(b));
    }
    for (auto& b : s.bitmaps) b->resize(s.width, s.height);
    s.frame_count = frames;
    s.mask_per_frame = in.boolean();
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

bool sprite_store_read_state(StateReader& in)
{
    sprite_store_clear();
    const int32_t version = in.i32();
    if (version != SPRITE_STORE_STATE_COMPRESSED && version != SPRITE_STORE_STATE_INLINE) return false;
    const int32_t count = in.i32();
    // Every entry takes at least one word.
    if (count < 0 || size_t(count) > in.left() / 4) return false;
    sprite_store_resize(count);
    for (int32_t i = 0; i < count; ++i) {
        StateReader nested;
        StateReader* entry = &in;
        if (version == SPRITE_STORE_STATE_COMPRESSED) {
            if (!in.compressed(nested)) return false;
            entry = &nested;
        }
        if (!entry->boolean()) continue;
        const std::string name = entry->text();
        Sprite* s = sprite_store_fill(i, name.c_str());
        if (!sprite_read_state(*s, *entry)) return false;
    }
    return true;
}
