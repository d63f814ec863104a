// tests/games/save_failures_game_test.cpp: saves that cannot be made, as a game author meets them,
// played by the player. A save-slot game saves the whole game into a fixed slot too small for it
// (refused: the answer false, the slot's bytes and position as they were, an error line with the
// size the save needs), into a growing slot, into a fixed slot exactly big enough (which it loads
// back) and one byte short, and into a file where a folder should be. A level editor saves its map
// with buffer_save and buffer_save_region and its notes through a text file into a folder it
// cannot write and into a good one: the answers tell the two apart, the error lines name the
// files, and the good folder holds what was written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The lines of the output that hold every one of `parts`.
std::vector<std::string> lines_holding(const GameResult& r, const std::vector<std::string>& parts)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines()) {
        bool all = true;
        for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
        if (all) out.push_back(line);
    }
    return out;
}

std::string file_text(const std::string& path)
{
    const std::vector<unsigned char> bytes = read_file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Step 1 makes the saves; they all see the same game (every global already holds a value of its
// final kind, so the save's size does not change between them). The game is then spoiled and the
// exact slot's save loaded; step 2 shows what the load brought back.
const char* const SLOT_CREATE = R"(
    global.phase = 0;
    global.level = 7;
    global.hero = 'Ann Lee';
    global.gold = 2750.5;
    global.size = 0;
    global.exact = -1;
    global.net = buffer_create(16, buffer_network, 1);
    global.loads = buffer_create(1, buffer_fixed, 1);
    x = 40.75;
)";

const char* const SLOT_STEP = R"(
    if (global.phase == 0) {
        global.phase = 1;
        // A fixed 256-byte slot, filled with a pattern, its position past a 3-byte header.
        var slot = buffer_create(256, buffer_fixed, 1);
        buffer_fill(slot, 0, buffer_u8, 165, 256);
        buffer_seek(slot, buffer_seek_start, 3);
        var before = buffer_md5(slot, 0, 256);
        var ok = game_save_buffer(slot);
        debug_message('S fixed ' + string(ok) + ' ' + string(buffer_tell(slot)) + ' '
                      + string(buffer_md5(slot, 0, 256) == before));

        // A growing slot takes the whole save.
        var grow = buffer_create(256, buffer_grow, 1);
        ok = game_save_buffer(grow);
        global.size = buffer_tell(grow);
        debug_message('S grow ' + string(ok) + ' ' + string(global.size > 256) + ' '
                      + string(buffer_peek(grow, 0, buffer_s32)));
        debug_message('N ' + string(global.size));

        // A fixed slot exactly the save's size, and one a byte short.
        global.exact = buffer_create(global.size, buffer_fixed, 1);
        var exact_ok = game_save_buffer(global.exact);
        var short = buffer_create(global.size - 1, buffer_fixed, 1);
        ok = game_save_buffer(short);
        // The exact slot holds what a growing slot holds of the same game.
        var again = buffer_create(1, buffer_grow, 1);
        game_save_buffer(again);
        debug_message('S exact ' + string(exact_ok) + ' ' + string(buffer_tell(global.exact) == global.size) + ' '
                      + string(buffer_md5(global.exact, 0, global.size) == buffer_md5(again, 0, global.size)));
        debug_message('S short ' + string(ok) + ' ' + string(buffer_tell(short)));
        // A network-order slot takes the save as it is stored everywhere else.
        ok = game_save_buffer(global.net);
        debug_message('S net ' + string(ok) + ' ' + string(buffer_tell(global.net) == global.size) + ' '
                      + string(buffer_md5(global.net, 0, global.size) == buffer_md5(again, 0, global.size)));

        // A save file where a file takes the folder's name, and one that can be written.
        var f = file_text_open_write('slots');
        file_text_close(f);
        debug_message('S files ' + string(game_save('slots/one.sav')) + ' ' + string(game_save('one.sav')));

        // Spoiled, then the exact slot loaded: it comes back at the start of the next step.
        global.phase = 2;
        global.level = 1;
        global.hero = 'nobody';
        global.gold = 0;
        x = 0;
        game_load_buffer(global.exact);
    } else {
        // Loads restore every global, so the loads are counted in a buffer, which no save holds.
        var loads = buffer_peek(global.loads, 0, buffer_u8) + 1;
        buffer_poke(global.loads, 0, buffer_u8, loads);
        debug_message('L ' + string(loads) + ' ' + string(global.phase) + ' ' + string(global.level) + ' '
                      + global.hero + ' ' + string(global.gold) + ' ' + string(x));
        if (loads == 1) {
            // Spoiled again, then the network-order slot's save loaded.
            global.level = 2;
            global.hero = 'somebody';
            x = 5;
            game_load_buffer(global.net);
        } else {
            game_end();
        }
    }
)";

TEST(SaveFailuresGame, ASaveSlotTooSmallIsRefusedUntouchedAndOneExactlyBigEnoughLoadsBack)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=save_slots systems=1");
    game.constant("buffer_fixed", 0)
        .constant("buffer_grow", 1)
        .constant("buffer_network", 3)
        .constant("buffer_u8", 1)
        .constant("buffer_s32", 6)
        .constant("buffer_seek_start", 0);
    game.builtins("x");
    game.code("create", SLOT_CREATE);
    game.code("step", SLOT_STEP);
    game.lines("object keeper\nevent create 0 create\nevent step 0 step\nroom slots_room speed=60\n"
               "instance 0 0 keeper");
    const GameResult r = game_play("save_slots", game.text());
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    ASSERT_EQ(r.lines_after("N ").size(), 1u) << r.describe();
    const std::string size = r.lines_after("N ").at(0);
    const long needed = std::stol(size);
    EXPECT_GT(needed, 256);
    EXPECT_EQ(r.lines_after("S "), (std::vector<std::string>{
                                       "fixed 0 3 1",
                                       "grow 1 1 852",
                                       "exact 1 1 1",
                                       "short 0 0",
                                       "net 1 1 1",
                                       "files 0 1",
                                   }))
        << r.describe();
    // The saved phase (1) and state came back from both slots; the spoiled ones are gone.
    EXPECT_EQ(r.lines_after("L "), (std::vector<std::string>{"1 1 7 Ann Lee 2750.5 40.75", "2 1 7 Ann Lee 2750.5 40.75"}))
        << r.describe();
    // Each refusal says what the save needs and what room the slot has.
    EXPECT_EQ(lines_holding(r, {"buffer", size + " bytes", " 253 "}).size(), 1u) << r.describe();
    EXPECT_EQ(lines_holding(r, {"buffer", size + " bytes", " " + std::to_string(needed - 1) + " "}).size(), 1u)
        << r.describe();
    EXPECT_EQ(lines_holding(r, {"slots/one.sav"}).size(), 1u) << r.describe();
    EXPECT_FALSE(std::filesystem::exists(r.save_folder + "/save_slots/slots/one.sav"));
    EXPECT_EQ(std::filesystem::file_size(r.save_folder + "/save_slots/one.sav"), uintmax_t(needed));
}

// The level editor saves its map (12 x 8 tiles, a byte each), its second to fourth rows, a text
// file of notes, a binary file of its size and a secured map of its properties into each folder it
// is given, and tells what every save answered.
const char* const EDITOR_SAVE = R"(
    var folder = argument0;
    var whole = buffer_save(global.map, folder + 'level.bin');
    var rows = buffer_save_region(global.map, folder + 'rows.bin', 12, 36);
    var t = file_text_open_write(folder + 'level.txt');
    var wrote = file_text_write_string(t, 'name=Cave\nsize=12x8');
    wrote += file_text_writeln(t);
    wrote += file_text_write_real(t, 2.5);
    var closed = file_text_close(t);
    var b = file_bin_open(folder + 'level.dat', 1);
    file_bin_write_byte(b, 12);
    file_bin_write_byte(b, 8);
    var bin_closed = file_bin_close(b);
    var props = ds_map_create();
    ds_map_add(props, 'exit', 'north');
    var secured = ds_map_secure_save(props, folder + 'level.map');
    debug_message('E ' + folder + ' ' + string(whole) + ' ' + string(rows) + ' ' + string(t >= 0) + ' '
                  + string(wrote) + ' ' + string(closed) + ' ' + string(b >= 0) + ' ' + string(bin_closed) + ' '
                  + string(secured));
)";

// Builds the editor, which saves into each of `folders` in turn; `prepare` (given the game's save
// folder) runs before it plays.
template <typename Prepare>
GameResult play_editor(const std::string& name, const std::vector<std::string>& folders, Prepare prepare)
{
    std::string create = "global.map = buffer_create(96, buffer_fixed, 1);\n"
                         "for (var i = 0; i < 96; i++) buffer_write(global.map, buffer_u8, (i * 7 + 3) % 11);\n"
                         // A stray file takes the name of the folder 'blocked'.
                         "var f = file_text_open_write('blocked');\nfile_text_close(f);\n";
    for (const std::string& folder : folders) create += "save_map('" + folder + "');\n";
    create += "game_end();\n";
    GameText game("name=" + name + " systems=1");
    game.constant("buffer_fixed", 0).constant("buffer_u8", 1);
    game.script("save_map", 1, EDITOR_SAVE);
    game.code("create", create);
    game.lines("object editor\nevent create 0 create\nroom editor_room speed=60\ninstance 0 0 editor");
    GameResult built = hostile::build(name, game.text());
    if (!built.built) return built;
    const std::string save = built.save_folder + "/" + name;
    std::filesystem::create_directories(save);
    prepare(save);
    return game_play_again(built);
}

// The map's bytes as the editor wrote them.
std::string map_bytes()
{
    std::string bytes;
    for (int i = 0; i < 96; ++i) bytes += char((i * 7 + 3) % 11);
    return bytes;
}

TEST(SaveFailuresGame, ALevelEditorTellsAFolderItCannotWriteFromAGoodOne)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = play_editor("level_editor", {"blocked/", "maps/"}, [](const std::string&) {});
    ASSERT_TRUE(r.built) << r.build_log;
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // "E folder buffer_save buffer_save_region opened bytes_written closed binary_opened
    // binary_closed secured": the text's LF is written as CR LF, 20 bytes, the line break 2 more
    // and the number 3.
    EXPECT_EQ(r.lines_after("E "),
              (std::vector<std::string>{"blocked/ 0 0 1 25 0 1 0 0", "maps/ 1 1 1 25 1 1 1 1"}))
        << r.describe();
    for (const char* file : {"blocked/level.bin", "blocked/rows.bin", "blocked/level.txt", "blocked/level.dat",
                             "blocked/level.map"})
        EXPECT_EQ(lines_holding(r, {file}).size(), 1u) << file << "\n" << r.describe();
    EXPECT_TRUE(lines_holding(r, {"maps/"}).size() == 1u) << r.describe();  // only the editor's own line
    const std::string save = r.save_folder + "/level_editor/";
    EXPECT_EQ(file_text(save + "blocked"), "");
    EXPECT_EQ(file_text(save + "maps/level.bin"), map_bytes());
    EXPECT_EQ(file_text(save + "maps/rows.bin"), map_bytes().substr(12, 36));
    EXPECT_EQ(file_text(save + "maps/level.txt"), "name=Cave\r\nsize=12x8\r\n2.5");
    EXPECT_EQ(file_text(save + "maps/level.dat"), "\x0c\x08");
    EXPECT_FALSE(file_text(save + "maps/level.map").empty());
}

// A folder the game may not write into (read-only): root writes there all the same, so the case
// runs only for other users.
TEST(SaveFailuresGame, ALevelEditorTellsAReadOnlyFolder)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const GameResult r = play_editor("level_editor_locked", {"locked/"}, [](const std::string& save) {
        std::filesystem::create_directories(save + "/locked");
        chmod((save + "/locked").c_str(), 0555);
    });
    ASSERT_TRUE(r.built) << r.build_log;
    const std::string locked = r.save_folder + "/level_editor_locked/locked";
    chmod(locked.c_str(), 0755);  // the harness removes its folders afterwards
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("E "), std::vector<std::string>{"locked/ 0 0 1 25 0 1 0 0"}) << r.describe();
    for (const char* file : {"locked/level.bin", "locked/rows.bin", "locked/level.txt", "locked/level.dat",
                             "locked/level.map"})
        EXPECT_EQ(lines_holding(r, {file}).size(), 1u) << file << "\n" << r.describe();
    EXPECT_TRUE(std::filesystem::is_empty(locked));
}

}  // namespace
