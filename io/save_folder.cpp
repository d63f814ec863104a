// io/save_folder.cpp: where the per-user save folder of a game lies.
#include "io/save_folder.h"

#include <cstdlib>

namespace {

// An environment folder that can be used: set, and absolute (relative values are ignored, as
// the base-directory convention asks).
bool absolute_folder(const char* value) { return value && value[0] == '/'; }

}  // namespace

std::string save_root_folder(bool roaming)
{
    const char* variable = std::getenv(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    std::string root;
    if (absolute_folder(variable)) {
        root = variable;
    } else {
        const char* home = std::getenv("HOME");
        if (!absolute_folder(home)) return "";
        root = std::string(home) + (roaming ? "/.config" : "/.local/share");
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string save_folder_path(bool roaming, const std::string& game_name)
{
    std::string folder = save_root_folder(roaming);
    if (folder.empty() || game_name.empty()) return folder;
    if (folder != "/") folder += '/';
    return folder + game_name;
}
