// io/zip_extract.h: unpacking a zip archive into a folder of the save area (libzip).
//
// Entries are read by index, so entries sharing a name each write their own bytes (the later one
// stays). Folders and empty files are created. Nothing is written for an entry that cannot be
// read whole or fails its check, whose name is absolute or climbs out with "..", or whose joined
// path would be longer than ZIP_PATH_LIMIT; each such entry writes a debug line and the rest of
// the archive is still extracted. Files go through the sandbox's save side, which refuses
// anything outside the save folder.
#pragma once

#include <cstddef>
#include <cstdint>

/// The longest joined path, in bytes.
inline constexpr size_t ZIP_PATH_LIMIT = 1023;

/// Extracts every entry of the archive at the real path `archive` into the real folder
/// `folder`; the entry's path is the folder, '/', and the entry's name. When `name_area` is
/// given, the joined paths of the first `name_count` entries are also written into it, one per
/// `name_stride` bytes, each at most `name_stride` - 1 characters and zero-terminated. Answers
/// the number of entries in the archive, or 0 when it cannot be opened.
int32_t zip_extract_to_folder(const char* archive, const char* folder, int32_t name_count, int32_t name_stride,
                              char* name_area);
