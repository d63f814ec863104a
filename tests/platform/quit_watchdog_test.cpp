// tests/platform/quit_watchdog_test.cpp: the watchdog that ends a process whose main thread leaves
// a quit request unanswered, in a child process of its own (its handlers and timer are the
// process's).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process_signals.h"

namespace {

constexpr int GRACE_MS = 1000;

// Starts a child that asks itself to quit and never answers; while `helped_ms` lasts another
// thread reports progress every 100 ms (as the box closer does for each box it ends), then the
// child writes one byte to `pipe_out` and waits to be ended.
pid_t start_child(int helped_ms, int pipe_out)
{
    const pid_t pid = fork();
    if (pid != 0) return pid;
    process_signals_install();
    process_quit_watchdog_start(GRACE_MS);
    raise(SIGTERM);
    std::thread helper([helped_ms] {
        for (int t = 0; t < helped_ms; t += 100) {
            process_quit_progress();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    helper.join();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(pipe_out, &byte, 1);
    for (;;) pause();
}

// Whether the child wrote its byte before it ended, and its exit status (-1 when a signal ended it).
void watch_child(pid_t pid, int pipe_in, bool& wrote, int& status)
{
    pollfd p{pipe_in, POLLIN, 0};
    char byte = 0;
    wrote = poll(&p, 1, 60000) == 1 && read(pipe_in, &byte, 1) == 1;
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

TEST(QuitWatchdog, WorkDoneForTheMainThreadGivesItFurtherGracePeriodsUntilItStops)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Helped for three grace periods, the child outlives them and writes its byte.
    const pid_t pid = start_child(3 * GRACE_MS, fds[1]);
    ASSERT_GT(pid, 0);
    close(fds[1]);
    bool wrote = false;
    int status = 0;
    watch_child(pid, fds[0], wrote, status);
    close(fds[0]);
    EXPECT_TRUE(wrote);
    // Once the help stops, the request stays unanswered: the watchdog ends the child.
    EXPECT_EQ(status, process_quit_watchdog_status(SIGTERM));
}
