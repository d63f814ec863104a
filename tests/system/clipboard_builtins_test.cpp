// tests/system/clipboard_builtins_test.cpp: the clipboard built-ins under an X server (Xvfb, SDL's
// x11 driver), judged by xclip reading and writing the same clipboard, and by an owner that
// takes the clipboard and never answers (python3-xlib).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "system/clipboard_builtins.h"
#include "platform/sdl_video.h"
#include "runtime/builtin_registry.h"
#include "tests/input/builtin_call.h"
#include "tests/support/python_run.h"

using namespace input_test;

namespace {

// Starts a program with its standard input and output on files; the test pumps SDL's events
// while it runs, since this process must answer the program's clipboard requests.
pid_t spawn(const std::vector<std::string>& argv, const std::string& in, const std::string& out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    return pid;
}

bool wait_pumping(pid_t pid, int seconds)
{
    for (int i = 0; i < seconds * 100; ++i) {
        SDL_PumpEvents();
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

struct ClipboardTest : testing::Test {
    static void SetUpTestSuite()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xclip", X_OK) != 0) return;
        display = ":" + std::to_string(700 + getpid() % 500);
        server = fork();
        if (server == 0) {
            execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        for (int i = 0; i < 600 && access(socket.c_str(), F_OK) != 0; ++i) usleep(50000);  // a guard only
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        std::string why;
        started = sdl_video_start(why);
        folder = make_temp_dir("clipboard");
    }
    static void TearDownTestSuite()
    {
        if (started) sdl_video_stop();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    void SetUp() override
    {
        if (!started) GTEST_SKIP() << "needs Xvfb and xclip";
        builtins_free();
        clipboard_builtins_register();
    }
    void TearDown() override { builtins_free(); }

    static inline std::string display, folder;
    static inline pid_t server = -1;
    static inline bool started = false;
};

const char* const TEXTS[] = {"plain", "caf\xc3\xa9 \xe2\x82\xac", "emoji \xf0\x9f\x98\x80 and \xf0\x9d\x84\x9e clef",
                             "two\nlines"};

TEST_F(ClipboardTest, RoundTripsWithXclip)
{
    for (const char* t : TEXTS) {
        SCOPED_TRACE(t);
        // Ours to xclip.
        call("clipboard_set_text", {text(t)});
        SDL_PumpEvents();  // sends the ownership to the server before xclip asks for it
        EXPECT_EQ(call_real("clipboard_has_text"), 1);
        const std::string out = folder + "/out";
        ASSERT_TRUE(wait_pumping(spawn({"xclip", "-o", "-selection", "clipboard"}, "", out), 10));
        const std::vector<unsigned char> got = read_file_bytes(out);
        EXPECT_EQ(std::string(got.begin(), got.end()), t);
        // xclip's to ours, a text of its own: until xclip's background child owns the clipboard,
        // the read still finds the text this process put there.
        const std::string back = std::string(t) + " \xf0\x9f\x8e\xb2 back";
        const std::string in = folder + "/in";
        ASSERT_TRUE(write_file_bytes(in, back.data(), back.size()));
        ASSERT_TRUE(wait_pumping(spawn({"xclip", "-i", "-selection", "clipboard"}, in, ""), 10));
        std::string got_back = call_text("clipboard_get_text");
        for (int i = 0; i < 3000 && got_back != back; ++i) {  // a guard only
            usleep(10000);
            got_back = call_text("clipboard_get_text");
        }
        EXPECT_EQ(got_back, back);
        EXPECT_EQ(call_real("clipboard_has_text"), 1);
    }
}

TEST_F(ClipboardTest, EmptyTextEmptiesTheClipboard)
{
    call("clipboard_set_text", {text("something")});
    call("clipboard_set_text", {text("")});
    EXPECT_EQ(call_real("clipboard_has_text"), 0);
    EXPECT_EQ(call_text("clipboard_get_text"), "");
    // A number is written as its text.
    call("clipboard_set_text", {text("kept")});
    call("clipboard_set_text", {real(5)});
    EXPECT_EQ(call_text("clipboard_get_text"), "5");
}

TEST_F(ClipboardTest, OwnerThatNeverAnswersGivesTheEmptyText)
{
    const char* owner = R"PY(
import sys, time
from Xlib import X, display
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
w.set_selection_owner(d.intern_atom('CLIPBOARD'), X.CurrentTime)
d.sync()
print('owner', flush=True)
time.sleep(30)
)PY";
    const std::string script = folder + "/owner.py";
    ASSERT_TRUE(write_file_bytes(script, owner, strlen(owner)));
    const std::string out = folder + "/owner.out";
    const pid_t pid = spawn({python_path(), script}, "", out);
    for (int i = 0; i < 3000 && read_file_bytes(out).empty(); ++i) usleep(10000);  // a guard only
    ASSERT_FALSE(read_file_bytes(out).empty()) << "the owner did not start";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(call_text("clipboard_get_text"), "");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace
