// io/sandbox.h: the file sandbox: a game reads from its own folder and writes to its per-user save folder.
//
// Two resolvers map a script's file name to a real path: the game side (for reading the game's
// own files) and the save side (for everything written). A name is made absolute against the
// current folder and normalised lexically (io/path_text.h); names under the current folder or
// under the data file's folder are mapped into the side's root, names already inside the root
// stay, and anything else is refused unless the game turned the sandbox off or an allow-list
// admits it. A path that lies in a root is also refused when one of its existing components is
// a symbolic link leading out of that root. Refusals are not errors: the resolved path is
// empty, so the open that follows fails.
//
// Roots are set on the main thread during start-up, before other threads resolve names; the
// resolvers themselves keep nothing and any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/path_pattern_list.h"

/// The output area the whole-file wrappers resolve into.
constexpr size_t SANDBOX_PATH_MAX = 2048;
/// Set from the game's options: paths outside the roots are used as given.
extern bool g_sandbox_off;
/// Paths a trusted caller admitted for reading (open dialogs) and writing (save dialogs, buffer
/// groups, the online service).
extern PathPatternList g_read_allow_list;
extern PathPatternList g_write_allow_list;

/// The game folder and the data file's folder (its second spelling), from the data file's path
/// and the folder recorded at start-up; both are made absolute against the current folder.
/// The game folder is the path up to its last '/', or its last '\' when it has no '/'.
void sandbox_set_game_file(const char* data_file_path, const char* data_file_dir);
/// The game's name (from the data file's header), whether its save folder is in the roaming
/// base (io/save_folder.h) and whether it turned the sandbox off. The save folder is computed
/// again on next use when the name or the roaming choice changed.
void sandbox_set_game(const char* game_name, bool roaming, bool sandbox_off);
/// A second save root (the save folder of the game that asked to run this one); null clears it.
void sandbox_set_alt_save_root(const char* path);
/// Forgets the roots, the game's settings, the second save root and both allow-lists.
void sandbox_reset();

/// The game folder with a trailing '/'; empty before a data file is known.
std::string game_file_directory_get();
/// The save folder with a trailing '/' (`save_folder_path`), computed on first use once the
/// game's name is known and logged on the info channel; empty while no name is known or when
/// no save folder can be had (then nothing maps into it).
std::string save_directory_get();
/// The second save root, or empty.
std::string alt_save_root_get();
/// The running executable's full path (from the process's exe link), cached.
std::string executable_path_get();

/// Resolve `name` for reading the game's own files (game side) or into the save folder (save
/// side), writing a zero-terminated path into `out` (`out_size` bytes), or an empty text when
/// the name is refused or its path would not fit. A null name gives an empty text and -1;
/// otherwise the result is 0.
int path_resolve_game(char* out, size_t out_size, const char* name);
int path_resolve_save(char* out, size_t out_size, const char* name);
/// The same as texts (empty when refused).
std::string path_resolve_game(const char* name);
std::string path_resolve_save(const char* name);
/// The path of the file `name` names where it exists: the save folder's when it holds one, else
/// the game folder's; empty when neither does (or the name is null or refused).
std::string path_resolve_existing(const char* name);

/// Whole-file helpers on one side of the sandbox.
bool file_exists_game(const char* name);
bool file_exists_save(const char* name);
/// Size in bytes, or -1.
int64_t file_size_game(const char* name);
int64_t file_size_save(const char* name);
/// A new zero-terminated tracked block (free with mem_free) and its size; null when missing.
uint8_t* file_read_all_game(const char* name, size_t& size);
uint8_t* file_read_all_save(const char* name, size_t& size);
/// The save side's file when it is there and reads, else the game side's.
uint8_t* file_read_all_save_or_game(const char* name, size_t& size);
/// Writes the bytes as the whole file on the save side, creating missing folders first. False
/// when the name is refused or the file cannot be written completely.
bool file_write_all_save(const char* name, const void* bytes, size_t size);
/// Why the last file_write_all_save failed, for an error line: the system's words for the error,
/// or "the name is not allowed" when the name was refused. Ask before another call changes errno.
const char* file_write_all_save_failure();
/// True when the resolved file was deleted.
bool file_delete_save(const char* name);
