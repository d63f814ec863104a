// tests/system/user_input_builtins_test.cpp: the user-input family: its registrations, the key and
// button check schemes over events fed through the window, the waits, the joysticks on SDL's
// virtual joysticks, and the code-point editing helper against python.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "gfx/main_window.h"
#include "world/start/app_shell.h"
#include "input/input_state.h"
#include "system/user_input_builtins.h"
#include "platform/joystick.h"
#include "platform/sdl_video.h"
#include "platform/sdl_window.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"

namespace {

// Calls a registered built-in by name with real arguments; answers its result.
ScriptValue call_named(const char* name, std::vector<double> a = {})
{
    // An unknown name fails the test and answers 0, so the table is never indexed with -1. The
    // function is called directly with null for both instances, and the argument count is simply
    // the number of values given.
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    std::vector<ScriptValue> args;
    for (double d : a) args.push_back(script_values::real(d));
    ScriptValue result = script_values::real(0);
    if (i >= 0) g_builtins.entries[i].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    return result;
}

// Meant for built-ins that answer a number; such a value holds no text, so it is not released.
double real_of(const char* name, std::vector<double> a = {})
{
    ScriptValue r = call_named(name, std::move(a));
    const double d = value_get_real(&r);
    return d;
}

std::string text_of(const char* name, std::vector<double> a = {})
{
    ScriptValue r = call_named(name, std::move(a));
    // The characters belong to the value, so they are copied into a string before the release. An
    // answer of another kind gives a fixed phrase that makes a failed comparison easy to read.
    const char* t = value_kind(&r) == VALUE_STRING ? value_get_text(&r)->text : "(not a text)";
    std::string s = t ? t : "";
    value_release(&r);
    return s;
}

// Feeds input the way the program gets it: events go into SDL's queue, the message pump hands them
// on, and the input tick turns them into a frame. The built-ins are then asked by name. Every
// event carries the id of the small window made in SetUp, so that window has to exist before
// anything is pushed.
class UserInput : public ::testing::Test {
protected:
    // Set only once SDL's video has started. TearDown also runs after a failed SetUp, and must not
    // stop what never began.
    bool video = false;
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(sdl_video_start(why)) << why;
        video = true;
        window_create(64, 48);
        ASSERT_NE(g_main_window, nullptr);
        // Both the current frame and the pending input are cleared before input_init, so keys from
        // an earlier test cannot show up as held here.
        g_input = InputFrameState{};
        g_input_pending = InputPendingState{};
        input_init();
        g_window_close_requested = false;
        builtins_free();
        builtins_register_user_input();
    }
    void TearDown() override
    {
        builtins_free();
        input_shutdown();
        g_window_close_requested = false;
        window_destroy();
        if (video) sdl_video_stop();
    }
    // Only the scancode is filled in, so the key codes asked for later have to be derived from the
    // physical key and not from the key symbol.
    static void push_key(SDL_Scancode sc, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = g_main_window->id;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    }
    static void push_button(uint8_t which, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = g_main_window->id;
        e.button.button = which;
        e.button.x = 5;
        e.button.y = 6;
        SDL_PushEvent(&e);
    }
    // Handles the queued events and moves them into a new frame.
    static void frame()
    {
        // The pump has to come first. With the two calls swapped, events pushed just before would
        // be seen one frame late.
        run_state_pump_messages();
        input_frame_tick();
    }
};

TEST_F(UserInput, RegistersTheFamilyInOrder)
{
    // The data file's format, which an earlier case may have left newer, and the gesture hook are
    // set here by hand and put back at the end.
    const FormatFlags saved = g_format;
    const auto saved_hook = g_gesture_settings_register;
    // An older format keeps the gesture hook out of the first registration, so the list below is
    // compared with this family alone.
    g_format.new_systems = false;
    builtins_free();
    builtins_register_user_input();
    // Each item is a name and its argument count, in the order of registration. The position is
    // part of the check: a new built-in placed in the middle shifts every item after it.
    const char* expected =
        "keyboard_check/1 keyboard_check_pressed/1 keyboard_check_released/1 keyboard_check_direct/1 "
        "keyboard_clear/1 keyboard_set_map/2 keyboard_get_map/1 keyboard_unset_map/0 keyboard_get_numlock/0 "
        "keyboard_set_numlock/1 keyboard_key_press/1 keyboard_key_release/1 keyboard_wait/0 "
        "mouse_check_button/1 mouse_check_button_pressed/1 mouse_check_button_released/1 mouse_wheel_up/0 "
        "mouse_wheel_down/0 mouse_clear/1 mouse_wait/0 io_clear/0 io_handle/0 "
        "joystick_exists/1 joystick_direction/1 joystick_name/1 joystick_axes/1 joystick_buttons/1 "
        "joystick_has_pov/1 joystick_check_button/2 joystick_xpos/1 joystick_ypos/1 joystick_zpos/1 "
        "joystick_rpos/1 joystick_upos/1 joystick_vpos/1 joystick_pov/1 "
        "show_message/1 show_question/1 show_message_async/1 show_question_async/1 get_integer/2 "
        "get_integer_async/2 get_string/2 get_string_async/2 get_login_async/2 show_error/2 "
        "get_open_filename/2 get_save_filename/2 get_open_filename_ext/4 get_save_filename_ext/4 "
        "highscore_add/2 highscore_add_current/0 highscore_clear/0 highscore_value/1 highscore_name/1 "
        "highscore_show/4 highscore_show_table/1 highscore_show_table_ext/7 highscore_set_option_a/1 "
        "highscore_set_option_b/1 highscore_set_option_c/3 highscore_set_option_d/3 highscore_set_strings/3 "
        "legacy_show_1/2 legacy_show_2/2 legacy_show_3/2 legacy_show_4/3 legacy_show_5/3 legacy_show_6/4 "
        "legacy_setting_1/1 legacy_setting_2/2 legacy_setting_3/1 legacy_setting_4/1 legacy_setting_5/1 "
        "legacy_setting_6/1 legacy_setting_7/1 legacy_setting_8/1 legacy_setting_9/1 legacy_setting_10/1 "
        "legacy_setting_11/1 legacy_setting_12/1 legacy_setting_13/1 legacy_setting_14/1 "
        "legacy_logged_1/0 legacy_logged_2/0 legacy_logged_3/0 legacy_logged_4/0 legacy_logged_5/0 "
        "legacy_logged_6/0 legacy_logged_7/0 legacy_logged_8/0 legacy_logged_9/0 legacy_logged_10/0 "
        "legacy_logged_11/0 legacy_logged_12/0 legacy_logged_13/0 legacy_logged_14/0 legacy_logged_15/0 "
        "legacy_logged_16/0 legacy_logged_17/0 legacy_logged_18/0 legacy_logged_19/0 "
        "legacy_noop_1/-1 legacy_noop_2/-1 legacy_noop_3/-1 legacy_noop_4/-1 legacy_noop_5/-1 "
        "legacy_noop_6/-1 legacy_noop_7/-1 legacy_noop_8/-1 legacy_noop_9/-1 legacy_noop_10/-1";
    std::istringstream in(expected);
    std::string item;
    int i = 0;
    while (in >> item) {
        // Stops the test before an entry past the end is read, should fewer built-ins be
        // registered than listed.
        ASSERT_LT(i, g_builtins.count);
        std::ostringstream got;
        got << g_builtins.entries[i].name << '/' << g_builtins.entries[i].argc;
        EXPECT_EQ(got.str(), item) << "registration " << i;
        ++i;
    }
    // The two counts close both gaps: the list was read to its end, and nothing was registered
    // beyond it.
    EXPECT_EQ(i, 112);
    EXPECT_EQ(g_builtins.count, 112);

    // The gesture settings follow for newer data files only.
    static int gesture_calls = 0;
    gesture_calls = 0;
    g_gesture_settings_register = [] { ++gesture_calls; };
    for (bool newer : {false, true}) {
        g_format.new_systems = newer;
        builtins_free();
        builtins_register_user_input();
    }
    g_format = saved;
    g_gesture_settings_register = saved_hook;
    // The loop registers once for each format, so a single call means that the older format left
    // the hook alone.
    EXPECT_EQ(gesture_calls, 1);
}

// Keys and buttons share one scheme with special numbers: 0 asks for none at all, while any is 1
// for keys and -1 for buttons. Each is checked when idle, when newly pressed and, for keys, when
// released.
TEST_F(UserInput, KeyAndButtonCheckSchemes)
{
    // No key: 0 answers 1, 1 answers 0.
    frame();
    EXPECT_EQ(real_of("keyboard_check", {0}), 1);
    EXPECT_EQ(real_of("keyboard_check", {1}), 0);
    push_key(SDL_SCANCODE_A, true);
    frame();
    struct KeyCase {
        const char* name;
        double key;
        int want;
    };
    // With A held, the question for no key turns false and the one for any key turns true. Codes
    // outside the key range, such as 256 and -1, answer 0 without an error. Nothing was released
    // in this frame, so the released check with 0 answers 1.
    const KeyCase held[] = {
        {"keyboard_check", 0, 0},         {"keyboard_check", 1, 1},         {"keyboard_check", 0x41, 1},
        {"keyboard_check", 0x42, 0},      {"keyboard_check", 256, 0},       {"keyboard_check", -1, 0},
        {"keyboard_check_pressed", 0x41, 1}, {"keyboard_check_pressed", 1, 1}, {"keyboard_check_released", 1, 0},
        {"keyboard_check_released", 0, 1},
    };
    for (const KeyCase& c : held) EXPECT_EQ(real_of(c.name, {c.key}), c.want) << c.name << ' ' << c.key;
    push_key(SDL_SCANCODE_A, false);
    frame();
    EXPECT_EQ(real_of("keyboard_check", {0}), 1);
    EXPECT_EQ(real_of("keyboard_check_released", {0x41}), 1);
    // In the frame of the release the key is no longer down, yet it counts as released both by its
    // own code and through the any-key number.
    EXPECT_EQ(real_of("keyboard_check_released", {1}), 1);
    EXPECT_EQ(real_of("keyboard_check_pressed", {1}), 0);

    frame();
    EXPECT_EQ(real_of("mouse_check_button", {0}), 1);
    EXPECT_EQ(real_of("mouse_check_button", {-1}), 0);
    push_button(SDL_BUTTON_RIGHT, true);
    frame();
    // The right button is number 2 for the built-ins, although SDL numbers it 3, so the window
    // code has to translate. Number 4 is not held and answers 0.
    const KeyCase buttons[] = {
        {"mouse_check_button", 0, 0},          {"mouse_check_button", -1, 1},
        {"mouse_check_button", 2, 1},          {"mouse_check_button", 1, 0},
        {"mouse_check_button", 4, 0},          {"mouse_check_button_pressed", 2, 1},
        {"mouse_check_button_pressed", -1, 1}, {"mouse_check_button_released", 0, 1},
    };
    for (const KeyCase& c : buttons) EXPECT_EQ(real_of(c.name, {c.key}), c.want) << c.name << ' ' << c.key;
    // mouse_clear(-1) forgets every button at once.
    real_of("mouse_clear", {-1});
    EXPECT_EQ(real_of("mouse_check_button", {-1}), 0);

    // A key press made by the game arrives through the window's own queue.
    real_of("keyboard_key_press", {0x43});
    frame();
    EXPECT_EQ(real_of("keyboard_check", {0x43}), 1);
    real_of("keyboard_key_release", {0x43});
    frame();
    EXPECT_EQ(real_of("keyboard_check", {0x43}), 0);
}

// Each wait blocks the main thread, so a helper thread delivers the event that ends it. The time
// spent shows which input ended the wait: under 100 ms it would have been the earlier one.
TEST_F(UserInput, WaitsEndOnNewInputOrClose)
{
    using clock = std::chrono::steady_clock;
    // An event pushed by another thread after 100 ms ends each wait.
    struct Case {
        const char* name;
        std::function<void()> before;  // input made before the wait, which must not end it
        std::function<void()> later;
    };
    // The first case leaves a key held, so the wait must look for a new press and not for a key
    // that is down. The second makes a full click beforehand, and the third ends the wait by a
    // request to close the window.
    const Case cases[] = {
        {"keyboard_wait", [] { push_key(SDL_SCANCODE_Q, true); }, [] { push_key(SDL_SCANCODE_Z, true); }},
        {"mouse_wait", [] { push_button(SDL_BUTTON_LEFT, true); push_button(SDL_BUTTON_LEFT, false); },
         [] { push_button(SDL_BUTTON_MIDDLE, true); }},
        {"mouse_wait", [] {},
         [] {
             SDL_Event e{};
             e.type = SDL_WINDOWEVENT;
             e.window.event = SDL_WINDOWEVENT_CLOSE;
             e.window.windowID = g_main_window->id;
             SDL_PushEvent(&e);
         }},
    };
    for (const Case& c : cases) {
        c.before();
        // Moves the earlier input into a frame before the clock starts, so the wait begins with it
        // already handled.
        frame();
        const auto t0 = clock::now();
        std::thread helper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            c.later();
        });
        real_of(c.name);
        const auto waited = clock::now() - t0;
        // The helper refers to locals of this loop, so it has to finish before they go out of
        // scope.
        helper.join();
        EXPECT_GE(waited, std::chrono::milliseconds(100)) << c.name;
        EXPECT_LT(waited, std::chrono::seconds(5)) << c.name;
        // Takes in the event that ended the wait, so it cannot end the next one. The close request
        // and the quit flags go back as well, because the closing case would otherwise carry on
        // into whatever runs next.
        frame();
        g_window_close_requested = false;
        g_quit_seen = 0;
        g_quit_stops_code = false;
    }
    // The last key is still Z from the first case, since the mouse waits and the close request
    // bring no key.
    EXPECT_EQ(key_last(), 0x5A);
}

TEST_F(UserInput, JoysticksOnVirtualDevices)
{
    // The test window has no focus; joystick changes must still be seen.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // The device has 3 axes, 5 buttons and 1 hat, the very numbers that the axis, button and hat
    // questions below must return.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 5, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    // The axis range is scaled by 32768, so -32768 becomes -1 and -16384 becomes -0.5.
    SDL_JoystickSetVirtualAxis(j, 0, -32768);
    SDL_JoystickSetVirtualAxis(j, 1, -16384);
    // SDL counts buttons from 0 and the built-ins from 1, so this is the button asked for as 3
    // below.
    SDL_JoystickSetVirtualButton(j, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT);
    // Values set on a virtual device take effect at the next update, so the questions must come
    // after it.
    SDL_JoystickUpdate();

    EXPECT_EQ(real_of("joystick_exists", {1}), 1);
    // Joysticks are numbered from 1. Number 2 is the missing device throughout: no presence, no
    // hat direction, a centred stick and an empty name, and no error.
    EXPECT_EQ(real_of("joystick_exists", {2}), 0);
    EXPECT_EQ(real_of("joystick_axes", {1}), 3);
    EXPECT_EQ(real_of("joystick_buttons", {1}), 5);
    EXPECT_EQ(real_of("joystick_has_pov", {1}), 1);  // a third axis and a hat
    EXPECT_EQ(real_of("joystick_check_button", {1, 3}), 1);
    EXPECT_EQ(real_of("joystick_check_button", {1, 2}), 0);
    EXPECT_EQ(real_of("joystick_check_button", {1, 33}), 0);
    EXPECT_EQ(real_of("joystick_xpos", {1}), -1.0);
    EXPECT_EQ(real_of("joystick_ypos", {1}), -0.5);
    EXPECT_EQ(real_of("joystick_zpos", {1}), 0.0);
    EXPECT_EQ(real_of("joystick_vpos", {1}), 0.0);  // an axis the device lacks rests at the centre
    EXPECT_EQ(real_of("joystick_pov", {1}), 90.0);
    EXPECT_EQ(real_of("joystick_pov", {2}), JOYSTICK_POV_NONE);
    EXPECT_EQ(real_of("joystick_direction", {1}), 97 + 6);  // left and up
    // A missing stick answers 101, the same as one at rest, while left and up together give 103.
    EXPECT_EQ(real_of("joystick_direction", {2}), 101);
    EXPECT_FALSE(text_of("joystick_name", {1}).empty());
    EXPECT_EQ(text_of("joystick_name", {2}), "");
    SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED);
    SDL_JoystickUpdate();
    EXPECT_EQ(real_of("joystick_pov", {1}), JOYSTICK_POV_NONE);

    // The handles opened on behalf of the built-ins are closed first, then the test's own, and
    // only then is the device detached.
    joystick_devices_close();
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
}

// text_edit_range equals python's slicing by code points: s[:start-1] + s[start-1+count:].
TEST(TextEditRange, MatchesPythonSlicing)
{
    // The fixed seed gives the same 300 cases in every run, so a failing case number can be found
    // again.
    std::mt19937 rng(116);
    // The characters take one to four bytes in UTF-8, so counting bytes in place of code points
    // soon gives a wrong cut. The last one is a combining accent, which counts as a code point of
    // its own.
    const char32_t alphabet[] = {U'a', U'Z', U'é', U'ß', U'€', U'中', U'😀', U'\u0301'};
    // Writes one code point as UTF-8. The euro sign, U+20AC, takes the three-byte branch: the top
    // bits give E2, the middle six 82 and the low six AC.
    auto encode = [](char32_t c, std::string& out) {
        if (c < 0x80) out += char(c);
        else if (c < 0x800) out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        else if (c < 0x10000)
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        else
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)),
                out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    };
    std::ostringstream cases;
    std::vector<std::string> ours;
    for (int n = 0; n < 300; ++n) {
        std::string s;
        const int len = int(rng() % 12);
        for (int i = 0; i < len; ++i) encode(alphabet[rng() % 8], s);
        // Both numbers run from -2 to 13 while a text has at most 11 characters, so zero, negative
        // and too large values all occur.
        const int start = int(rng() % 16) - 2, count = int(rng() % 16) - 2;
        std::string edited = s;
        text_edit_range(edited, start, count);
        ours.push_back(edited);
        // One line holds the start, the count and the text in hex, so no character can upset the
        // reading. An empty text is written as "-", because python's split would otherwise find
        // only two fields.
        cases << start << ' ' << count << ' ';
        for (unsigned char ch : s) cases << std::hex << int(ch) / 16 << int(ch) % 16 << std::dec;
        cases << (s.empty() ? "-" : "") << '\n';
    }
    const std::string dir = make_temp_dir("text_edit");
    ASSERT_TRUE(write_file_bytes(dir + "/cases.txt", cases.str().data(), cases.str().size()));
    // The script is the judge: a count below 1 or a start outside the text changes nothing, and a
    // count running past the end cuts just to the end. For "abcd", start 2 and count 2 leave "ad".
    const char* code = R"(import sys
for line in open(sys.argv[1]):
    start, count, hexed = line.split()
    start, count = int(start), int(count)
    s = '' if hexed == '-' else bytes.fromhex(hexed).decode('utf-8')
    if count > 0 and 1 <= start <= len(s):
        s = s[:start - 1] + s[start - 1 + count:]
    print(s.encode('utf-8').hex() or '-')
)";
    std::string out;
    ASSERT_TRUE(python_run_code(code, {dir + "/cases.txt"}, out)) << out;
    std::istringstream judged(out);
    for (size_t i = 0; i < ours.size(); ++i) {
        std::string hexed;
        ASSERT_TRUE(judged >> hexed);
        std::string mine;
        // Puts our result into the same lower-case hex that python prints, two digits for each
        // byte.
        for (unsigned char ch : ours[i]) {
            const char* digits = "0123456789abcdef";
            mine += digits[ch >> 4];
            mine += digits[ch & 15];
        }
        EXPECT_EQ(mine.empty() ? "-" : mine, hexed) << "case " << i;
    }
}

// Covers the values a plain subtraction makes awkward. Zero and negative zero are equal, the
// difference of 1e308 and -1e308 overflows but is still positive, and a NaN compares as 0.
TEST(RealCompare, SignOfTheDifference)
{
    const struct {
        double a, b;
        int sign;
    } cases[] = {{1, 2, -1}, {2, 1, 1}, {0.5, 0.5, 0}, {-0.0, 0.0, 0}, {1e308, -1e308, 1}, {NAN, 1, 0}};
    for (const auto& c : cases) EXPECT_EQ(real_compare(c.a, c.b), c.sign) << c.a << " " << c.b;
}

}  // namespace
