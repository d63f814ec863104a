// tests/data/room_layers_test.cpp: room layers written by the writer, read into the room template,
// copied into the running room at entry, bound, cleared, and broken layer records refused.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "data/layer_manager.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_layers.h"
#include "data/room_store.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"
#include "tests/support/hook_table_scope.h"

namespace {

using datafile::RoomLayerDesc;

// Tile data words of the 5 x 3 tilemap: indices with the mirror, flip and rotate bits mixed in.
std::vector<uint32_t> map_cells()
{
    std::vector<uint32_t> cells;
    // Cell 0 is 1 with no high bits, cell 7 is 8 | 7 << 28 = 0x70000008, and cell 8 starts again
    // at 9 with no high bits. The index stays at 15 or below and i % 8 at 7 or below, so the two
    // parts never overlap and bit 31 stays clear.
    for (uint32_t i = 0; i < 15; ++i) cells.push_back((i + 1) | ((i % 8) << 28));
    return cells;
}

// One layer of each kind.
std::vector<RoomLayerDesc> four_layers()
{
    // Record order is ids 7, 8, 9, 10 with depths 300, 100, 200, 400, out of depth order on
    // purpose of the sorting check. The position in the returned vector matters too: other tests
    // address these records by index 0 to 3.
    RoomLayerDesc bg;
    bg.name = "sky";
    bg.id = 7;
    bg.kind = datafile::LAYER_KIND_BACKGROUND;
    bg.depth = 300;
    bg.x = 1.5f;
    bg.y = -2.0f;
    bg.hspeed = 0.25f;
    bg.vspeed = -1.0f;
    bg.bg_sprite = 3;
    bg.bg_htiled = true;
    bg.bg_stretch = true;
    // The high byte is the alpha, 0x80 = 128, and the low 24 bits are the blend colour 0x123456;
    // the loader is expected to split them.
    bg.bg_colour = 0x80123456u;
    bg.bg_image_index = 2.0f;
    bg.bg_image_speed = 0.5f;
    bg.bg_speed_type = 1;
    RoomLayerDesc inst;
    inst.name = "actors";
    inst.id = 8;
    inst.depth = 100;
    // The kind is left at the descriptor's default, which reads back as instance elements. Id
    // 100002 gets no instance record in any test here, so its element stays without an instance.
    inst.instances = {100001, 100002};
    RoomLayerDesc assets;
    assets.name = "props";
    assets.id = 9;
    assets.kind = datafile::LAYER_KIND_ASSETS;
    assets.depth = 200;
    assets.visible = false;
    datafile::LayerTileDesc t1, t2;
    t1.x = 10;
    t1.y = 20;
    t1.sprite = 1;
    t1.left = 4;
    t1.top = 8;
    t1.width = 16;
    t1.height = 12;
    t1.scale_x = 2.0f;
    t1.colour = 0x40FF0000u;
    // The second tile differs from the first in x and sprite alone, so those two fields tell the
    // tiles apart when the order is checked.
    t2 = t1;
    t2.x = 30;
    t2.sprite = 2;
    datafile::LayerSpriteDesc s1;
    s1.name = "s1";
    s1.sprite = 5;
    s1.x = -3;
    s1.y = 4;
    s1.scale_y = 3.0f;
    s1.colour = 0xFF00FF00u;
    s1.image_speed = 2.0f;
    s1.speed_type = 1;
    s1.image_index = 1.0f;
    s1.angle = 45.0f;
    assets.tiles = {t1, t2};
    assets.sprites = {s1};
    RoomLayerDesc map;
    map.name = "ground";
    map.id = 10;
    map.kind = datafile::LAYER_KIND_TILEMAP;
    map.depth = 400;
    map.tileset = 2;
    map.map_width = 5;
    map.map_height = 3;
    // The block must hold map_width * map_height words, here 5 * 3 = 15.
    map.cells = map_cells();
    return {bg, inst, assets, map};
}

// Describes a one-room game and turns it into file bytes. Change the descriptors first, then call
// build() or load(); the offset helpers work after that, because they read the manifest that
// build() fills in.
struct LayerGame {
    datafile::GameDesc desc;
    datafile::AssetsDesc assets;
    std::vector<datafile::RoomDesc> rooms;
    std::vector<uint8_t> bytes;
    datafile::Manifest manifest;

    // The values here are relied on elsewhere: object 0 has depth 50, which becomes the depth of
    // the dynamic layer, and the room name "layered" is searched for in the error texts.
    LayerGame()
    {
        datafile::ObjectDesc o;
        o.name = "thing";
        o.depth = 50;
        assets.objects = {o};
        datafile::RoomDesc r;
        r.name = "layered";
        r.version = 2;
        rooms = {r};
    }
    datafile::RoomDesc& room() { return rooms[0]; }
    std::vector<uint8_t> build()
    {
        // The room writer gets the rest of the file through this callback, which adds the objects
        // of the assets member, so the rooms and the objects they refer to end up in one file.
        return datafile::build_with_rooms(desc, rooms, &manifest, [this](const datafile::GameDesc& d, datafile::Manifest* m) {
            return datafile::build_with_assets(d, assets, m);
        });
    }
    bool load()
    {
        bytes = build();
        return load_bytes(bytes);
    }
    // Static and given its bytes from outside, so that a test can load an altered copy of a built
    // file. The resolver seam is a global, set again before each load and not put back here.
    static bool load_bytes(std::vector<uint8_t>& b)
    {
        g_link_resolver_test_seam = load_fixture::fixed_resolver();
        return load_fixture::load(b);
    }
    // Found by tag in the manifest. The result is 0 while the manifest has no ROOM chunk, as
    // before the first build(), and the offsets derived from it would then be meaningless.
    uint32_t chunk_at() const
    {
        for (const auto& c : manifest.chunks)
            if (c.tag == "ROOM") return c.offset;
        return 0;
    }
    // Image offset of the layer list of room 0 and of its layer record i.
    uint32_t list_at(const std::vector<uint8_t>& b) const { return datafile::peek_u32(b, datafile::peek_u32(b, chunk_at() + 4) + 88); }
    // The list is a count word followed by one offset word per record, so the offset of record 2
    // is read at list + 4 + 8 = list + 12. The index is not compared with the count.
    uint32_t layer_at(const std::vector<uint8_t>& b, uint32_t i) const { return datafile::peek_u32(b, list_at(b) + 4 + 4 * i); }
};

// Loading and entering a room work on global state, which this fixture clears between tests.
class RoomLayers : public ::testing::Test {
protected:
    HookTableScope<decltype(g_link_resolver_test_seam)> resolver_scope{g_link_resolver_test_seam};
    void TearDown() override
    {
        // Runs after a failed ASSERT as well, so a test that returns early leaves no rooms,
        // templates, code or instances to the next one. Running rooms go before the templates they
        // were copied from.
        rooms_in_play_free();
        room_store_clear();
        code_table_clear();
        object_instances_clear_all();
    }
    // Needs a loaded file, since the table of running rooms is sized by room_count(). A failed
    // ASSERT in here returns from this helper alone; the calling test goes on.
    void enter()
    {
        hooks_install();
        // Every slot is overwritten with null, so rooms from an earlier entry have to be freed
        // with rooms_in_play_free() before this is called again.
        g_rooms_in_play.assign(size_t(room_count()), nullptr);
        room_enter(0, false);
        ASSERT_NE(g_current_room_ptr, nullptr);
    }
};

// Lists the elements from head to tail. The pointers still belong to the layer and are good for as
// long as it keeps its elements.
std::vector<LayerElement*> elements(const Layer* layer)
{
    std::vector<LayerElement*> out;
    for (LayerElement* e = layer->elements.head; e; e = e->next) out.push_back(e);
    return out;
}

}  // namespace

TEST_F(RoomLayers, TheTemplateHoldsWhatTheWriterWrote)
{
    LayerGame g;
    g.room().layers = four_layers();
    ASSERT_TRUE(g.load()) << load_error_text();
    Room* room = room_get(0);
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(room->layers.count, 4);
    // Sorted by depth.
    std::vector<int32_t> ids;
    // Ascending depth 100, 200, 300, 400 turns the record order 7, 8, 9, 10 into 8, 9, 7, 10.
    for (Layer* l = room->layers.head; l; l = l->next) ids.push_back(l->id);
    EXPECT_EQ(ids, (std::vector<int32_t>{8, 9, 7, 10}));
    EXPECT_GE(g_layer_id_loaded_max, 10);

    Layer* sky = layer_find_by_id(room, 7);
    ASSERT_NE(sky, nullptr);
    EXPECT_STREQ(sky->name, "sky");
    // The name is not a copy: it points into the loaded file image.
    EXPECT_TRUE(data_file_contains(sky->name));
    EXPECT_EQ(sky->depth, 300);
    EXPECT_FLOAT_EQ(sky->x, 1.5f);
    EXPECT_FLOAT_EQ(sky->y, -2.0f);
    EXPECT_FLOAT_EQ(sky->hspeed, 0.25f);
    EXPECT_FLOAT_EQ(sky->vspeed, -1.0f);
    EXPECT_TRUE(sky->visible);
    ASSERT_EQ(sky->elements.count, 1);
    auto* bg = static_cast<BackgroundElement*>(sky->elements.head);
    ASSERT_EQ(bg->kind, uint32_t(LAYER_ELEMENT_BACKGROUND));
    // Compares the pointers, not the text: the background element shares its layer's name.
    EXPECT_EQ(bg->name, sky->name);
    EXPECT_EQ(bg->data->sprite, 3);
    EXPECT_TRUE(bg->data->htiled);
    EXPECT_FALSE(bg->data->vtiled);
    EXPECT_TRUE(bg->data->stretch);
    EXPECT_TRUE(bg->data->visible);
    EXPECT_EQ(bg->data->blend, 0x123456);  // only the low 24 bits
    // The high byte 0x80 of the colour is 128, scaled by 255.
    EXPECT_FLOAT_EQ(bg->data->alpha, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(bg->data->image_index, 2.0f);
    EXPECT_FLOAT_EQ(bg->data->image_speed, 0.5f);
    EXPECT_EQ(bg->data->speed_type, 1);
    EXPECT_FLOAT_EQ(bg->data->xscale, 1.0f);

    Layer* actors = layer_find_by_id(room, 8);
    ASSERT_NE(actors, nullptr);
    std::vector<int32_t> instance_ids;
    for (LayerElement* e : elements(actors)) instance_ids.push_back(static_cast<InstanceElement*>(e)->instance_id);
    EXPECT_EQ(instance_ids, (std::vector<int32_t>{100002, 100001}));  // linked one by one at the head
    // The element can be looked up by instance id although this room has no instance records: the
    // layer record alone creates it.
    EXPECT_EQ(instance_map_find(room, 100001)->layer, actors);

    Layer* props = layer_find_by_id(room, 9);
    ASSERT_NE(props, nullptr);
    EXPECT_FALSE(props->visible);
    // Tiles are read before sprites and each element goes in at the head, so t1, t2, s1 comes out
    // as s1, t2, t1.
    const std::vector<LayerElement*> p = elements(props);
    ASSERT_EQ(p.size(), 3u);
    // The template holds them reversed; entry reverses them again.
    EXPECT_EQ(p[0]->kind, uint32_t(LAYER_ELEMENT_SPRITE));
    auto* s1 = static_cast<SpriteElement*>(p[0]);
    EXPECT_STREQ(s1->name, "s1");
    EXPECT_EQ(s1->sprite, 5);
    EXPECT_FLOAT_EQ(s1->x, -3.0f);
    EXPECT_FLOAT_EQ(s1->y, 4.0f);
    EXPECT_FLOAT_EQ(s1->yscale, 3.0f);
    // 0xFF00FF00 splits into blend 0x00FF00 and alpha 255 / 255 = 1.
    EXPECT_EQ(s1->blend, 0x00FF00u);
    EXPECT_FLOAT_EQ(s1->alpha, 1.0f);
    EXPECT_FLOAT_EQ(s1->image_speed, 2.0f);
    EXPECT_EQ(s1->speed_type, 1);
    EXPECT_FLOAT_EQ(s1->image_index, 1.0f);
    EXPECT_FLOAT_EQ(s1->angle, 45.0f);
    auto* t2 = static_cast<TileElement*>(p[1]);
    auto* t1 = static_cast<TileElement*>(p[2]);
    EXPECT_EQ(t1->sprite, 1);
    EXPECT_EQ(t2->sprite, 2);
    EXPECT_FLOAT_EQ(t1->x, 10.0f);
    EXPECT_FLOAT_EQ(t2->x, 30.0f);
    EXPECT_FLOAT_EQ(t1->y, 20.0f);
    EXPECT_EQ(t1->left, 4);
    EXPECT_EQ(t1->top, 8);
    EXPECT_EQ(t1->width, 16);
    EXPECT_EQ(t1->height, 12);
    EXPECT_FLOAT_EQ(t1->xscale, 2.0f);
    EXPECT_FLOAT_EQ(t1->yscale, 1.0f);
    EXPECT_EQ(t1->blend, 0xFF0000u);
    EXPECT_FLOAT_EQ(t1->alpha, 64.0f / 255.0f);
    EXPECT_EQ(t1->visible, 1);
    // Tiles have no name of their own and do not take the layer's, unlike the background and the
    // tilemap.
    EXPECT_EQ(t1->name, nullptr);

    Layer* ground = layer_find_by_id(room, 10);
    ASSERT_NE(ground, nullptr);
    ASSERT_EQ(ground->elements.count, 1);
    auto* map = static_cast<TilemapElement*>(ground->elements.head);
    EXPECT_EQ(map->tileset, 2);
    EXPECT_EQ(map->width, 5);
    EXPECT_EQ(map->height, 3);
    // Each bit but 31 is set, so no bit used by map_cells() falls outside the mask.
    EXPECT_EQ(map->mask, 0x7FFFFFFFu);
    EXPECT_EQ(map->name, ground->name);
    ASSERT_NE(map->cells, nullptr);
    EXPECT_TRUE(data_file_contains(map->cells));  // used in place
    EXPECT_EQ(std::vector<uint32_t>(map->cells, map->cells + 15), map_cells());
}

TEST_F(RoomLayers, EnteringCopiesInRecordOrderKeepsIdsAndBindsInstances)
{
    LayerGame g;
    g.room().layers = four_layers();
    datafile::RoomInstanceDesc a, b;
    a.object = 0;
    a.id = 100001;
    b.object = 0;
    b.id = 100003;  // on no layer: it joins the dynamic layer of its object's depth
    g.room().instances = {a, b};
    ASSERT_TRUE(g.load()) << load_error_text();
    Room* tmpl = room_get(0);
    std::vector<int32_t> template_ids;
    // Taken from the template before the room is entered, to compare with the ids of the running
    // copy.
    for (LayerElement* e : elements(layer_find_by_id(tmpl, 9))) template_ids.push_back(e->id);
    enter();
    Room* room = g_current_room_ptr;
    Layer* props = layer_find_by_id(room, 9);
    ASSERT_NE(props, nullptr);
    const std::vector<LayerElement*> p = elements(props);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(static_cast<TileElement*>(p[0])->sprite, 1);  // t1
    EXPECT_EQ(static_cast<TileElement*>(p[1])->sprite, 2);  // t2
    EXPECT_EQ(p[2]->kind, uint32_t(LAYER_ELEMENT_SPRITE));  // s1
    std::vector<int32_t> ids;
    for (LayerElement* e : p) {
        ids.push_back(e->id);
        EXPECT_TRUE(e->bound);
        // The id map and the layer's list must lead to the same element object, not to two copies.
        EXPECT_EQ(element_map_find(room, e->id), e);
    }
    // The ids travel with their elements, so the running order t1, t2, s1 shows the template's ids
    // of s1, t2, t1 read backwards.
    EXPECT_EQ(ids, std::vector<int32_t>(template_ids.rbegin(), template_ids.rend()));
    // The copy owns its cells; the template keeps the image's.
    auto* map = static_cast<TilemapElement*>(layer_find_by_id(room, 10)->elements.head);
    EXPECT_FALSE(data_file_contains(map->cells));
    EXPECT_EQ(std::vector<uint32_t>(map->cells, map->cells + 15), map_cells());
    // Writes to the running room's cells to prove that the template does not change with them: its
    // first cell must still be 1.
    map->cells[0] = 99;
    EXPECT_EQ(static_cast<TilemapElement*>(layer_find_by_id(tmpl, 10)->elements.head)->cells[0], map_cells()[0]);
    // Instance 100001 is on the layer that records it, bound; 100002 has no instance.
    Instance* ia = instance_find_by_id(100001);
    ASSERT_NE(ia, nullptr);
    EXPECT_TRUE(ia->flags & INSTANCE_ON_LAYER);
    EXPECT_EQ(ia->layer_id, 8);
    InstanceElement* ea = instance_map_find(room, 100001);
    ASSERT_NE(ea, nullptr);
    // Binding works in both directions: the instance carries the layer's id, and the element
    // points back to the instance.
    EXPECT_EQ(ea->instance, ia);
    EXPECT_FALSE(instance_map_find(room, 100002)->bound);
    Instance* ib = instance_find_by_id(100003);
    ASSERT_NE(ib, nullptr);
    Layer* dyn = layer_find_by_id(room, ib->layer_id);
    ASSERT_NE(dyn, nullptr);
    EXPECT_TRUE(dyn->dynamic);
    EXPECT_EQ(dyn->depth, 50);
    // Leaving unbinds: the instances lose their layers before the room goes.
    room_leave(true);
    carry_over_free();
}

// Empty or missing input must load without an error. What varies is how much is left: no layer, a
// layer without elements, or a layer with one element.
TEST_F(RoomLayers, EmptyListsBuildNothing)
{
    struct Case {
        const char* what;
        std::vector<RoomLayerDesc> layers;
        int32_t layer_count;
        int32_t element_count;
    };
    RoomLayerDesc no_lists;
    no_lists.kind = datafile::LAYER_KIND_ASSETS;
    // With both flags off, the record holds offset 0 in place of each list. The next case writes
    // the lists, but with a count of 0.
    no_lists.write_tile_list = no_lists.write_sprite_list = false;
    RoomLayerDesc empty_lists;
    empty_lists.kind = datafile::LAYER_KIND_ASSETS;
    RoomLayerDesc odd_kind;
    // A kind that matches none of the known ones keeps its layer and gets no elements.
    odd_kind.kind = 9;
    RoomLayerDesc empty_map;
    // Even without cells the tilemap element itself is created, hence the expected element count
    // of 1.
    empty_map.kind = datafile::LAYER_KIND_TILEMAP;
    RoomLayerDesc absent;
    absent.present = false;
    const Case cases[] = {
        {"a list of count 0", {}, 0, 0},
        {"asset lists at offset 0", {no_lists}, 1, 0},
        {"asset lists of count 0", {empty_lists}, 1, 0},
        {"an unknown kind", {odd_kind}, 1, 0},
        {"an absent record", {absent}, 0, 0},
        {"a 0 x 0 tilemap", {empty_map}, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LayerGame g;
        g.room().layers = k.layers;
        ASSERT_TRUE(g.load()) << load_error_text();
        const Room* room = room_get(0);
        EXPECT_EQ(room->layers.count, k.layer_count);
        int32_t n = 0;
        for (Layer* l = room->layers.head; l; l = l->next) n += l->elements.count;
        EXPECT_EQ(n, k.element_count);
        // TearDown runs once per test, so each case has to clear the stores itself before the next
        // load.
        room_store_clear();
        code_table_clear();
    }
}

TEST_F(RoomLayers, BrokenRecordsAreLoadErrors)
{
    // Each case rewrites one word of a file with one layer of each kind.
    struct Case {
        const char* what;
        int layer;        // record index, -1: the list itself
        // For the list, offset 0 is the count and offset 4 the offset word of record 0. Within a
        // record the meaning depends on the kind: 36 is the instance count in record 1 but the
        // tile list in record 2, and 40 is the sprite list in record 2 but the map width in record
        // 3, with the height at 44.
        uint32_t offset;  // within the record (or the list)
        uint32_t value;   // 0xFFFFFFFF-based values below are negative counts
    };
    const Case cases[] = {
        {"list count negative", -1, 0, 0xFFFFFFFFu},
        {"list count past the chunk", -1, 0, 0x00FFFFFFu},
        {"record outside the file", -1, 4, 0x7FFFFFF0u},
        {"record inside the image but not the chunk", -1, 4, 8},
        {"layer name outside", 0, 0, 0xFFFFFF00u},
        {"layer id negative", 0, 4, 0xFFFFFFFFu},
        {"layer id at the end of the range", 0, 4, 0x7FFFFFFFu},
        {"instance count negative", 1, 36, 0x80000000u},
        {"instance count past the chunk", 1, 36, 0x3FFFFFFFu},
        {"tile list outside", 2, 36, 0xFFFFFFF0u},
        {"sprite list outside", 2, 40, 0x7FFFFFFFu},
        {"tilemap width negative", 3, 40, 0xFFFFFFFFu},
        {"tilemap cells past the chunk", 3, 44, 1000},
        {"tilemap product overflows", 3, 40, 0x10000u},
    };
    LayerGame g;
    g.room().layers = four_layers();
    const std::vector<uint8_t> clean = g.build();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> bytes = clean;
        // Worked out before the word is rewritten, because the helpers follow the offsets stored
        // in these same bytes.
        const uint32_t base = k.layer < 0 ? g.list_at(bytes) : g.layer_at(bytes, uint32_t(k.layer));
        datafile::poke_u32(bytes, base + k.offset, k.value);
        // This case needs a second word. Width and height of 0x10000 multiply to 2^32, which is 0
        // in 32 bits, so a check on the wrapped product would take the map for an empty one.
        if (std::strcmp(k.what, "tilemap product overflows") == 0) datafile::poke_u32(bytes, base + 44, 0x10000u);
        EXPECT_FALSE(LayerGame::load_bytes(bytes));
        // The error has to name the room, so that a broken record can be traced to it.
        EXPECT_NE(load_error_text().find("layered"), std::string::npos) << load_error_text();
        room_store_clear();
        code_table_clear();
    }
    // The clean file loads.
    std::vector<uint8_t> bytes = clean;
    // Shows that the refusals above come from the rewritten words and not from the file they were
    // made from.
    EXPECT_TRUE(LayerGame::load_bytes(bytes)) << load_error_text();
}

TEST_F(RoomLayers, AnUnalignedCellBlockIsCopied)
{
    LayerGame g;
    std::vector<RoomLayerDesc> layers = four_layers();
    // Record 3 is the tilemap. Two bytes of padding move its cells off a 4-byte boundary, where
    // they cannot be used in place as 32-bit words.
    layers[3].pad_before = 2;
    g.room().layers = layers;
    ASSERT_TRUE(g.load()) << load_error_text();
    auto* map = static_cast<TilemapElement*>(layer_find_by_id(room_get(0), 10)->elements.head);
    ASSERT_NE(map->cells, nullptr);
    // The opposite of the aligned case: the template now has cells outside the file image, on a
    // proper boundary and with the same values.
    EXPECT_FALSE(data_file_contains(map->cells));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(map->cells) % 4, 0u);
    EXPECT_EQ(std::vector<uint32_t>(map->cells, map->cells + 15), map_cells());
}

TEST_F(RoomLayers, MutatedLayerRecordsLoadOrFailCleanly)
{
    // A deterministic mutation fuzz of the layer block: random words rewritten with values that
    // make counts and offsets point anywhere; each file loads (and is entered and left) or fails.
    LayerGame g;
    g.room().layers = four_layers();
    datafile::RoomInstanceDesc a;
    a.object = 0;
    a.id = 100001;
    g.room().instances = {a};
    const std::vector<uint8_t> clean = g.build();
    const uint32_t from = g.list_at(clean);
    const uint32_t to = g.chunk_at() + [&] {
        for (const auto& c : g.manifest.chunks)
            if (c.tag == "ROOM") return c.length;
        return 0u;
    }();
    // Both are unsigned, so a range the wrong way round would wrap to a huge span and the writes
    // below would land far outside the block.
    ASSERT_LT(from, to);
    const uint32_t size = uint32_t(clean.size());
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    // Adding or removing a draw changes each mutation after it.
    std::mt19937 rng(36);
    OutputChannel silent;
    OutputChannel* saved_debug = g_log_debug;
    // The global now points at a local object and must be put back before the function returns.
    // For that reason the loop uses EXPECT, which does not return early.
    g_log_debug = &silent;
    int loaded = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = clean;
        const int words = 1 + int(rng() % 3);
        for (int w = 0; w < words; ++w) {
            // Picks a whole word counted from the start of the layer list, so the four bytes
            // written end at or before the upper bound.
            const uint32_t at = from + 4 * (rng() % ((to - from) / 4));
            // The extremes stand for negative and huge counts, size is an offset just past the end
            // of the file, and from makes an offset point back at the layer list.
            const uint32_t values[] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, size, from, uint32_t(rng())};
            datafile::poke_u32(bytes, at, values[rng() % 8]);
        }
        if (LayerGame::load_bytes(bytes)) {
            ++loaded;
            // A file that loads must also survive being copied into a running room and left again,
            // which reaches damage that the loader accepted.
            enter();
            room_leave(true);
            carry_over_free();
            // Has to happen in each round, because the next enter() overwrites the table of
            // running rooms with nulls.
            rooms_in_play_free();
        } else {
            ++refused;
            EXPECT_FALSE(load_error_text().empty());
        }
        room_store_clear();
        code_table_clear();
        object_instances_clear_all();
    }
    g_log_debug = saved_debug;
    // Both outcomes must occur; otherwise the mutations would be too mild or too harsh to exercise
    // both paths.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}
