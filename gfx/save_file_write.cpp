// gfx/save_file_write.cpp: whole-file writes into the save folder.
#include "gfx/save_file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "data/general_info.h"
#include "gfx/gfx_log.h"
#include "io/file_open.h"

std::string gfx_save_folder()
{
    std::string root;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        root = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        root = std::string(home) + "/.local/share";
    }
    const std::string game = g_game_name.empty() ? "game" : g_game_name;
    if (game.find('/') != std::string::npos || game == "." || game == "..") return {};
    return root + "/" + game + "/";
}

namespace {

// Creates every missing folder of `path` up to its last '/'.
bool make_parents(const std::string& path)
{
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        const std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// A relative name of plain parts: no empty, "." or ".." part. Backslashes separate parts too.
bool name_acceptable(std::string& name)
{
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.empty() || name[0] == '/' || name.back() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool gfx_save_file_write(const char* name, const uint8_t* bytes, size_t size)
{
    if (!name) return false;
    std::string relative = name;
    const std::string folder = gfx_save_folder();
    if (folder.empty() || !name_acceptable(relative)) {
        gfx_log_debug("save file refused: %s", name);
        return false;
    }
    const std::string path = folder + relative;
    if (!make_parents(path)) {
        gfx_log_debug("cannot create the folders of %s", path.c_str());
        return false;
    }
    FILE* f = file_open_utf8(path.c_str(), "wb");
    if (!f) {
        gfx_log_debug("cannot open %s for writing", path.c_str());
        return false;
    }
    const bool written = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) gfx_log_debug("cannot write %s", path.c_str());
    return written && closed;
}
