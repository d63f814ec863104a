// assets/background.cpp: backgrounds and the background store.
#include "assets/background.h"

#include <cstring>
#include <string>
#include <vector>

#include "data/data_image.h"

namespace {

// The store: one slot per background (null: empty), each with its owned name.
struct BackgroundTable {
    std::vector<std::unique_ptr<Background>> records;
    std::vector<std::string> names;
};
BackgroundTable g_background_table;

}  // namespace

Background::~Background() = default;

int32_t background_tile_id(const Background& b, int32_t tile, int32_t frame)
{
    if (!b.tile_ids || tile < 0 || frame < 0 || tile >= b.tile_count || frame >= b.frames_per_tile) return 0;
    return image_load_i32(b.tile_ids + (int64_t(tile) * b.frames_per_tile + frame) * 4);
}

int32_t background_texture(const Background& b)
{
    if (b.page_entry) return texture_entry_value(b.page_entry);
    return b.texture_slot;
}

Background* background_get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_background_table.records.size()) return nullptr;
    return g_background_table.records[size_t(index)].get();
}

bool background_exists(int32_t index) { return background_get(index) != nullptr; }

int32_t background_find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < g_background_table.records.size(); ++i)
        if (g_background_table.records[i] && g_background_table.names[i] == name) return int32_t(i);
    return -1;
}

const char* background_name(int32_t index)
{
    if (!background_get(index)) return "";
    return g_background_table.names[size_t(index)].c_str();
}

int32_t background_count() { return int32_t(g_background_table.records.size()); }
