// tests/games/virtual_display.h: a virtual X display for the games that need real window-system
// input (Xvfb, with xdotool driving the pointer): starting the server on a free display number.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "tests/support/python_run.h"

namespace virtual_display {

/// True when the program is on the PATH.
inline bool tool_found(const char* name)
{
    std::string out;
    return run_command(std::string("command -v ") + name + " >/dev/null 2>&1", out);
}

/// An X server of its own on a free display number; its number, or empty when it did not start.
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

}  // namespace virtual_display
