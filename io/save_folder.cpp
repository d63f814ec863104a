// io/save_folder.cpp: where the per-user save folder of a game lies.
#include "io/save_folder.h"

#include <cstdlib>

namespace {

// An environment folder that can be used: set, and absolute (relative values are ignored, as
// the base-directory convention asks).
bool absolute_folder(const char* value) { return value && value[0] == '/'; }

// The folder without trailing separators ("/" stays "/").
std::string without_trailing_separators(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::string save_root_folder(bool roaming)
{
    const char* variable = std::getenv(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    if (absolute_folder(variable)) return without_trailing_separators(variable);
    const char* home = std::getenv("HOME");
    if (!absolute_folder(home)) return "";
    std::string root = without_trailing_separators(home);
    if (root == "/") root.clear();
    return root + (roaming ? "/.config" : "/.local/share");
}

std::string save_folder_path(bool roaming, const std::string& game_name)
{
    std::string folder = save_root_folder(roaming);
    if (folder.empty() || game_name.empty()) return folder;
    if (folder != "/") folder += '/';
    return folder + game_name;
}
