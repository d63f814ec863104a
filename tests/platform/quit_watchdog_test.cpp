// tests/platform/quit_watchdog_test.cpp: the watchdog that ends a process whose main thread leaves
// a quit request unanswered or that gets a second one, in a child process of its own (its
// handlers and timer are the process's).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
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

// A second request ends the process at once, with the status of its own signal and a line that
// says so, where the grace period (a minute here) would be long: one that comes while the first is
// unanswered, or once the process ends on a request it acted on. One that comes after the first
// was answered, while the process does not end on it, is counted like the first.
TEST(QuitWatchdog, ASecondRequestEndsTheProcessAtOnce)
{
    const struct {
        const char* name;
        bool answer_first;
        bool ending;
        int second;
        int status;  // 0: the child went on past the second request
    } cases[] = {
        {"unanswered first, Ctrl-C", false, false, SIGINT, 128 + SIGINT},
        {"ending on the first, SIGTERM", true, true, SIGTERM, 128 + SIGTERM},
        {"answered first, not ending", true, false, SIGINT, 0},
    };
    for (const auto& c : cases) {
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            process_signals_install();
            process_quit_watchdog_start(60000);
            raise(SIGTERM);
            if (c.answer_first) process_quit_acknowledge(process_quit_requests());
            if (c.ending) process_quit_ending(true);
            raise(c.second);
            _exit(process_quit_requests() == 2 ? 0 : 1);
        }
        close(err[1]);
        std::string text;
        char buf[512];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
        close(err[0]);
        int raw = 0;
        ASSERT_EQ(waitpid(pid, &raw, 0), pid);
        ASSERT_TRUE(WIFEXITED(raw)) << c.name;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.name;
        const std::string line = "A second quit request came before the player had ended on the first: it ends now, "
                                 "without waiting for the game's end code, with status " +
                                 std::to_string(c.status) + "\n";
        EXPECT_EQ(text, c.status ? line : "") << c.name;
    }
}
