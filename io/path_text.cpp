// io/path_text.cpp: path texts: the lexical normaliser and the parts of a path.
#include "io/path_text.h"

#include <vector>

#include "io/file_system.h"

std::string path_normalize(std::string_view name, std::string_view current)
{
    // Component ranges of the result, kept as offsets into `out` so ".." can cut the last one.
    std::string out;
    out.reserve(current.size() + name.size() + 2);
    std::vector<size_t> starts;  // where each kept component's '/' begins
    auto add = [&](std::string_view text) {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && path_is_separator(text[i])) ++i;
            size_t j = i;
            while (j < text.size() && !path_is_separator(text[j])) ++j;
            std::string_view part = text.substr(i, j - i);
            i = j;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (!starts.empty()) {
                    out.resize(starts.back());
                    starts.pop_back();
                }
                continue;
            }
            starts.push_back(out.size());
            out += '/';
            out += part;
        }
    };
    if (name.empty() || !path_is_separator(name[0])) add(current);
    add(name);
    if (out.empty()) out.assign(1, '/');
    return out;
}

bool path_is_within(std::string_view path, std::string_view root)
{
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (root == "/") return !path.empty() && path[0] == '/';
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

std::string path_full(std::string_view path)
{
    std::string current = directory_current();
    if (current.empty()) return {};
    return path_normalize(path, current);
}

std::string path_drive_part(std::string_view) { return {}; }

namespace {

// Position of the last separator, or npos. The separators are ASCII and never occur inside a
// UTF-8 sequence, so a byte search finds code points.
size_t last_separator(std::string_view path) { return path.find_last_of("/\\"); }

}  // namespace

std::string path_directory_part(std::string_view path)
{
    size_t p = last_separator(path);
    if (p == std::string_view::npos || p == 0) return {};
    return std::string(path.substr(0, p));
}

std::string path_file_name(std::string_view path)
{
    size_t p = last_separator(path);
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string path_extension(std::string_view path)
{
    size_t p = path.rfind('.');
    return p == std::string_view::npos ? std::string() : std::string(path.substr(p));
}

void path_strip_trailing_separator(std::string& path)
{
    if (path.size() >= 2 && path_is_separator(path.back())) path.pop_back();
}
