// tests/input/gamepad_mapping_test.cpp: mapping lines (grammar cases as one table), the database's
// lookups, SDL's own database read, written back and looked up beside SDL's lookup, and random lines.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/gamepad_mapping.h"
#include "runtime/log.h"

namespace {

class GamepadMappingTest : public ::testing::Test {
protected:
    void TearDown() override { gamepad_mappings_free(); }
};

const GamepadBinding& element(const GamepadMapping& m, const char* name)
{
    for (int e = 0; e < GAMEPAD_ELEMENT_COUNT; ++e)
        if (std::strcmp(GAMEPAD_ELEMENT_NAMES[e], name) == 0) return m.elements[e];
    static const GamepadBinding none;
    return none;
}

bool same_bindings(const GamepadMapping& a, const GamepadMapping& b)
{
    for (int e = 0; e < GAMEPAD_ELEMENT_COUNT; ++e) {
        const GamepadBinding &x = a.elements[e], &y = b.elements[e];
        if (x.kind != y.kind || x.index != y.index || x.hat_mask != y.hat_mask) return false;
    }
    return a.identifier == b.identifier && a.name == b.name && a.platform == b.platform;
}

const char* const GUID_A = "030000005e0400008e02000010010000";

TEST_F(GamepadMappingTest, BindingsOfOneLine)
{
    struct Case {
        const char* item;  // one element item after the identifier and name
        const char* name;
        GamepadBinding want;
    };
    const Case cases[] = {
        {"a:b3", "a", {BINDING_BUTTON, 3, -1, 0}},
        {"dpup:h0.4", "dpup", {BINDING_HAT, 0, 4, 0}},
        {"dpleft:h1x8", "dpleft", {BINDING_HAT, 1, 8, 0}},  // any one separator character
        {"leftx:-a2", "leftx", {BINDING_AXIS, 2, -1, BINDING_MINUS}},
        {"lefty:+a1", "lefty", {BINDING_AXIS, 1, -1, BINDING_PLUS}},
        {"righty:a3~", "righty", {BINDING_AXIS, 3, -1, BINDING_INVERTED}},
        {"guide:b12", "guide", {BINDING_BUTTON, 12, -1, 0}},
        {"b:b2147483647", "b", {BINDING_BUTTON, INT32_MAX, -1, 0}},
        // Cut short, out of range, another letter or empty: the element stays unset.
        {"x:h0", "x", {}},
        {"x:h0.", "x", {}},
        {"x:h", "x", {}},
        {"x:a", "x", {}},
        {"x:-", "x", {}},
        {"x:b2147483648", "x", {}},
        {"x:h0.99999999999", "x", {}},
        {"x:k3", "x", {}},
        {"x:", "x", {}},
    };
    for (const Case& c : cases) {
        const std::string line = std::string(GUID_A) + ",Pad," + c.item + ",";
        GamepadMapping* m = gamepad_mapping_parse_line(line.c_str());
        ASSERT_NE(m, nullptr) << c.item;
        const GamepadBinding& b = element(*m, c.name);
        EXPECT_EQ(b.kind, c.want.kind) << c.item;
        EXPECT_EQ(b.index, c.want.index) << c.item;
        EXPECT_EQ(b.hat_mask, c.want.hat_mask) << c.item;
        EXPECT_EQ(b.modifiers, c.want.modifiers) << c.item;
        gamepad_mapping_free(m);
    }
}

TEST_F(GamepadMappingTest, LinesAndDatabase)
{
    // Fewer than two commas: no record. Only identifier and name: no elements.
    EXPECT_EQ(gamepad_mapping_parse_line("abc,def"), nullptr);
    GamepadMapping* bare = gamepad_mapping_parse_line("abc,def,");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->identifier, "abc");
    EXPECT_EQ(bare->name, "def");
    EXPECT_EQ(bare->platform, 0);
    for (const GamepadBinding& b : bare->elements) EXPECT_EQ(b.kind, BINDING_NONE);
    gamepad_mapping_free(bare);
    // An item without ':' ends the items; unknown element names are skipped.
    GamepadMapping* cut = gamepad_mapping_parse_line("abc,def,paddle1:b9,a:b1,stop,b:b2");
    EXPECT_EQ(element(*cut, "a").index, 1);
    EXPECT_EQ(element(*cut, "b").kind, BINDING_NONE);
    gamepad_mapping_free(cut);

    const std::string id(GUID_A);
    const std::string text = "# a comment\r\n\r\n" + id + ",Old,a:b0,platform:Linux,\n" + id +
                             ",New,a:b1,platform:Linux,\r" + id + ",Mac,a:b2,platform:Mac OS X,\n" + id +
                             ",Win,a:b3,platform:Windows,\nbroken line\n";
    EXPECT_EQ(gamepad_mappings_parse(text.data(), text.size()), 4);
    uint8_t guid[16];
    for (int i = 0; i < 16; ++i) guid[i] = uint8_t(std::stoi(id.substr(size_t(2 * i), 2), nullptr, 16));
    GamepadMapping* found = gamepad_mapping_find(guid);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "New");  // the later line wins; other platforms never match
    EXPECT_TRUE(found->from_database);
    EXPECT_EQ(gamepad_mapping_to_string(*found), id + ",New,platform:Linux,a:b1,");

    const std::string all = gamepad_mappings_to_string();
    EXPECT_NE(all.find(",Win,platform:Windows,a:b3,\n"), std::string::npos) << all;
    EXPECT_NE(all.find(",Mac,platform:Mac OS X,a:b2,\n"), std::string::npos) << all;

    // A record made from nothing is this platform's, outside the database, with every element
    // unset: the same as the bare line of its identifier and name.
    GamepadMapping* made = gamepad_mapping_new(GUID_A, "Made");
    GamepadMapping* parsed = gamepad_mapping_parse_line((id + ",Made,").c_str());
    EXPECT_TRUE(same_bindings(*made, *parsed));
    EXPECT_EQ(made->platform, gamepad_platform_current());
    EXPECT_FALSE(made->from_database);
    for (const GamepadBinding& b : made->elements) {
        EXPECT_EQ(b.index, -1);
        EXPECT_EQ(b.hat_mask, -1);
    }
    EXPECT_EQ(gamepad_mapping_to_string(*made), gamepad_mapping_to_string(*parsed));
    gamepad_mapping_free(parsed);
    gamepad_mapping_free(made);
    made = gamepad_mapping_new(nullptr, nullptr);
    EXPECT_EQ(made->identifier + "|" + made->name, "|");
    gamepad_mapping_free(made);

    EXPECT_TRUE(gamepad_mapping_add_line((id + ",Added,b:b5").c_str()));
    EXPECT_EQ(gamepad_mapping_find(guid)->name, "Added");
    EXPECT_FALSE(gamepad_mapping_add_line("nothing here"));
}

// Every line of SDL's database for this platform parses, writes back and parses again to the
// same bindings, and the database finds for each identifier the line SDL's own lookup gives.
TEST_F(GamepadMappingTest, AgreesWithSdlDatabase)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    std::vector<std::string> lines;
    for (int i = 0; i < SDL_GameControllerNumMappings(); ++i) {
        char* line = SDL_GameControllerMappingForIndex(i);
        // A line for a virtual pad (bus 0xff, first in the identifier) was added at run time by a
        // case that attached one, not taken from the database; SDL keeps it until the process ends.
        if (line && std::strncmp(line, "ff00", 4) != 0) lines.push_back(line);
        SDL_free(line);
    }
    ASSERT_GT(lines.size(), 100u);
    std::string text;
    for (const std::string& line : lines) {
        GamepadMapping* first = gamepad_mapping_parse_line(line.c_str());
        ASSERT_NE(first, nullptr) << line;
        EXPECT_EQ(first->platform, 0) << line;
        GamepadMapping* again = gamepad_mapping_parse_line(gamepad_mapping_to_string(*first).c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(same_bindings(*first, *again)) << line;
        gamepad_mapping_free(first);
        gamepad_mapping_free(again);
        text += line + "\n";
    }
    EXPECT_EQ(gamepad_mappings_parse(text.data(), text.size()), int(lines.size()));
    int compared = 0;
    for (const std::string& line : lines) {
        const std::string id = line.substr(0, line.find(','));
        if (id.size() != 32) continue;
        const SDL_JoystickGUID guid = SDL_JoystickGetGUIDFromString(id.c_str());
        char* sdl_line = SDL_GameControllerMappingForGUID(guid);
        ASSERT_NE(sdl_line, nullptr) << id;
        GamepadMapping* want = gamepad_mapping_parse_line(sdl_line);
        SDL_free(sdl_line);
        const GamepadMapping* got = gamepad_mapping_find(guid.data);
        ASSERT_NE(got, nullptr) << id;
        EXPECT_TRUE(same_bindings(*got, *want)) << id;
        gamepad_mapping_free(want);
        ++compared;
    }
    EXPECT_GT(compared, 100);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(GamepadMappingTest, RandomLinesAreSafe)
{
    g_log_console_off = true;  // thousands of refused lines
    std::mt19937 rng(50);
    const char alphabet[] = "abhxy+-~.:,0123456789\r\nplatform9999999999";
    for (int n = 0; n < 3000; ++n) {
        std::string line(rng() % 80, ' ');
        for (char& c : line) c = alphabet[rng() % (sizeof alphabet - 1)];
        if (GamepadMapping* m = gamepad_mapping_parse_line(line.data(), line.size())) {
            GamepadMapping* again = gamepad_mapping_parse_line(gamepad_mapping_to_string(*m).c_str());
            ASSERT_NE(again, nullptr);
            gamepad_mapping_free(again);
            gamepad_mapping_free(m);
        }
        gamepad_mappings_parse(line.data(), line.size());
    }
    g_log_console_off = false;
}

}  // namespace
