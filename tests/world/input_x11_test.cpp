// tests/world/input_x11_test.cpp: keyboard and mouse input end to end: a virtual X server (Xvfb),
// SDL's x11 driver, the main window, and xdotool typing, clicking and turning the wheel between game
// steps. Frames are stepped by the test, so nothing depends on timing: after each xdotool command the
// test pumps the window's events until the input handlers have heard what the command sends.
// Skipped when Xvfb or xdotool is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "data/general_info.h"
#include "data/room.h"
#include "gfx/main_window.h"
#include "input/input_record.h"
#include "input/input_state.h"
#include "platform/keyboard_state.h"
#include "platform/sdl_video.h"
#include "platform/sdl_window.h"
#include "platform/window_events.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/run_state.h"
#include "tests/support/python_run.h"
#include "tests/world/handler_table.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_phases.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/hooks/hook_install.h"
#include "world/events/input_events.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_instances.h"
#include "tests/support/hook_table_scope.h"

namespace {

constexpr int WINDOW_W = 160, WINDOW_H = 120;

bool tool_found(const char* name)
{
    std::string out;
    return run_command(std::string("command -v ") + name + " >/dev/null 2>&1", out);
}

// The X server of a suite. With a delay of an hour, keys never auto-repeat; the repeat suite
// uses a short one.
pid_t g_xvfb = -1;
std::string g_skip_reason;
bool g_video = false;

// The environment a session changes (the display, SDL's driver, the locale), with the values it
// had before, so that stopping the session gives the later cases and the processes they start
// the environment they had.
std::vector<std::pair<std::string, std::optional<std::string>>> g_saved_env;

void session_setenv(const char* name, const std::string& value)
{
    const bool seen = std::any_of(g_saved_env.begin(), g_saved_env.end(), [&](const auto& e) { return e.first == name; });
    if (!seen) {
        const char* before = getenv(name);
        g_saved_env.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
    }
    setenv(name, value.c_str(), 1);
}

void session_env_restore()
{
    for (auto it = g_saved_env.rbegin(); it != g_saved_env.rend(); ++it) {
        if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
        else unsetenv(it->first.c_str());
    }
    g_saved_env.clear();
}

bool xvfb_start(const char* repeat_delay, std::string& why)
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
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               "-ardelay", repeat_delay, "-arinterval", "20", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    g_xvfb = pid;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return why = "Xvfb gave no display number", false;
    session_setenv("DISPLAY", ":" + number);
    return true;
}

void xvfb_stop()
{
    if (g_xvfb <= 0) return;
    kill(g_xvfb, SIGTERM);
    waitpid(g_xvfb, nullptr, 0);
    g_xvfb = -1;
}

// What the input handlers heard, one entry per call: "d65" key down, "u65" key up, "c97" typed
// character, "m20,20" motion, "b1"/"B1" button down/up, "w1"/"w-1" wheel.
std::vector<std::string> g_heard;
WindowInputHooks g_real_hooks;

void hooks_wrap()
{
    g_real_hooks = g_window_input;
    g_window_input.key_down = [](int vk, uint32_t data) {
        g_heard.push_back("d" + std::to_string(vk));
        g_real_hooks.key_down(vk, data);
    };
    g_window_input.key_up = [](int vk) {
        g_heard.push_back("u" + std::to_string(vk));
        g_real_hooks.key_up(vk);
    };
    g_window_input.char_typed = [](uint32_t code) {
        g_heard.push_back("c" + std::to_string(code));
        g_real_hooks.char_typed(code);
    };
    g_window_input.mouse_move = [](int x, int y) {
        g_heard.push_back("m" + std::to_string(x) + "," + std::to_string(y));
        g_real_hooks.mouse_move(x, y);
    };
    g_window_input.mouse_button_down = [](int b, int x, int y) {
        g_heard.push_back("b" + std::to_string(b));
        g_real_hooks.mouse_button_down(b, x, y);
    };
    g_window_input.mouse_button_up = [](int b, int x, int y) {
        g_heard.push_back("B" + std::to_string(b));
        g_real_hooks.mouse_button_up(b, x, y);
    };
    g_window_input.mouse_wheel = [](int delta) {
        g_heard.push_back("w" + std::to_string(delta > 0 ? 1 : -1));
        return g_real_hooks.mouse_wheel(delta);
    };
}

// Pumps the window's events until `done` holds; false after a generous bound (a loaded machine).
template <typename F>
bool pump_until(F done)
{
    for (int i = 0; i < 5000; ++i) {
        window_events_pump();
        if (done()) return true;
        SDL_Delay(2);
    }
    return false;
}

// Whether the handlers heard `entry`; "entry*N" asks for it N times.
bool heard(const std::string& entry)
{
    const size_t star = entry.find('*');
    const std::string item = entry.substr(0, star);
    const long times = star == std::string::npos ? 1 : std::stol(entry.substr(star + 1));
    return std::count(g_heard.begin(), g_heard.end(), item) >= times;
}

std::string heard_text()
{
    std::string s;
    for (const std::string& e : g_heard) s += e + " ";
    return s;
}

// The X server, SDL's x11 driver and the main window, shown and holding the focus. `repeat_delay`
// is the server's key auto-repeat delay in milliseconds.
void x_session_start(const char* repeat_delay)
{
    g_skip_reason.clear();
    if (!tool_found("Xvfb") || !tool_found("xdotool")) {
        g_skip_reason = "Xvfb or xdotool is not installed";
        return;
    }
    std::string why;
    ASSERT_TRUE(xvfb_start(repeat_delay, why)) << why;
    session_setenv("SDL_VIDEODRIVER", "x11");
    // Typed text outside ASCII comes through the input method, which needs a UTF-8 locale.
    session_setenv("LC_ALL", "C.UTF-8");
    ASSERT_TRUE(sdl_video_start(why)) << why;
    g_video = true;
    window_create(WINDOW_W, WINDOW_H);
    ASSERT_NE(g_main_window, nullptr);
    SDL_SetWindowPosition(g_main_window->sdl, 100, 100);
    SDL_ShowWindow(g_main_window->sdl);
    SDL_RaiseWindow(g_main_window->sdl);
    SDL_SetWindowInputFocus(g_main_window->sdl);
    ASSERT_TRUE(pump_until([] { return g_window_focus; })) << "the window never took the focus";
}

void x_session_stop()
{
    if (g_video) {
        window_destroy();
        sdl_video_stop();
        g_video = false;
        hooks_install();  // back to the hooks the program installs at start-up
    }
    xvfb_stop();
    session_env_restore();
}

using Event = std::tuple<int32_t, int32_t, int32_t>;  // type, number, instance id
std::set<std::tuple<int32_t, int32_t, int32_t>> g_handlers;
std::vector<Event> g_runs;
std::set<int32_t> g_under_mouse_left_half;  // ids the point test puts under a mouse in x < 80

class InputX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x_session_start("3600000"); }
    static void TearDownTestSuite() { x_session_stop(); }

    // Each case wraps the window's input hooks to hear what reached them, and puts them back.
    HookTableScope<WindowInputHooks> window_input_scope{g_window_input};

    void SetUp() override
    {
        if (!g_skip_reason.empty()) GTEST_SKIP() << g_skip_reason;
        ASSERT_TRUE(g_video);
        hooks_wrap();
        g_handlers.clear();
        g_runs.clear();
        // Mechanism test: a table of one object set up by hand (tests/world/handler_table.h), to see
        // the events a real X server's input fires.
        handler_table::install(1);
        handler_table::g_run = [](Instance* self, ScriptObject*, int32_t t, int32_t n) {
            g_runs.emplace_back(t, n, self->id);
        };
        saved_set_object = g_instance_world.set_object;
        g_instance_world.set_object = [](Instance*, int32_t, bool) {};
        // Instances in the point table contain every room point left of x = 80.
        g_mouse_event_test_seam.instance_contains_point = [](Instance* i, float x, float) {
            return x < 80 && g_under_mouse_left_half.count(i->id) > 0;
        };
        saved_new_systems = g_format.new_systems;
        room_init(&room);
        // The mouse's room position maps the whole room onto the window: a room of the window's
        // size makes room points window points.
        room.width = WINDOW_W;
        room.height = WINDOW_H;
        room_set_current(&room);
        g_instance_id_counter = 100000;
        g_room_request = ROOM_REQUEST_NONE;
        g_input_shift_poll_test_seam = keyboard_shift_held;
        g_heard.clear();
        window_events_pump();
    }
    void TearDown() override
    {
        if (!g_skip_reason.empty()) return;
        input_shutdown();
        g_input_record_on = g_input_playback_on = false;
        g_input_record_path.clear();
        room_set_current(nullptr);
        room_destroy(&room);
        object_instances_clear_all();
        event_lists_free();
        handler_table::free();
        g_mouse_event_test_seam = mouse_event_hooks_default();
        g_under_mouse_left_half.clear();
        g_format.new_systems = saved_new_systems;
        g_room_request = ROOM_REQUEST_NONE;
        g_instance_world.set_object = saved_set_object;
    }

    // Runs xdotool with `args` while pumping the window's events, until it has ended and the
    // handlers have heard `wait_for`. Pumping while it runs matters for typed text: xdotool maps a
    // character missing from the keyboard map onto a spare key only while it presses that key.
    void xdo(const std::string& args, const std::string& wait_for)
    {
        // Typing a character the keyboard map lacks binds it to a spare key for the moment of the
        // press; a client that reads the map only after xdotool restored it (a busy machine) hears
        // nothing. Such a character, not heard at all, is typed again.
        const int attempts = args.rfind("type ", 0) == 0 ? 3 : 1;
        for (int attempt = 1;; ++attempt) {
            const std::string command = "exec xdotool " + args;
            const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
            pid_t pid = -1;
            ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
            int status = -1;
            bool ended = false;
            const bool done = pump_until([&] {
                if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
                return ended && heard(wait_for);
            });
            if (!ended) waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "xdotool " << args;
            if (done) return;
            ASSERT_LT(attempt, attempts) << "xdotool " << args << ": heard " << heard_text();
        }
    }
    // Moves the pointer to a client point of the window.
    void move(int x, int y)
    {
        if (g_input_pending.mouse_x == x && g_input_pending.mouse_y == y) return;  // no motion to hear
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(g_main_window->sdl, &wx, &wy);
        xdo("mousemove --sync " + std::to_string(wx + x) + " " + std::to_string(wy + y),
            "m" + std::to_string(x) + "," + std::to_string(y));
    }
    // One game step with the main loop's pointer copy before it; the events it fired.
    std::vector<Event> step()
    {
        g_runs.clear();
        g_heard.clear();
        input_pointers_frame_copy();
        game_step();
        return g_runs;
    }
    bool saved_new_systems = false;
    decltype(g_instance_world.set_object) saved_set_object = nullptr;
    Room room;
};

// The keyboard state of one frame, as the table gives it.
struct KeyFrame {
    const char* what;
    std::vector<std::pair<std::string, std::string>> actions;  // xdotool arguments, what to wait for
    std::set<int> down, pressed, released;
    int current, last, last_char;
    std::u32string typed;
};

// The keyboard, key-press and key-release events a frame's state gives: for each key from 8 up,
// keyboard while down or pressed, key-press when pressed, key-release when released; then the
// "any key" (1) or "no key" (0) event of each kind. The keys above 128 (the Shift sides 160 and
// 161) have their events too.
std::vector<Event> key_events_of(const KeyFrame& f, int32_t id)
{
    std::vector<Event> out;
    for (int k = 8; k <= 255; ++k) {
        if (f.down.count(k) || f.pressed.count(k)) out.emplace_back(EVENT_KEYBOARD, k, id);
        if (f.pressed.count(k)) out.emplace_back(EVENT_KEY_PRESS, k, id);
        if (f.released.count(k)) out.emplace_back(EVENT_KEY_RELEASE, k, id);
    }
    out.emplace_back(EVENT_KEYBOARD, f.down.empty() && f.pressed.empty() ? 0 : 1, id);
    out.emplace_back(EVENT_KEY_PRESS, f.pressed.empty() ? 0 : 1, id);
    out.emplace_back(EVENT_KEY_RELEASE, f.released.empty() ? 0 : 1, id);
    return out;
}

std::string join(const std::vector<int64_t>& v)
{
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

// The line the recording reader prints for a frame.
std::string frame_line(const KeyFrame& f)
{
    auto list = [](const std::set<int>& s) { return join(std::vector<int64_t>(s.begin(), s.end())); };
    return "lc=" + std::to_string(f.last_char) + " text=" + join(std::vector<int64_t>(f.typed.begin(), f.typed.end())) +
           " last=" + std::to_string(f.last) + " cur=" + std::to_string(f.current) + " down=" + list(f.down) +
           " released=" + list(f.released) + " pressed=" + list(f.pressed);
}

// Reads the recording file at its field offsets, one line per frame.
const char* const RECORDING_READER = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
SIZE = 5086
assert len(data) % SIZE == 0, len(data)
def flags(b):
    return '[' + ','.join(str(i) for i, v in enumerate(b) if v) + ']'
for off in range(0, len(data), SIZE):
    f = data[off:off + SIZE]
    (lc,) = struct.unpack_from('<i', f, 0)
    text = struct.unpack_from('<1025I', f, 4)
    text = text[:text.index(0)]
    last, cur = struct.unpack_from('<ii', f, 4104)
    down, released, pressed = f[4112:4368], f[4368:4624], f[4624:4880]
    print('lc=%d text=[%s] last=%d cur=%d down=%s released=%s pressed=%s' % (
        lc, ','.join(map(str, text)), last, cur, flags(down), flags(released), flags(pressed)))
)";

TEST_F(InputX11, KeyboardStateEventsAndRecordingFollowTheKeysPlayed)
{
    for (int t : {EVENT_KEYBOARD, EVENT_KEY_PRESS, EVENT_KEY_RELEASE})
        for (int n = 0; n < 256; ++n) g_handlers.insert({0, t, n});
    handler_table::set_handlers(g_handlers);
    const int32_t id = room_instance_create(&room, 0, 0, 0)->id;
    const std::string dir = make_temp_dir("input_x11");
    g_input_record_on = true;
    g_input_record_path = dir + "/keys.rec";
    input_init();
    move(WINDOW_W / 2, WINDOW_H / 2);

    const std::u32string ab = U"ab", abab = U"abab", c = U"ababc", typed = U"ababc\u00e9\u65e5\U0001F600";
    const KeyFrame frames[] = {
        {"nothing", {}, {}, {}, {}, 0, 0, 0, U""},
        {"a tap between two frames", {{"key a", "u65"}}, {}, {65}, {65}, 0, 65, 'a', U"a"},
        {"b held: first frame", {{"keydown b", "c98"}}, {66}, {66}, {}, 66, 66, 'b', ab},
        {"b held: second frame", {}, {66}, {}, {}, 66, 66, 'b', ab},
        {"b held: third frame", {}, {66}, {}, {}, 66, 66, 'b', ab},
        {"b released", {{"keyup b", "u66"}}, {}, {}, {66}, 0, 66, 'b', ab},
        {"a held", {{"keydown a", "c97"}}, {65}, {65}, {}, 65, 65, 'a', U"aba"},
        {"b pressed over a", {{"keydown b", "c98"}}, {65, 66}, {66}, {}, 66, 66, 'b', abab},
        {"b released: current back to a", {{"keyup b", "u66"}}, {65}, {}, {66}, 65, 66, 'b', abab},
        {"a released", {{"keyup a", "u65"}}, {}, {}, {65}, 0, 66, 'b', abab},
        {"c pressed", {{"keydown c", "c99"}}, {67}, {67}, {}, 67, 67, 'c', U"ababc"},
        {"c released", {{"keyup c", "u67"}}, {}, {}, {67}, 0, 67, 'c', c},
        {"shift alone", {{"keydown Shift_L", "d16"}}, {16, 160}, {16, 160}, {}, 16, 16, 'c', c},
        {"shift released", {{"keyup Shift_L", "u16"}}, {}, {}, {16, 160}, 0, 16, 'c', c},
        {"typed text", {{"type --delay 300 \u00e9", "c233"}, {"type --delay 300 \u65e5", "c26085"}, {"type --delay 300 \U0001F600", "c128512"}}, {}, {}, {}, 0, 16, 0x1F600, typed},
        {"backspace", {{"key BackSpace", "u8"}}, {}, {8}, {8}, 0, 8, 8, U"ababc\u00e9\u65e5"},
    };
    std::vector<Event> trace;
    for (const KeyFrame& f : frames) {
        SCOPED_TRACE(f.what);
        for (const auto& [args, wait_for] : f.actions) xdo(args, wait_for);
        const std::vector<Event> events = step();
        trace.insert(trace.end(), events.begin(), events.end());
        EXPECT_EQ(events, key_events_of(f, id));
        EXPECT_EQ(key_current(), f.current);
        EXPECT_EQ(key_last(), f.last);
        EXPECT_EQ(key_last_char(), f.last_char);
        std::u32string text;
        for (int i = 0; g_input.typed_text[i]; ++i) text += char32_t(g_input.typed_text[i]);
        EXPECT_TRUE(text == f.typed);
        for (int k = 0; k < 256; ++k) {
            EXPECT_EQ(key_down(k), int(f.down.count(k))) << k;
            EXPECT_EQ(key_pressed(k), int(f.pressed.count(k))) << k;
            EXPECT_EQ(key_released(k), int(f.released.count(k))) << k;
        }
    }
    input_shutdown();

    // The recording holds one fixed-size frame per step, the state each step saw.
    const size_t count = sizeof frames / sizeof frames[0];
    EXPECT_EQ(read_file_bytes(g_input_record_path).size(), count * INPUT_RECORD_FRAME_SIZE);
    std::string printed;
    ASSERT_TRUE(python_run_code(RECORDING_READER, {g_input_record_path}, printed)) << printed;
    std::string want;
    for (const KeyFrame& f : frames) want += frame_line(f) + "\n";
    EXPECT_EQ(printed, want);

    // Played back with no live input, the same steps fire the same events.
    g_input_record_on = false;
    g_input_playback_on = true;
    input_init();
    std::vector<Event> replayed;
    for (size_t i = 0; i < count; ++i) {
        const std::vector<Event> events = step();
        replayed.insert(replayed.end(), events.begin(), events.end());
    }
    EXPECT_EQ(replayed, trace);
}

TEST_F(InputX11, KeyIndicesFollowTheVirtualKeyTable)
{
    struct Case { const char* key; std::set<int> indices; const char* down_heard; const char* up_heard; };
    const Case cases[] = {
        {"a", {65}, "d65", "u65"}, {"m", {77}, "d77", "u77"}, {"z", {90}, "d90", "u90"},
        {"0", {48}, "d48", "u48"}, {"5", {53}, "d53", "u53"}, {"9", {57}, "d57", "u57"},
        {"Left", {37}, "d37", "u37"}, {"Up", {38}, "d38", "u38"}, {"Right", {39}, "d39", "u39"},
        {"Down", {40}, "d40", "u40"}, {"F1", {112}, "d112", "u112"}, {"F5", {116}, "d116", "u116"},
        {"F12", {123}, "d123", "u123"}, {"Return", {13}, "d13", "u13"}, {"space", {32}, "d32", "u32"},
        {"Control_L", {17, 162}, "d162", "u162"}, {"Alt_L", {18, 164}, "d164", "u164"},
        {"Shift_L", {16, 160}, "d16", "u16"},
        // xdotool holds a right-hand modifier together with the left one of its modifier group.
        {"Control_R", {17, 162, 163}, "d163", "u17*2"}, {"Alt_R", {18, 164, 165}, "d165", "u18*2"},
        {"Shift_R", {16, 160, 161}, "d16*2", "u16*2"},
    };
    input_init();
    move(WINDOW_W / 2, WINDOW_H / 2);
    step();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        xdo(std::string("keydown ") + c.key, c.down_heard);
        const std::string heard_down = heard_text();
        step();
        std::set<int> down;
        for (int k = 0; k < 256; ++k)
            if (key_down(k)) down.insert(k);
        EXPECT_EQ(down, c.indices) << heard_down;
        xdo(std::string("keyup ") + c.key, c.up_heard);
        step();
        std::set<int> released;
        for (int k = 0; k < 256; ++k)
            if (key_released(k)) released.insert(k);
        EXPECT_EQ(released, c.indices);
    }
}

TEST_F(InputX11, MouseEventsFollowTheButtonsWheelAndPointer)
{
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 61})
        g_handlers.insert({0, EVENT_MOUSE, n});
    handler_table::set_handlers(g_handlers);
    const int32_t a = room_instance_create(&room, 0, 0, 0)->id;  // under the mouse in the left half
    const int32_t b = room_instance_create(&room, 0, 0, 0)->id;  // never under the mouse
    g_under_mouse_left_half = {a};
    input_init();
    auto events_of = [](const std::vector<Event>& events, int32_t id) {
        std::vector<int32_t> out;
        for (const Event& e : events)
            if (std::get<2>(e) == id) out.push_back(std::get<1>(e));
        return out;
    };
    using Actions = std::vector<std::pair<std::string, std::string>>;
    struct Row {
        const char* what;
        Actions actions;
        std::vector<int32_t> a_old, a_new, b_old, b_new;  // events of a and b, older and newer files
    };
    const Row rows[] = {
        {"onto a", {}, {3, 10}, {3, 10}, {}, {}},
        {"click between frames", {{"click 1", "B1"}}, {0, 50, 4, 12, 53, 7, 13, 56}, {4, 12, 53, 0, 50, 7, 13, 56},
         {50, 12, 53, 13, 56}, {12, 53, 50, 13, 56}},
        {"left down", {{"mousedown 1", "b1"}}, {0, 50, 4, 12, 53}, {4, 12, 53, 0, 50}, {50, 12, 53}, {12, 53, 50}},
        {"left held", {}, {0, 50}, {0, 50}, {50}, {50}},
        {"left up", {{"mouseup 1", "B1"}}, {3, 7, 13, 56}, {3, 7, 13, 56}, {13, 56}, {13, 56}},
        {"right down", {{"mousedown 3", "b2"}}, {1, 51, 5, 12, 54}, {5, 12, 54, 1, 51}, {51, 12, 54}, {12, 54, 51}},
        {"right up", {{"mouseup 3", "B2"}}, {3, 8, 13, 57}, {3, 8, 13, 57}, {13, 57}, {13, 57}},
        {"middle down", {{"mousedown 2", "b3"}}, {2, 52, 6, 12, 55}, {6, 12, 55, 2, 52}, {52, 12, 55}, {12, 55, 52}},
        {"middle up", {{"mouseup 2", "B3"}}, {3, 9, 13, 58}, {3, 9, 13, 58}, {13, 58}, {13, 58}},
        {"wheel up", {{"click 4", "w1"}}, {3, 60}, {3, 60}, {60}, {60}},
        {"wheel down", {{"click 5", "w-1"}}, {3, 61}, {3, 61}, {61}, {61}},
        {"away from a", {}, {11}, {11}, {}, {}},
        {"still away", {}, {}, {}, {}, {}},
    };
    for (bool new_systems : {false, true}) {
        SCOPED_TRACE(new_systems ? "newer data file" : "older data file");
        g_format.new_systems = new_systems;
        move(120, 60);
        step();
        step();
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            if (std::string(r.what) == "onto a") move(20, 20);
            if (std::string(r.what) == "away from a") move(120, 60);
            for (const auto& [args, wait_for] : r.actions) xdo(args, wait_for);
            const std::vector<Event> events = step();
            EXPECT_EQ(events_of(events, a), new_systems ? r.a_new : r.a_old);
            EXPECT_EQ(events_of(events, b), new_systems ? r.b_new : r.b_old);
            if (std::string(r.what) == "click between frames") {
                // Pressed and released within one frame: both show in the next step.
                EXPECT_EQ(mouse_button_released(1, 0), 1);
                EXPECT_EQ(mouse_button_pressed(1, 0), 1);
            }
        }
    }
}

// A server that repeats held keys after a quarter of a second.
class InputX11Repeat : public InputX11 {
protected:
    static void SetUpTestSuite() { x_session_start("250"); }
    static void TearDownTestSuite() { x_session_stop(); }
};

TEST_F(InputX11Repeat, AHeldKeyRepeatsAsDownWithoutAnotherPress)
{
    for (int t : {EVENT_KEYBOARD, EVENT_KEY_PRESS}) g_handlers.insert({0, t, 67});
    handler_table::set_handlers(g_handlers);
    const int32_t id = room_instance_create(&room, 0, 0, 0)->id;
    input_init();
    move(WINDOW_W / 2, WINDOW_H / 2);
    xdo("keydown c", "c99");
    EXPECT_EQ(step(), (std::vector<Event>{{EVENT_KEYBOARD, 67, id}, {EVENT_KEY_PRESS, 67, id}}));
    // The server repeats the key: more key downs and characters, and no second press.
    ASSERT_TRUE(pump_until([] { return heard("d67") && heard("c99"); })) << heard_text();
    EXPECT_EQ(step(), (std::vector<Event>{{EVENT_KEYBOARD, 67, id}}));
    EXPECT_EQ(key_down(67), 1);
    EXPECT_EQ(key_pressed(67), 0);
    EXPECT_EQ(key_current(), 67);
    EXPECT_GE(g_typed_text_length, 2);
    for (int i = 0; i < g_typed_text_length; ++i) EXPECT_EQ(g_input.typed_text[i], 'c');
    xdo("keyup c", "u67");
    step();
    EXPECT_EQ(key_released(67), 1);
    EXPECT_EQ(key_current(), 0);
}

}  // namespace
