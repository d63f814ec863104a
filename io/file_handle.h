// io/file_handle.h: a file held wholly in memory between open and close.
//
// Opening reads the whole file into a growing buffer (alignment 1); reads, writes and seeks work
// on that buffer, and closing writes it back on the save side when the handle was opened for
// writing. Nothing touches the disk in between. Main thread only; handles belong to their opener.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class Buffer;

struct FileHandle {
    Buffer* buffer = nullptr;  ///< owned, BUFFER_GROW, alignment 1
    std::string name;          ///< as the caller gave it; set only for handles that write back
    bool write_back = false;
    bool text_mode = false;
};

/// Opens by a mode of letters, each tested for presence: 'r' read, 'w' write, 'a' append (read
/// and write, starting at the end), '+' write, 't' text mode (a leading UTF-8 byte-order mark is
/// skipped). The game folder is read first, then the save folder. A loaded file's bytes count as
/// written, so a write-back keeps what was not overwritten. A read-only mode whose file is missing
/// gives null; a writing mode without a file starts empty.
FileHandle* file_handle_open(const char* name, const char* mode);
/// Writes the used bytes back when the handle writes back, then frees everything. False (and a
/// line on the error log channel) when that write-back fails.
bool file_handle_close(FileHandle* handle);
/// The byte at the position; 255 at or past the end. The position advances by 1 either way.
int32_t file_handle_read_byte(FileHandle* handle);
int32_t file_handle_read_bytes(FileHandle* handle, void* destination, int32_t element_size, int32_t count);
/// Skips white space, then parses a decimal real (locale-free, within the buffer) and advances
/// past it; answers the characters parsed, 0 with `out` = 0.0 when no number starts there.
int32_t file_handle_read_real(FileHandle* handle, double* out);
/// Writes the text with every line feed not preceded by a carriage return written as CR LF;
/// answers the bytes written. A text that cannot be added (the buffer cannot grow) answers 0 with
/// a line on the error log channel naming the file.
int32_t file_handle_write_text(FileHandle* handle, const char* text);
int32_t file_handle_write_bytes(FileHandle* handle, const void* bytes, int32_t element_size, int32_t count);
/// Origins 0 (start), 1 (current), 2 (end); others change nothing. Answers the position.
int32_t file_handle_seek(FileHandle* handle, int32_t offset, int32_t origin);
int32_t file_handle_position(const FileHandle* handle);
bool file_handle_eof(const FileHandle* handle);
/// At the end, or on a CR or LF.
bool file_handle_eoln(const FileHandle* handle);

/// Writes bytes to a plain path (no sandbox), replacing the file only once every byte is out. False,
/// with a line on standard output, when the file cannot be opened; false when the bytes cannot all
/// be written (the old file then stays as it was).
bool file_write_raw(const char* path, const void* bytes, size_t count);
