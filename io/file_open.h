// io/file_open.h: plain-path file helpers: open, exists, size and read whole, with no sandbox mapping.
//
// For files whose real path the caller already holds (log files, resolved sandbox paths).
// Script-facing names go through io/sandbox.h first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

/// Opens `path` (UTF-8) with the C runtime `mode`; null when it cannot be opened.
FILE* file_open_utf8(const char* path, const char* mode);
/// True when the file can be opened for reading.
bool file_exists_at(const char* path);
/// The file's size in bytes, or -1 when it cannot be opened.
int64_t file_size_at(const char* path);
/// The whole file in a new tracked block (free with mem_free) of size + 1 bytes with a zero
/// after the data, its size in `size`; null (size 0) when it cannot be opened or read.
uint8_t* file_read_all(const char* path, size_t& size);
