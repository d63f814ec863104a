// tests/system/os_builtins_test.cpp: the operating-system family's own built-ins: virtual keys
// (hit test, options file, drawing positions), URLs through a stand-in desktop opener, the
// information map, the variant switch and the game change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "gfx/main_window.h"
#include "input/input_state.h"
#include "system/os_builtins.h"
#include "input/virtual_keys.h"
#include "io/ds_builtins.h"
#include "io/ds_destroy_all.h"
#include "io/ds_grid_variant.h"
#include "io/ds_registry.h"
#include "io/ini_file.h"
#include "io/sandbox.h"
#include "platform/system_query.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/input/builtin_call.h"
#include "tests/support/python_run.h"

using namespace input_test;

namespace {

// A 64 x 48 window whose GUI space is the window itself.
struct OsBuiltinsTest : GfxFixture {
    // The base fixture runs first, because it brings up the window whose W and H are used below.
    // The registry is emptied before this family is registered, so that lookups by name find these
    // entries and not those of an earlier test.
    void SetUp() override
    {
        GfxFixture::SetUp();
        builtins_free();
        os_builtins_register();
        constants_register_builtin();
        g_gui_width = W;
        g_gui_height = H;
        virtual_keys_free();
        virtual_keys_create();
        std::memset(g_pointers_frame, 0, sizeof g_pointers_frame);
        g_input = InputFrameState{};
        // With trapping on, a fault in a built-in leaves its mark in g_error_happened, which the
        // cases read and clear. A case that expects an error has to reset the flag itself first.
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    // Undoes SetUp in the opposite order, with the base fixture last. Keys, pointers, input state,
    // registry and error flags are all globals, so whatever stayed behind would reach the next
    // test in the process.
    void TearDown() override
    {
        virtual_keys_free();
        std::memset(g_pointers_frame, 0, sizeof g_pointers_frame);
        g_input = InputFrameState{};
        builtins_free();
        constants_free();
        g_errors_trapped = 0;
        g_error_happened = 0;
        GfxFixture::TearDown();
    }
    // One input tick: the per-frame flags start clear, then the keys are tested.
    static void frame(std::vector<std::pair<int, int>> pointers)
    {
        std::memset(g_input.key_pressed, 0, sizeof g_input.key_pressed);
        std::memset(g_input.key_released, 0, sizeof g_input.key_released);
        // Clearing key_down too means a held key counts as down only if virtual_keys_update sets
        // it again in this very frame. The "010" frames of the held case depend on that.
        std::memset(g_input.key_down, 0, sizeof g_input.key_down);
        std::memset(g_input.button_pressed, 0, sizeof g_input.button_pressed);
        std::memset(g_input.button_released, 0, sizeof g_input.button_released);
        std::memset(g_input.button_down, 0, sizeof g_input.button_down);
        std::memset(g_pointers_frame, 0, sizeof g_pointers_frame);
        // Records past the given pointers stay zero from the memset, so they carry no down flags.
        // The callers here give at most two pointers.
        for (size_t i = 0; i < pointers.size(); ++i)
            g_pointers_frame[i] = PointerRecord{POINTER_DOWN_FLAGS, pointers[i].first, pointers[i].second, 0, 0};
        virtual_keys_update();
    }
    // Packs the three per-frame flags of a key into one text, in the order pressed, down,
    // released. A touch reads "100" in its first frame, "010" while it lasts and "001" in the
    // frame after it ends, so the first frame is not yet counted as down.
    static std::string key_state(int key)
    {
        return std::to_string(g_input.key_pressed[key]) + std::to_string(g_input.key_down[key]) +
               std::to_string(g_input.key_released[key]);
    }
};

// Works through the table of keys in stages: slot reuse, the hit test, a key that drives a mouse
// button, and the limits on ids. The filler keys sit at 100, 100, outside the 64 x 48 window and
// away from every pointer used here, so they never mix into the results.
TEST_F(OsBuiltinsTest, VirtualKeysActAsKeys)
{
    // Fill slots 1..40 so the key under test sits in slot 40 (beyond the first 32).
    for (int i = 0; i < 40; ++i) ASSERT_EQ(call_real("virtual_key_add", {real(100), real(100), real(1), real(1), real(1)}), i + 1);
    for (int i = 1; i <= 40; ++i) call("virtual_key_delete", {real(i)});
    // The second round has to land in slots 1 to 40 again, the ones just deleted. If deleted slots
    // were not reused, the id asserted below would not be 40.
    for (int i = 0; i < 40; ++i) call_real("virtual_key_add", {real(100), real(100), real(1), real(1), real(1)});
    // Slot 41 was never filled, so deleting it must change nothing. Slot 40 is then the one hole,
    // and the next key has to take it.
    call("virtual_key_delete", {real(41)});
    call("virtual_key_delete", {real(40)});
    // The rectangle starts at 10 and is 20 wide and high, so it covers 10 to 29 on both axes. That
    // is why 29 hits while 30 and 9 miss in the cases below.
    const double id = call_real("virtual_key_add", {real(10), real(10), real(20), real(20), real('A')});
    ASSERT_EQ(id, 40);
    struct Case {
        std::vector<std::vector<std::pair<int, int>>> frames;
        std::vector<std::string> states;  // pressed, down, released of the key after each frame
    };
    const Case cases[] = {
        {{{{10, 10}}}, {"100"}},                                          // left and top edges hit
        {{{{29, 29}}}, {"100"}},
        {{{{30, 15}}}, {"000"}},                                          // right edge misses
        {{{{15, 30}}}, {"000"}},                                          // bottom edge misses
        {{{{9, 15}}}, {"000"}},
        {{{{12, 12}, {20, 20}}}, {"100"}},                                // two pointers count once
        {{{{15, 15}}, {{15, 15}}, {{16, 16}}, {}}, {"100", "010", "010", "001"}},  // held three frames
    };
    for (const Case& c : cases) {
        // A frame without pointers lets go of the key held at the end of the previous case.
        // Without it the next touch would go on as "010" and not start as "100".
        frame({});
        std::vector<std::string> got;
        for (const auto& f : c.frames) {
            frame(f);
            got.push_back(key_state('A'));
        }
        EXPECT_EQ(got, c.states) << c.frames[0].size();
    }
    // A button key: key 0 drives device 0's button.
    call("virtual_key_delete", {real(id)});
    // The fields are written straight into slot 0, over the filler key that was there, because the
    // call used above takes a key code and no button. Key 0 with button 2 means that only the
    // button flags are driven.
    g_virtual_keys[0].flags = VIRTUAL_KEY_ACTIVE;
    g_virtual_keys[0].left = 0, g_virtual_keys[0].top = 0, g_virtual_keys[0].right = 5, g_virtual_keys[0].bottom = 5;
    g_virtual_keys[0].key = 0, g_virtual_keys[0].button = 2;
    frame({});
    // Buttons are numbered from 1 in the key and from 0 in the flag arrays, so button 2 shows up
    // at index 1. The empty frame before this one makes the touch a fresh press.
    frame({{1, 1}});
    EXPECT_EQ(g_input.button_pressed[1], 1);
    // Out-of-range ids are runtime errors; a full table answers -1.
    g_error_happened = 0;
    // Ids run from 1 to 128, one above the array index, so 129 is the first id past the end.
    call("virtual_key_show", {real(129)});
    EXPECT_EQ(g_error_happened, 1);
    virtual_keys_clear();
    for (int i = 0; i < VIRTUAL_KEY_COUNT; ++i) call_real("virtual_key_add", {real(0), real(0), real(1), real(1), real(1)});
    EXPECT_EQ(call_real("virtual_key_add", {real(0), real(0), real(1), real(1), real(1)}), -1);
    // Id 128 is index 127, the last slot. Showing adds the visible bit and hiding takes away that
    // bit alone, so a hidden key stays active and can still be hit.
    call("virtual_key_show", {real(128)});
    EXPECT_EQ(g_virtual_keys[127].flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
    call("virtual_key_hide", {real(128)});
    EXPECT_EQ(g_virtual_keys[127].flags, VIRTUAL_KEY_ACTIVE);
}

// Lets python's configparser write the options text, so the reader is held to an independent
// writer and not to a text shaped after its own parser. Each key section varies only in its
// position and in its key and button names.
TEST_F(OsBuiltinsTest, OptionsFileWrittenByConfigparserDefinesKeys)
{
    const char* writer = R"PY(
import configparser, sys
c = configparser.ConfigParser()
c.optionxform = str
c['VirtualKeys'] = {'count': '5', 'text': 'ignored'}
keys = [('A', ''), ('a', ''), ('VK_ENTER', ''), ('MB_LEFT', 'MB_RIGHT'), ('', '')]
for i, (key, button) in enumerate(keys):
    c['VirtualKey%d' % i] = {'left': str(i * 10), 'top': '2', 'width': '8', 'height': '4',
                             'reserved1': '7', 'reserved2': '9', 'key': key, 'button': button}
c.write(sys.stdout)
)PY";
    std::string text;
    ASSERT_TRUE(python_run_code(writer, {}, text)) << text;
    IniFile* ini = ini_parse_text(text);
    ASSERT_NE(ini, nullptr);
    // The ini is closed before the checks, which look at the key table alone.
    virtual_keys_load_settings(ini);
    ini_close(ini);
    // A single letter gives its character code with the case kept, so 'A' is 65 and 'a' is 97, and
    // VK_ENTER gives 13. A mouse button name in the key field gives no key, and an empty name
    // gives 0 in either field. MB_RIGHT as the button gives 2.
    const int32_t keys[] = {65, 97, 13, 0, 0};
    const int32_t buttons[] = {0, 0, 0, 2, 0};
    for (int i = 0; i < 5; ++i) {
        const VirtualKey& k = g_virtual_keys[i];
        EXPECT_EQ(k.flags, VIRTUAL_KEY_ACTIVE) << i;
        EXPECT_EQ(k.key, keys[i]) << i;
        EXPECT_EQ(k.button, buttons[i]) << i;
        EXPECT_EQ(k.left, i * 10);
        // The file holds a width and a height while the table holds edges. Key 3 has left 30 and
        // width 8, so right is 38; top 2 and height 4 give bottom 6 for every key.
        EXPECT_EQ(k.right, i * 10 + 8);
        EXPECT_EQ(k.bottom, 6);
        EXPECT_EQ(k.reserved[0], 7);
        EXPECT_EQ(k.reserved[1], 9);
    }
    // The count in the file is 5, so the slot after the last one read must still be free.
    EXPECT_EQ(g_virtual_keys[5].flags, 0);
}

// The drawing hook below captures nothing, so the rectangles it receives are collected here.
std::vector<std::vector<float>> g_rects;

// The GUI is made ten times the window in both directions, so a GUI length shrinks to a tenth. The
// key at 64, 48 with size 128 x 96 has its far corner at 192, 144 and is drawn from 6.4, 4.8 to
// 19.2, 14.4.
TEST_F(OsBuiltinsTest, DrawnRectanglesScaleFromGuiSpace)
{
    g_rects.clear();
    auto saved = g_virtual_keys_draw_rect;
    g_virtual_keys_draw_rect = [](float x1, float y1, float x2, float y2) { g_rects.push_back({x1, y1, x2, y2}); };
    g_gui_width = 640;
    g_gui_height = 480;
    call("virtual_key_add", {real(64), real(48), real(128), real(96), real(1)});
    call("virtual_key_add", {real(0), real(0), real(10), real(10), real(1)});  // not shown
    virtual_keys_draw();
    // A new key is active but not visible, so nothing may be drawn until it is shown.
    EXPECT_TRUE(g_rects.empty());
    call("virtual_key_show", {real(1)});
    virtual_keys_draw();
    // numpy: the GUI rectangle scaled by the window over the GUI size (no letterbox).
    std::string out;
    ASSERT_TRUE(python_run_code("import numpy as np\nr = np.array([64, 48, 64 + 128, 48 + 96], dtype=np.float32)\n"
                                "s = np.array([64 / 640, 48 / 480, 64 / 640, 48 / 480], dtype=np.float32)\n"
                                "print(' '.join('%.4f' % v for v in r * s))\n",
                                {}, out))
        << out;
    ASSERT_EQ(g_rects.size(), 1u);
    char mine[128];
    // The line break at the end matches the one python's print adds, so the two texts can be
    // compared whole.
    std::snprintf(mine, sizeof mine, "%.4f %.4f %.4f %.4f\n", g_rects[0][0], g_rects[0][1], g_rects[0][2], g_rects[0][3]);
    EXPECT_EQ(mine, out);
    g_virtual_keys_draw_rect = saved;
}

// Puts a script named xdg-open at the front of PATH, calls the URL built-ins, and then reads what
// the script wrote down. This shows both what reaches the desktop and that refused addresses never
// get there.
TEST_F(OsBuiltinsTest, UrlsGoThroughTheDesktopOpener)
{
    // A stand-in for the desktop's opener records what it is given.
    const std::string dir = make_temp_dir("url_open");
    const std::string bin = dir + "/bin", game = dir + "/game";
    mkdir(bin.c_str(), 0700);
    mkdir(game.c_str(), 0700);
    const std::string opener = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + dir + "/opened\n";
    ASSERT_TRUE(write_file_bytes(bin + "/xdg-open", opener.data(), opener.size()));
    // The script needs its execute bit, or the search through PATH would pass over it and go on to
    // an installed opener.
    chmod((bin + "/xdg-open").c_str(), 0700);
    ASSERT_TRUE(write_file_bytes(game + "/readme.txt", "hi", 2));
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    sandbox_reset();
    sandbox_set_game_file((game + "/game.dat").c_str(), game.c_str());

    struct Case {
        const char* name;
        std::vector<std::string> args;
        double result;
        bool error;
    };
    // A bare name is looked up in the game folder and must exist there. An address that itself
    // names the file scheme is refused in upper, lower or mixed case, with one slash or more. The
    // extra arguments of the longer forms do not reach the opener.
    const Case cases[] = {
        {"url_open", {"readme.txt"}, 0, false},
        {"url_open_3", {"https://example.invalid/a b", "x", "y"}, 0, false},
        {"url_open", {"FILE:///etc/passwd"}, 0, true},
        {"url_open", {"file:/etc/passwd"}, 0, true},
        {"url_open_2", {"File://x", "y"}, 0, true},
        {"url_open", {"missing.txt"}, 0, true},
        {"url_open", {"a", "b"}, 0, true},  // the one-argument name checks its count
    };
    for (const Case& c : cases) {
        g_error_happened = 0;
        std::vector<ScriptValue> args;
        for (const std::string& a : c.args) args.push_back(text(a));
        EXPECT_EQ(call_real(c.name, args), c.result) << c.args[0];
        EXPECT_EQ(g_error_happened != 0, c.error) << c.args[0];
    }
    // Exactly two lines are expected, so a refused case that still started the opener would show
    // here. The local file arrives as a full file address, and the address with a space arrives
    // unbroken as one argument.
    const std::vector<unsigned char> opened = read_file_bytes(dir + "/opened");
    EXPECT_EQ(std::string(opened.begin(), opened.end()),
              "file://" + game + "/readme.txt\nhttps://example.invalid/a b\n");
    setenv("PATH", saved_path.c_str(), 1);
    sandbox_reset();
}

std::string g_changed_to;

TEST_F(OsBuiltinsTest, InformationVariantAndGameChange)
{
    // This platform is operating-system kind 0, the kind the platform query answers.
    const ScriptValue* kind = constant_find("os_desktop_linux");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->real, os_type_get());
    EXPECT_EQ(os_type_get(), 0);
    // Each call must build a map of its own, so the two ids differ and two maps are alive. They
    // are destroyed by hand below, because nothing else in the test owns them.
    const double a = call_real("os_info"), b = call_real("os_info");
    EXPECT_NE(a, b);
    EXPECT_EQ(ds_map_live_count(), 2);
    ds_destroy_all();

    ds_builtins_register();
    BuiltinFunction checked = nullptr, fast = nullptr;
    // Only the function pointer is asked for; the outputs passed as null are not wanted. The grid
    // built-ins have to be registered first, since this lookup goes by name.
    builtin_entry_get(builtin_find("ds_grid_get"), nullptr, &checked, nullptr);
    call("builtins_variant_select", {real(1)});  // 1: the fast forms
    builtin_entry_get(builtin_find("ds_grid_get"), nullptr, &fast, nullptr);
    EXPECT_NE(checked, fast);
    call("builtins_variant_select", {real(0)});
    BuiltinFunction again = nullptr;
    builtin_entry_get(builtin_find("ds_grid_get"), nullptr, &again, nullptr);
    // Going back to variant 0 must restore the very same function, not merely one that differs
    // from the fast form.
    EXPECT_EQ(again, checked);

    const std::string dir = make_temp_dir("game_change");
    ASSERT_TRUE(write_file_bytes(dir + "/next.dat", "x", 1));
    sandbox_reset();
    sandbox_set_game_file((dir + "/game.dat").c_str(), dir.c_str());
    auto saved = g_os_world_hooks;
    // Mechanism test: the game change is a fake that records its target instead of restarting.
    g_os_world_hooks.game_change = [](const std::string& file, const std::string& parameter) {
        g_changed_to = file + "|" + parameter;
    };
    // The file name is resolved against the game folder, where next.dat was just written. The
    // separator in the recorded text keeps the file and the parameter apart, so one check covers
    // both.
    call("game_change", {text("next.dat"), text("-level 2"), real(0), real(0)});
    // The parameter is resolved on the save side (the game of a whole run shows it resolved in
    // its save folder: tests/games/input_os_builtins_game_test.cpp).
    EXPECT_EQ(g_changed_to, dir + "/next.dat|" + path_resolve_save("-level 2"));
    g_os_world_hooks = saved;
    sandbox_reset();
}

}  // namespace
