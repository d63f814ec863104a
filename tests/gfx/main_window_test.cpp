// tests/gfx/main_window_test.cpp: fitting the main window to the screen, its size requests and cursor constants,
// and the held modifier keys.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <SDL2/SDL.h>

#include "data/general_info.h"
#include "gfx/main_window.h"
#include "input/input_state.h"
#include "input/window_input.h"
#include "platform/sdl_keys.h"
#include "platform/sdl_window.h"
#include "platform/sdl_video.h"
#include "platform/window_events.h"

namespace {

// With `keep` set, the wanted sizes scale both sides by one factor, the smaller of screen_w / w
// and avail_h / h. For 2560x2560 those are 0.5 and about 0.39, so the height decides and the
// result is 1000x1000. Without `keep`, each side is cut on its own: 1920x1080 becomes 1280x1000,
// its height cut only because 1080 is over 1000.
TEST(WindowFit, ClampsOversizedSidesKeepingTheAspectWhenAsked)
{
    struct Case { const char* name; int w, h, screen_w, avail_h; bool keep; int want_w, want_h; };
    const Case cases[] = {
        {"fits", 800, 600, 1280, 1000, true, 800, 600},
        {"too wide, keep aspect", 1920, 1080, 1280, 1000, true, 1280, 720},
        {"too wide, no aspect", 1920, 1080, 1280, 1000, false, 1280, 1000},
        {"too tall, keep aspect", 400, 1200, 1280, 600, true, 200, 600},
        {"both, keep aspect", 2560, 2560, 1280, 1000, true, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // window_fit_size writes its result back through w and h, so it gets copies and the const
        // case row stays intact for the comparison.
        int w = c.w, h = c.h;
        window_fit_size(w, h, c.screen_w, c.avail_h, c.keep);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

// Gives each test a freshly started video system and a new 120x90 window; the sizes expected in
// the tests count from that start.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        // A failed ASSERT here makes gtest skip the test body but still run TearDown, which is why
        // `video` is set only after the start has succeeded.
        ASSERT_TRUE(sdl_video_start(why)) << why;
        video = true;
        window_create(120, 90);
        ASSERT_NE(g_main_window, nullptr);
    }
    void TearDown() override
    {
        window_destroy();
        // These globals outlive the window. A test may end with a request still counting down, and
        // the next window would inherit it; -1 means no size is pending.
        g_display_change_countdown = 0;
        g_pending_client_width = g_pending_client_height = -1;
        if (video) sdl_video_stop();
    }
    bool video = false;
};

// A window closed with its resize still queued, then a new one after video starts again (as a
// relaunch does): the new window, which SDL may give the same id, never takes that resize as its
// own. SDL's event queue is held open by hand here, as a sound or controller subsystem that
// stays up would hold it.
TEST(MainWindowRelaunch, AClosedWindowsQueuedEventsDoNotReachTheNextWindow)
{
    // SDL counts the starts of a subsystem, so this extra one keeps the event queue alive through
    // sdl_video_stop. The SDL_QuitSubSystem after the loop gives it back.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    uint32_t ids[2] = {0, 0};
    // The first pass leaves a resize to 72x40 in the queue. The second pass is the real check: its
    // pump meets that old event and must leave the countdown at 0 and the pending width at -1.
    for (uint32_t& id : ids) {
        std::string why;
        ASSERT_TRUE(sdl_video_start(why)) << why;
        window_create(64, 48);
        ASSERT_NE(g_main_window, nullptr);
        id = g_main_window->id;
        window_events_pump();
        EXPECT_EQ(g_display_change_countdown, 0);
        EXPECT_EQ(g_pending_client_width, -1);
        // The user resizes the window just before it closes: the event is still queued.
        SDL_SetWindowSize(g_main_window->sdl, 72, 40);
        // No pump may come between the resize and this call, or the event would reach its own
        // window and the second pass would have nothing stale to meet.
        window_destroy();
        sdl_video_stop();
    }
    EXPECT_EQ(ids[0], ids[1]) << "the case needs the id handed out again";
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    // This test does not use the MainWindow fixture, so it resets the shared request state itself.
    g_display_change_countdown = 0;
    g_pending_client_width = g_pending_client_height = -1;
}

TEST_F(MainWindow, SizeRequestsWaitForTheCountdown)
{
    EXPECT_EQ(window_client_width(), 120);
    EXPECT_EQ(window_client_height(), 90);
    window_set_size(0, 50);  // ignored
    EXPECT_EQ(g_pending_client_width, -1);
    window_set_size(120, 90);  // the current size: remembered, no change started
    EXPECT_EQ(g_display_change_countdown, 0);
    // A size other than the current 120x90 starts the countdown at 10. The full-screen request
    // below shortens it to 1, and the later size request must not lengthen it again.
    window_set_size(200, 100);
    EXPECT_EQ(g_pending_client_width, 200);
    EXPECT_EQ(g_display_change_countdown, 10);
    EXPECT_EQ(window_client_width(), 120) << "nothing changes before the countdown runs";
    window_set_fullscreen(true);
    EXPECT_EQ(g_display_change_countdown, 1) << "a full-screen switch is applied next frame";
    window_set_size(300, 200);
    EXPECT_EQ(g_display_change_countdown, 1) << "a pending switch is left alone";
    window_set_fullscreen(false);
}

TEST_F(MainWindow, CursorConstantsAndCaption)
{
    window_set_cursor(-20);
    EXPECT_EQ(window_get_cursor(), -20);
    window_set_cursor(5);
    EXPECT_EQ(window_get_cursor(), 5) << "out-of-range constants are stored";
    window_set_cursor(-1);
    // The forced flag makes the caption apply whatever g_game_flags holds; the non-ASCII letter
    // checks that the text comes back byte for byte.
    window_set_caption("caption ü", true);
    EXPECT_STREQ(window_get_caption(), "caption ü");
    window_set_colour(0x123456);
    EXPECT_EQ(window_get_colour(), 0x123456u);
    DisplayOutputEntry* outputs = nullptr;
    const int n = display_outputs_list(0, 0, 10, 10, outputs);
    ASSERT_GE(n, 1);
    EXPECT_GT(outputs[0].right, outputs[0].left);
    EXPECT_DOUBLE_EQ(outputs[0].clip_right, 10.0);
    // The list arrives as a new[] array that the caller owns.
    delete[] outputs;
}

// What the window operations leave in SDL's own window, read through SDL's getters.
TEST_F(MainWindow, LimitsCaptionAndRaisingReachTheSdlWindow)
{
    SDL_Window* sdl = g_main_window->sdl;
    // Packs minimum width, minimum height, maximum width and maximum height into one string, in
    // that order, so a single comparison covers all four. An unset minimum reads as 1, an unset
    // maximum as WINDOW_SIZE_LIMIT_NONE.
    auto limits = [sdl]() {
        int a = 0, b = 0, c = 0, d = 0;
        SDL_GetWindowMinimumSize(sdl, &a, &b);
        SDL_GetWindowMaximumSize(sdl, &c, &d);
        return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d);
    };
    auto size = [sdl]() {
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl, &w, &h);
        return std::to_string(w) + " " + std::to_string(h);
    };
    const std::string none = std::to_string(WINDOW_SIZE_LIMIT_NONE);
    window_set_max_width(100);
    EXPECT_EQ(limits(), "1 1 100 " + none) << "one side limited, the other left open";
    window_set_max_height(60);
    EXPECT_EQ(limits(), "1 1 100 60");
    EXPECT_EQ(size(), "100 60") << "the window shrinks into its new limits";
    window_set_max_width(0);
    window_set_max_height(-5);
    EXPECT_EQ(limits(), "1 1 " + none + " " + none) << "0 or less clears a limit";
    // The window is still 100x60 from the earlier maximum, so these minimums force it to grow to
    // 150x110.
    window_set_min_width(150);
    window_set_min_height(110);
    EXPECT_EQ(limits(), "150 110 " + none + " " + none);
    EXPECT_EQ(size(), "150 110");
    window_set_max_width(120);
    EXPECT_EQ(limits(), "150 110 150 " + none) << "a maximum below the minimum is raised to it";
    window_set_min_width(0);
    window_set_min_height(0);
    window_set_max_width(0);
    EXPECT_EQ(limits(), "1 1 " + none + " " + none);

    const uint32_t flags = g_game_flags;
    // Row order matters. The caption is taken with flags 0x400 and 0x600 and refused with 0x0 and
    // 0x200 unless forced, so the two refused rows expect "mode three", left by the row before
    // them.
    for (const auto& [game_flags, text, force, shown] :
         {std::tuple{0x400u, "mode two", false, "mode two"}, std::tuple{0x600u, "mode three", false, "mode three"},
          std::tuple{0x0u, "mode zero", false, "mode three"}, std::tuple{0x200u, "mode one", false, "mode three"},
          std::tuple{0x0u, "forced", true, "forced"}}) {
        SCOPED_TRACE(text);
        g_game_flags = game_flags;
        window_set_caption(text, force);
        EXPECT_STREQ(SDL_GetWindowTitle(sdl), shown);
        EXPECT_STREQ(window_get_caption(), shown);
    }
    g_game_flags = flags;

    // Hidden first, and checked to be hidden, so that the shown flag at the end can only come from
    // window_bring_to_front.
    sdl_window_show(*g_main_window, false);
    ASSERT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN, 0u);
    window_bring_to_front();
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN, 0u);
}

TEST_F(MainWindow, AltEnterSwitchesFullScreenOnlyWithTheOption)
{
    // The event goes straight to window_proc without passing through SDL's queue. Alt is carried
    // in the key event's own modifier field, so no separate Alt press is needed.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = g_main_window->id;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    g_window_fullscreen_switch_option = false;
    window_proc(e);
    EXPECT_FALSE(window_get_fullscreen());
    g_window_fullscreen_switch_option = true;
    window_proc(e);
    EXPECT_TRUE(window_get_fullscreen());
    EXPECT_EQ(g_display_change_countdown, 1);
    e.key.repeat = 1;  // a held key does not switch back and forth
    window_proc(e);
    EXPECT_TRUE(window_get_fullscreen());
    window_set_fullscreen(false);

    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = g_main_window->id;
    m.motion.x = 17;
    m.motion.y = 23;
    window_proc(m);
    EXPECT_EQ(g_input_pending.mouse_x, 17);
    EXPECT_EQ(g_input_pending.mouse_y, 23);
}

TEST_F(MainWindow, FocusChangesMinimiseAndRestoreOnlyAFullScreenWindow)
{
    auto focus = [](bool gained) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = g_main_window->id;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        window_proc(e);
    };
    focus(false);
    EXPECT_FALSE(window_is_foreground());
    EXPECT_FALSE(g_main_window->minimised) << "a window in a frame stays where it is";
    focus(true);
    EXPECT_TRUE(window_is_foreground());
    // No countdown runs in this test: the request alone is enough for the focus loss below to
    // minimise the window.
    window_set_fullscreen(true);
    focus(false);
    EXPECT_TRUE(g_main_window->minimised);
    focus(true);
    EXPECT_FALSE(g_main_window->minimised);
    window_set_fullscreen(false);
}

TEST_F(MainWindow, TheCursorOptionHidesEveryCursorAndKeepsTheConstant)
{
    // The first argument allows the cursor to show, the second allows the Alt+Enter switch. Even
    // with the cursor allowed, constant -1 hides it, as checked further down.
    window_set_options(false, true);
    window_set_cursor(-3);
    EXPECT_EQ(window_get_cursor(), -3);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    window_set_options(true, true);  // the option back: the stored constant's cursor shows
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    window_set_cursor(-1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    window_set_cursor(0);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    window_set_options(true, false);
    EXPECT_FALSE(g_window_fullscreen_switch_option);
    window_set_options(true, true);
}

TEST_F(MainWindow, ModifierBitsFollowTheHeldKeysOfEitherSide)
{
    // Shift gives 1, Alt 2 and Ctrl 4, added together: left Shift, right Alt and left Ctrl make 1
    // + 2 + 4 = 7. Caps Lock, Num Lock and the GUI keys add nothing.
    struct Case { SDL_Keymod held; int bits; };
    const Case cases[] = {{KMOD_NONE, 0},
                          {KMOD_LSHIFT, 1},
                          {KMOD_RSHIFT, 1},
                          {KMOD_LALT, 2},
                          {KMOD_RCTRL, 4},
                          {SDL_Keymod(KMOD_LSHIFT | KMOD_RALT | KMOD_LCTRL), 7},
                          {SDL_Keymod(KMOD_CAPS | KMOD_NUM | KMOD_GUI), 0}};
    for (const Case& c : cases) {
        SDL_SetModState(c.held);
        EXPECT_EQ(modifier_bits(), c.bits) << std::hex << c.held;
    }
    // The modifier state belongs to SDL, not to the window, so it is cleared for whatever runs
    // next.
    SDL_SetModState(KMOD_NONE);
}

TEST(SdlKeys, VirtualKeyCodes)
{
    // The expected values are Windows virtual-key codes. SDL places the 0 key after 9, while the
    // virtual codes start the digits with 0 at 0x30, so one offset cannot serve all ten digits.
    // Right Alt has its own code, 0xA5, and an unknown scancode gives 0.
    struct Case { SDL_Scancode sc; int vk; };
    const Case cases[] = {{SDL_SCANCODE_A, 0x41}, {SDL_SCANCODE_Z, 0x5A}, {SDL_SCANCODE_0, 0x30}, {SDL_SCANCODE_9, 0x39},
                          {SDL_SCANCODE_F1, 0x70}, {SDL_SCANCODE_F12, 0x7B}, {SDL_SCANCODE_LEFT, 0x25},
                          {SDL_SCANCODE_DOWN, 0x28}, {SDL_SCANCODE_KP_0, 0x60}, {SDL_SCANCODE_RALT, 0xA5},
                          {SDL_SCANCODE_SPACE, 0x20}, {SDL_SCANCODE_UNKNOWN, 0}};
    for (const Case& c : cases) EXPECT_EQ(sdl_scancode_to_vk(c.sc), c.vk) << SDL_GetScancodeName(c.sc);
}

}  // namespace
