// platform/child_process.h: a helper program run with an argument vector (no shell), its standard
// output collected through a pipe and polled without blocking.
#pragma once
#include <spawn.h>

#include <string>
#include <vector>

struct ChildProcess {
    int pid = -1;
    int out_fd = -1;         ///< read end of the child's standard output; -1 once closed
    std::string output;      ///< everything read so far
    bool finished = false;
    int exit_code = -1;      ///< the exit status once finished; -1 when it did not exit normally
};

/// Starts args[0] (looked up on PATH) with the whole vector as its arguments and the caller's
/// file actions (null: none), with no blocked signals and the default action for the signals this
/// process may ignore (a broken pipe of a socket, for one). The child's pid, or -1.
int program_spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions);
/// Starts args[0] (looked up on PATH) with the whole vector as its arguments; standard input is
/// /dev/null and standard output goes to a pipe. False when it cannot be started.
bool child_process_start(ChildProcess& child, const std::vector<std::string>& args);
/// Reads what is available and checks whether the child ended; true once it has (all output read).
bool child_process_poll(ChildProcess& child);
/// Ends the child (SIGTERM), waits for it and closes the pipe. Nothing when it already finished.
void child_process_stop(ChildProcess& child);
/// Whether an executable of that name is on PATH.
bool program_on_path(const char* name);
