// assets/asset_file.h: reading a file a game names for an asset: from the save folder when it is there, else
// from the game folder (both through the file sandbox).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// The whole file; false when it is in neither folder or cannot be read.
bool asset_file_read(const char* name, std::vector<uint8_t>& bytes);
