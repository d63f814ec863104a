// tests/games/truth_values_game_test.cpp: the answers of the built-ins that say yes or no, played by
// the player. A game saves its settings to an INI file, tidies its save folder and reads text
// files, and reports for every question it asks the kind of the answer (typeof), its text
// (string()) and the branch an `if` over it takes. Settings, file, folder and end-of-text tests
// answer booleans; container, instance and geometry tests answer the numbers 1 and 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

struct Question {
    const char* label;
    const char* before;      ///< statements run before the question (its set-up), or ""
    const char* expression;  ///< the call whose answer is reported
    const char* type;        ///< the expected typeof text
    const char* text;        ///< the expected string() of the answer
};

// In the order the game asks them: each may rely on what the rows before it did.
const Question QUESTIONS[] = {
    // Settings: a write answers true when the value is stored (a value with a line break would not
    // read back, and is refused), a delete when it removed something.
    {"ini_write_string", "", "ini_write_string('audio', 'volume', 'loud')", "boolean", "1"},
    {"ini_write_string_refused", "", "ini_write_string('audio', 'motd', 'line one\\nline two')", "boolean", "0"},
    {"ini_key_exists", "", "ini_key_exists('audio', 'volume')", "boolean", "1"},
    {"ini_key_exists_missing", "", "ini_key_exists('audio', 'pitch')", "boolean", "0"},
    {"ini_section_exists", "", "ini_section_exists('audio')", "boolean", "1"},
    {"ini_section_exists_missing", "", "ini_section_exists('video')", "boolean", "0"},
    {"ini_key_delete", "", "ini_key_delete('audio', 'volume')", "boolean", "1"},
    {"ini_key_delete_again", "", "ini_key_delete('audio', 'volume')", "boolean", "0"},
    {"ini_section_delete", "", "ini_section_delete('audio')", "boolean", "1"},
    {"ini_section_delete_again", "", "ini_section_delete('audio')", "boolean", "0"},
    // Files: shipped.txt lies in the game folder, notes.txt is written into the save folder.
    {"file_exists", "ini_close(); var f = file_text_open_write('notes.txt'); file_text_close(f);",
     "file_exists('shipped.txt')", "boolean", "1"},
    {"file_exists_missing", "", "file_exists('missing.txt')", "boolean", "0"},
    {"file_delete_shipped", "", "file_delete('shipped.txt')", "boolean", "0"},
    {"file_rename", "", "file_rename('notes.txt', 'kept.txt')", "boolean", "1"},
    {"file_rename_missing", "", "file_rename('notes.txt', 'lost.txt')", "boolean", "0"},
    {"file_delete", "", "file_delete('kept.txt')", "boolean", "1"},
    {"directory_create", "", "directory_create('saves/slot1')", "boolean", "1"},
    {"directory_exists", "", "directory_exists('saves/slot1')", "boolean", "1"},
    {"directory_exists_missing", "", "directory_exists('saves/none')", "boolean", "0"},
    // Text files: the line end after the first line, then the end of the text.
    {"file_text_eoln", "var t = file_text_open_from_string('a\\r\\nb'); file_text_read_string(t);",
     "file_text_eoln(t)", "boolean", "1"},
    {"file_text_eof", "", "file_text_eof(t)", "boolean", "0"},
    {"file_text_eof_end", "file_text_readln(t); file_text_readln(t);", "file_text_eof(t)", "boolean", "1"},
    {"file_eof",
     "file_text_close(t); file_open_write('single.txt'); file_write_string('one'); file_close(); "
     "file_open_read('single.txt');",
     "file_eof()", "boolean", "0"},
    {"file_eof_end", "file_read_string();", "file_eof()", "boolean", "1"},
    // Built-ins that answered booleans already.
    {"buffer_exists", "file_close();", "buffer_exists(buffer_create(4, 1, 1))", "boolean", "1"},
    {"global_var_exists", "global.level = 1; global_var_set('best_time', 3);", "global_var_exists('best_time')", "boolean", "1"},
    // Tests whose answers are the numbers 1 and 0.
    {"ds_map_exists", "var m = ds_map_create(); ds_map_add(m, 'k', 1);", "ds_map_exists(m, 'k')", "number", "1"},
    {"instance_exists", "", "instance_exists(asker)", "number", "1"},
    {"point_in_rectangle", "", "point_in_rectangle(5, 5, 0, 0, 2, 2)", "number", "0"},
};

// Before, the settings built-ins answered 1 and 0 where they test a document, and nothing (the
// real 0) where they write or delete: a game that checked its save reported every save as failed.
// The file, folder and end-of-text tests answered 1 and 0 too.
TEST(TruthValuesGame, YesNoBuiltinsAnswerBooleansAndTheTestsOfNumbersStayNumbers)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string create = "ini_open('settings.ini');\nif (!ini_write_string('player', 'name', 'Ann')) debug_message('S the save failed');\n";
    std::vector<std::string> expected;
    for (const Question& q : QUESTIONS) {
        create += std::string(q.before) + "\n{ var v = " + q.expression + "; var branch = 'no'; if (v) branch = 'yes';\n"
                  "debug_message('B " + q.label + " ' + typeof v + ' ' + string(v) + ' ' + branch); }\n";
        const std::string text = q.text;
        expected.push_back(std::string(q.label) + " " + q.type + " " + text + " " +
                           (text == "1" ? "yes" : "no"));
    }
    GameText game("name=truth_values");
    game.code("create", create + "game_end();");
    game.lines("object asker\nevent create 0 create\nroom only speed=60\ninstance 0 0 asker");
    GameOptions options;
    options.files["shipped.txt"] = "shipped with the game";
    const GameResult r = game_play("truth_values", game.text(), options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_TRUE(r.lines_after("S ").empty()) << r.describe();
    EXPECT_EQ(r.lines_after("B "), expected) << r.describe();
    // The save it checked is in the file: the audio section was written and deleted again.
    const std::vector<unsigned char> saved = read_file_bytes(r.save_folder + "/truth_values/settings.ini");
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "[player]\r\nname=\"Ann\"\r\n");
}

}  // namespace
