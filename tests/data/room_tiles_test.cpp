// tests/data/room_tiles_test.cpp: runtime tiles of a live room, background scrolling and the camera-state cache.
#include <gtest/gtest.h>

#include <vector>

#include "data/general_info.h"
#include "data/room.h"
#include "data/room_tiles.h"
#include "draw/camera_cache.h"

namespace {

RuntimeTile tile(float x, float y, int32_t w, int32_t h, float depth, float sx = 1, float sy = 1)
{
    RuntimeTile t;
    t.x = x;
    t.y = y;
    t.width = w;
    t.height = h;
    t.depth = depth;
    t.scale_x = sx;
    t.scale_y = sy;
    return t;
}

std::vector<int32_t> ids(const Room& r)
{
    std::vector<int32_t> v;
    for (const RuntimeTile& t : r.tiles) v.push_back(t.id);
    return v;
}

TEST(RoomTiles, EdgeCases)
{
    Room room;
    room_init(&room);
    g_tile_id_counter = 500;

    // Capacity 10 and full: the eleventh tile grows it to 20.
    room_tiles_reserve(&room, 10);
    for (int k = 0; k < 10; ++k) room_tile_append(&room, tile(16.0f * k, 0, 16, 16, 0));
    EXPECT_EQ(room.tiles.capacity(), 10u);
    EXPECT_EQ(room_tile_append(&room, tile(0, 100, 16, 16, 0)), 10);
    EXPECT_EQ(room.tiles.capacity(), 20u);
    EXPECT_EQ(room.tiles[10].id, 511);
    EXPECT_EQ(room.tile_lookup_cache, 10);

    // A stale lookup cache is checked against the id.
    EXPECT_EQ(room_find_tile(&room, 505), 4);
    room_tile_delete(&room, 0);
    EXPECT_EQ(room_find_tile(&room, 505), 3);
    EXPECT_EQ(room_find_tile(&room, 501), -1);
    room_tile_delete(&room, 99);  // ignored
    EXPECT_EQ(room.tiles.size(), 10u);
    room_tiles_clear(&room);
    EXPECT_EQ(room.tiles.capacity(), 0u);
    EXPECT_EQ(room.tile_lookup_cache, -1);

    // Right and bottom edges are outside, left and top inside; a negative scale mirrors.
    struct Point {
        RuntimeTile t;
        float x, y;
        bool inside;
    };
    const Point points[] = {
        {tile(10, 20, 16, 8, 0), 10, 20, true},     {tile(10, 20, 16, 8, 0), 26, 20, false},
        {tile(10, 20, 16, 8, 0), 25.9f, 27.9f, true}, {tile(10, 20, 16, 8, 0), 10, 28, false},
        {tile(100, 0, 16, 16, 0, -1), 84, 5, true}, {tile(100, 0, 16, 16, 0, -1), 99.9f, 5, true},
        {tile(100, 0, 16, 16, 0, -1), 100, 5, false}, {tile(100, 0, 16, 16, 0, -1), 83.9f, 5, false},
        {tile(0, 50, 10, 10, 0, 1, -2), 5, 30, true}, {tile(0, 50, 10, 10, 0, 1, -2), 5, 50, false},
    };
    for (const Point& p : points) EXPECT_EQ(room_tile_contains(p.t, p.x, p.y), p.inside) << p.x << "," << p.y;

    // Nearest centre at a depth; ties go to the first in array order.
    room_tile_append(&room, tile(0, 0, 100, 100, 5));   // centre 50,50
    room_tile_append(&room, tile(0, 0, 20, 20, 5));     // centre 10,10
    room_tile_append(&room, tile(0, 0, 20, 20, 5));     // same centre: loses the tie
    room_tile_append(&room, tile(0, 0, 20, 20, 7));     // other depth
    EXPECT_EQ(room_find_tile_at(&room, 5, 12, 12), 1);
    EXPECT_EQ(room_find_tile_at(&room, 5, 60, 60), 0);
    EXPECT_EQ(room_find_tile_at(&room, 7, 30, 30), -1);
    EXPECT_EQ(room_find_tile_at(&room, 6, 1, 1), -1);

    // Depth-wide show, hide, shift, set depth and delete.
    room_tiles_hide(&room, 5);
    EXPECT_EQ(room.tiles[0].visible, 0);
    EXPECT_EQ(room.tiles[3].visible, 1);
    room_tiles_show(&room, 5);
    EXPECT_EQ(room.tiles[2].visible, 1);
    room_tiles_shift(&room, 7, 3, -4);
    EXPECT_EQ(room.tiles[3].x, 3.0f);
    EXPECT_EQ(room.tiles[3].y, -4.0f);
    EXPECT_EQ(room.tiles[0].x, 0.0f);
    const std::vector<int32_t> before = ids(room);
    room_tiles_delete_at(&room, 5, 12, 12);  // the three depth-5 tiles that contain the point
    EXPECT_EQ(ids(room), std::vector<int32_t>{before[3]});
    room_tiles_set_depth(&room, 7, 2);
    EXPECT_EQ(room.tiles[0].depth, 2.0f);
    room_tiles_delete_depth(&room, 2);
    EXPECT_TRUE(room.tiles.empty());
    EXPECT_EQ(room.tiles.capacity(), 0u);

    // Stable sort into greatest depth first.
    const float depths[] = {1, 5, 1, 3, 5, -2};
    for (float d : depths) room_tile_append(&room, tile(0, 0, 1, 1, d));
    const std::vector<int32_t> made = ids(room);
    room_tiles_sort(&room);
    EXPECT_EQ(ids(room), (std::vector<int32_t>{made[1], made[4], made[3], made[0], made[2], made[5]}));
    room_destroy(&room);
}

TEST(RoomUpdates, BackgroundsScrollOncePerCall)
{
    Room room;
    room_init(&room);
    room.backgrounds[2].speed_horizontal = 1.5f;
    room.backgrounds[2].speed_vertical = -2;
    room.backgrounds[7].speed_vertical = 0.25f;
    for (int k = 0; k < 4; ++k) room_backgrounds_scroll(&room);
    EXPECT_EQ(room.backgrounds[2].x, 6.0f);
    EXPECT_EQ(room.backgrounds[2].y, -8.0f);
    EXPECT_EQ(room.backgrounds[7].y, 1.0f);
    EXPECT_EQ(room.backgrounds[0].x, 0.0f);
    room_destroy(&room);
}

TEST(CameraCache, EmptySlotFirstThenOldestStamp)
{
    camera_cache_clear();
    Camera c;
    for (int k = 0; k < CAMERA_CACHE_SLOTS; ++k) {
        c.set_id(k);
        EXPECT_EQ(camera_cache_store(c, 100 + k % 4), k);
    }
    // All used: the smallest stamp, first on ties (slots 0, 4, 8, 12 hold 100).
    c.set_id(99);
    EXPECT_EQ(camera_cache_store(c, 200), 0);
    EXPECT_EQ(g_camera_cache[0].camera.id(), 99);
    EXPECT_EQ(g_camera_cache[0].stamp, 200);
    EXPECT_EQ(camera_cache_store(c, 201), 4);
    g_camera_cache[9].stamp = -1;  // a freed slot is taken before any older one
    EXPECT_EQ(camera_cache_store(c, 202), 9);
    camera_cache_clear();
}

}  // namespace
