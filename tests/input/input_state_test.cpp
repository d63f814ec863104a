// tests/input/input_state_test.cpp: keyboard, typed-text and mouse state fed by SDL events through
// the main window, latched once per step.
#include <gtest/gtest.h>

#include <string>

#include <SDL2/SDL.h>

#include "gfx/main_window.h"
#include "input/input_state.h"
#include "input/pointer_devices.h"
#include "platform/sdl_video.h"
#include "platform/sdl_window.h"
#include "platform/window_events.h"
#include "tests/support/hook_table_scope.h"

namespace {

// Index 0 is the left Shift and index 1 the right, as fake_shift_poll picks them. SetUp clears
// both, so a side that one test holds does not leak into the next.
bool g_shift_held[2] = {false, false};
bool fake_shift_poll(bool right) { return g_shift_held[right ? 1 : 0]; }

constexpr int VK_A = 0x41, VK_B = 0x42;

// Each helper fills one SDL event for the main window and passes it straight to window_proc, so no
// event queue takes part and the order of calls is the order of input. Tests then call
// input_frame_tick to latch the result before reading it, except where they check what changes
// ahead of the latch.
class InputState : public ::testing::Test {
protected:
    // As a member this is built before SetUp overwrites the seam and destroyed only after TearDown
    // has run.
    HookTableScope<decltype(g_input_shift_poll_test_seam)> shift_poll_scope{g_input_shift_poll_test_seam};
    void SetUp() override
    {
        std::string why;
        // A failed assertion returns from SetUp at once, but TearDown still runs. The video flag
        // is set only past this line, so sdl_video_stop is not called for a start that failed.
        ASSERT_TRUE(sdl_video_start(why)) << why;
        video = true;
        window_create(64, 48);
        // The event helpers read g_main_window->id without a check, so a missing window has to end
        // the test here.
        ASSERT_NE(g_main_window, nullptr);
        g_input_shift_poll_test_seam = fake_shift_poll;
        g_shift_held[0] = g_shift_held[1] = false;
        // Both copies are globals that outlive a test. Clearing the frame copy alone would let
        // leftover pending input return at the next tick.
        g_input = InputFrameState{};
        g_input_pending = InputPendingState{};
        input_init();
    }
    // Undoes SetUp in reverse: the window has to go while SDL video is still running.
    void TearDown() override
    {
        input_shutdown();
        window_destroy();
        if (video) sdl_video_stop();
    }

    // Only the scancode is filled in, and keysym.sym stays 0, so the tests depend on the
    // translation from scancode to key index.
    void key(SDL_Scancode sc, bool down, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = g_main_window->id;
        e.key.keysym.scancode = sc;
        e.key.repeat = repeat ? 1 : 0;
        window_proc(e);
    }
    // SDL's text field is a fixed array, so SDL_strlcpy cuts a longer string and still terminates
    // it. The texts used here fit.
    void text(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = g_main_window->id;
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        window_proc(e);
    }
    // Takes SDL's numbering, where right is 3, while the input getters count right as 2. The
    // pointer test covers that translation.
    void button(uint8_t which, bool down, int x, int y)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = g_main_window->id;
        e.button.button = which;
        e.button.x = x;
        e.button.y = y;
        window_proc(e);
    }
    void motion(int x, int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = g_main_window->id;
        e.motion.x = x;
        e.motion.y = y;
        window_proc(e);
    }
    void wheel(int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = g_main_window->id;
        e.wheel.y = y;
        window_proc(e);
    }
    void focus(bool gained)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = g_main_window->id;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        window_proc(e);
    }
    // The static buffer is overwritten by each call, but the returned string is its own copy, so
    // earlier results stay valid.
    static std::string typed()
    {
        static char out[TYPED_TEXT_UTF8_SIZE];
        input_typed_text_get(out);
        return out;
    }
    // down, pressed, released of a key in the frame copy
    static std::string flags(int k) { return std::to_string(key_down(k)) + std::to_string(key_pressed(k)) + std::to_string(key_released(k)); }

    bool video = false;
};

TEST_F(InputState, KeysReachTheNextFrameAndPressedAndReleasedLastOneFrame)
{
    // A tap between two frames shows both pressed and released, not down.
    key(SDL_SCANCODE_A, true);
    key(SDL_SCANCODE_A, false);
    input_frame_tick();
    EXPECT_EQ(flags(VK_A), "011");
    // The last key survives its release, while the current key falls back to 0 once nothing is
    // held.
    EXPECT_EQ(key_last(), VK_A);
    EXPECT_EQ(key_current(), 0);
    input_frame_tick();
    EXPECT_EQ(flags(VK_A), "000");

    // Held over three frames, with auto-repeat: pressed once.
    key(SDL_SCANCODE_B, true);
    input_frame_tick();
    EXPECT_EQ(flags(VK_B), "110");
    // The repeat arrives while B is already down, so it must not count as a new press: the flags
    // read down only, "100".
    key(SDL_SCANCODE_B, true, true);
    input_frame_tick();
    EXPECT_EQ(flags(VK_B), "100");
    input_frame_tick();
    EXPECT_EQ(flags(VK_B), "100");
    EXPECT_EQ(key_current(), VK_B);
    key(SDL_SCANCODE_B, false);
    input_frame_tick();
    EXPECT_EQ(flags(VK_B), "001");
    EXPECT_EQ(key_current(), 0);
}

// With A then B held, current is B. Releasing B gives current A, while last stays B because a
// release does not change it. Releasing A leaves 0.
TEST_F(InputState, ReleasingTheLastHeldKeyHandsCurrentBackToTheEarlierOne)
{
    key(SDL_SCANCODE_A, true);
    key(SDL_SCANCODE_B, true);
    input_frame_tick();
    EXPECT_EQ(key_current(), VK_B);
    key(SDL_SCANCODE_B, false);
    input_frame_tick();
    EXPECT_EQ(key_current(), VK_A);
    EXPECT_EQ(key_last(), VK_B);
    key(SDL_SCANCODE_A, false);
    input_frame_tick();
    EXPECT_EQ(key_current(), 0);
}

TEST_F(InputState, ModifiersArriveAsTheGenericKeyAndTheirSideExceptShift)
{
    // A side of -1 marks a key whose event sets only the generic index.
    struct Case { SDL_Scancode sc; int generic, side; };
    const Case cases[] = {
        {SDL_SCANCODE_LALT, 18, 164}, {SDL_SCANCODE_RALT, 18, 165},
        {SDL_SCANCODE_LCTRL, 17, 162}, {SDL_SCANCODE_RCTRL, 17, 163},
        {SDL_SCANCODE_LSHIFT, 16, -1}, {SDL_SCANCODE_RSHIFT, 16, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.generic);
        key(c.sc, true);
        input_frame_tick();
        EXPECT_EQ(key_down(c.generic), 1);
        if (c.side >= 0) {
            EXPECT_EQ(key_down(c.side), 1);
        }
        // One event sets both indices, and the side is the one that remains as the last key.
        EXPECT_EQ(key_last(), c.side >= 0 ? c.side : c.generic);
        // The Shift sides come only from the poll, which here says nothing is held.
        EXPECT_EQ(key_down(0xA0) + key_down(0xA1), 0);
        // Left and right share a generic index, so without this release the next case could pass
        // on a key still held from the one before.
        key(c.sc, false);
        input_frame_tick();
        EXPECT_EQ(key_down(c.generic), 0);
        if (c.side >= 0) {
            EXPECT_EQ(key_released(c.side), 1);
        }
    }
}

// No SDL event is sent here. The tick polls both sides and turns a change since the previous frame
// into a press or a release, so a held side reads "110" and then "100".
TEST_F(InputState, ShiftSidesComeFromThePoll)
{
    g_shift_held[1] = true;
    input_frame_tick();
    EXPECT_EQ(flags(0xA1), "110");
    input_frame_tick();
    EXPECT_EQ(flags(0xA1), "100");
    g_shift_held[1] = false;
    input_frame_tick();
    EXPECT_EQ(flags(0xA1), "001");
    input_frame_tick();
    EXPECT_EQ(flags(0xA1), "000");
    EXPECT_EQ(flags(0xA0), "000");
}

TEST_F(InputState, TypedTextKeepsCodePointsAndControlKeysOnlySetTheLastCharacter)
{
    text("a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");  // a é 日 😀
    input_frame_tick();
    EXPECT_EQ(typed(), "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80");
    // The last character is a whole code point, not a byte: F0 9F 98 80 carries the bits 0x1F000 +
    // 0x600, which is 0x1F600.
    EXPECT_EQ(key_last_char(), 0x1F600);

    // Backspace removes one code point, here all four bytes of the last character, taking the text
    // from 10 bytes to 6.
    key(SDL_SCANCODE_BACKSPACE, true);
    key(SDL_SCANCODE_BACKSPACE, false);
    input_frame_tick();
    EXPECT_EQ(typed(), "a\xC3\xA9\xE6\x97\xA5");
    EXPECT_EQ(key_last_char(), 8);

    // The three keys go down in this order within one frame, so Escape's 27 is what remains as the
    // last character.
    for (SDL_Scancode sc : {SDL_SCANCODE_RETURN, SDL_SCANCODE_TAB, SDL_SCANCODE_ESCAPE}) key(sc, true);
    input_frame_tick();
    EXPECT_EQ(typed(), "a\xC3\xA9\xE6\x97\xA5");
    EXPECT_EQ(key_last_char(), 27);

    // Backspace on an empty text stores nothing.
    input_typed_text_clear();
    key(SDL_SCANCODE_BACKSPACE, true);
    input_frame_tick();
    EXPECT_EQ(typed(), "");
    EXPECT_EQ(g_typed_text_length, 0);
}

TEST_F(InputState, TypingPastTheLimitRestartsWithTheLastHeldCodePoint)
{
    for (int i = 0; i < 1023; ++i) input_char_msg('a' + i % 26);
    EXPECT_EQ(g_typed_text_length, 1023);
    // The last letter typed has index 1022, and 1022 % 26 is 8, so it is 'i'. The next character
    // finds 1023 held and restarts the text as "iZ", length 2.
    const uint32_t last = 'a' + 1022 % 26;
    input_char_msg('Z');
    EXPECT_EQ(g_typed_text_length, 2);
    input_frame_tick();
    EXPECT_EQ(typed(), std::string(1, char(last)) + "Z");

    // A game-set text keeps at most 1024 code points.
    input_set_typed_text(std::string(1500, 'x').c_str());
    EXPECT_EQ(g_typed_text_length, 1024);
    // No tick comes between, so a text set by the game can be read back at once.
    EXPECT_EQ(typed(), std::string(1024, 'x'));
    input_set_typed_text(nullptr);
    EXPECT_EQ(typed(), "");
}

TEST_F(InputState, SettersAndTheKeyMap)
{
    // The value is kept as a signed byte: 200 - 256 = -56. It lands in the frame copy and the
    // pending copy together, so the next latch does not undo it.
    key_set_last_char(200);
    EXPECT_EQ(key_last_char(), -56);
    EXPECT_EQ(g_input_pending.last_char, -56);

    // A key mapped out of range is ignored; mapped onto another index it lands there.
    key_map_set(VK_A, 300);
    key(SDL_SCANCODE_A, true);
    input_frame_tick();
    EXPECT_EQ(key_down(VK_A), 0);
    EXPECT_EQ(key_last(), 0);
    key_map_set(VK_B, VK_A);
    key(SDL_SCANCODE_B, true);
    input_frame_tick();
    EXPECT_EQ(key_down(VK_A), 1);
    EXPECT_EQ(key_down(VK_B), 0);
    // An index outside the map comes back unchanged.
    EXPECT_EQ(key_map_get(300), 300);
    EXPECT_EQ(key_map_get(VK_B), VK_A);
    key_map_reset();
    EXPECT_EQ(key_map_get(VK_B), VK_B);

    key_clear(VK_A);
    input_frame_tick();
    EXPECT_EQ(key_down(VK_A), 0);  // cleared in the pending copy too
    // These are the first values on either side of the valid range 0 to 255.
    for (int bad : {-1, 256}) {
        EXPECT_EQ(key_down(bad), 0);
        key_set_current(bad);
        EXPECT_NE(key_current(), bad);
    }
}

TEST_F(InputState, MouseButtonsWheelAndPointerRecord)
{
    // A click between frames reports its press and its release, and the button is not down.
    button(SDL_BUTTON_LEFT, true, 5, 6);
    // The live pointer record changes as the event is handled, whereas the button flags wait for
    // the tick.
    EXPECT_EQ(g_pointers_live[0].flags, POINTER_DOWN_FLAGS);
    button(SDL_BUTTON_LEFT, false, 7, 8);
    EXPECT_EQ(g_pointers_live[0].flags, 0);
    EXPECT_EQ(g_pointers_live[0].x, 7);
    input_frame_tick();
    EXPECT_EQ(mouse_button_released(1, 0), 1);
    EXPECT_EQ(mouse_button_pressed(1, 0), 1);
    EXPECT_EQ(mouse_button_down(1, 0), 0);
    input_frame_tick();
    EXPECT_EQ(mouse_button_released(1, 0), 0);
    EXPECT_EQ(mouse_button_pressed(1, 0), 0);
    EXPECT_EQ(mouse_device_last_button(0), 1);
    EXPECT_EQ(mouse_device_button(0), 0);

    button(SDL_BUTTON_RIGHT, true, 1, 1);
    wheel(-2);
    input_frame_tick();
    EXPECT_EQ(mouse_button_pressed(2, 0), 1);
    EXPECT_EQ(mouse_button_down(2, 0), 1);
    EXPECT_EQ(mouse_device_button(0), 2);
    // The wheel is a flag, not a count: a turn of -2 still reads 1, and the next frame clears it.
    EXPECT_EQ(mouse_wheel_down(0), 1);
    EXPECT_EQ(mouse_wheel_up(0), 0);
    input_frame_tick();
    EXPECT_EQ(mouse_button_pressed(2, 0), 0);
    EXPECT_EQ(mouse_button_down(2, 0), 1);
    EXPECT_EQ(mouse_wheel_down(0), 0);

    struct Bad { int button, device; };
    for (Bad b : {Bad{4, 0}, Bad{0, 0}, Bad{1, 10}, Bad{1, -1}}) {
        EXPECT_EQ(mouse_button_down(b.button, b.device), 0);
        // Device 0 really holds the right button at this point and would return 2, so entries that
        // are bad only in their button query device 10 instead.
        EXPECT_EQ(mouse_device_button(b.device == 0 ? 10 : b.device), 0);
        EXPECT_EQ(mouse_device_last_button(b.device == 0 ? 10 : b.device), 0);
    }
    // The setters take buttons 1 to 3 of devices 0 to 9; anything else changes nothing.
    mouse_device_set_button(4, 0);
    mouse_device_set_last_button(0, 0);
    EXPECT_EQ(mouse_device_button(0), 2);
    EXPECT_EQ(mouse_device_last_button(0), 2);  // the right button was the last one pressed
    mouse_device_set_button(3, 5);
    mouse_device_set_last_button(2, 5);
    mouse_device_set_button(1, 10);
    EXPECT_EQ(mouse_device_button(5), 3);
    EXPECT_EQ(mouse_device_last_button(5), 2);
    mouse_device_clear(0);  // other devices keep their state
    EXPECT_EQ(mouse_device_button(0), 0);
    EXPECT_EQ(mouse_device_button(5), 3);
    // The right button was never released, so a press left in the pending copy would show as down
    // again after this tick.
    input_frame_tick();
    EXPECT_EQ(mouse_button_down(2, 0), 0);
}

TEST_F(InputState, PointerMovesReachDeviceZerosTableEntryAtTheLatch)
{
    auto at = [](int device) {
        // Starting from -1 shows that a bad device number gets zeros written, rather than leaving
        // the outputs untouched.
        int x = -1, y = -1;
        pointer_device_window_position(device, x, y);
        return std::to_string(x) + "," + std::to_string(y);
    };
    pointer_device_set_window_position(0, 1, 2);
    pointer_device_set_window_position(3, 30, 31);
    pointer_device_set_window_position(10, 5, 5);  // no such device: ignored
    // A position outside the window keeps its sign, and only device 0 takes it; device 3 holds its
    // own entry through the latch.
    motion(12, -4);
    EXPECT_EQ(at(0), "1,2") << "the table changes only at the latch";
    input_frame_tick();
    EXPECT_EQ(at(0), "12,-4");
    EXPECT_EQ(g_input.mouse_x, 12);
    EXPECT_EQ(g_pointers_live[0].y, -4);
    EXPECT_EQ(at(3), "30,31");
    EXPECT_EQ(at(10), "0,0");
    EXPECT_EQ(at(-1), "0,0");
}

TEST_F(InputState, FocusChangesForgetKeysAndTheMouseButNotTypedText)
{
    text("hi");
    key(SDL_SCANCODE_A, true);
    button(SDL_BUTTON_LEFT, true, 2, 3);
    input_frame_tick();
    for (bool gained : {false, true}) {
        SCOPED_TRACE(gained);
        // The previous round wiped the key and the button, so both are pressed again to give this
        // focus change something to clear.
        key(SDL_SCANCODE_A, true);
        button(SDL_BUTTON_LEFT, true, 2, 3);
        focus(gained);
        // Checked before the tick, this shows that the frame copy is cleared at once. The same
        // checks after the tick show that the pending copy was cleared too.
        EXPECT_EQ(key_down(VK_A), 0);
        EXPECT_EQ(mouse_button_down(1, 0), 0);
        input_frame_tick();
        EXPECT_EQ(key_down(VK_A), 0);
        EXPECT_EQ(mouse_button_down(1, 0), 0);
        EXPECT_EQ(typed(), "hi");
    }
}

}  // namespace
