// gfx/save_file_write.h: writing a whole file into the per-user save folder, for pictures the game saves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

/// The save folder (with a trailing '/'), empty when there is none.
std::string gfx_save_folder();
