// io/file_open.h: plain-path file helpers: open, exists, size and read whole, with no sandbox mapping.
//
// For files whose real path the caller already holds (log files, resolved sandbox paths).
// Script-facing names go through io/sandbox.h first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

/// Opens `path` (UTF-8) with the C runtime `mode`; null when it cannot be opened.
FILE* file_open_utf8(const char* path, const char* mode);
/// Opens `path` for writing with the C runtime, made when missing: emptied first, or kept with
/// writes going to its end (`append`). Null when it cannot be opened, and at once (with a line on
/// the error channel) when it is something other than a regular file: a named pipe would hold the
/// open until a reader comes.
FILE* file_open_regular_for_writing(const char* path, bool append);
/// Opens `path` for reading with the C runtime (binary), only when it is a regular file. Null when
/// it cannot be opened, and at once (with a line on the error channel) when it is something else:
/// a named pipe would hold the open until a writer comes, and a device may never end.
FILE* file_open_regular_for_reading(const char* path);
/// True when the file can be opened for reading.
bool file_exists_at(const char* path);
/// The file's size in bytes, or -1 when it cannot be opened.
int64_t file_size_at(const char* path);
/// The whole file in a new tracked block (free with mem_free) of size + 1 bytes with a zero
/// after the data, its size in `size`; null (size 0) when it cannot be opened or read.
uint8_t* file_read_all(const char* path, size_t& size);

/// A file written whole beside `path` and put in its place only when complete: the bytes go to
/// an unnamed file in the same folder (a named hidden one where the file system cannot make
/// unnamed files), and `commit` gives it a name and renames it over `path`. A process killed
/// before the rename leaves the old file as it was; after it, the new file whole. One killed
/// while the new file has its hidden name (".<name>.<16 hex digits>.tmp" beside the target)
/// leaves that name behind: the next replacement of the same file removes it, and every such
/// name whose maker no longer runs, but never one another replacement still writes or renames
/// (each holds an exclusive flock on its new file from before it is named until after the
/// rename). An existing file's permission bits are kept; a symbolic link at
/// `path` has its target replaced. Something other than a regular file at the target (a named
/// pipe, a device, a socket, a folder) is refused at once, with a line on the error channel, and
/// left as it is. Each object is independent of others.
class FileReplacement {
public:
    /// Opens the new file; `ok()` tells whether that worked (errno says why not).
    explicit FileReplacement(const char* path);
    /// Abandons the new file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }
    /// Appends bytes; false (and the replacement fails) when they cannot all be written.
    bool write(const void* bytes, size_t size);
    /// Closes the new file and puts it in place of the target; false (the target untouched and
    /// the new file gone) when anything failed.
    bool commit();
    /// Drops the new file; the target stays as it was.
    void abandon();

private:
    std::string target_;    ///< the path replaced (a link's target when the path is a link)
    std::string named_;     ///< the new file's name while it has one; empty for an unnamed file
    int fd_ = -1;
    bool failed_ = false;
};

/// Replaces the file at `path` with `bytes` through a FileReplacement; false when it cannot.
bool file_replace_all(const char* path, const void* bytes, size_t size);
