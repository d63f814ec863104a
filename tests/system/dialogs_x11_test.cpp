// tests/system/dialogs_x11_test.cpp: the dialog windows end to end on a virtual X server (Xvfb) with
// SDL's x11 driver: xdotool answers the zenity text dialog (modal and asynchronous), the SDL
// question box (Return and Escape) and the open-file picker, whose chosen file then passes the
// sandbox while its neighbour does not. Skipped when Xvfb, xdotool, xwininfo or zenity is not installed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gfx/main_window.h"
#include "system/dialogs.h"
#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/sandbox.h"
#include "platform/child_process.h"
#include "platform/sdl_video.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "tests/support/hook_table_scope.h"

namespace fs = std::filesystem;

namespace {

bool tool_found(const char* name)
{
    std::string out;
    return run_command(std::string("command -v ") + name + " >/dev/null 2>&1", out);
}

pid_t g_xvfb = -1;
std::string g_skip_reason;
std::string g_saved_driver;

bool xvfb_start(std::string& why)
{
    int fds[2];
    if (pipe(fds) != 0) return why = "pipe failed", false;
    const pid_t pid = fork();
    if (pid < 0) return why = "fork failed", false;
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    g_xvfb = pid;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return why = "Xvfb gave no display number", false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

// Waits for the window titled `title` (found with xwininfo: xdotool does not see SDL's message
// boxes), gives it the keyboard focus and sends `keys` (an xdotool command), in a shell started
// before the test's thread sits in the dialog; `answered` waits for it. A process, not a thread:
// SDL's X11 message box forks and goes on running in the child, and a second thread of this
// process holding an allocator lock at that moment (the sanitizers' own included) would leave the
// child waiting for it for ever.
pid_t answer_window(const std::string& title, const std::string& keys)
{
    const std::string script = "for i in $(seq 150); do id=$(xwininfo -root -tree | awk '/\"" + title +
                               "\": \\(/ {print $1; exit}'); [ -n \"$id\" ] && break; sleep 0.2; done; sleep 1; "
                               "xdotool windowfocus --sync $id sleep 0.3 " + keys + " >/dev/null 2>&1";
    return program_spawn({"sh", "-c", script}, nullptr);
}

void answered(pid_t answerer)
{
    if (answerer > 0) waitpid(answerer, nullptr, 0);
}

std::string map_entry(int32_t map, const char* key)
{
    DsMap* m = ds_map_get(map);
    if (!m) return "<no map>";
    ScriptValue k = script_values::text(key);
    const DsMapEntry* e = ds_map_find(m, &k);
    value_clear(&k);
    if (!e) return "<none>";
    if (value_kind(&e->value) == VALUE_STRING) return e->value.text->text ? e->value.text->text : "";
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%g", e->value.real);
    return buffer;
}

std::string g_async_answer;

class DialogsX11 : public ::testing::Test {
protected:
    HookTableScope<AsyncHooks> async_hooks_scope{g_async_hooks};
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "zenity"})
            if (!tool_found(tool)) {
                g_skip_reason = std::string(tool) + " is not installed";
                return;
            }
        if (!xvfb_start(g_skip_reason)) return;
        const char* driver = getenv("SDL_VIDEODRIVER");
        g_saved_driver = driver ? driver : "";
        setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    static void TearDownTestSuite()
    {
        if (g_xvfb > 0) {
            kill(g_xvfb, SIGTERM);
            waitpid(g_xvfb, nullptr, 0);
            g_xvfb = -1;
        }
        if (!g_saved_driver.empty()) setenv("SDL_VIDEODRIVER", g_saved_driver.c_str(), 1);
    }
    bool video = false;
    void SetUp() override
    {
        if (!g_skip_reason.empty()) GTEST_SKIP() << g_skip_reason;
        std::string why;
        // The x11 driver can refuse a start right after the previous test's stop: try again.
        for (int attempt = 0; attempt < 5 && !video; ++attempt) {
            video = sdl_video_start(why);
            if (!video) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(video) << why;
        window_create(160, 120);
        ASSERT_NE(g_main_window, nullptr);
        g_dialog_backend = DialogBackend::AUTOMATIC;
        dialogs_reset();
    }
    void TearDown() override
    {
        async_requests_reset();
        dialogs_reset();
        ds_destroy_all();
        if (video) {
            window_destroy();
            sdl_video_stop();
        }
    }
};

TEST_F(DialogsX11, TypedTextReachesModalAndAsynchronousCallers)
{
    pid_t typist = answer_window("Modal entry", "key h e l l o Return");
    std::string result = "previous";
    const bool ok = dialog_get_string_modal("Modal entry", "Your name?", "", result);
    answered(typist);
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, "hello");

    g_async_answer.clear();
    // Mechanism test: the async event hook is a fake that records the event the dialog fires.
    g_async_hooks.event_fire = [](int32_t number) {
        g_async_answer = std::to_string(number) + " " + map_entry(g_async_map, "id") + " " +
                         map_entry(g_async_map, "result") + " " + map_entry(g_async_map, "value") + " " +
                         map_entry(g_async_map, "status");
    };
    const int32_t id = dialog_request_get_string("Async entry", "Your name?", "");
    typist = answer_window("Async entry", "key h e l l o Return");
    for (int i = 0; i < 1500 && g_async_answer.empty(); ++i) {
        async_events_dispatch();  // the game keeps running: one dispatch a frame
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    answered(typist);
    EXPECT_EQ(g_async_answer, "63 " + std::to_string(id) + " hello 0 1");
}

TEST_F(DialogsX11, QuestionBoxAnswersReturnAndEscape)
{
    struct Case {
        const char* key;
        bool yes;
    };
    for (const Case& c : {Case{"Return", true}, Case{"Escape", false}}) {
        const std::string title = std::string("Question ") + c.key;
        const pid_t presser = answer_window(title, std::string("key ") + c.key);
        const bool answer = dialog_show_modal_string(title.c_str(), "Continue?");
        answered(presser);
        EXPECT_EQ(answer, c.yes) << c.key;
    }
}

TEST_F(DialogsX11, ChosenFileIsAdmittedItsNeighbourIsNot)
{
    const std::string root = make_temp_dir("dialog_files");
    const std::string game = root + "/game", outside = root + "/outside", data_home = root + "/data";
    fs::create_directories(game);
    fs::create_directories(outside);
    fs::create_directories(data_home);
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    sandbox_reset();
    sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
    sandbox_set_game("Dialog Game", false, false);
    ASSERT_TRUE(write_file_bytes(outside + "/chosen.txt", "picked", 6));
    ASSERT_TRUE(write_file_bytes(outside + "/beside.txt", "other", 5));
    const std::string chosen = outside + "/chosen.txt", beside = outside + "/beside.txt";
    size_t size = 0;
    ASSERT_EQ(file_read_all_game(chosen.c_str(), size), nullptr);  // outside the sandbox at first

    const pid_t presser = answer_window("Pick a file", "key Return");
    std::string path;
    const bool ok = dialog_file_modal(false, "Text files|*.txt|All|*", "chosen.txt", outside.c_str(), "Pick a file", path);
    answered(presser);
    ASSERT_TRUE(ok);
    EXPECT_EQ(path, chosen);
    uint8_t* bytes = file_read_all_game(chosen.c_str(), size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "picked");
    mem_free(bytes);
    EXPECT_EQ(file_read_all_game(beside.c_str(), size), nullptr);
    sandbox_reset();
}

}  // namespace
