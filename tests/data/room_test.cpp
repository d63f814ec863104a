// tests/data/room_test.cpp: the ROOM chunk written by the writer and read back, the room store, and room copies.
#include <gtest/gtest.h>

#include "data/general_info.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_store.h"
#include "gfx/texture_slots.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "tests/assets/picture_fixture.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_change.h"
#include "tests/support/hook_table_scope.h"

namespace {

// A game with two codes (so rooms can name creation code) and the given rooms.
struct RoomGame {
    // Input for the writer: load() turns desc and rooms into bytes and fills manifest. Tests
    // change these fields before load(), since later changes do not reach bytes.
    datafile::GameDesc desc;
    std::vector<datafile::RoomDesc> rooms;
    std::vector<uint8_t> bytes;
    datafile::Manifest manifest;

    // The version decides whether the game has codes at all. RoomGame(5) has none, so its rooms
    // must leave their creation codes unset; from 15 on, code 0 is room_code and code 1 is
    // instance_code.
    explicit RoomGame(int format_version = 17)
    {
        desc.header->format_version = uint8_t(format_version);
        if (format_version >= 15) {
            for (const char* name : {"room_code", "instance_code"}) {
                datafile::CodeDesc c;
                c.name = name;
                c.words = {0x9D000000};  // exit
                desc.codes.push_back(c);
            }
        }
    }
    // Builds the bytes anew at each call, so a change poked into g.bytes beforehand would be lost.
    // The resolver must be in place before the loader runs; the fixture's resolver_scope covers
    // this global.
    bool load()
    {
        bytes = datafile::build_with_rooms(desc, rooms, &manifest);
        g_link_resolver_test_seam = load_fixture::fixed_resolver();
        return load_fixture::load(bytes);
    }
    // Reads the manifest, so the game must have been built first. The answer is the chunk's offset
    // within the file, or 0 when no ROOM chunk was written.
    uint32_t room_chunk_at() const
    {
        for (const auto& c : manifest.chunks)
            if (c.tag == "ROOM") return c.offset;
        return 0;
    }
};

class Rooms : public ::testing::Test {
protected:
    HookTableScope<decltype(g_link_resolver_test_seam)> resolver_scope{g_link_resolver_test_seam};
    // Rooms, codes and instances live in globals that outlast a test, so they are emptied here.
    // The rooms in play go first, while the templates and codes are still there.
    void TearDown() override
    {
        rooms_in_play_free();
        room_store_clear();
        code_table_clear();
        object_instances_clear_all();
    }
};

// A room whose values mostly differ from the defaults and from each other, so that a field taken
// from a wrong offset shows up as a mismatch. Its creation codes 0 and 1 need a RoomGame of
// version 15 or later.
datafile::RoomDesc full_room()
{
    datafile::RoomDesc r;
    r.name = "hall";
    r.caption = "The Hall";
    r.width = 800;
    r.height = 600;
    r.speed = 45;
    r.persistent = true;
    r.colour = 0x112233;
    r.show_colour = false;
    r.creation_code = 0;
    // Read back as views_enabled 1, clear_view_areas 0 and clear_display 0.
    r.flags = 0x1 | 0x4;  // views on, keep the display, view areas not cleared
    r.backgrounds[2].visible = true;
    r.backgrounds[2].index = 7;
    r.backgrounds[2].x = -5;
    r.backgrounds[2].speed_vertical = 3;
    r.backgrounds[2].tile_horizontal = false;
    r.views[1].visible = true;
    r.views[1].view_x = 10;
    r.views[1].view_width = 320;
    r.views[1].port_height = 240;
    r.views[1].followed_object = 4;
    // View 3 gets no record of its own; after the load it must still hold the default width of
    // 640.
    r.views[3].present = false;
    datafile::RoomInstanceDesc a;
    a.x = 12;
    a.y = 34;
    a.object = 2;
    a.creation_code = 1;
    a.scale_x = 2.0f;
    a.colour = 0x80FF0000u;
    a.angle = 90.0f;
    datafile::RoomInstanceDesc skipped;
    // An object of -1 survives the load as a record, so indices in instance_records stay as
    // written, but entering the room places nothing for it.
    skipped.object = -1;
    datafile::RoomInstanceDesc b;
    b.object = 3;
    // An id given here is kept as it is; the two records before it leave theirs to the writer.
    b.id = 100500;
    r.instances = {a, skipped, b};
    datafile::RoomTileDesc t;
    t.x = 64;
    t.y = 32;
    t.background = 1;
    t.width = 32;
    t.depth = 500;
    // The top byte is the alpha: 0x40 becomes 64 / 255, about 0.25, on the live tile once the room
    // is entered.
    t.colour = 0x40FFFFFFu;
    r.tiles = {t};
    return r;
}

}  // namespace

TEST_F(Rooms, EveryFieldOfTheRecordIsReadBack)
{
    RoomGame g;
    g.rooms = {full_room(), datafile::RoomDesc{}, datafile::RoomDesc{}};
    // An empty slot still takes an index: room_count() is 3 with it, while room_filled_count() is
    // 2 and the room after it stays number 2.
    g.rooms[1].empty = true;
    g.rooms[2].name = "hall";  // a second room of the same name
    ASSERT_TRUE(g.load()) << load_error_text();
    ASSERT_EQ(room_count(), 3);
    EXPECT_FALSE(room_exists(1));
    EXPECT_EQ(room_get(1), nullptr);
    EXPECT_EQ(g_room_names[1], nullptr);
    // Rooms 0 and 2 share the name and the lower index wins. The next check shows that case
    // matters.
    EXPECT_EQ(room_find("hall"), 0);
    EXPECT_EQ(room_find("Hall"), -1);
    EXPECT_EQ(room_filled_count(), 2);

    const Room* r = room_get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "hall");
    EXPECT_TRUE(r->has_caption);
    EXPECT_EQ(r->caption, "The Hall");
    EXPECT_EQ(r->width, 800);
    EXPECT_EQ(r->height, 600);
    EXPECT_EQ(r->speed, 45);
    EXPECT_EQ(r->persistent, 1);
    EXPECT_EQ(r->colour, 0x112233u);
    EXPECT_EQ(r->show_colour, 0);
    EXPECT_TRUE(r->has_creation_label);
    // The file holds a code number; the loaded room holds a pointer to the code entry, so the
    // check goes through its index.
    ASSERT_NE(r->creation_code, nullptr);
    EXPECT_EQ(r->creation_code->index, 0);
    EXPECT_EQ(r->views_enabled, 1);
    EXPECT_EQ(r->clear_view_areas, 0);
    EXPECT_EQ(r->clear_display, 0);
    EXPECT_EQ(r->backgrounds[2].visible, 1);
    EXPECT_EQ(r->backgrounds[2].index, 7);
    EXPECT_EQ(r->backgrounds[2].x, -5.0f);
    EXPECT_EQ(r->backgrounds[2].speed_vertical, 3.0f);
    EXPECT_EQ(r->backgrounds[2].tile_horizontal, 0);
    EXPECT_EQ(r->backgrounds[2].scale_x, 1.0f);  // no background store: stretch leaves scale 1
    // A background slot the description leaves alone reads as -1, meaning no background, and not
    // as background 0.
    EXPECT_EQ(r->backgrounds[0].index, -1);
    EXPECT_EQ(r->views[1].visible, 1);
    EXPECT_EQ(r->views[1].view_x, 10.0f);
    EXPECT_EQ(r->views[1].view_width, 320.0f);
    EXPECT_EQ(r->views[1].port_height, 240);
    EXPECT_EQ(r->views[1].followed_object, 4);
    EXPECT_EQ(r->views[3].view_width, 640.0f);  // an empty view entry keeps the defaults
    EXPECT_EQ(r->views[1].spare, -1);

    ASSERT_TRUE(r->has_instance_records);
    // All three records are kept, including the one without an object; filtering happens when the
    // room is entered.
    ASSERT_EQ(r->instance_records.size(), 3u);
    const RoomInstanceRecord& a = r->instance_records[0];
    EXPECT_EQ(a.x, 12);
    EXPECT_EQ(a.y, 34);
    EXPECT_EQ(a.object_index, 2);
    EXPECT_EQ(a.id, 100001);  // the writer's first id above the header's last instance id
    ASSERT_NE(a.creation_code, nullptr);
    EXPECT_EQ(a.creation_code->index, 1);
    // The description sets no such code, and this must come back as null rather than as code 0.
    EXPECT_EQ(a.pre_create_code, nullptr);
    EXPECT_EQ(a.scale_x, 2.0f);
    EXPECT_EQ(a.colour, 0x80FF0000u);
    EXPECT_EQ(a.angle, 90.0f);
    EXPECT_EQ(r->instance_records[1].object_index, -1);
    EXPECT_EQ(r->instance_records[2].id, 100500);
    ASSERT_EQ(r->tile_records.size(), 1u);
    EXPECT_EQ(r->tile_records[0].x, 64);
    EXPECT_EQ(r->tile_records[0].depth, 500);
    EXPECT_EQ(r->tile_records[0].width, 32);
    EXPECT_EQ(r->tile_records[0].id, 10000001);
    // Two records had no id of their own and took 100001 and 100002. The explicit 100500 of the
    // third does not raise the counter.
    EXPECT_EQ(g_instance_id_counter, 100002);  // the header names the ids the writer gave out
}

// Stretched backgrounds of the older list are scaled to the room by the sizes of the background
// assets read before the rooms; a missing background, or a size of 0, leaves that scale at 1.
TEST_F(Rooms, StretchedBackgroundsAreScaledToTheRoom)
{
    // Only desc and manifest of this game are used for building; the bytes come from the build
    // lambda below, because pictures and backgrounds have to be written along with the rooms.
    RoomGame g;
    datafile::PicturesDesc pictures;
    datafile::PageDesc page;
    page.raw = true;
    page.width = page.height = 16;
    page.rgba.assign(16 * 16, 0xFF00FF00u);
    pictures.pages = {page};
    // The two entries differ in their place on the page and in the second to last pair: 16 by 8
    // against 0 by 8. The second thus gives a background of width 0.
    pictures.entries = {{0, 0, 16, 8, 0, 0, 16, 8, 16, 8, 0}, {0, 8, 16, 8, 0, 0, 16, 8, 0, 8, 0}};
    datafile::BackgroundDesc wide, no_width;
    wide.name = "wide";
    wide.entry = 0;
    no_width.name = "no_width";
    no_width.entry = 1;
    pictures.backgrounds = {wide, no_width};
    pictures.write_backgrounds = true;
    datafile::RoomDesc r;
    r.name = "hall";
    r.width = 800;
    r.height = 600;
    // The scale is room size over background size: 800 / 16 = 50 and 600 / 8 = 75. Index 9 names
    // no background, so both scales stay 1. Background 1 has width 0, so only its x scale stays 1.
    // Without stretch nothing is scaled.
    const struct {
        int32_t index;
        bool stretch;
        float scale_x, scale_y;
    } cases[] = {{0, true, 50.0f, 75.0f}, {9, true, 1.0f, 1.0f}, {1, true, 1.0f, 75.0f}, {0, false, 1.0f, 1.0f}};
    // Case i sits in background slot i, so a single load covers all of them and the check loop can
    // use the same index.
    for (size_t i = 0; i < std::size(cases); ++i) {
        r.backgrounds[i].index = cases[i].index;
        r.backgrounds[i].stretch = cases[i].stretch;
    }
    // Called twice. It captures by reference, so the second call sees the chunk order that was put
    // into g.desc after the first.
    const auto build = [&] {
        return datafile::build_with_rooms(g.desc, {r}, &g.manifest, [&](const datafile::GameDesc& d, datafile::Manifest* m) {
            return datafile::build_with_pictures(d, pictures, m, nullptr);
        });
    };
    // As in the files the tool writes, the rooms come after the backgrounds.
    g.bytes = build();
    // The first build serves to learn which chunks the writer makes. Their tags are kept in order
    // with ROOM moved to the end; were ROOM read earlier, the background sizes would not be known
    // and the scales would stay 1.
    for (const auto& c : g.manifest.chunks)
        if (c.tag != "ROOM") g.desc.order.push_back(c.tag);
    g.desc.order.push_back("ROOM");
    g.bytes = build();
    ASSERT_TRUE(picture_fixture::PictureGame::load_bytes(g.bytes)) << load_error_text();
    const Room* room = room_get(0);
    ASSERT_NE(room, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(room->backgrounds[i].scale_x, cases[i].scale_x) << i;
        EXPECT_EQ(room->backgrounds[i].scale_y, cases[i].scale_y) << i;
    }
    // The fixture's TearDown does not cover the picture stores and texture slots this load filled,
    // so they are emptied here.
    picture_fixture::stores_reset();
    texture_slots_free_all();
}

TEST_F(Rooms, VersionGatesOfPhysicsAndLayers)
{
    // One load per case: format is the version of the whole file, record_version that of the
    // single room record. Both take part in what is read.
    struct Case {
        int format;
        int16_t record_version;
        uint32_t word_88;
        float gx, gy;
        bool physics_expected;
        int32_t gx_expected, gy_expected;
    };
    // Gravity is cut to a whole number: 9.8 gives 9, -0.5 gives 0 and -7.9 gives -7, where
    // rounding down would give -1 and -8. With format 5 the same input leaves physics off and both
    // values 0.
    const Case cases[] = {
        {5, 1, 0, 9.8f, -0.5f, false, 0, 0},     // older files leave physics off
        {17, 1, 0xFFFFFFF0u, 9.8f, -0.5f, true, 9, 0},  // toward zero; +88 ignored in version 1
        {17, 2, 0, -7.9f, 3.99f, true, -7, 3},
    };
    for (const Case& k : cases) {
        // Makes one number of both versions for the failure text: format 17 with record version 2
        // shows as 1702.
        SCOPED_TRACE(k.format * 100 + k.record_version);
        RoomGame g(k.format);
        datafile::RoomDesc r;
        r.name = "r";
        r.physics = true;
        r.gravity_x = k.gx;
        r.gravity_y = k.gy;
        r.version = k.record_version;
        r.word_88 = k.word_88;
        r.write_instance_list = true;  // an empty list
        g.rooms = {r};
        ASSERT_TRUE(g.load()) << load_error_text();
        const Room* room = room_get(0);
        ASSERT_NE(room, nullptr);
        EXPECT_EQ(room->physics_enabled, k.physics_expected);
        EXPECT_EQ(room->gravity_x, k.gx_expected);
        EXPECT_EQ(room->gravity_y, k.gy_expected);
        // The record's version is kept as written even where the file's format is too old for
        // physics.
        EXPECT_EQ(room->record_version, k.record_version);
        // An empty instance list leaves the room with no instance records at all.
        EXPECT_FALSE(room->has_instance_records);
        EXPECT_EQ(room->creation_code, nullptr);
        // Several games are loaded within one test, so the stores are emptied between them rather
        // than only in TearDown.
        room_store_clear();
        code_table_clear();
    }
}

TEST_F(Rooms, RecordsOutsideTheFileAreALoadError)
{
    struct Case {
        const char* what;
        // Counted from the start of the chunk's data: 4 is the offset of the only room, and 8 + n
        // is byte n of its record.
        uint32_t rel;    // offset inside the room chunk of the word to rewrite
        uint32_t value;  // new value (relative to the file size when `from_size`)
        bool from_size;
        const char* expect;
    };
    // Chunk layout: count, one room offset, the 92-byte record at +8.
    const Case cases[] = {
        {"room record past the end", 4, 40, true, "room record"},
        {"room count larger than the chunk", 0, 1000, false, "ROOM chunk lists"},
        {"name past the end", 8 + 0, 0, true, "name"},
        {"instance list past the end", 8 + 48, 0, true, "instance list"},
        {"tile list past the end", 8 + 52, 0x7FFFFFF0u, false, "tile list"},
        {"background list past the end", 8 + 40, 1, true, "background list"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RoomGame g;
        g.rooms = {full_room()};
        // Built by hand instead of through g.load(), which would build the bytes again and undo
        // the poke. For the same reason the resolver has to be set here.
        g.bytes = datafile::build_with_rooms(g.desc, g.rooms, &g.manifest);
        // Needs the manifest filled by the build just above.
        uint32_t at = g.room_chunk_at() + k.rel;
        datafile::poke_u32(g.bytes, at, k.from_size ? uint32_t(g.bytes.size()) - k.value : k.value);
        g_link_resolver_test_seam = load_fixture::fixed_resolver();
        EXPECT_FALSE(load_fixture::load(g.bytes));
        // The message must name the part that was refused, so a load that fails for some other
        // reason does not pass.
        EXPECT_NE(load_error_text().find(k.expect), std::string::npos) << load_error_text();
        room_store_clear();
        code_table_clear();
    }
}

TEST_F(Rooms, AddedRecordsRoundTowardZeroAndTakeNewIds)
{
    EXPECT_EQ(room_add(), 0);
    EXPECT_EQ(room_add(), 1);
    Room* r = room_get(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->speed, 30);
    EXPECT_EQ(r->name, "__newroom0");
    // The counter holds the last id given out, not the next one: from 100000 the first record gets
    // 100001.
    g_instance_id_counter = 100000;
    int32_t first = room_add_instance(r, 10.9f, -3.7f, 1);
    int32_t second = room_add_instance(r, 0, 0, 1);
    EXPECT_EQ(first, 100001);
    EXPECT_EQ(second, 100002);
    // Cut toward zero on both sides: 10.9 becomes 10 and -3.7 becomes -3, not -4.
    EXPECT_EQ(r->instance_records[0].x, 10);
    EXPECT_EQ(r->instance_records[0].y, -3);
    EXPECT_EQ(r->instance_records[0].colour, 0xFFFFFFFFu);
    g_tile_id_counter = 7;
    // Tiles count on their own: 7 becomes 8, and the instance counter checked next still stands at
    // 100002.
    EXPECT_EQ(room_add_tile(r, 1, 0, 0, 16, 16, 5, 6, 100, 1, 1, 0xFFFFFFFF), 8);
    EXPECT_EQ(instance_id_counter_get(), 100002);
    EXPECT_EQ(tile_id_counter_get(), 8);
    // A renamed template is found by its new name; the store's name list follows it.
    room_set_name(r, "a lobby whose name is longer than the one it replaces");
    EXPECT_EQ(room_find("a lobby whose name is longer than the one it replaces"), 0);
    EXPECT_EQ(room_find("__newroom0"), -1);
    // A longer name may move the string to another buffer, so the entry in the name list has to be
    // refreshed along with the room.
    EXPECT_STREQ(g_room_names[0], r->name.c_str());
    // A null name is taken as an empty one; it does not leave the old name in place.
    room_set_name(r, nullptr);
    EXPECT_EQ(r->name, "");
    room_set_name(nullptr, "x");  // nothing to rename
    room_clear_tiles(r);
    EXPECT_TRUE(r->tile_records.empty());
    // Only rooms 0 and 1 exist here. A missing source gives -1 from a duplicate and false from an
    // assignment.
    EXPECT_EQ(room_duplicate(5), -1);
    EXPECT_FALSE(room_assign(0, 9));
}

TEST_F(Rooms, DuplicatesOwnTheirRecordsAndEditsStayApart)
{
    room_add();
    g_instance_id_counter = 100000;
    room_add_instance(room_get(0), 1, 1, 0);
    // The copies form a chain, 0 to 1 to 2, and all are made before any further edit. Afterwards
    // each of the three is checked for records that belong to another.
    int32_t dup = room_duplicate(0);
    int32_t dup2 = room_duplicate(dup);
    ASSERT_EQ(dup2, 2);
    room_add_tile(room_get(dup), 0, 0, 0, 8, 8, 0, 0, 0, 1, 1, 0xFFFFFFFF);
    room_add_instance(room_get(0), 2, 2, 0);
    EXPECT_EQ(room_get(0)->instance_records.size(), 2u);
    EXPECT_EQ(room_get(dup)->instance_records.size(), 1u);
    EXPECT_EQ(room_get(dup2)->instance_records.size(), 1u);
    EXPECT_EQ(room_get(dup)->tile_records.size(), 1u);
    EXPECT_EQ(room_get(dup2)->tile_records.size(), 0u);
}

TEST_F(Rooms, ALiveRoomKeepsItsRecordsWhenTheTemplateIsEdited)
{
    // A live copy made from a template must not refer to the template's record lists: adding
    // an instance record to the template replaces them.
    room_add();
    g_instance_id_counter = 100000;
    room_add_instance(room_get(0), 1, 1, 0);
    Room live;
    // The room is set up before it is copied into. It belongs to this test and not to the store,
    // so TearDown would not release it; room_destroy at the end does.
    room_init(&live);
    room_copy(&live, room_get(0), false, false);
    // Twenty more records make the template's list outgrow its storage, so a live room still
    // pointing at the old list would be found out.
    for (int i = 0; i < 20; ++i) room_add_instance(room_get(0), float(i), 0, 0);
    ASSERT_EQ(live.instance_records.size(), 1u);
    EXPECT_EQ(live.instance_records[0].id, 100001);
    room_destroy(&live);
}

TEST_F(Rooms, AssignCopiesATemplateWithoutMakingInstances)
{
    RoomGame g;
    g.rooms = {full_room(), datafile::RoomDesc{}};
    g.rooms[1].name = "other";
    ASSERT_TRUE(g.load()) << load_error_text();
    hooks_install();
    // The target comes first and the source second: room 1, until now "other", takes over the
    // content of room 0.
    ASSERT_TRUE(room_assign(1, 0));
    const Room* assigned = room_get(1);
    EXPECT_EQ(assigned->active.count, 0);  // a template holds no live instances
    EXPECT_EQ(assigned->instance_records.size(), 3u);
    EXPECT_EQ(assigned->width, 800);
    // Entering the assigned room makes each recorded instance once.
    g_rooms_in_play.assign(2, nullptr);
    room_enter(1, false);
    ASSERT_NE(g_current_room_ptr, nullptr);
    EXPECT_EQ(g_current_room_ptr->active.count, 2);  // the record with object -1 places none
    // The instances are made in record order, so the first record, with id 100001, heads the
    // active list and can also be found by its id.
    EXPECT_EQ(instance_find_by_id(100001), g_current_room_ptr->active.head);
    EXPECT_EQ(g_current_room_ptr->tiles.size(), 1u);
    EXPECT_FLOAT_EQ(g_current_room_ptr->tiles[0].alpha, 0x40 / 255.0f);
    // Assigning a room to itself keeps a copy of it as it was.
    ASSERT_TRUE(room_assign(0, 0));
    EXPECT_EQ(room_get(0)->name, "hall");
    EXPECT_EQ(room_get(0)->instance_records.size(), 3u);
}

TEST_F(Rooms, EveryWordOfTheChunkRewrittenLoadsOrFailsCleanly)
{
    // Each word of a small room chunk is rewritten with values that make offsets and counts
    // point anywhere: every load must either succeed or end with a load error.
    RoomGame g;
    datafile::RoomDesc r;
    r.name = "r";
    // Two backgrounds and two views keep the chunk short; the loop below does eight loads for each
    // of its words.
    r.backgrounds.resize(2);
    r.views.resize(2);
    datafile::RoomInstanceDesc i;
    i.creation_code = 1;
    i.pre_create_code = 0;
    r.instances = {i};
    r.tiles = {datafile::RoomTileDesc{}};
    // Version 1 records ignore the word at +88, so only with version 2 does rewriting that word
    // test anything.
    r.version = 2;
    g.rooms = {r};
    const std::vector<uint8_t> clean = datafile::build_with_rooms(g.desc, g.rooms, &g.manifest);
    const uint32_t at = g.room_chunk_at();
    uint32_t length = 0;
    for (const auto& c : g.manifest.chunks)
        if (c.tag == "ROOM") length = c.length;
    ASSERT_GT(length, 0u);
    const uint32_t size = uint32_t(clean.size());
    // Zero and one, the last byte of the file and the first position past it, the largest signed
    // number, -1 and -2 when read as signed, and the chunk's own start: an offset inside the file
    // that leads to the wrong data.
    const uint32_t values[] = {0, 1, size - 1, size, 0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, at};
    int loaded = 0, refused = 0;
    OutputChannel silent;  // the room-entry lines of hundreds of loads are not wanted here
    // Must be put back before this function ends, because silent is a local object and g_log_debug
    // would then point at nothing.
    OutputChannel* saved_debug = g_log_debug;
    g_log_debug = &silent;
    for (uint32_t word = 0; word + 4 <= length; word += 4) {
        for (uint32_t v : values) {
            // Each load starts from the clean bytes, so just one word differs at a time and
            // changes do not add up.
            std::vector<uint8_t> bytes = clean;
            datafile::poke_u32(bytes, at + word, v);
            g_link_resolver_test_seam = load_fixture::fixed_resolver();
            if (load_fixture::load(bytes)) {
                ++loaded;
                // The room is entered and left again with whatever the records hold.
                hooks_install();
                // The room count is itself one of the rewritten words, so the list is sized by
                // what was loaded and not by g.rooms.
                g_rooms_in_play.assign(size_t(room_count()), nullptr);
                room_enter(0, false);
                // The live room, what it carries over and the rooms in play are released before
                // the store and the codes are cleared for the next load.
                room_leave(true);
                carry_over_free();
                rooms_in_play_free();
            } else {
                ++refused;
                EXPECT_FALSE(load_error_text().empty());
            }
            room_store_clear();
            code_table_clear();
        }
    }
    g_log_debug = saved_debug;
    // Both outcomes have to occur: if every load were refused, the part that enters the room would
    // never have run.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(Rooms, DescriptionMistakesNameTheirLine)
{
    struct Case {
        const char* text;
        const char* expect;
    };
    const Case cases[] = {
        {"header name=x\nevent create 0 nop\n", "line 2: event before any object"},
        {"header name=x\nobject a\nevent create 0 missing\n", "line 3: no code named missing"},
        {"header name=x\ninstance 0 0 0\n", "line 2: instance before any room"},
        {"header name=x\nroom r\nview 9\n", "line 3: slot outside 0..7"},
        {"header name=x\nroom r\ninstance 0 zero 0\n", "line 3: not a number: zero"},
    };
    for (const Case& k : cases) {
        try {
            datafile::parse_world_description(k.text);
            // Reached only when the parser accepts the bad text. An exception of another type is
            // not caught here and fails the test as well.
            ADD_FAILURE() << k.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(k.expect), std::string::npos) << e.what();
        }
    }
    // Rooms name their objects wherever these stand, and the room order defaults to every room.
    datafile::WorldDesc w = datafile::parse_world_description(
        "header name=x\nroom r\ninstance 1 2 later id=100700\nroom s\nobject first\nobject later\n");
    ASSERT_EQ(w.rooms.size(), 2u);
    // "later" is the second object, hence index 1, though it is declared after the room that uses
    // it. Names can therefore be resolved only once the whole text has been read.
    EXPECT_EQ(w.rooms[0].instances[0].object, 1);
    EXPECT_EQ(w.rooms[0].instances[0].id, 100700);
    EXPECT_EQ(w.game.header->room_order, (std::vector<int32_t>{0, 1}));
}
