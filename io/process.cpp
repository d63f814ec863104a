// io/process.cpp: starting other programs through posix_spawn, and opening files with xdg-open.
#include "io/process.h"

#include <cerrno>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "io/command_line_tokens.h"
#include "platform/child_process.h"
#include "runtime/run_state.h"


namespace {

// How often a waiting call pumps the window while its child runs.
constexpr int WAIT_PUMP_INTERVAL_MS = 50;
const char* const SHELL_OPEN_PROGRAM = "xdg-open";

// Children started without waiting; reaped on later calls so they do not stay as zombies.
std::vector<pid_t> g_unwaited_children;

void reap_finished_children()
{
    std::erase_if(g_unwaited_children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Starts argv[0] with `argv` in `folder`; the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& args, const char* folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder && folder[0]) posix_spawn_file_actions_addchdir_np(&actions, folder);
    const pid_t pid = program_spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// What wait_pumping answers when a quit request ended the wait before the child.
constexpr int WAIT_GIVEN_UP = -2;

// Waits for the child to end, pumping the window every WAIT_PUMP_INTERVAL_MS; its wait status,
// -1 when it cannot be waited for, or WAIT_GIVEN_UP when the user asked the player to quit
// meanwhile: the player stops waiting (the game's end code runs and the player ends) and leaves
// the child running, since it is a program of its own (a browser, an editor) whose user may still
// need it; it is reaped with the children started without waiting.
int wait_pumping(pid_t pid)
{
    // A process descriptor wakes the wait as soon as the child ends; without one, plain sleeps.
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        run_state_pump_messages();
        if (run_state_quit_pending()) {
            g_unwaited_children.push_back(pid);
            status = WAIT_GIVEN_UP;
            break;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, WAIT_PUMP_INTERVAL_MS);
        } else {
            usleep(WAIT_PUMP_INTERVAL_MS * 1000);
        }
    }
    if (pidfd >= 0) close(pidfd);
    return status;
}

}  // namespace

bool process_run(const char* program, const char* arguments, const char* folder, bool wait)
{
    reap_finished_children();
    if (!program || !program[0]) return false;
    std::vector<std::string> args = command_line_split(arguments);
    args.insert(args.begin(), program);
    pid_t pid = spawn(args, folder);
    if (pid < 0) return false;
    if (wait)
        wait_pumping(pid);
    else
        g_unwaited_children.push_back(pid);
    return true;
}

bool shell_execute(const char* file, const char* parameters, const char* folder)
{
    reap_finished_children();
    if (!file || !file[0] || file[0] == '-') return false;
    pid_t pid = spawn({SHELL_OPEN_PROGRAM, file}, folder);
    if (pid < 0) return false;
    int status = wait_pumping(pid);
    // A wait given up on a quit request does not know the outcome: not reported as success.
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
