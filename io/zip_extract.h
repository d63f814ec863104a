// io/zip_extract.h: unpacking a zip archive into a folder of the save area (libzip).
//
// Entries are read by index, so entries sharing a name each write their own bytes (the later one
// stays). Folders and empty files are created. Each entry streams to its file in pieces, counted
// as they really come out of the archive (the sizes an archive declares are not trusted), and
// replaces an older file only once it read whole. Nothing is written for an entry that cannot be
// read whole or fails its check, whose name is absolute or climbs out with "..", whose joined
// path would be longer than ZIP_PATH_LIMIT, or that expands past the ratio limit times its
// compressed size (ZipLimits::ratio; entries below ZipLimits::ratio_floor bytes excepted); each such entry writes a log
// line and the rest of the archive is still extracted. An extraction that would write more than
// ZipLimits::total bytes in all stops at the entry that crosses it, with a line on the error
// channel. Files go through the sandbox's save side, which refuses anything outside the save
// folder.
#pragma once

#include <cstddef>
#include <cstdint>

/// The longest joined path, in bytes.
inline constexpr size_t ZIP_PATH_LIMIT = 1023;

/// What one extraction may write.
struct ZipLimits {
    /// The most bytes written in all.
    uint64_t total = uint64_t(1) << 30;
    /// The most bytes an entry may expand to per compressed byte...
    uint64_t ratio = 200;
    /// ...once it has produced more than this many bytes.
    uint64_t ratio_floor = uint64_t(1) << 20;
};

/// Extracts every entry of the archive at the real path `archive` into the real folder
/// `folder`; the entry's path is the folder, '/', and the entry's name. When `name_area` is
/// given, the joined paths of the first `name_count` entries are also written into it, one per
/// `name_stride` bytes, each at most `name_stride` - 1 characters and zero-terminated. Answers
/// the number of entries in the archive, or 0 when it cannot be opened.
int32_t zip_extract_to_folder(const char* archive, const char* folder, int32_t name_count, int32_t name_stride,
                              char* name_area, const ZipLimits& limits = ZipLimits{});
