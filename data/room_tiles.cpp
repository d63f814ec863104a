// data/room_tiles.cpp: the runtime tiles of a live room: appending, lookup by id and by point, deletion, depth-wide edits and the draw order.
#include "data/room_tiles.h"

#include <algorithm>
#include <utility>

#include "data/general_info.h"
#include "data/room.h"

namespace {

// Keeps a room's runtime tiles in one vector and finds, edits, removes and sorts them there by id,
// index, depth or point. Point lookup and point deletion both go through room_tile_contains, which
// builds the range of each axis with tile_span, so they agree on a tile's edges. An index is just
// a position and shifts when tiles are removed or sorted; the id stays with its tile, so
// room_find_tile checks its cached index against it.
void tile_span(float at, int32_t size, float scale, float& lo, float& hi)
{
    lo = at;
    hi = at + float(size) * scale;
    // A mirrored tile extends backwards from its position: at 100 with size 32 and scale -2 the
    // ends are 100 and 36, swapped to 36..100.
    if (hi < lo) std::swap(lo, hi);
}

// Removes every tile matching `drop`, keeping the others' order; an emptied array is freed.
template <class Drop>
void remove_tiles(Room* room, Drop drop)
{
    auto& tiles = room->tiles;
    tiles.erase(std::remove_if(tiles.begin(), tiles.end(), drop), tiles.end());
    if (tiles.empty()) room_tiles_reserve(room, 0);
}

}  // namespace

bool room_tile_contains(const RuntimeTile& t, float x, float y)
{
    float left, right, top, bottom;
    tile_span(t.x, t.width, t.scale_x, left, right);
    tile_span(t.y, t.height, t.scale_y, top, bottom);
    // The upper edges are excluded so that touching tiles do not share a point: with width 32 at x
    // 0 and x 32, x = 32 lies in the second tile alone. A tile of zero width or scale contains
    // nothing.
    return left <= x && x < right && top <= y && y < bottom;
}

int32_t room_tile_append(Room* room, const RuntimeTile& tile)
{
    auto& tiles = room->tiles;
    if (tiles.size() == tiles.capacity()) tiles.reserve(tiles.size() + 10);
    tiles.push_back(tile);
    // Overwrites whatever id the caller's tile carried. With the counter at 100 the tile gets 101,
    // and the counter again holds the last id handed out.
    tiles.back().id = ++g_tile_id_counter;
    room->tile_lookup_cache = int32_t(tiles.size()) - 1;
    return room->tile_lookup_cache;
}

int32_t room_find_tile(Room* room, int32_t id)
{
    const auto& tiles = room->tiles;
    const int32_t cached = room->tile_lookup_cache;
    // Deleting or sorting does not update the cache, so it may point past the end or at another
    // tile; both tests are needed before it is used.
    if (cached >= 0 && size_t(cached) < tiles.size() && tiles[size_t(cached)].id == id) return cached;
    for (size_t k = 0; k < tiles.size(); ++k)
        if (tiles[k].id == id) return room->tile_lookup_cache = int32_t(k);
    return -1;
}

int32_t room_find_tile_at(const Room* room, float depth, float x, float y)
{
    // Larger than every squared distance between two finite floats.
    double best = 1e300;
    int32_t found = -1;
    for (size_t k = 0; k < room->tiles.size(); ++k) {
        const RuntimeTile& t = room->tiles[k];
        if (t.depth != depth || !room_tile_contains(t, x, y)) continue;
        // The signed scale puts the centre of a mirrored tile on the correct side: x 100, width
        // 32, scale -2 gives 68, the middle of 36..100.
        const double cx = double(t.x) + double(t.width) * double(t.scale_x) / 2.0;
        const double cy = double(t.y) + double(t.height) * double(t.scale_y) / 2.0;
        const double d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
        if (d < best) {
            best = d;
            found = int32_t(k);
        }
    }
    return found;
}

void room_tile_delete(Room* room, int32_t index)
{
    if (index < 0 || size_t(index) >= room->tiles.size()) return;
    room->tiles.erase(room->tiles.begin() + index);
    if (room->tiles.empty()) room_tiles_reserve(room, 0);
}

void room_tiles_delete_at(Room* room, float depth, float x, float y)
{
    remove_tiles(room, [&](const RuntimeTile& t) { return t.depth == depth && room_tile_contains(t, x, y); });
}

void room_tiles_delete_depth(Room* room, float depth)
{
    remove_tiles(room, [&](const RuntimeTile& t) { return t.depth == depth; });
}

void room_tiles_set_depth(Room* room, float depth, float new_depth)
{
    for (RuntimeTile& t : room->tiles)
        if (t.depth == depth) t.depth = new_depth;
}

void room_tiles_shift(Room* room, float depth, float dx, float dy)
{
    for (RuntimeTile& t : room->tiles)
        if (t.depth == depth) {
            t.x += dx;
            t.y += dy;
        }
}

void room_tiles_show(Room* room, float depth)
{
    for (RuntimeTile& t : room->tiles)
        if (t.depth == depth) t.visible = 1;
}

void room_tiles_hide(Room* room, float depth)
{
    for (RuntimeTile& t : room->tiles)
        if (t.depth == depth) t.visible = 0;
}

void room_tiles_sort(Room* room)
{
    auto deeper_first = [](const RuntimeTile& a, const RuntimeTile& b) { return a.depth > b.depth; };
    auto& tiles = room->tiles;
    if (std::is_sorted(tiles.begin(), tiles.end(), deeper_first)) return;
    // Insertion sort: stable, and quick for the nearly sorted arrays rooms keep.
    for (size_t k = 1; k < tiles.size(); ++k) {
        RuntimeTile t = tiles[k];
        size_t j = k;
        // Stopping at an equal depth keeps the sort stable: in depths 10, 5, 10 the last tile
        // passes the 5 but stays behind the first 10.
        while (j > 0 && tiles[j - 1].depth < t.depth) {
            tiles[j] = tiles[j - 1];
            --j;
        }
        tiles[j] = t;
    }
}

void room_tiles_reserve(Room* room, int32_t capacity)
{
    auto& tiles = room->tiles;
    if (capacity <= 0) {
        // Swapping with an empty vector gives the memory back, which clear() would not do. An
        // array that still holds tiles is left as it is.
        if (tiles.empty()) std::vector<RuntimeTile>().swap(tiles);
        return;
    }
    if (size_t(capacity) < tiles.size()) return;
    std::vector<RuntimeTile> grown;
    // Building a second vector lets the capacity go down as well as up, which reserve() on the old
    // one cannot do.
    grown.reserve(size_t(capacity));
    grown.assign(tiles.begin(), tiles.end());
    tiles.swap(grown);
}

void room_tiles_clear(Room* room)
{
    std::vector<RuntimeTile>().swap(room->tiles);
    room->tile_lookup_cache = -1;
}

void room_backgrounds_scroll(Room* room)
{
    for (RoomBackground& b : room->backgrounds) {
        b.x += b.speed_horizontal;
        b.y += b.speed_vertical;
    }
}
