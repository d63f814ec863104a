// tests/games/input_keys_game_test.cpp: keyboard, key-press and key-release events of keys on
// both sides of 128 (the Shift sides, punctuation, the last key index), driven by an input
// playback file that the test writes and the player plays back, and a playback file whose last
// frame is cut short; the text that keys pressed by the game itself type, as an on-screen
// keyboard presses them, and the modifier and ordinary keys such a game holds.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// One frame of the playback file: the key flags at their offsets, everything else zero.
struct KeyFrame {
    std::set<int> down, pressed, released;
};

std::string playback_file(const std::vector<KeyFrame>& frames)
{
    constexpr size_t SIZE = 5086, DOWN = 4112, RELEASED = 4368, PRESSED = 4624;
    std::string out;
    for (const KeyFrame& f : frames) {
        std::string frame(SIZE, '\0');
        for (int k : f.down) frame[DOWN + size_t(k)] = 1;
        for (int k : f.released) frame[RELEASED + size_t(k)] = 1;
        for (int k : f.pressed) frame[PRESSED + size_t(k)] = 1;
        out += frame;
    }
    return out;
}

// Handlers: keyboard 128, 160 and 186; key press 186 and 255; key release 186 and 255. Each
// prints its kind and key; the step event prints the step and ends the game at step 6.
std::string keys_game()
{
    struct Handler {
        const char* kind;
        int key;
    };
    const Handler handlers[] = {{"keyboard", 128}, {"keyboard", 160}, {"keyboard", 186}, {"keypress", 186},
                                {"keypress", 255}, {"keyrelease", 186}, {"keyrelease", 255}};
    game_listing::GameText game("name=keys");
    game.code("create", "steps = 0;")
        .code("step", "steps += 1; debug_message('step ' + string(steps)); if (steps >= 6) game_end();");
    std::string events = "event create 0 create\nevent step 0 step\n";
    for (const Handler& h : handlers) {
        const std::string code = std::string(h.kind) + std::to_string(h.key);
        game.code(code, "debug_message('" + std::string(h.kind) + " " + std::to_string(h.key) + "');");
        events += std::string("event ") + h.kind + " " + std::to_string(h.key) + " " + code + "\n";
    }
    return game.lines("object keys\n" + events + "room only speed=60 width=160 height=120\ninstance 0 0 keys\n").text();
}

TEST(InputKeysGame, KeysAbove128FireTheirKeyboardPressAndReleaseEvents)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    // Frame 2 presses Shift (160) and the semicolon key (186); frame 3 holds both; frame 4
    // releases them and taps the last key index (255); frame 5 releases 255 and presses 128.
    const std::vector<KeyFrame> frames = {
        {},
        {{}, {160, 186}, {}},
        {{160, 186}, {}, {}},
        {{}, {255}, {160, 186}},
        {{}, {128}, {255}},
        {},
    };
    GameOptions options;
    options.files["keys.rec"] = playback_file(frames);
    options.args = {"-playback", "keys.rec"};
    const GameResult r = game_play("input_keys", keys_game(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // Per frame, keys in increasing order: keyboard while down or pressed, key press when
    // pressed, key release when released.
    const std::vector<std::string> want = {
        "step 1",
        "keyboard 160", "keyboard 186", "keypress 186", "step 2",
        "keyboard 160", "keyboard 186", "step 3",
        "keyrelease 186", "keypress 255", "step 4",
        "keyboard 128", "keyrelease 255", "step 5",
        "step 6",
    };
    std::vector<std::string> got;
    for (const std::string& line : r.lines())
        if (line.rfind("key", 0) == 0 || line.rfind("step ", 0) == 0) got.push_back(line);
    EXPECT_EQ(got, want) << r.describe();
}

// A game presses keys itself (keyboard_key_press, then keyboard_key_release) the way an on-screen
// keyboard does, one group of presses per step, and prints the typed text two steps later: each
// key types its character on a US layout as a typed key does, in upper case (or the shifted
// punctuation) while Shift is held, and Backspace takes the last character back.
TEST(InputKeysGame, KeysTheGamePressesTypeTheirCharacters)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    struct Group {
        const char* keys;  // the codes pressed and released in turn
        const char* typed;
    };
    // Letter and digit keys are their upper-case letter's and digit's codes (B 66, O 79, X 88, H 72,
    // Q 81; 1 49, 2 50); 0xBD is the minus key, 0xBF slash, 0xBA semicolon, 0xDE the quote key,
    // 0x67 the keypad's 7 and 0x6B its plus. A negative code only releases its key; Shift is
    // pressed and left held until then.
    const Group groups[] = {
        {"66, 79, 88, vk_backspace", "bo"},
        {"vk_shift, 72, 49, 0xBD", "H!_"},
        {"-vk_shift, 50, vk_space, 0xBF, 0xBA, 0xDE, 81, 0x67, 0x6B", "2 /;'q7+"},
    };
    std::string step = "steps += 1;\n";
    for (size_t g = 0; g < std::size(groups); ++g) {
        const int at = 1 + 3 * int(g);
        step += "if (steps == " + std::to_string(at) + ") {\n    keyboard_text = '';\n    var keys = @[" +
                groups[g].keys +
                "];\n"
                "    for (var i = 0; i < array_length(keys); i += 1) {\n"
                "        if (keys[i] < 0) keyboard_key_release(-keys[i]);\n"
                "        else {\n"
                "            keyboard_key_press(keys[i]);\n"
                "            if (keys[i] != vk_shift) keyboard_key_release(keys[i]);\n"
                "        }\n"
                "    }\n}\n"
                "if (steps == " + std::to_string(at + 2) + ") debug_message('typed [' + keyboard_text + ']');\n";
    }
    step += "if (steps >= " + std::to_string(3 * int(std::size(groups)) + 1) + ") game_end();\n";
    const std::string game = game_listing::GameText("name=typing")
                                 .builtins("keyboard_text")
                                 .constant("vk_shift", 16)
                                 .constant("vk_backspace", 8)
                                 .constant("vk_space", 32)
                                 .code("create", "steps = 0;")
                                 .code("step", step)
                                 .lines("object typist\nevent create 0 create\nevent step 0 step\n"
                                        "room only speed=60 width=160 height=120\ninstance 0 0 typist\n")
                                 .text();
    const GameResult r = game_play("input_keys_typing", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> want;
    for (const Group& g : groups) want.push_back(std::string("[") + g.typed + "]");
    EXPECT_EQ(r.lines_after("typed "), want) << r.describe();
}

// A playback whose file ends inside the last frame's key-down flags: the flags read before the
// end take the cut-short frame's values, those after it keep the previous frame's. Frames 1 and 2
// hold A (65) and key 200; the cut-short frame holds B (66) only and ends before key 200's flag.
// Before, the whole key-down field of a cut-short frame was dropped and A stayed held.
TEST(InputKeysGame, ACutShortLastFrameFillsTheKeyFlagsItReached)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    constexpr size_t DOWN = 4112, CUT = DOWN + 100;
    const std::string file = playback_file({{{65, 200}, {65, 200}, {}}, {{65, 200}, {}, {}}}) +
                             playback_file({{{66}, {66}, {65}}}).substr(0, CUT);
    const std::string game = game_listing::GameText("name=cut_short")
                                 .code("create", "steps = 0;")
                                 .code("step", "steps += 1;\n"
                                               "debug_message('keys ' + string(keyboard_check(65)) + ' ' +\n"
                                               "              string(keyboard_check(66)) + ' ' + string(keyboard_check(200)));\n"
                                               "if (steps >= 5) game_end();\n")
                                 .lines("object watcher\nevent create 0 create\nevent step 0 step\n"
                                        "room only speed=60 width=160 height=120\ninstance 0 0 watcher\n")
                                 .text();
    GameOptions options;
    options.files["cut.rec"] = file;
    options.args = {"-playback", "cut.rec"};
    const GameResult r = game_play("input_keys_cut_short", game, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // After the end of the file nothing more is read: the last state stays.
    EXPECT_EQ(r.lines_after("keys "), (std::vector<std::string>{"1 0 1", "1 0 1", "0 1 1", "0 1 1", "0 1 1"}))
        << r.describe();
}

// A game holds keys itself (keyboard_key_press, keyboard_key_release), as an on-screen button or a
// tutorial does: each key in turn is pressed in one step, seen held the next step and released
// there, and seen let go the step after. Each step prints which of the watched keys
// keyboard_check_direct, and the frame's down, pressed and released flags, report. A generic
// modifier holds its left key; a side of Shift, Control or Alt holds its generic key too.
// Before, a pressed Shift side was never held (only 16 was down), and no pressed key was held
// for keyboard_check_direct.
TEST(InputKeysGame, KeysTheGameHoldsAreHeldForEveryCheck)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::map<int, std::string> held = {
        {160, "16 160"}, {161, "16 161"}, {162, "17 162"}, {163, "17 163"}, {164, "18 164"},
        {165, "18 165"}, {16, "16 160"}, {17, "17 162"}, {18, "18 164"},  {39, "39"},
    };
    std::string keys;
    for (const auto& [key, _] : held) keys += (keys.empty() ? "" : ", ") + std::to_string(key);
    const std::string game =
        game_listing::GameText("name=held_keys")
            .script("watched", 1,
                    "var watch = @[16, 17, 18, 160, 161, 162, 163, 164, 165, 39];\n"
                    "var out = '';\n"
                    "for (var i = 0; i < array_length(watch); i += 1) {\n"
                    "    var k = watch[i];\n"
                    "    var on = 0;\n"
                    "    if (argument0 == 0) on = keyboard_check_direct(k);\n"
                    "    if (argument0 == 1) on = keyboard_check(k);\n"
                    "    if (argument0 == 2) on = keyboard_check_pressed(k);\n"
                    "    if (argument0 == 3) on = keyboard_check_released(k);\n"
                    "    if (on) out += (out == '' ? '' : ' ') + string(k);\n"
                    "}\n"
                    "return out;\n")
            .code("create", "steps = 0; keys = @[" + keys + "];")
            .code("step", "var n = steps div 3;\n"
                          "var phase = steps % 3;\n"
                          "steps += 1;\n"
                          "if (n >= array_length(keys)) { game_end(); exit; }\n"
                          "var k = string(keys[n]);\n"
                          "if (phase == 0) {\n"
                          "    keyboard_key_press(keys[n]);\n"
                          "    debug_message('pressed ' + k + ': direct [' + watched(0) + ']');\n"
                          "}\n"
                          "if (phase == 1) {\n"
                          "    debug_message('held ' + k + ': direct [' + watched(0) + '] down [' + watched(1) +\n"
                          "                  '] pressed [' + watched(2) + ']');\n"
                          "    keyboard_key_release(keys[n]);\n"
                          "}\n"
                          "if (phase == 2)\n"
                          "    debug_message('let go ' + k + ': direct [' + watched(0) + '] down [' + watched(1) +\n"
                          "                  '] released [' + watched(3) + ']');\n")
            .lines("object holder\nevent create 0 create\nevent step 0 step\n"
                   "room only speed=60 width=160 height=120\ninstance 0 0 holder\n")
            .text();
    const GameResult r = game_play("input_keys_held", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> want;
    for (const auto& [key, keys_held] : held) {
        const std::string k = std::to_string(key), on = "[" + keys_held + "]";
        want.push_back("pressed " + k + ": direct " + on);
        want.push_back("held " + k + ": direct " + on + " down " + on + " pressed " + on);
        want.push_back("let go " + k + ": direct [] down [] released " + on);
    }
    std::vector<std::string> got;
    for (const std::string& line : r.lines())
        if (line.rfind("pressed ", 0) == 0 || line.rfind("held ", 0) == 0 || line.rfind("let go ", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, want) << r.describe();
}

}  // namespace
