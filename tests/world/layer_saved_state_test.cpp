// tests/world/layer_saved_state_test.cpp: a layer's saved record written on the typed buffer and
// read back (equal fields, new element ids), walked to its last byte by a python struct reader, and
// truncated or inflated records refused without allocating what they claim.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/layer_manager.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "data/tilemap.h"
#include "io/buffer.h"
#include "runtime/format_flags.h"
#include "tests/support/python_run.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_layers.h"
#include "world/save/save_stream.h"

namespace {

// Holds two rooms, of which just the first is current, so a test can compare reading a layer into
// a live room with reading it into one that is not. The globals it changes are restored in
// TearDown.
class LayerSavedState : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_new_systems = g_format.new_systems;
        g_format.new_systems = 1;
        room_init(&room);
        room_init(&other);
        g_current_room_ptr = &room;
    }
    void TearDown() override
    {
        // Cleared before the rooms go, so the global does not point at a destroyed room.
        g_current_room_ptr = nullptr;
        room_destroy(&room);
        room_destroy(&other);
        g_format.new_systems = saved_new_systems;
    }
    // A layer with a background element, two 4 x 3 tilemaps, two sprites and a tile.
    Layer* full_layer()
    {
        // The fractions used here, such as 1.5 and 0.25, are exact in a float, so the tests can
        // compare for equality. Many fields get values of their own, which makes a skipped or
        // swapped field in the record show up.
        Layer* l = layer_create(&room, 250, "saved");
        l->x = 1.5f;
        l->y = -3.0f;
        l->hspeed = 0.5f;
        l->vspeed = 2.0f;
        l->visible = 0;
        l->shader = 4;
        auto* bg = static_cast<BackgroundElement*>(element_pool_take(LAYER_ELEMENT_BACKGROUND));
        *bg->data = BackgroundElementData{1, 0, 7, 1, 0, 2.0f, 0.5f, 1, 0x123456, 0.25f, 3.0f, 0.5f, 1};
        layer_element_add(&room, l, bg, true);
        // Elements are linked at the front, so the list ends up with the second tilemap, tileset
        // 3, ahead of the first, tileset 2. The sprites are reversed in the same way.
        for (int k = 0; k < 2; ++k) {
            auto* m = static_cast<TilemapElement*>(element_pool_take(LAYER_ELEMENT_TILEMAP));
            m->tileset = 2 + k;
            m->x = 8.0f * float(k);
            m->y = -4.0f;
            m->width = 4;
            m->height = 3;
            m->frame = 1.5f;
            m->mask = 0xFFFF0000u | uint32_t(k);
            // The cell array must match the width and height above, since the record holds width
            // times height cells.
            m->cells = tilemap_cells_new(4, 3);
            // Odd cells have the top bit set, so a signed or narrowed copy would show. The last
            // cell of the first map is 2147483648 + 11 = 2147483659, and the second map adds 100
            // to each cell.
            for (uint32_t i = 0; i < 12; ++i) m->cells[i] = 0x80000000u * (i & 1) + i + 100 * uint32_t(k);
            layer_element_add(&room, l, m, true);
        }
        for (int k = 0; k < 2; ++k) {
            auto* s = static_cast<SpriteElement*>(element_pool_take(LAYER_ELEMENT_SPRITE));
            s->sprite = 9 + k;
            s->image_speed = 0.75f;
            s->speed_type = 1;
            s->xscale = -1.0f;
            s->angle = 33.0f;
            s->blend = 0xFF00FF00u;
            s->alpha = 0.5f;
            s->x = 11.0f;
            s->y = 12.0f + float(k);
            layer_element_add(&room, l, s, true);
        }
        auto* t = static_cast<TileElement*>(element_pool_take(LAYER_ELEMENT_TILE));
        t->visible = 0;
        t->sprite = 5;
        t->x = 3.0f;
        t->y = 4.0f;
        t->width = 16;
        t->height = 8;
        t->spare = 6.5f;
        t->blend = 0x00ABCDEFu;
        t->alpha = 0.75f;
        t->left = 32;
        t->top = 48;
        layer_element_add(&room, l, t, true);
        return l;
    }
    Room room, other;
    decltype(g_format.new_systems) saved_new_systems{};
};

// Collects a layer's elements of one kind in list order. The cast is unchecked, so T must be the
// type that belongs to the kind, and the pointers are valid just as long as the layer keeps its
// elements.
template <class T>
std::vector<T*> of_kind(const Layer* l, uint32_t kind)
{
    std::vector<T*> out;
    for (LayerElement* e = l->elements.head; e; e = e->next)
        if (e->kind == kind) out.push_back(static_cast<T*>(e));
    return out;
}

}  // namespace

// Writes one layer and reads the same bytes three times: into a room that is not current, into the
// current one, and with no room at all. Each read needs its own reader, as a reader moves through
// the bytes once.
TEST_F(LayerSavedState, ALayerReadsBackWithEqualFieldsAndNewIds)
{
    Layer* source = full_layer();
    Buffer buffer(64, BUFFER_GROW, 1);
    SaveWriter out(&buffer);
    room_layer_write_state(source, out);
    // Taken after writing and before reading, so an element whose id is at least this number got
    // it during the read.
    const int32_t next_id = g_layer_element_id_next;

    // Into a room that is not current: linked, not bound.
    SaveReader in(buffer.data, buffer.used_size);
    ASSERT_TRUE(room_layer_read_state(in, &other)) << in.error();
    EXPECT_EQ(in.bytes_left(), 0);
    // The layer keeps its saved id, unlike its elements. The same id now exists in both rooms, so
    // it has to be looked up in the right one.
    Layer* copy = layer_find_by_id(&other, source->id);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->name, "saved");
    EXPECT_EQ(copy->depth, 250);
    EXPECT_EQ(copy->x, 1.5f);
    EXPECT_EQ(copy->y, -3.0f);
    EXPECT_EQ(copy->hspeed, 0.5f);
    EXPECT_EQ(copy->vspeed, 2.0f);
    EXPECT_EQ(copy->visible, 0);
    EXPECT_EQ(copy->shader, 4);
    EXPECT_EQ(copy->elements.count, source->elements.count);
    for (LayerElement* e = copy->elements.head; e; e = e->next) {
        EXPECT_GE(e->id, next_id);  // new ids
        EXPECT_FALSE(e->bound);
        // Linking must also enter the element in the room's map under its new id, or lookups by id
        // would miss it.
        EXPECT_EQ(element_map_find(&other, e->id), e);
    }
    const auto bg = of_kind<BackgroundElement>(copy, LAYER_ELEMENT_BACKGROUND);
    ASSERT_EQ(bg.size(), 1u);
    const BackgroundElementData& d = *bg[0]->data;
    EXPECT_EQ(d.sprite, 7);
    EXPECT_EQ(d.htiled, 1);
    EXPECT_EQ(d.xscale, 2.0f);
    EXPECT_EQ(d.stretch, 1);
    EXPECT_EQ(d.blend, 0x123456);
    EXPECT_EQ(d.alpha, 0.25f);
    EXPECT_EQ(d.image_index, 3.0f);
    EXPECT_EQ(d.speed_type, 1);
    const auto maps = of_kind<TilemapElement>(copy, LAYER_ELEMENT_TILEMAP);
    const auto source_maps = of_kind<TilemapElement>(source, LAYER_ELEMENT_TILEMAP);
    ASSERT_EQ(maps.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        // Linked one by one at the front of the non-instance part: reversed.
        const TilemapElement* a = source_maps[k];
        // The writer follows the source list and the reader puts each map at the front, so index 0
        // on one side matches index 1 on the other.
        const TilemapElement* b = maps[1 - k];
        EXPECT_EQ(b->tileset, a->tileset);
        EXPECT_EQ(b->x, a->x);
        EXPECT_EQ(b->width, 4);
        EXPECT_EQ(b->height, 3);
        EXPECT_EQ(b->frame, 1.5f);
        EXPECT_EQ(b->mask, a->mask);
        EXPECT_EQ(std::vector<uint32_t>(b->cells, b->cells + 12), std::vector<uint32_t>(a->cells, a->cells + 12));
    }
    const auto sprites = of_kind<SpriteElement>(copy, LAYER_ELEMENT_SPRITE);
    ASSERT_EQ(sprites.size(), 2u);
    // The copy is reversed, so sprite 9 comes first here, although the source list starts with
    // sprite 10. The second sprite therefore has y = 12 + 1 = 13.
    EXPECT_EQ(sprites[0]->sprite, 9);
    EXPECT_EQ(sprites[0]->blend, 0xFF00FF00u);
    EXPECT_EQ(sprites[0]->image_index, 0.0f);  // the frame is not part of the record
    EXPECT_EQ(sprites[0]->angle, 33.0f);
    EXPECT_EQ(sprites[0]->speed_type, 1);
    EXPECT_EQ(sprites[1]->y, 13.0f);
    const auto tiles = of_kind<TileElement>(copy, LAYER_ELEMENT_TILE);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0]->visible, 0);
    EXPECT_EQ(tiles[0]->spare, 6.5f);
    EXPECT_EQ(tiles[0]->blend, 0x00ABCDEFu);
    EXPECT_EQ(tiles[0]->left, 32);
    EXPECT_EQ(tiles[0]->top, 48);

    // Into the current room: bound.
    layer_destroy(&room, source->id);
    SaveReader again(buffer.data, buffer.used_size);
    ASSERT_TRUE(room_layer_read_state(again, &room));
    for (LayerElement* e = layer_find_by_id(&room, copy->id)->elements.head; e; e = e->next) EXPECT_TRUE(e->bound);

    // A null room reads the record and keeps nothing.
    const LayerPoolState layers_before = layer_pool_state(0);
    SaveReader dropped(buffer.data, buffer.used_size);
    EXPECT_TRUE(room_layer_read_state(dropped, nullptr));
    EXPECT_EQ(dropped.bytes_left(), 0);
    EXPECT_EQ(layer_pool_state(0).free_count, layers_before.free_count);
}

// Checks the layout with a reader that shares no code with the writer, so a mistake made alike in
// writing and reading back cannot hide. A change to the record needs the same change in the
// script's format strings.
TEST_F(LayerSavedState, PythonStructWalksTheRecordToItsLastByte)
{
    Layer* source = full_layer();
    Buffer buffer(64, BUFFER_GROW, 1);
    SaveWriter out(&buffer);
    room_layers_state_write(&room, out);
    const std::string dir = make_temp_dir("layer_state");
    const std::string path = dir + "/layers.bin";
    ASSERT_TRUE(write_file_bytes(path, buffer.data, size_t(buffer.used_size)));
    // The '<' prefix means little-endian without padding. Each layer has its id, a zero-ended name
    // and ten header fields, then four counted groups: backgrounds, tilemaps, sprites and tiles. A
    // tilemap's cells stand between its frame and its mask, and the final assert demands that no
    // byte is left over.
    const std::string code = R"(
import struct, sys
b = open(sys.argv[1], 'rb').read()
at = 0
def take(f):
    global at
    v = struct.unpack_from('<' + f, b, at); at += struct.calcsize('<' + f); return v
def text():
    global at
    end = b.index(b'\0', at); s = b[at:end].decode(); at = end + 1; return s
out = []
(layers,) = take('i')
for _ in range(layers):
    lid, = take('i'); name = text(); head = take('iffffiiiii')
    out.append('layer %d %s depth %d' % (lid, name, head[0]))
    (n,) = take('i')
    for _ in range(n): out.append('bg sprite %d' % take('iiiiiffiifffi')[2])
    (n,) = take('i')
    for _ in range(n):
        ts, = take('i'); text(); x, y, w, h, frame = take('ffiif'); cells = take('%dI' % (w * h)); mask, = take('I')
        out.append('map %d %dx%d cells %d..%d mask %x' % (ts, w, h, cells[0], cells[-1], mask))
    (n,) = take('i')
    for _ in range(n): out.append('sprite %d' % take('ififffiff f'.replace(' ', ''))[0])
    (n,) = take('i')
    for _ in range(n): out.append('tile left %d' % take('iiffiifffIfii')[11])
assert at == len(b), (at, len(b))
print('\n'.join(out))
)";
    std::string text;
    ASSERT_TRUE(python_run_code(code, {path}, text)) << text;
    // Groups come in record order, and inside a group the source list order holds, so tileset 3 is
    // printed before 2 and sprite 10 before 9.
    EXPECT_EQ(text,
              "layer " + std::to_string(source->id) +
                  " saved depth 250\nbg sprite 7\nmap 3 4x3 cells 100..2147483759 mask ffff0001\n"
                  "map 2 4x3 cells 0..2147483659 mask ffff0000\nsprite 10\nsprite 9\ntile left 32\n");
}

// Damages a good record by cutting it short or by overwriting one number. All reads go to a null
// room, so nothing is linked whatever happens.
TEST_F(LayerSavedState, TruncatedOrInflatedRecordsFailWithoutAllocating)
{
    Layer* source = full_layer();
    Buffer buffer(64, BUFFER_GROW, 1);
    SaveWriter out(&buffer);
    room_layer_write_state(source, out);
    const int32_t size = buffer.used_size;
    // Every truncation fails cleanly.
    for (int32_t cut = 0; cut < size; cut += 3) {
        SaveReader in(buffer.data, cut);
        EXPECT_FALSE(room_layer_read_state(in, nullptr)) << cut;
        EXPECT_FALSE(in.ok());
    }
    // Counts and sizes larger than the bytes left: refused before any allocation.
    const int32_t name_end = 4 + 6;  // the id, then "saved" and its zero
    // The offsets follow the record of full_layer and must change with it: ten header fields put
    // the background count at 10 + 40 = 50, one background of 13 fields puts the tilemap count at
    // 106, and the first map's width is at 123.
    const int32_t bg_count_at = name_end + 10 * 4;
    const int32_t map_count_at = bg_count_at + 4 + 13 * 4;
    const int32_t map_width_at = map_count_at + 4 + 4 + 1 + 2 * 4;  // tileset, "" zero, x, y
    struct Case {
        const char* what;
        int32_t at;
        int32_t value;
    };
    // The width 1 << 30 times the height 3 does not fit in 32 bits, so the size check must not
    // rely on a wrapped product. The negative values would pass a plain upper limit.
    const Case cases[] = {
        {"background count", bg_count_at, 0x7FFFFFFF},
        {"background count negative", bg_count_at, -1},
        {"tilemap count", map_count_at, 1 << 28},
        {"tilemap width", map_width_at, 1 << 30},
        {"tilemap width negative", map_width_at, -4},
    };
    for (const Case& k : cases) {
        // Every case starts from a fresh copy, so exactly one number is wrong at a time.
        std::vector<uint8_t> bytes(buffer.data, buffer.data + size);
        // The copy goes byte by byte because the offsets, such as 123, are not aligned for a
        // 32-bit write.
        std::memcpy(bytes.data() + k.at, &k.value, 4);
        const LayerPoolState before = layer_pool_state(LAYER_ELEMENT_TILEMAP);
        SaveReader in(bytes.data(), size);
        EXPECT_FALSE(room_layer_read_state(in, nullptr)) << k.what;
        // An unchanged number of tilemap elements made shows that the claimed count did not lead
        // to new ones.
        EXPECT_EQ(layer_pool_state(LAYER_ELEMENT_TILEMAP).made, before.made) << k.what;
    }
}
