// tests/games/hostile_child.h: a player started on an already built game folder and left
// running, for the games that end it from outside (a kill at a random point) or measure it while
// it runs; the environment is the harness's headless one.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

extern char** environ;

namespace hostile {

/// A running player: its process and the file its output goes to.
struct Child {
    pid_t pid = -1;
    std::string log;

    /// What it has printed so far.
    std::string output() const
    {
        std::ifstream in(log, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    /// Waits until the output holds `text` `times` times, or the child ended, or `limit_s` passed;
    /// true when the text came.
    bool wait_for(const std::string& text, int times, double limit_s) const
    {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limit_s) {
            const std::string out = output();
            int seen = 0;
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++seen;
            if (seen >= times) return true;
            if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    /// Whether the child has a file open whose path lies in `folder` (a file being written there,
    /// an unnamed one included: its descriptor names the folder).
    bool has_open_file_in(const std::string& folder) const
    {
        std::error_code error;
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        for (const auto& e : std::filesystem::directory_iterator(fds, error)) {
            const std::filesystem::path target = std::filesystem::read_symlink(e.path(), error);
            if (!error && target.string().compare(0, folder.size() + 1, folder + "/") == 0) return true;
        }
        return false;
    }
    /// Sends the signal and collects the child; its wait status.
    int end(int signal_number) const
    {
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

/// Starts the player with `more_args` and then `game.folder`'s game.dat, with the harness's headless
/// environment (the game's save folder included) and `extra` variables; output to
/// <folder>/<log_name>.
inline Child start(const GameResult& game, const std::string& log_name,
                   const std::vector<std::pair<std::string, std::string>>& extra = {},
                   const std::vector<std::string>& more_args = {})
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e)
        if (const char* eq = std::strchr(*e, '=')) vars[std::string(*e, size_t(eq - *e))] = eq + 1;
    vars["XDG_DATA_HOME"] = game.save_folder;
    vars["XDG_CONFIG_HOME"] = game.folder + "/config";
    vars["SDL_VIDEODRIVER"] = "offscreen";
    vars["SDL_AUDIODRIVER"] = "dummy";
    for (const auto& [k, v] : extra) vars[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {game_player_binary(), "-game", game.folder + "/game.dat"};
    args.insert(args.begin() + 1, more_args.begin(), more_args.end());
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    Child child;
    child.log = game.folder + "/" + log_name;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, game.folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, child.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (posix_spawn(&child.pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return child;
}

/// Builds the description into <temporary folder>/game.dat with the data-file tool, laid out as
/// game_play lays out its folders (the save folder included), without playing it; `built` tells
/// whether the tool succeeded.
inline GameResult build(const std::string& name, const std::string& description)
{
    GameResult r;
    r.folder = make_temp_dir("game-" + name);
    r.save_folder = r.folder + "/save";
    std::filesystem::create_directories(r.save_folder);
    write_file_bytes(r.folder + "/game.txt", description.data(), description.size());
    const char* dir = std::getenv("PLAYER_BINARY_DIR");
    const std::string tool = std::string(dir ? dir : ".") + "/tools/datafile/datafile_build";
    const std::string command = "'" + tool + "' '" + r.folder + "/game.txt' '" + r.folder + "/game.dat' > '" +
                                r.folder + "/build.txt' 2>&1";
    r.built = std::system(command.c_str()) == 0;
    if (!r.built) {
        std::ifstream in(r.folder + "/build.txt");
        std::stringstream s;
        s << in.rdbuf();
        r.build_log = s.str();
    }
    return r;
}

/// ASAN_OPTIONS as the environment has them, with `more` (colon-separated flags) added.
inline std::string asan_options_with(const std::string& more)
{
    const char* have = std::getenv("ASAN_OPTIONS");
    return have && *have ? std::string(have) + ":" + more : more;
}

}  // namespace hostile
