// tests/world/room_script_builtins_test.cpp: the room-template, script and asset-name built-ins through the
// byte code of a written game, and a template edit showing when the room is entered again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/background.h"
#include "data/post_load.h"
#include "data/room.h"
#include "data/room_script_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/builtin_variables.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "tests/world/written_game.h"
#include "world/builtins/builtin_variables.h"
#include "world/frame/game_run.h"

namespace {

using written_game::call;

// Assembler text for one call that takes a string: the text is pushed, converted to a variable
// value and passed as the single argument. The result stays on the stack and becomes the argument
// of test_report, whose own result is discarded so that the stack is level again. The text goes
// between the quotes without escaping, so it must not hold a quote itself.
std::string call_text(const std::string& name, const std::string& text)
{
    return "push.s \"" + text + "\"\nconv.s.v\ncall.i " + name + " 1\ncall.i test_report 1\ndiscard.v\n";
}
// Reads a variable through self and hands its value straight to test_report. The variable has to
// be among those that declarations() writes as .builtin lines.
std::string report_variable(const std::string& name) { return "push.v self." + name + "\ncall.i test_report 1\ndiscard.v\n"; }
// Functions that the byte code calls by name. A test body that calls another one needs its name
// added here, because declarations() writes the "function" lines from this list.
const char* const FUNCTIONS[] = {"test_report", "test_game_end", "script_execute", "room_set_background",
                                 "room_add_tile_ext", "room_set_width", "room_goto", "asset_get_type",
                                 "room_duplicate", "room_exists"};

// Head of the game text: the "function" lines come first, then "asm", then the .builtin lines. The
// built-in variables must already be registered when this runs, since their numbers are looked up
// here; SetUp does that before a test can call game().
std::string declarations()
{
    std::string out;
    for (const char* f : FUNCTIONS) out += std::string("function ") + f + "\n";
    out += "asm\n";
    // The numbers come from the registry instead of being written out, so the text still matches
    // if the order of registration changes.
    for (const char* v : {"argument_count", "argument_14", "argument_15", "room_width"})
        out += ".builtin " + std::string(v) + " " + std::to_string(builtin_variable_find(v)) + "\n";
    return out;
}

// The runner's create event runs `body` in room "first" (index 0); the script "scr_count" (0)
// reports its argument count, "scr_last" (1) its argument 14; room "second" reports its width
// when entered.
std::string game(const std::string& body)
{
    // The body is followed by a report of "end", so a trailing "end" in a test's reports shows
    // that the create event ran through, even after an error. The code blocks stand before the
    // scripts, object and rooms that refer to them by name. Entering room "second" reports its
    // width and then ends the game.
    return "header name=rooms systems=1 rooms=0,1\n" + declarations() +
           ".code start\n" + body + "push.s \"end\"\nconv.s.v\ncall.i test_report 1\ndiscard.v\nexit.i\n"
           ".code count\n" + report_variable("argument_count") + "exit.i\n"
           ".code last\n" + report_variable("argument_14") + "exit.i\n"
           ".code second_enter\n" + report_variable("room_width") + "call.i test_game_end 0\ndiscard.v\nexit.i\n"
           "end\n"
           "script scr_count count\nscript scr_last last\n"
           "object runner\nevent create 0 start\n"
           "room first\ninstance 0 0 runner\n"
           "room second code=second_enter\n";
}

// Each test writes, loads and runs a small game. The game, the background store, the run flag and
// the error state are globals, so whatever run() sets up has to be undone in TearDown before
// another game is loaded.
class RoomScriptGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        builtin_variables_register_all();
        g_no_dialogs = true;
    }
    // Loads and runs the game for a few frames (with background 0 present); answers the reports
    // and puts the text of the last error shown in `error` ("" when none was shown).
    std::vector<std::string> run(const std::string& body, std::string* error = nullptr, int frames = 3)
    {
        // The error state outlives a game. Without this reset an error shown by an earlier run
        // would be taken for one of this run, and "" could not stand for "none shown". The old
        // text is released before its pointer is dropped.
        g_error_abort_pending = 0;
        if (g_last_error_text) text_object_release(g_last_error_text);
        g_last_error_text = nullptr;
        // The checks here are EXPECT and not ASSERT because a fatal gtest assertion returns
        // without a value, which a function with a result can't do.
        const bool loaded = written_game::load(game(body));
        EXPECT_TRUE(loaded) << load_error_text();
        EXPECT_TRUE(data_file_post_load());  // binds the scripts' code
        // TearDown empties the store, so this background gets index 0 in each game, while a higher
        // index such as 4 stays missing for the error case.
        background_add_empty();
        written_game::run(frames);
        // The text is copied out, so the caller's string stays valid when the next run releases
        // the global one. A null pointer and a null text both give "".
        if (error) *error = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
        return written_game::reports();
    }
    void TearDown() override
    {
        // A game that did not end itself is still marked as running, so it is ended before its
        // data is unloaded. The flag is cleared first, which also makes a second TearDown in a row
        // skip this part.
        if (g_run_flag != 0) {
            g_run_flag = 0;
            game_end_run();
        }
        written_game::unload();
        background_store_clear();
        g_error_happened = 0;
        g_error_abort_pending = 0;
    }
};

TEST_F(RoomScriptGame, DocumentedCasesThroughByteCode)
{
    // Twenty values: the script index, then 1 to 19. Only fifteen of those nineteen reach the
    // script, so scr_count reports 15, and scr_last reports argument_14, the fifteenth, whose
    // value is 15 as well.
    std::vector<double> twenty = {0}, twenty_last = {1};
    for (int i = 1; i < 20; ++i) twenty.push_back(i), twenty_last.push_back(i);
    std::vector<double> slot8 = {0, 8, 1, 1, 0, 5, 6, 0, 0, 1, 1, 0.5};
    std::vector<double> slot1 = slot8;
    slot1[1] = 1;
    struct Case {
        const char* what;
        std::string body;
        // Expected reports in order, with the closing "end" that game() adds.
        std::vector<std::string> reports;
        const char* error;  // part of the one error shown, or null when none may be shown
    };
    // A true as third argument of call() has the result reported; without it the missing script
    // leaves just "end". The game has rooms 0 and 1, so room_exists gives 1 for index 1 and 0 for
    // both 2 and -1.
    const std::vector<Case> cases = {
        {"20 arguments pass arguments 1 to 15", call("script_execute", twenty) + call("script_execute", twenty_last),
         {"15", "15", "end"}, nullptr},
        {"one argument calls with none", call("script_execute", {0}), {"0", "end"}, nullptr},
        {"no argument is an error and the run goes on", call("script_execute", {}, true), {"0", "end"}, "no script"},
        {"a missing script is an error", call("script_execute", {3}), {"end"}, "does not exist"},
        {"room_exists", call("room_exists", {1}, true) + call("room_exists", {2}, true) + call("room_exists", {-1}, true),
         {"1", "0", "0", "end"}, nullptr},
        {"asset kinds by name",
         call_text("asset_get_type", "runner") + call_text("asset_get_type", "first") +
             call_text("asset_get_type", "scr_count") + call_text("asset_get_type", "nothing"),
         {"0", "3", "6", "-1", "end"}, nullptr},
    };
    // Every row is a game of its own. The checks don't stop the loop, so one failing row still
    // lets the others run.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(run(c.body, &error), c.reports) << c.what;
        if (c.error) EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        else EXPECT_EQ(error, "") << c.what;
        // Called by hand because run() loads a new game for the next row. The framework calls it
        // once more after the last row, when the run flag is already 0.
        TearDown();
    }
}

TEST_F(RoomScriptGame, TemplateEditsOfSlotsAndTiles)
{
    // Room 0, slot 8, then the slot's values: x 5 at position 5, the tiling flags 1 and 0, the
    // speeds 2 and 3 and alpha 0.5. Slot 8 is tried first and must leave no trace in the slots
    // checked below.
    std::vector<double> background = {0, 8, 1, 1, 0, 5, 6, 1, 0, 2, 3, 0.5};
    std::string body = call("room_set_background", background);
    // The same values again for slot 1, which is the one slot expected to change.
    background[1] = 1;
    body += call("room_set_background", background);
    // Alpha 2.0 clamps to 1.0; 0.5 keeps 127 in the high byte.
    for (double alpha : {2.0, 1.0, 0.5, -1.0})
        body += call("room_add_tile_ext", {0, 0, 1, 2, 8, 8, 30, 40, 5, 2, 3, alpha}, true);
    body += call("room_add_tile_ext", {0, 4, 1, 2, 8, 8, 30, 40, 5, 2, 3, 1}, true);  // no background 4
    std::string error;
    const std::vector<std::string> got = run(body, &error);
    // Four tile ids, the -1 for the missing background and "end" make six. The check is fatal
    // because the reports are indexed below.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[4], "-1");
    EXPECT_NE(error.find("background 4"), std::string::npos) << error;

    // The template is read directly while the game is still loaded; TearDown unloads it after the
    // test body.
    const Room* r = room_get(0);
    ASSERT_NE(r, nullptr);
    for (int slot = 0; slot < ROOM_SLOT_COUNT; ++slot) {
        const RoomBackground& b = r->backgrounds[slot];
        // The other slots must still have no background and be hidden, which also shows that the
        // call for slot 8 did not spill into a neighbour.
        if (slot != 1) {
            EXPECT_EQ(b.index, -1) << slot;
            EXPECT_EQ(b.visible, 0) << slot;
            continue;
        }
        EXPECT_EQ(b.visible, 1);
        EXPECT_EQ(b.x, 5.0f);
        EXPECT_EQ(b.tile_horizontal, 1);
        EXPECT_EQ(b.tile_vertical, 0);
        EXPECT_EQ(b.speed_horizontal, 2.0f);
        EXPECT_EQ(b.speed_vertical, 3.0f);
        EXPECT_EQ(b.alpha, 0.5f);
    }
    // Five tiles were asked for and four recorded: the one with background 4 must not be added at
    // all.
    ASSERT_EQ(r->tile_records.size(), 4u);
    // The low 24 bits stay white and alpha fills the high byte. 0.5 * 255 = 127.5 is cut to 0x7F,
    // and -1.0 clamps to 0, giving 0x00FFFFFF.
    const uint32_t colours[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x00FFFFFFu};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r->tile_records[i].colour, colours[i]) << i;
        EXPECT_EQ(r->tile_records[i].scale_x, 2.0f);
        // The id stored in the template has to be the one the call returned, compared as text
        // because reports are strings.
        EXPECT_EQ(std::to_string(r->tile_records[i].id), got[i]);
    }
}

// The asset-kind search takes the first store in its order: a sprite and a room of one name
// give the sprite's kind.
TEST_F(RoomScriptGame, ASpriteNameSharedWithARoomIsASprite)
{
    // The sprite lookup is replaced by one that knows a sprite called "second" at index 0 and
    // answers -1 for other names. The hook is global, so the old one is put back right after the
    // run or later tests would see the false sprite.
    AssetFindFunction saved = g_constant_hooks.asset_find[ASSET_LOOKUP_SPRITE];
    g_constant_hooks.asset_find[ASSET_LOOKUP_SPRITE] = [](const char* name) { return std::string(name) == "second" ? 0 : -1; };
    const std::vector<std::string> got = run(call_text("asset_get_type", "second") + call_text("asset_get_type", "first"));
    g_constant_hooks.asset_find[ASSET_LOOKUP_SPRITE] = saved;
    // "second" is both a sprite and a room and gives 1; "first" misses in the sprite lookup and
    // falls through to the room kind, 3.
    EXPECT_EQ(got, (std::vector<std::string>{"1", "3", "end"}));
    // The kinds are the values of the named constants.
    const bool registered = constant_find("asset_sprite") != nullptr;
    // The constants are registered here only if they were absent, and freed below under the same
    // condition, so a table set up elsewhere stays in place.
    if (!registered) constants_register_builtin();
    for (const auto& [name, kind] : {std::pair{"asset_sprite", ASSET_KIND_SPRITE}, {"asset_room", ASSET_KIND_ROOM},
                                     {"asset_unknown", ASSET_KIND_NONE}, {"asset_shader", ASSET_KIND_SHADER}}) {
        const ScriptValue* c = constant_find(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->real, kind) << name;
    }
    if (!registered) constants_free();
}

TEST_F(RoomScriptGame, AWidthSetOnTheTemplateShowsWhenTheRoomIsEntered)
{
    // Room 1 gets width 333 before it is entered. "end" comes first because room_goto lets the
    // create event finish; the room's own code reports the width later, for which the run is given
    // five frames instead of three.
    const std::vector<std::string> got = run(call("room_set_width", {1, 333}) + call("room_goto", {1}), nullptr, 5);
    EXPECT_EQ(got, (std::vector<std::string>{"end", "333"}));
}

TEST_F(RoomScriptGame, ViewportOfAMissingRoomOrSlotIsFiveZeros)
{
    // The game is loaded but never run: the built-in is called directly and reads the room
    // templates.
    EXPECT_TRUE(written_game::load(game("")));
    auto viewport = [](double room, double slot) {
        ScriptValue args[2], result;
        // The result gets a defined state before the built-in writes to it.
        value_set_released(&result);
        value_set_real(&args[0], room);
        value_set_real(&args[1], slot);
        builtin_room_get_viewport(&result, nullptr, nullptr, 2, args);
        std::vector<double> out;
        // Anything but an array of one row leaves the list empty, so a result of the wrong shape
        // fails the comparison with five numbers. The numbers are copied before the value is
        // cleared.
        if (value_kind(&result) == VALUE_ARRAY && result.array->row_count == 1)
            for (int32_t k = 0; k < result.array->rows[0].count; ++k) out.push_back(result.array->rows[0].items[k].real);
        value_clear(&result);
        return out;
    };
    // Room 9 does not exist; slots 8 and -1 lie past either end of the views.
    EXPECT_EQ(viewport(9, 0), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(viewport(0, 8), (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(viewport(0, -1), (std::vector<double>{0, 0, 0, 0, 0}));
    // A view that exists gives its visible flag and then x, y, width and height of the port. Just
    // the flag and x are set here; the 0, 640 and 480 come from the room as loaded.
    room_get(0)->views[2].visible = 1;
    room_get(0)->views[2].port_x = 7;
    EXPECT_EQ(viewport(0, 2), (std::vector<double>{1, 7, 0, 640, 480}));
}

}  // namespace
