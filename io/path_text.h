// io/path_text.h: path texts: the lexical normaliser and the parts of a path (folder, file name, extension).
//
// Paths are UTF-8. Both '\' and '/' separate components, so names written for either convention
// work. Nothing here touches the file system except `path_full`, which reads the current folder.
#pragma once

#include <string>
#include <string_view>

/// True for the two separator characters, '/' and '\'.
constexpr bool path_is_separator(char c) { return c == '/' || c == '\\'; }

/// The absolute, lexically normalised form of `name`. A name that starts with a separator is
/// absolute; any other joins `current` (an absolute folder). Empty and "." components are dropped
/// and ".." removes the component before it (at the root it stays at the root). No symbolic link
/// is looked at. The result separates with '/', starts with '/' and has no trailing separator
/// except for the root itself. An empty `name` gives `current` normalised.
std::string path_normalize(std::string_view name, std::string_view current);

/// True when `path` is `root` or lies inside it, compared byte for byte and by whole components:
/// "/a/b" is inside "/a" and "/a/", but "/ab" is not. Both are normalised absolute paths
/// (`root` may end with '/').
bool path_is_within(std::string_view path, std::string_view root);

/// `path_normalize` against the process's current folder; empty when that cannot be read.
std::string path_full(std::string_view path);

/// The drive part of a path. Paths have no drive letters on this platform: always empty.
std::string path_drive_part(std::string_view path);
/// The text before the last separator, without it; empty when there is no separator or when
/// the only one is the first character ("a\b\c.txt" gives "a\b", "c.txt" and "/x" give "").
std::string path_directory_part(std::string_view path);
/// The text after the last separator, or the whole path when it has none ("a/b\c" gives "c").
std::string path_file_name(std::string_view path);
/// The text from the last '.' of the whole path, '.' included; empty when there is none. The '.'
/// may lie in a folder name: "dir.v2\file" gives ".v2\file".
std::string path_extension(std::string_view path);
/// Drops one trailing separator when the text has at least 2 characters ("/" stays "/").
void path_strip_trailing_separator(std::string& path);
