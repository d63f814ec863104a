// data/asset_names.cpp: names of assets by index, for messages.
#include "data/asset_names.h"

const char* object_name(int32_t) { return ""; }
const char* room_name(int32_t) { return ""; }
const char* timeline_name(int32_t) { return ""; }
