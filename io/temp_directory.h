// io/temp_directory.h: the folder for temporary files.
#pragma once

#include <cstdint>
#include <string>

/// Replaces the folder (a trailing '/' is added when missing; an empty text restores the default).
void temp_directory_set(const char* path);
/// The folder, ending with '/'.
std::string temp_directory_get();
