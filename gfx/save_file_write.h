// gfx/save_file_write.h: writing a whole file into the per-user save folder, for pictures the game saves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

/// Writes `size` bytes to `name` on the save side of the file sandbox (io/sandbox.h), creating the
/// folders it needs; false when the name is refused or the file cannot be written.
bool gfx_save_file_write(const char* name, const uint8_t* bytes, size_t size);
/// The save folder (with a trailing '/'), empty when there is none.
std::string gfx_save_folder();
