// io/file_system.h: plain file-system operations on real paths (no sandbox mapping): folders and file tests.
//
// Paths are UTF-8 and used as they are; '\' and '/' both count as separators where a path is
// split. Every operation reports failure by its result and never raises a script error.
#pragma once

#include <string>

/// True when `path` names a folder (links followed).
bool directory_exists_plain(const char* path);
/// True when `path` names something that is neither a folder nor a device (links followed).
bool file_exists_plain(const char* path);
/// Creates one folder (its parent must exist); true when it was created.
bool directory_create_plain(const char* path);
/// Creates the folder and every missing folder above it. True when the folder exists afterwards
/// or already did; the root counts as present. Null or empty gives false.
bool directory_create_recursive(const char* path);
/// Creates every missing folder of the part of `path` before its last separator; true when that
/// part exists afterwards (or is empty).
bool path_create_parent_directories(const char* path);
/// Deletes a folder with everything in it. Symbolic links inside are removed without being
/// entered, and a `path` that is itself a link is removed as a link, so nothing outside the
/// folder is touched. False at the first entry that cannot be removed; null does nothing.
bool directory_delete_recursive(const char* path);
/// The process's current folder (no trailing separator); empty when it cannot be read.
std::string directory_current();
