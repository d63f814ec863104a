// tests/world/app_shell_test.cpp: restoring flattened files and running the player on writer-made files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include "tests/data/load_fixture.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/room_writer.h"
#include "runtime/builtin_registry.h"
#include "runtime/variable_names.h"
#include "vm/code_object.h"
#include "platform/sdl_video.h"
#include "world/app_shell.h"
#include "world/startup.h"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name)
{
    // One folder per process: the same test may run in several checkouts at once.
    fs::path dir = fs::path(::testing::TempDir()) / (std::string(name) + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(FlattenedFiles, RestoredInsideTheGameFolderOnly)
{
    fs::path dir = fresh_dir("flattened");
    fs::path outside = fresh_dir("flattened_outside");
    for (const char* n : {"x@y.dat", "a@b@c.txt", "plain.txt", ".hidden@h.txt", "..@escape.txt", "a@@b.txt",
                          "@lead.txt", "trail@", "a@.@b.txt"})
        touch(dir / n);
    fs::create_directories(dir / "folder@name");
    int moved = flattened_files_restore(dir.string());
    EXPECT_EQ(moved, 2);
    EXPECT_TRUE(fs::exists(dir / "x" / "y.dat"));
    EXPECT_TRUE(fs::exists(dir / "a" / "b" / "c.txt"));
    EXPECT_FALSE(fs::exists(dir / "x@y.dat"));
    // Unsafe or hidden names and folders stay where they are.
    for (const char* n : {"plain.txt", ".hidden@h.txt", "..@escape.txt", "a@@b.txt", "@lead.txt", "trail@", "a@.@b.txt",
                          "folder@name"})
        EXPECT_TRUE(fs::exists(dir / n)) << n;
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
    EXPECT_TRUE(fs::is_empty(outside));
}

// The player next to the test binaries (tests/ lies in the build folder),
// or in PLAYER_BINARY_DIR; empty when it has not been built.
std::string player_binary()
{
    std::vector<fs::path> candidates;
    if (const char* bin = std::getenv("PLAYER_BINARY_DIR")) candidates.push_back(fs::path(bin) / "player");
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) candidates.push_back(self.parent_path().parent_path() / "player");
    for (const fs::path& p : candidates)
        if (fs::is_regular_file(p)) return p.string();
    return "";
}

// Runs the player binary; answers its exit status, with standard output
// and error in `out`.
// `prefix` goes before the command (environment settings, a time limit).
int run_player(const std::vector<std::string>& args, std::string& out,
               const std::string& prefix = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy")
{
    // Headless, whatever the test runner's environment: a load error then
    // goes to standard error instead of a message box.
    std::string cmd = prefix + " " + player_binary();
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " 2>&1";
    out.clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

datafile::GameDesc player_game()
{
    datafile::GameDesc d;
    d.header->name = "runner";
    d.header->game_id = 4242;
    d.header->width = 320;
    d.header->height = 200;
    d.header->room_order = {1, 0};
    d.strings = {"hello"};
    d.variables = {{"lives", -5, 0}, {"speed", -1, 0}};
    // Built-ins the player registers itself (the runtime family). global_var_get is used
    // twice, so its chain has a link for the broken-file table to corrupt.
    d.functions = {{"debug_call_stack"}, {"global_var_get"}};
    datafile::CodeDesc c;
    c.name = "main";
    // push.v lives; push.v speed; push.v lives; call global_var_get; call debug_call_stack;
    // call global_var_get; exit
    c.words = {0xC0050000, 0xA0000000, 0xC0050000, 0xA0000000, 0xC0050000, 0xA0000000, 0xD9020001, 0,
               0xD9020000, 0,          0xD9020001, 0,          0x9D000000};
    c.refs = {{0, false, 0}, {2, false, 1}, {4, false, 0}, {6, true, 1}, {8, true, 0}, {10, true, 1}};
    d.codes = {c};
    d.options = datafile::OptionsDesc{};
    d.languages = datafile::LanguageDesc{};
    d.languages->keys = {"k"};
    d.languages->languages = {{"en", "", {"v"}}};
    d.raw = {{"ZZZZ", {9, 9, 9, 9}}, {"DAFL", {}}};
    return d;
}

TEST(Player, LogsChunksInFileOrderAndTheHeader)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    fs::path dir = fresh_dir("player_run");
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(player_game(), &m);
    ASSERT_TRUE(datafile::write_file((dir / "game.bin").string(), bytes));
    std::string out;
    // The game itself (rooms, frames) is not this test's concern: only
    // that the file loads and what the loader logs.
    run_player({"-game", (dir / "game.bin").string(), "-batch"}, out);
    EXPECT_EQ(out.find("Cannot load the game data file"), std::string::npos) << out;
    size_t at = 0;
    for (const auto& c : m.chunks) {
        std::string line = "Chunk " + c.tag + ", " + std::to_string(c.length) + " bytes";
        size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << out;
        at = found;
    }
    EXPECT_NE(out.find("game id 4242, window 320 x 200"), std::string::npos) << out;
    EXPECT_NE(out.find("2 rooms in the order"), std::string::npos) << out;
    // The function chunk linked: a name the player does not register is a load error.
    EXPECT_EQ(out.find("cannot be resolved"), std::string::npos) << out;
    datafile::GameDesc unknown = player_game();
    unknown.functions[0].name = "no_such_builtin";
    ASSERT_TRUE(datafile::write_file((dir / "unknown.bin").string(), datafile::build(unknown)));
    EXPECT_EQ(run_player({"-game", (dir / "unknown.bin").string(), "-batch"}, out), 1) << out;
    EXPECT_NE(out.find("the function \"no_such_builtin\" cannot be resolved"), std::string::npos) << out;
}

TEST(PlayerLinkage, FunctionsLinkToTheBuiltInsThePlayerRegisters)
{
    // The same file loaded in-process with the player's own registries: the
    // header chunk registers the built-in families, then every patched
    // operand word holds the id the writer predicts.
    g_link_resolver = link_resolver_default();
    builtins_free();
    datafile::GameDesc d = player_game();
    datafile::Manifest m;
    std::vector<uint8_t> bytes = datafile::build(d, &m);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    int functions = 0;
    for (const auto& r : m.refs) {
        int32_t id = r.function ? builtin_find(d.functions[r.target].name.c_str())
                                : datafile::predicted_variable_id(d.variables[r.target]);
        ASSERT_GE(id, 0) << r.target;
        EXPECT_EQ(datafile::peek_u32(bytes, r.operand), r.expected(uint32_t(id)));
        functions += r.function;
    }
    EXPECT_EQ(functions, 3);
    builtins_free();
    variable_tables_free();
    g_load_log_quiet = false;
}

TEST(Player, BrokenFilesEndWithALoadErrorAndStatusOne)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    fs::path dir = fresh_dir("player_broken");
    int runs = 0;
    for (const load_fixture::Broken& b : load_fixture::BROKEN) {
        datafile::Manifest m;
        std::vector<uint8_t> bytes = datafile::build(player_game(), &m);
        if (!load_fixture::apply_breakage(bytes, m, b)) continue;  // a field this game does not have
        fs::path file = dir / "broken.dat";
        ASSERT_TRUE(datafile::write_file(file.string(), bytes));
        std::string out;
        EXPECT_EQ(run_player({"-game", file.string()}, out), 1) << b.name << "\n" << out;
        EXPECT_NE(out.find("Cannot load the game data file \"" + file.string() + "\": "), std::string::npos) << out;
        EXPECT_NE(out.find(b.expect), std::string::npos) << b.name << "\n" << out;
        ++runs;
    }
    EXPECT_GE(runs, 15);
    std::string out;
    EXPECT_EQ(run_player({"-game", (dir / "missing.dat").string()}, out), 1) << out;
    EXPECT_NE(out.find("missing.dat"), std::string::npos) << out;
}

TEST(WindowEvents, ClosingTheWindowEndsTheMainLoop)
{
    std::string why;
    ASSERT_TRUE(sdl_video_start(why)) << why;
    g_run_flag = 1;
    g_quit_seen = 0;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    window_pump_messages();
    EXPECT_EQ(g_run_flag, 0);
    EXPECT_EQ(g_quit_seen, 1);
    // Without a close the loop goes on.
    g_run_flag = 1;
    window_pump_messages();
    EXPECT_EQ(g_run_flag, 1);
    g_run_flag = 0;
    sdl_video_stop();
}

TEST(Player, AWindowOrDeviceThatCannotBeMadeIsAStartUpErrorWithStatusOne)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    fs::path dir = fresh_dir("player_no_window");
    ASSERT_TRUE(datafile::write_file((dir / "game.bin").string(), datafile::build(player_game())));
    // The dummy driver has no OpenGL; an unknown driver cannot start video at all.
    for (const char* driver : {"dummy", "no_such_driver"}) {
        std::string out;
        EXPECT_EQ(run_player({"-game", (dir / "game.bin").string()}, out,
                             std::string("SDL_VIDEODRIVER=") + driver + " SDL_AUDIODRIVER=dummy"),
                  1)
            << driver << "\n" << out;
        EXPECT_NE(out.find("Cannot open the game window"), std::string::npos) << driver << "\n" << out;
        EXPECT_EQ(out.find("Game ended"), std::string::npos) << out;
    }
    // A window without the OpenGL version the device needs (Mesa, which headless runs use, can be
    // told to offer less): the device cannot start.
    std::string out;
    EXPECT_EQ(run_player({"-game", (dir / "game.bin").string()}, out,
                         "MESA_GL_VERSION_OVERRIDE=2.1 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy"),
              1)
        << out;
    EXPECT_NE(out.find("Cannot start the graphics device"), std::string::npos) << out;
    EXPECT_EQ(out.find("Game ended"), std::string::npos) << out;
}

TEST(Player, RunsTheSampleGameHeadlessUntilTheWindowIsClosed)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const char* bin = std::getenv("PLAYER_BINARY_DIR");
    fs::path game = fs::path(bin ? bin : ".") / "sample" / "game.dat";
    if (!fs::is_regular_file(game)) GTEST_SKIP() << "needs the sample game";
    // The window system turns a termination request into the window's quit event: the game
    // then ends through its game-end path and the process exits normally.
    std::string out;
    EXPECT_EQ(run_player({"-game", game.string()}, out,
                         "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout --preserve-status -s TERM 3"),
              0)
        << out;
    EXPECT_NE(out.find("Room 0 \"meadow\" entered"), std::string::npos) << out;
    EXPECT_NE(out.find("Game ended at step"), std::string::npos) << out;
    EXPECT_EQ(out.find("Cannot"), std::string::npos) << out;
}

TEST(Shell, APassLeavesNoCodeObjectsForTheNextOne)
{
    // A room with creation code (a code object pointing into the file image) whose game ends at
    // once: the order names a room the file does not have.
    fs::path dir = fresh_dir("shell_passes");
    const char* game = "header name=passes rooms=1\nasm\n.code nop\nexit.i\nend\nroom first code=nop\n";
    ASSERT_TRUE(datafile::write_file((dir / "game.bin").string(),
                                     datafile::build_world(datafile::parse_world_description(game))));
    const std::string file = (dir / "game.bin").string();
    // Two passes: the follow-up file runs after the first game ends.
    std::vector<std::string> args = {"player", "-game", file, "-next", file};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    app_main(int(argv.size()), argv.data());
    EXPECT_EQ(g_code_table.count, 0);
    EXPECT_EQ(g_first_pass, 0);
    EXPECT_EQ(g_restart_flag, 0);
}

}  // namespace
