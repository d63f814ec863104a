// tools/datafile/room_layer_writer.cpp: writes a room's layer list and its layer records.
#include "tools/datafile/room_layer_writer.h"

#include <cstring>

#include "tools/datafile/chunk_bytes.h"

namespace datafile {

namespace {

// Lays out a room's layer list and all that it points at as one byte block whose stored offsets
// already count from the image's start. room_layers_block reserves zeroed space at the end of a
// Block, keeps the absolute offset it gets back and fills words through that offset; write_assets
// does the same for the two lists of an asset layer. Space has to be reserved before it is
// written, and a part that is skipped leaves its offset word at 0.
struct Block {
    std::vector<uint8_t> bytes;
    uint32_t base = 0;
    uint32_t here() const { return base + uint32_t(bytes.size()); }
    // Turns an image offset back into an index into `bytes`: with base 1000, offset 1036 is byte
    // 36. The offset has to come from this block, since a smaller one would wrap around.
    uint32_t local(uint32_t abs) const { return abs - base; }
    uint32_t reserve(uint32_t n)
    {
        const uint32_t at = here();
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
    void put(uint32_t abs, uint32_t v) { put_u32(bytes, local(abs), v); }
    void put_i(uint32_t abs, int32_t v) { put(abs, uint32_t(v)); }
    void put_f(uint32_t abs, float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put(abs, v);
    }
    uint32_t text(const std::string& s)
    {
        if (s.empty()) return 0;
        const uint32_t at = here();
        append_text(bytes, s);
        return at;
    }
    // Rounds the size up to a multiple of 4: 45 becomes 48, and 48 stays 48. The size is counted
    // from the block's start, so `base` must be a multiple of 4 for image offsets to be aligned
    // too.
    void align() { bytes.resize((bytes.size() + 3) & ~size_t(3), 0); }
};

int32_t flag(bool b) { return b ? 1 : 0; }

void write_assets(Block& b, const RoomLayerDesc& l, uint32_t rec)
{
    if (l.write_tile_list) {
        const uint32_t list = b.reserve(4 + 4 * uint32_t(l.tiles.size()));
        b.put(rec + 36, list);
        b.put(list, uint32_t(l.tiles.size()));
        for (size_t i = 0; i < l.tiles.size(); ++i) {
            const LayerTileDesc& t = l.tiles[i];
            const uint32_t at = b.reserve(48);
            // Entries follow the count word, so in a list at offset 1000 entry 2 is the word at
            // 1012.
            b.put(list + 4 + 4 * uint32_t(i), at);
            const int32_t words[7] = {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height};
            // The seven words fill +0 to +24. Bytes +28 to +35 are not written and stay 0 from
            // reserve.
            for (uint32_t k = 0; k < 7; ++k) b.put_i(at + 4 * k, words[k]);
            b.put_f(at + 36, t.scale_x);
            b.put_f(at + 40, t.scale_y);
            b.put(at + 44, t.colour);
        }
    }
    if (l.write_sprite_list) {
        const uint32_t list = b.reserve(4 + 4 * uint32_t(l.sprites.size()));
        b.put(rec + 40, list);
        b.put(list, uint32_t(l.sprites.size()));
        for (size_t i = 0; i < l.sprites.size(); ++i) {
            const LayerSpriteDesc& s = l.sprites[i];
            const uint32_t at = b.reserve(44);
            b.put(list + 4 + 4 * uint32_t(i), at);
            b.put_i(at + 4, s.sprite);
            b.put_i(at + 8, s.x);
            b.put_i(at + 12, s.y);
            b.put_f(at + 16, s.scale_x);
            b.put_f(at + 20, s.scale_y);
            b.put(at + 24, s.colour);
            b.put_f(at + 28, s.image_speed);
            b.put_i(at + 32, s.speed_type);
            b.put_f(at + 36, s.image_index);
            b.put_f(at + 40, s.angle);
            b.put(at + 0, b.text(s.name));
        }
    }
}

}  // namespace

std::vector<uint8_t> room_layers_block(const std::vector<RoomLayerDesc>& layers, uint32_t base)
{
    Block b;
    b.base = base;
    const uint32_t list = b.reserve(4 + 4 * uint32_t(layers.size()));
    b.put(list, uint32_t(layers.size()));
    for (size_t i = 0; i < layers.size(); ++i) {
        const RoomLayerDesc& l = layers[i];
        // The count above includes an absent layer, so the layers after it keep their index.
        if (!l.present) continue;
        b.reserve(l.pad_before);
        uint32_t size = 36;
        // This size must cover each word the second switch writes. Three instances need 40 + 12 =
        // 52 bytes, and a 3 by 2 tilemap 48 + 24 = 72.
        switch (l.kind) {
        case LAYER_KIND_BACKGROUND: size = 76; break;
        case LAYER_KIND_INSTANCES: size = 40 + 4 * uint32_t(l.instances.size()); break;
        case LAYER_KIND_ASSETS: size = 44; break;
        case LAYER_KIND_TILEMAP: size = 48 + 4 * uint32_t(l.map_width) * uint32_t(l.map_height); break;
        default: break;
        }
        const uint32_t rec = b.reserve(size);
        b.put(list + 4 + 4 * uint32_t(i), rec);
        b.put_i(rec + 4, l.id);
        b.put_i(rec + 8, l.kind);
        b.put_i(rec + 12, l.depth);
        b.put_f(rec + 16, l.x);
        b.put_f(rec + 20, l.y);
        b.put_f(rec + 24, l.hspeed);
        b.put_f(rec + 28, l.vspeed);
        b.put_i(rec + 32, flag(l.visible));
        switch (l.kind) {
        case LAYER_KIND_BACKGROUND: {
            const int32_t words[6] = {flag(l.bg_visible), flag(l.bg_foreground), l.bg_sprite,
                                      flag(l.bg_htiled),  flag(l.bg_vtiled),     flag(l.bg_stretch)};
            for (uint32_t k = 0; k < 6; ++k) b.put_i(rec + 36 + 4 * k, words[k]);
            b.put(rec + 60, l.bg_colour);
            b.put_f(rec + 64, l.bg_image_index);
            b.put_f(rec + 68, l.bg_image_speed);
            b.put_i(rec + 72, l.bg_speed_type);
            break;
        }
        case LAYER_KIND_INSTANCES:
            b.put(rec + 36, uint32_t(l.instances.size()));
            for (size_t k = 0; k < l.instances.size(); ++k) b.put_i(rec + 40 + 4 * uint32_t(k), l.instances[k]);
            break;
        case LAYER_KIND_ASSETS: write_assets(b, l, rec); break;
        case LAYER_KIND_TILEMAP: {
            b.put_i(rec + 36, l.tileset);
            b.put_i(rec + 40, l.map_width);
            b.put_i(rec + 44, l.map_height);
            const size_t n = size_t(l.map_width) * size_t(l.map_height);
            // Two limits apply: cells beyond width x height are dropped so they cannot run past
            // the record, and cells that are missing stay 0.
            for (size_t k = 0; k < n && k < l.cells.size(); ++k) b.put(rec + 48 + 4 * uint32_t(k), l.cells[k]);
            break;
        }
        default: break;
        }
        // The name follows the record and its lists. The text is appended before put writes, so
        // the write lands in the buffer as it is after growing.
        b.put(rec + 0, b.text(l.name));
        b.align();
    }
    b.align();
    return b.bytes;
}

}  // namespace datafile
