// gfx/save_file_write.h: writing a whole file into the per-user save folder, for pictures the game saves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

/// Writes `size` bytes to `name` inside the save folder, creating the folders it needs; false when the
/// name is refused or the file cannot be written.
/// Seam: until the file sandbox exists this resolves names itself: relative names only, without ".."
/// parts, under $XDG_DATA_HOME (or ~/.local/share) and the game's name.
bool gfx_save_file_write(const char* name, const uint8_t* bytes, size_t size);
/// The folder names are resolved in (with a trailing '/'), empty when there is none.
std::string gfx_save_folder();
