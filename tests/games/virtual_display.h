// tests/games/virtual_display.h: games played on a virtual X server of their own (Xvfb, SDL's x11
// driver), with xdotool acting as the user once the game prints a ready line: what a headless
// offscreen window cannot have (the pointer over the window) for games about the mouse.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace virtual_display {

/// Whether a program of that name is on the path.
inline bool tool_found(const char* name)
{
    std::string out;
    return run_command(std::string("command -v ") + name + " >/dev/null 2>&1", out);
}

/// Starts an X server on a free display number; its number, or empty when it did not start.
inline std::string xvfb_start(pid_t& pid)
{
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number;
}

/// Plays a game on its own X server: once the player's output (`name`'s folder) holds the line
/// `ready`, `xdotool` runs with `actions` on the player's window (`$w` in the actions). The
/// caller skips the test unless Xvfb and xdotool are found.
inline GameResult game_play_on_x(const std::string& name, const std::string& description, GameOptions options,
                                 const std::string& ready, const std::string& actions)
{
    pid_t xvfb = -1;
    const std::string number = xvfb_start(xvfb);
    if (number.empty()) return {};
    const std::string display = ":" + number;
    // The game's folder is /tmp/game-<name>_XXXXXX; the process id keeps parallel runs apart and
    // the count repeated runs of one process (the folders stay until the process ends).
    static int runs = 0;
    const std::string unique = name + "_" + std::to_string(getpid()) + "_" + std::to_string(++runs);
    const std::string output = "/tmp/game-" + unique + "_*/output.txt";
    const pid_t actor = fork();
    if (actor == 0) {
        setpgid(0, 0);
        setenv("DISPLAY", display.c_str(), 1);
        const std::string script = "until grep -qsx '" + ready + "' " + output + "; do sleep 0.05; done; " +
                                   "w=$(xdotool search --sync --onlyvisible --classname player | head -n 1) && "
                                   "xdotool " + actions;
        execlp("sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(actor, actor);
    // SDL's x11 driver leaves an allocation of the system's D-Bus library behind.
    const std::string suppressions = make_temp_dir("x_display_lsan") + "/suppressions.txt";
    write_file_bytes(suppressions, "leak:libdbus-1.so\n", 18);
    options.env.push_back({"SDL_VIDEODRIVER", "x11"});
    options.env.push_back({"DISPLAY", display});
    options.env.push_back({"LSAN_OPTIONS", "suppressions=" + suppressions});
    const GameResult r = game_play(unique, description, options);
    kill(-actor, SIGTERM);
    waitpid(actor, nullptr, 0);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return r;
}

}  // namespace virtual_display
