// data/tilemap.cpp: tilemap cell blocks, their resize rule, point to cell and tile animation.
#include "data/tilemap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/room.h"

// Makes, resizes and queries the cell blocks of tilemap elements and advances their tile
// animation. New blocks pass the size check first, where each side is bounded before the product
// is formed, so the 64-bit product cannot overflow. A resize fills a fresh zeroed block and then
// swaps it into the element, so a refused size changes nothing. The point mapping and the
// animation work from the element's size and frame alone.
bool tilemap_size_allowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= TILEMAP_CELL_LIMIT && height <= TILEMAP_CELL_LIMIT &&
           width * height <= TILEMAP_CELL_LIMIT;
}

uint32_t* tilemap_cells_new(int32_t width, int32_t height)
{
    if (!tilemap_size_allowed(width, height)) return nullptr;
    return static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), sizeof(uint32_t)));
}

bool layer_tilemap_resize(TilemapElement* map, int32_t width, int32_t height)
{
    if (!map) return false;
    if (width == map->width && height == map->height) return true;
    width = std::max(width, 1);
    height = std::max(height, 1);
    uint32_t* cells = tilemap_cells_new(width, height);
    if (!cells) return false;
    if (map->cells) {
        const int32_t rows = std::min(height, map->height), columns = std::min(width, map->width);
        // The row stride changes with the width, so rows move one by one: going from 4 to 6
        // columns, row 1 moves from word 4 to word 6.
        for (int32_t r = 0; r < rows && columns > 0; ++r)
            std::memcpy(cells + size_t(r) * size_t(width), map->cells + size_t(r) * size_t(map->width),
                        size_t(columns) * sizeof(uint32_t));
        if (!data_file_contains(map->cells)) std::free(map->cells);
    }
    map->cells = cells;
    map->width = width;
    map->height = height;
    return true;
}

bool tilemap_point_cell(const TilemapElement& map, float origin_x, float origin_y, int32_t tile_width,
                        int32_t tile_height, float px, float py, int32_t& column, int32_t& row)
{
    // The negated comparisons below also turn away a NaN coordinate.
    const float x = px - origin_x, y = py - origin_y;
    // The extent in doubles: width x tile width may not fit 32 bits.
    if (!(x >= 0.0f) || !(y >= 0.0f) || double(x) >= double(map.width) * tile_width ||
        double(y) >= double(map.height) * tile_height)
        return false;
    // Inside means a positive tile size and a finite point, so the quotients fit the cell range.
    column = int32_t(std::floor(x * (1.0f / float(tile_width))));
    row = int32_t(std::floor(y * (1.0f / float(tile_height))));
    return true;
}

void tilemap_animate(TilemapElement& map, int64_t frame_length_us, int32_t frames_per_tile, double rate)
{
    if (frame_length_us <= 0 || frames_per_tile < 1) {
        map.frame = 0.0f;
        return;
    }
    if (!(rate > 0.0)) return;
    // With a frame length of 100000 and a rate of 60, one step adds 10 / 60, about 0.167 frames.
    const float advanced = map.frame + float((1000000.0 / double(frame_length_us)) / rate);
    const float wrapped = std::fmod(advanced, float(frames_per_tile));
    map.frame = std::isfinite(wrapped) ? wrapped : 0.0f;
}
