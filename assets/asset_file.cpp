// assets/asset_file.cpp: finding and reading asset files in the save folder and the game folder.
#include "assets/asset_file.h"

#include <cstdio>
#include <sys/stat.h>

#include "data/data_file.h"
#include "gfx/save_file_write.h"
#include "io/file_open.h"

namespace {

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

bool regular_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string asset_file_resolve(const char* name)
{
    if (!name) return {};
    std::string relative = name;
    if (!name_acceptable(relative)) return {};
    const std::string save = gfx_save_folder();
    if (!save.empty() && regular_file(save + relative)) return save + relative;
    std::string game = g_data_file_dir;
    if (!game.empty() && game.back() != '/') game += '/';
    if (!game.empty() && regular_file(game + relative)) return game + relative;
    return {};
}

bool asset_file_read(const char* name, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    const std::string path = asset_file_resolve(name);
    if (path.empty()) return false;
    FILE* f = file_open_utf8(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}
