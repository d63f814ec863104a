// bench/support/love_peer.cpp: the LÖVE child process and its one-line commands.
#include "bench/support/love_peer.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Spawns the child with a pipe on its standard input and another on its standard output, then
// blocks until the first line arrives.
bool LovePeer::start(std::string& why)
{
    if (pid_ > 0) return true;
    // Set by fail(), also when a later command breaks down, so a child that was given up is not
    // replaced.
    if (!failed_.empty()) {
        why = failed_;
        return false;
    }
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return fail("no pipes", why);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
    // The child must not keep the parent's ends: holding the write end of its own input would stop
    // it from ever seeing end of file.
    posix_spawn_file_actions_addclose(&fa, to_child[1]);
    posix_spawn_file_actions_addclose(&fa, from_child[0]);
    const std::string dir = std::string(BENCH_LOVE_DIR) + "/" + folder_;
    char* argv[] = {const_cast<char*>("love"), const_cast<char*>(dir.c_str()), nullptr};
    const int rc = posix_spawnp(&pid_, "love", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    // With the child's write end closed here, read() returns 0 once the child is gone.
    close(to_child[0]);
    close(from_child[1]);
    if (rc != 0) {
        close(to_child[1]);
        close(from_child[0]);
        // Makes fail() skip the kill and the closing of in_ and out_, which are not set yet.
        pid_ = -1;
        return fail("the love program (Debian package love) cannot be started; scripts/bench installs it", why);
    }
    in_ = to_child[1];
    out_ = from_child[0];
    std::string line;
    if (!read_line(line, why) || line != "ready") return fail("LÖVE did not start: " + (why.empty() ? line : why), why);
    return true;
}

bool LovePeer::command(const std::string& cmd, std::string& answer, std::string& why)
{
    const std::string text = cmd + "\n";
    if (write(in_, text.data(), text.size()) != ssize_t(text.size())) return fail("LÖVE went away", why);
    if (!read_line(answer, why)) return fail("LÖVE did not answer '" + cmd + "': " + why, why);
    // A refusal leaves the child running and usable, unlike the failures above, which end it
    // through fail().
    if (answer.rfind("error", 0) == 0) {
        why = "LÖVE: " + answer;
        return false;
    }
    return true;
}

void LovePeer::stop()
{
    if (pid_ <= 0) return;
    const char quit[] = "quit\n";
    (void)!write(in_, quit, sizeof quit - 1);
    close(in_);
    close(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Records the reason for later start() calls, then kills and reaps the child if there is one.
bool LovePeer::fail(const std::string& what, std::string& why)
{
    failed_ = why = what;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        close(in_);
        close(out_);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return false;
}

// Bytes after the newline stay in buffer_ for the next call: "ready\n12" gives "ready" and keeps
// "12".
bool LovePeer::read_line(std::string& line, std::string& why)
{
    line.clear();
    for (;;) {
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        pollfd p{out_, POLLIN, 0};
        // The limit applies to each wait for data, not to the whole line.
        if (poll(&p, 1, 300000) <= 0) {
            why = "no answer within 300 s";
            return false;
        }
        char chunk[4096];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) {
            why = "the process ended";
            return false;
        }
        buffer_.append(chunk, size_t(n));
    }
}
