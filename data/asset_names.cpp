// data/asset_names.cpp: names of assets by index, for messages.
#include "data/asset_names.h"

__attribute__((weak)) const char* object_name(int32_t) { return ""; }
const char* room_name(int32_t) { return ""; }
__attribute__((weak)) const char* timeline_name(int32_t) { return ""; }
