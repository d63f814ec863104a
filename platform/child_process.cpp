// platform/child_process.cpp: posix_spawnp with a pipe for standard output.
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Helper programs are started with posix_spawnp, and their output is gathered without blocking the
// caller. A ChildProcess carries the state: starting fills in its pid and pipe, and each poll
// first empties the pipe and then asks whether the child ended. Call poll until it returns true,
// or stop to end the child early.
extern char** environ;

namespace {

void close_pipe(ChildProcess& child)
{
    if (child.out_fd >= 0) close(child.out_fd);
    child.out_fd = -1;
}

// Reads until the pipe is empty; false at its end (the child closed it).
bool drain(ChildProcess& child)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = read(child.out_fd, buf, sizeof buf);
        if (n > 0) {
            child.output.append(buf, size_t(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// With WNOHANG a running child leaves everything unchanged; with 0 the call waits. If the child
// was already collected elsewhere (ECHILD), it counts as finished with code -1, as does one killed
// by a signal.
void reap(ChildProcess& child, int options)
{
    int status = 0;
    const pid_t r = waitpid(child.pid, &status, options);
    if (r == child.pid || (r < 0 && errno == ECHILD)) {
        child.finished = true;
        child.exit_code = r == child.pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

}  // namespace

int program_spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions)
{
    if (args.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The pointers borrow from args, and exec needs the closing null.
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    // Blocked and ignored signals would otherwise be inherited by the new program.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the mask and default set above are ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return error == 0 ? pid : -1;
}

bool child_process_start(ChildProcess& child, const std::vector<std::string>& args)
{
    child = ChildProcess();
    if (args.empty()) return false;
    int fds[2];
    // Close-on-exec keeps both ends out of other children; the dup2 below gives this child its own
    // copy as descriptor 1.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const pid_t pid = program_spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, reading would never report the end of output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    child.pid = pid;
    child.out_fd = fds[0];
    return true;
}

bool child_process_poll(ChildProcess& child)
{
    // A child that never started counts as done, so polling loops end.
    if (child.finished || child.pid < 0) return true;
    if (child.out_fd >= 0 && !drain(child)) close_pipe(child);
    reap(child, WNOHANG);
    if (child.finished && child.out_fd >= 0) {
        // The child ended: whatever it wrote is in the pipe now.
        drain(child);
        close_pipe(child);
    }
    return child.finished;
}

void child_process_stop(ChildProcess& child)
{
    if (child.pid < 0) return;
    if (!child.finished) {
        kill(child.pid, SIGTERM);
        reap(child, 0);
    }
    close_pipe(child);
}

bool program_on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!path || !name || !*name) return false;
    std::string all = path;
    size_t start = 0;
    // The <= admits an empty last entry: "/bin:" is searched as /bin and then the current
    // directory.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (dir.empty()) dir.assign(1, '.');
        const std::string full = dir + "/" + name;
        struct stat st;
        // Directories can carry execute permission too, hence the regular-file test.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}
