// data/path_store.h: the game's paths by index and name, the PATH chunk and the older path stream.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/data_image.h"

struct BinaryStream;
struct Path;

/// Paths by index; an empty slot holds null. Every name is owned by the store.
struct PathTable {
    std::vector<Path*> records;
    std::vector<std::string> names;
};
extern PathTable g_path_table;

/// Format of the names of paths added at run time: the prefix, then the decimal index.
inline constexpr const char* PATH_NEW_NAME_PREFIX = "__newpath";

void path_store_init();
/// Reads the PATH chunk: an i32 count and that many record offsets (0 = empty slot). False, with
/// the load error set, when the chunk or a record lies outside the file.
bool path_load_chunk(const ImageRegion& chunk);
/// The path at an index, or null.
Path* path_get(int32_t index);
bool path_exists(int32_t index);
/// Index of the first filled slot whose name equals the text byte for byte, or -1.
int32_t path_find(const char* name);
/// The path's name; the shared empty text when the index is invalid or the slot empty.
const char* path_name(int32_t index);
int32_t path_count();
int32_t path_filled_count();
/// Appends a new empty path; answers its index.
int32_t path_add();
/// Appends a copy of a path; -1 when the source is invalid or empty.
int32_t path_store_duplicate(int32_t index);
/// Makes `destination` a copy of `source`; false when the source is invalid or empty, the
/// destination is out of range, or both are the same (reported as a runtime error).
bool path_store_assign(int32_t destination, int32_t source);
/// Destroys a path; its slot stays, empty. False when invalid or empty.
bool path_store_delete(int32_t index);
/// Destroys every path and empties the store.
void path_store_clear();
/// Replaces the store by the paths of the older saved stream: an int32 version (420, or 800 with
/// each slot in a compressed block), an int32 count, then per slot an int32 filled flag and, when
/// filled, the name (int32 length and bytes) and the path (path_read_old_stream). The store is
/// emptied first; false for another version, a count the stream cannot hold, or a broken path,
/// in which case the store keeps the paths read before it.
bool path_store_read_old_stream(BinaryStream& s);
