// io/save_folder.cpp: where the per-user save folder of a game lies.
#include "io/save_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "io/path_text.h"

namespace {

// The longest folder name the file systems here accept.
constexpr size_t FOLDER_NAME_MAX = 255;

// An environment folder that can be used: set, and absolute (relative values are ignored, as
// the base-directory convention asks).
bool absolute_folder(const char* value) { return value && value[0] == '/'; }

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    if (absolute_folder(home)) return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        absolute_folder(found->pw_dir))
        return found->pw_dir;
    return {};
}

}  // namespace

std::string save_root_folder(bool roaming)
{
    const char* variable = std::getenv(roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME");
    if (absolute_folder(variable)) return path_normalize(variable, "/");
    const std::string home = home_folder();
    if (home.empty()) return {};
    return path_normalize(roaming ? ".config" : ".local/share", path_normalize(home, "/"));
}

std::string save_folder_component(const std::string& game_name)
{
    if (game_name.empty() || game_name.size() > FOLDER_NAME_MAX) return {};
    std::string name = game_name;
    for (char& c : name)
        if (path_is_separator(c)) c = '_';
    if (name == ".") name = "_";
    if (name == "..") name = "__";
    return name;
}

std::string save_folder_path(bool roaming, const std::string& game_name)
{
    std::string folder = save_root_folder(roaming);
    if (folder.empty() || game_name.empty()) return folder;
    const std::string name = save_folder_component(game_name);
    if (name.empty()) return {};
    if (folder != "/") folder += '/';
    return folder + name;
}
