// data/data_file.cpp: finding the game data file and its side files, and reading it whole.
#include "data/data_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/bytecode_link.h"
#include "data/chunk_container.h"
#include "data/game_options.h"
#include "data/general_info.h"
#include "data/load_error.h"
#include "data/timeline.h"
#include "io/file_system.h"
#include "io/ini_file.h"
#include "io/sandbox.h"
#include "runtime/run_state.h"

std::string g_data_file_name;
std::string g_data_file_path;
std::string g_data_file_dir;
uint8_t* g_data_file_image = nullptr;
uint32_t g_data_file_size = 0;
uint32_t g_data_file_footprint = 0;
std::string g_options_file_path;
IniFile* g_options_ini = nullptr;
void (*g_options_virtual_keys_load)(const IniFile* options) = nullptr;
std::string g_debug_info_path;
std::string g_first_data_file_name;
std::string g_save_folder;
bool g_data_file_dialog_forbidden = false;

const char* const DEFAULT_DATA_FILE_NAME = "game.dat";
const char* const OPTIONS_FILE_NAME = "options.ini";
const char* const DEBUG_INFO_EXTENSION = ".dbginf";

namespace {

bool file_exists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Position of the last '/', else of the last '\\'; npos when neither.
size_t last_separator(const std::string& path)
{
    size_t p = path.rfind('/');
    return p != std::string::npos ? p : path.rfind('\\');
}

}  // namespace

uint8_t* file_read_whole(const std::string& path, uint32_t& size)
{
    size = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) >= 0xFFFFFFFFull) {
        close(fd);
        return nullptr;
    }
    size_t want = size_t(st.st_size);
    // Not zero-filled: every byte is read into it.
    auto* buffer = static_cast<uint8_t*>(std::malloc(want ? want : 1));
    size_t got = 0;
    while (buffer && got < want) {
        ssize_t n = read(fd, buffer + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (!buffer || got != want) {
        std::free(buffer);
        return nullptr;
    }
    size = uint32_t(want);
    return buffer;
}

void game_directory_init()
{
    if (!g_data_file_dir.empty()) return;
    size_t sep = last_separator(g_data_file_path);
    g_data_file_dir = sep == std::string::npos ? std::string() : g_data_file_path.substr(0, sep + 1);
    load_log_debug("**********************************");
    load_log_debug("Game folder: %s", g_data_file_dir.c_str());
    load_log_debug("**********************************");
}

namespace {


}  // namespace

bool data_file_open()
{
    load_log_info("Data file named at start-up: %s", g_data_file_name.c_str());
    bool from_game_folder = true;
    std::string path;
    const std::string named = g_data_file_name;
    if (!g_data_file_name.empty()) {
        g_data_file_path = g_data_file_name;
        game_directory_init();
        if (file_exists(g_data_file_name)) {
            path = g_data_file_name;
        } else {
            // Not in the game folder: the save side may hold it.
            size_t sep = last_separator(g_data_file_name);
            std::string base = sep == std::string::npos ? g_data_file_name : g_data_file_name.substr(sep + 1);
            path = g_save_folder.empty() ? g_data_file_name : g_save_folder + "/" + base;
            from_game_folder = false;
        }
        load_log_info("Data file: %s", path.c_str());
    } else {
        // This platform layer has no open-file dialog: a missing name is
        // the same as a cancelled dialog.
        if (!g_data_file_dialog_forbidden) load_log_info("No data file named and no open-file dialog available");
        return load_error_set("no game data file was named");
    }
    g_data_file_name = path;
    g_data_file_path = path;
    game_directory_init();
    sandbox_set_game_file(g_data_file_path.c_str(), g_data_file_dir.c_str());

    // The options file beside the data file.
    size_t sep = last_separator(path);
    if (sep != std::string::npos) {
        std::string options = path.substr(0, sep + 1) + OPTIONS_FILE_NAME;
        load_log_info("Options file: %s", options.c_str());
        if (file_exists(options)) {
            IniFile* ini = ini_open(options.c_str(), 1);
            if (ini) {
                if (g_options_ini && g_relaunch_mode == 1) {
                    ini_close(ini);
                } else {
                    ini_close(g_options_ini);
                    g_options_ini = ini;
                }
            } else {
                ini_close(g_options_ini);
                g_options_ini = nullptr;
            }
            options_file_apply(g_options_ini);
            if (g_options_virtual_keys_load) g_options_virtual_keys_load(g_options_ini);
        }
        g_options_file_path = options;
    }

    // The debug-info file: the data file's extension replaced.
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
        std::string debug = path.substr(0, dot) + DEBUG_INFO_EXTENSION;
        uint32_t debug_size = 0;
        uint8_t* debug_image = file_exists(debug) ? file_read_whole(debug, debug_size) : nullptr;
        if (debug_image) {
            debug_info_free();
            debug_info_load(debug_image, debug_size);  // takes the buffer
        }
        g_debug_info_path = debug;
    }

    // The data file itself.
    std::free(g_data_file_image);
    g_data_file_image = file_read_whole(path, g_data_file_size);
    if (!g_data_file_image) {
        // A folder named as the game says so; a file missing from both places names both, so the
        // reader sees which folders were meant.
        if (!from_game_folder && directory_exists_plain(named.c_str()))
            return load_error_set("%s is a folder, not a game data file", named.c_str());
        if (!from_game_folder && !file_exists(path)) {
            if (path == named) return load_error_set("no such file (looked for %s)", named.c_str());
            return load_error_set("no such file (looked for %s and, in the save folder, %s)", named.c_str(),
                                  path.c_str());
        }
        return load_error_set("the file %s cannot be read", path.c_str());
    }
    g_data_file_footprint = g_data_file_size + 128;
    load_log_info("Read %s: %u bytes", path.c_str(), g_data_file_size);
    if (g_data_file_size >= 4 && (std::equal(g_data_file_image, g_data_file_image + 4, "FORM") ||
                                  std::equal(g_data_file_image, g_data_file_image + 4, "MROF")))
        load_log_info("Container found");
    if (g_first_data_file_name.empty()) g_first_data_file_name = g_data_file_name;
    return true;
}

bool data_file_load()
{
    load_log_info("Loading the game data");
    return data_file_read_chunks(g_data_file_image, g_data_file_size);
}

void data_file_free()
{
    // Timelines go with the image their moments' code came from (shut-down may have freed them
    // already). Paths are freed here too once the path store exists.
    timeline_store_free();
    std::free(g_data_file_image);
    g_data_file_image = nullptr;
    g_data_file_size = 0;
    debug_info_free();
    // The options document stays: a relaunched game keeps it.
}
