// data/asset_names.h: names of assets by index, for messages.
#pragma once
#include <cstdint>

// Each answers the asset's name, or an empty text when the index names no asset.
// Seam: no asset stores are loaded yet, so every name is empty; the asset stores fill these in.
const char* object_name(int32_t index);
const char* room_name(int32_t index);
const char* timeline_name(int32_t index);
