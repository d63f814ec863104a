// io/save_directory.cpp: where a game's per-user save folder lies.
#include "io/save_directory.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "io/path_text.h"

namespace {

// The longest folder name the file systems here accept.
constexpr size_t FOLDER_NAME_MAX = 255;

struct BaseFolder {
    const char* variable;  // the XDG variable naming the folder
    const char* fallback;  // below the home folder when the variable is unusable
};
constexpr BaseFolder LOCAL_BASE = {"XDG_DATA_HOME", ".local/share"};
constexpr BaseFolder ROAMING_BASE = {"XDG_CONFIG_HOME", ".config"};

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The base folder, normalised, without a trailing separator; empty when none is known.
std::string base_folder(const BaseFolder& base)
{
    // A relative value is invalid by the XDG rules and is ignored like an unset one.
    const char* value = std::getenv(base.variable);
    if (value && value[0] == '/') return path_normalize(value, "/");
    std::string home = home_folder();
    if (home.empty()) return {};
    return path_normalize(base.fallback, path_normalize(home, "/"));
}

}  // namespace

std::string save_directory_component(const char* game_name)
{
    if (!game_name || !game_name[0]) return {};
    std::string name = game_name;
    if (name.size() > FOLDER_NAME_MAX) return {};
    for (char& c : name)
        if (path_is_separator(c)) c = '_';
    if (name == ".") name = "_";
    if (name == "..") name = "__";
    return name;
}

std::string save_directory_compute(const char* game_name, bool roaming)
{
    std::string name = save_directory_component(game_name);
    if (name.empty()) return {};
    std::string base = base_folder(roaming ? ROAMING_BASE : LOCAL_BASE);
    if (base.empty()) return {};
    if (base != "/") base += '/';
    return base + name + '/';
}
