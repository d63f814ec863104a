// io/temp_directory.h: the folder for temporary files and fresh temporary file names in it.
#pragma once

#include <cstdint>
#include <string>

/// At start-up: the folder named by `TMPDIR`, else "/tmp", with a trailing '/'. Before it runs
/// the folder is "/tmp/".
void temp_directory_init();
/// Replaces the folder (a trailing '/' is added when missing; an empty text restores the default).
void temp_directory_set(const char* path);
/// The folder, ending with '/'.
std::string temp_directory_get();
/// A name for a new temporary file: the folder, a random number below 100000 and `value`, as
/// "<folder><random>_<value>.tmp". Drawn again while a file of that name exists; empty when the
/// name would be longer than 1024 bytes or no free name turned up.
std::string temp_file_name_new(int32_t value);
