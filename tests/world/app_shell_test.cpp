// tests/world/app_shell_test.cpp: restoring flattened files and running the player on writer-made files.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include "tests/data/load_fixture.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/datafile/room_writer.h"
#include "gfx/draw_state.h"
#include "gfx/main_window.h"
#include "gfx/render_state_cache.h"
#include "input/gesture_events.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/runtime_globals.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "data/game_options.h"
#include "runtime/variable_registry.h"
#include "runtime/variable_targets.h"
#include "vm/code_object.h"
#include "platform/process_signals.h"
#include "platform/sdl_video.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "world/start/app_shell.h"
#include "world/frame/game_run.h"
#include "world/save/game_save.h"
#include "world/hooks/hook_install.h"
#include "world/start/startup.h"

namespace fs = std::filesystem;

namespace {

// A folder of this process's own: other test processes (of this build or another) may use the
// same names at the same time.
fs::path fresh_dir(const char* name)
{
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
    g_link_resolver_test_seam = link_resolver_default();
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
    // The request holds until the game-end path begins: a step that sets the run flag again
    // does not undo it.
    g_run_flag = 1;
    window_pump_messages();
    EXPECT_EQ(g_run_flag, 0);
    // Without a close (and once the game-end path has begun) the loop goes on.
    g_quit_stops_code = false;
    g_run_flag = 1;
    window_pump_messages();
    EXPECT_EQ(g_run_flag, 1);
    g_run_flag = 0;
    sdl_video_stop();
}

// The window's close button or a SIGTERM while script code loops without end: the code stops at
// its next message pump and the main loop ends.
TEST(WindowEvents, ACloseOrASignalStopsScriptCodeThatNeverEnds)
{
    std::string why;
    ASSERT_TRUE(sdl_video_start(why)) << why;
    process_signals_install();
    g_vm_world.pump_messages = vm_pump_and_service;  // as app_main connects it
    // push.b 1; bt back to the push: a loop without end.
    const uint32_t loop[] = {0xC0040000u, 1u, instr_make_branch(OP_BRANCH_TRUE, -8)};
    CodeObject* code = code_object_from_bytes("spin", reinterpret_cast<const uint8_t*>(loop), sizeof loop, 0, 0, 0, why);
    ASSERT_NE(code, nullptr) << why;
    for (const char* trigger : {"close", "signal"}) {
        g_run_flag = 1;
        g_quit_seen = 0;
        g_quit_stops_code = false;
        if (trigger[0] == 'c') {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            ASSERT_EQ(SDL_PushEvent(&quit), 1);
        } else {
            ASSERT_EQ(raise(SIGTERM), 0);
        }
        vm_execute(code, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(g_run_flag, 0) << trigger;
        EXPECT_EQ(g_quit_seen, 1) << trigger;
        EXPECT_EQ(g_running_context, nullptr) << trigger;
    }
    delete code;
    g_quit_stops_code = false;
    hooks_install();  // back to the hooks the program installs at start-up
    g_run_flag = 0;
    sdl_video_stop();
}

// The whole player: a room whose creation code prints a line and then never ends, and a SIGTERM
// once the line is out. The process ends through the game-end path with status 0.
TEST(Player, ASignalEndsAGameWhoseCodeNeverEnds)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    fs::path dir = fresh_dir("player_signal");
    const char* game = "header name=spin rooms=0\nfunction debug_message\nasm\n.code spin\n"
                       "push.s \"SPINNING\"\nconv.s.v\ncall.i debug_message 1\ndiscard.v\n"
                       "top:\npush.b 1\nbt top\nexit.i\nend\nroom first code=spin\n";
    const std::string file = (dir / "game.bin").string();
    ASSERT_TRUE(datafile::write_file(file, datafile::build_world(datafile::parse_world_description(game))));
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string bin = player_binary();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(bin.c_str(), bin.c_str(), "-game", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Read the output; the signal goes once the room's code runs, where it looks for requests
    // (before, the player may be busy for longer than its grace for a quit request on a loaded
    // machine: making the window and the graphics device). The poll limit only keeps a broken
    // player from hanging the suite.
    std::string text;
    bool signalled = false;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 120000) <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the player did not end:\n" << text;
            break;
        }
        char buf[4096];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
        if (!signalled && text.find("SPINNING") != std::string::npos) {
            kill(pid, SIGTERM);
            signalled = true;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(signalled) << text;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("Game ended"), std::string::npos) << text;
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

// Runs the player headless with its output in a file until that output holds `marker` (or a
// minute passes, for a loaded machine), then asks it to terminate; answers its exit status and
// its whole output. The request comes only once the game runs, so a slow start is never cut, and
// (unless `env` names frames of its own) once the third frame is written: a busy machine can
// spend longer than the player's grace for a quit request on the first frames (the drawing
// driver compiles its shaders then), and the player would end without the game-end path, as it
// must.
int run_player_then_terminate(const std::vector<std::string>& args, const std::string& marker, std::string& out,
                              const std::vector<std::pair<std::string, std::string>>& env = {},
                              const std::function<bool()>& also_ready = nullptr)
{
    const fs::path dir = fresh_dir("terminate");
    const fs::path log = dir / "out.txt";
    bool own_frames = true;
    for (const auto& e : env) own_frames = own_frames && e.first != "PLAYER_FRAME_PNG";
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        FILE* f = std::fopen(log.c_str(), "w");
        if (!f) _exit(127);
        dup2(fileno(f), 1);
        dup2(fileno(f), 2);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("PLAYER_FRAME_PNG", (dir.string() + ":3").c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::string binary = player_binary();
        std::vector<char*> argv{binary.data()};
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    auto read_log = [&] {
        std::ifstream in(log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool exited = false;
    while (std::chrono::steady_clock::now() < give_up) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        if (read_log().find(marker) != std::string::npos && (!also_ready || also_ready()) &&
            (!own_frames || fs::exists(dir / "frame3.png")))
            break;
        usleep(20000);
    }
    if (!exited) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    out = read_log();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a person types meets a word back: a usage text for -h and --help (and nothing played), a
// one-line warning for each option the player does not know (values of options, plain words and
// negative numbers are no options), and a data file that is missing named as it was typed, with
// the two places it was looked for.
TEST(Player, AnswersHelpUnknownOptionsAndAMissingFileAsTyped)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    for (const char* help : {"-h", "--help"}) {
        std::string out;
        EXPECT_EQ(run_player({help, "-game", "nothere.dat"}, out), 0) << out;
        EXPECT_EQ(out.rfind("usage: player [-game FILE.dat] [OPTIONS...]\n", 0), 0u) << out;
        EXPECT_NE(out.find("\n  -profile FILE SECONDS "), std::string::npos) << out;
        EXPECT_EQ(out.find("Cannot load"), std::string::npos) << out;
    }
    const fs::path dir = fresh_dir("player_typed");
    const std::string prefix = "cd '" + dir.string() + "' && XDG_DATA_HOME='" + (dir / "data").string() +
                               "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy";
    std::string out;
    EXPECT_EQ(run_player({"--version", "-game", "nothere.dat", "-output", "-log.txt", "-bogus", "-profile", "p.txt",
                          "-2", "level2", "-3"},
                         out, prefix),
              1)
        << out;
    std::vector<std::string> warned;
    for (size_t at = 0; (at = out.find("Unknown option ", at)) != std::string::npos; ++at)
        warned.push_back(out.substr(at + 15, out.find(':', at) - at - 15));
    EXPECT_EQ(warned, (std::vector<std::string>{"--version", "-bogus"})) << out;
    EXPECT_NE(out.find("Cannot load the game data file \"nothere.dat\": no such file (looked for " +
                       (dir / "nothere.dat").string() + " and, in the save folder, " +
                       (dir / "data" / "nothere.dat").string() + ")"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("File name refused"), std::string::npos) << out;
}

// Files that are not games say what they are, in one message and nothing before it: a picture
// renamed .dat has no container at its start, a folder is a folder, and a missing file names the
// two places it was looked for without a line about the save folder alone.
TEST(Player, FilesThatAreNotGamesSayWhatTheyAre)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const fs::path dir = fresh_dir("player_not_games");
    // A PNG file's signature and header chunk: far more bytes claimed than the file holds.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 33);
    std::ofstream(dir / "picture.dat", std::ios::binary) << png;
    fs::create_directories(dir / "folder.dat");
    const std::string prefix = "cd '" + dir.string() + "' && XDG_DATA_HOME='" + (dir / "data").string() +
                               "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy";
    const struct {
        const char* typed;
        std::string says;
    } cases[] = {
        {"picture.dat", "Cannot load the game data file \"picture.dat\": the file is not a game data file (no FORM "
                        "container at its start)"},
        {"folder.dat", "Cannot load the game data file \"folder.dat\": " + (dir / "folder.dat").string() +
                           " is a folder, not a game data file"},
        {".", "Cannot load the game data file \".\": " + dir.string() + " is a folder, not a game data file"},
        {"nothere.dat", "Cannot load the game data file \"nothere.dat\": no such file (looked for " +
                            (dir / "nothere.dat").string() + " and, in the save folder, " +
                            (dir / "data" / "nothere.dat").string() + ")"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run_player({"-game", c.typed}, out, prefix), 1) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.typed << "\n" << out;
        EXPECT_EQ(out.find("Cannot read"), std::string::npos) << c.typed << "\n" << out;
    }
}

// Under -batch a playback or recording file that cannot be opened ends the player with status 1
// and says which; a -debug given after the data file is named is refused with a word.
TEST(Player, BatchRunsEndWhenTheirInputFileCannotBeOpened)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const char* bin = std::getenv("PLAYER_BINARY_DIR");
    const fs::path game = fs::path(bin ? bin : ".") / "sample" / "game.dat";
    if (!fs::is_regular_file(game)) GTEST_SKIP() << "needs the sample game";
    const fs::path dir = fresh_dir("player_batch_input");
    std::string out;
    EXPECT_EQ(run_player({"-game", game.string(), "-batch", "-playback", (dir / "nothere.rec").string()}, out), 1)
        << out;
    EXPECT_NE(out.find("Cannot open the input playback file " + (dir / "nothere.rec").string()), std::string::npos) << out;
    EXPECT_EQ(out.find("Room 0"), std::string::npos) << out;
    EXPECT_EQ(run_player({"-game", game.string(), "-batch", "-record", (dir / "no" / "such" / "folder.rec").string()}, out),
              1)
        << out;
    EXPECT_NE(out.find("Cannot open the input recording file"), std::string::npos) << out;
    // The -debug word comes after the file: the game runs without the debugger (-batch ends it
    // after its first room's creation code; the sample has none, so the window is closed).
    EXPECT_EQ(run_player_then_terminate({"-game", game.string(), "-debug"}, "Room 0 \"field\" entered", out), 0) << out;
    EXPECT_NE(out.find("Option -debug is ignored once a data file is named: give it before -game"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Debugger: listening"), std::string::npos) << out;
}

TEST(Player, RunsTheSampleGameHeadlessUntilTheWindowIsClosed)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const char* bin = std::getenv("PLAYER_BINARY_DIR");
    fs::path game = fs::path(bin ? bin : ".") / "sample" / "game.dat";
    if (!fs::is_regular_file(game)) GTEST_SKIP() << "needs the sample game";
    // The window system turns a termination request into the window's quit event: the game
    // then ends through its game-end path and the process exits normally.
    const fs::path frames = fresh_dir("sample-frames");
    std::string out;
    EXPECT_EQ(run_player_then_terminate({"-game", game.string()}, "Room 0 \"field\" entered", out,
                                        {{"PLAYER_FRAME_PNG", frames.string() + ":3"}},
                                        [&] { return fs::exists(frames / "frame3.png"); }),
              0)
        << out;
    EXPECT_NE(out.find("Room 0 \"field\" entered"), std::string::npos) << out;
    EXPECT_NE(out.find("Game ended at step"), std::string::npos) << out;
    EXPECT_EQ(out.find("Cannot"), std::string::npos) << out;
}

TEST(Player, OpensTheSoundOutputAndWritesSilence)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const char* bin = std::getenv("PLAYER_BINARY_DIR");
    fs::path game = fs::path(bin ? bin : ".") / "sample" / "game.dat";
    if (!fs::is_regular_file(game)) GTEST_SKIP() << "needs the sample game";
    const fs::path sound = fresh_dir("sound-output") / "out.raw";
    std::string out;
    // Ended once the device has written something: a busy machine can enter the room before
    // the sound thread's first period.
    const auto written = [&] {
        std::error_code error;
        const auto size = fs::file_size(sound, error);
        return !error && size > 0;
    };
    EXPECT_EQ(run_player_then_terminate({"-game", game.string()}, "Room 0 \"field\" entered", out,
                                        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}},
                                        written),
              0)
        << out;
    EXPECT_EQ(out.find("Audio:"), std::string::npos) << out;
    EXPECT_EQ(out.find("LeakSanitizer"), std::string::npos) << out;
    std::ifstream in(sound, std::ios::binary);
    const std::string samples((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(samples.empty()) << out;
    EXPECT_EQ(samples.find_first_not_of('\0'), std::string::npos);
}

// What a game start finds (taken when the game calls its extensions' init functions, after the
// options and the draw colour are set and before the game's cursor is).
struct PassState {
    uint32_t window_colour = 0;
    bool cursor_option = false, fullscreen_switch = false;
    uint32_t draw_colour = 0;
    bool alpha_test = false;
    bool constant_defined = false;
    int32_t code_objects = 0;
    double health = -1;
    int32_t room_request = 0;
    int64_t tap_time = 0;
};
std::vector<PassState> g_pass_states;

TEST(Shell, APassLeavesNoStateForTheNextOne)
{
    // The first game sets options, a draw colour and a named constant, and changes the render
    // state; the follow-up game has none of these. Both end at once: their order names a room
    // the file does not have.
    fs::path dir = fresh_dir("shell_passes");
    const char* first = R"(header name=passes systems=2 rooms=1
options layout=newer flags=0 colour=0x112233
constant __draw_colour 0x00FF00
constant FROM_FIRST 3
asm
.code nop
exit.i
end
room first code=nop
)";
    const char* second = "header name=passes systems=2 rooms=1\nasm\n.code nop\nexit.i\nend\nroom first code=nop\n";
    ASSERT_TRUE(datafile::write_file((dir / "first.bin").string(),
                                     datafile::build_world(datafile::parse_world_description(first))));
    ASSERT_TRUE(datafile::write_file((dir / "second.bin").string(),
                                     datafile::build_world(datafile::parse_world_description(second))));
    g_pass_states.clear();
    // Mechanism test: the extensions' start-up is a fake that records the state each pass starts with.
    g_game_run_test_seam.extensions_init = [] {
        PassState s;
        s.window_colour = window_get_colour();
        s.cursor_option = g_window_cursor_option;
        s.fullscreen_switch = g_window_fullscreen_switch_option;
        s.draw_colour = g_draw_colour;
        s.alpha_test = gpu_get_alpha_test();
        s.constant_defined = constant_find("FROM_FIRST") != nullptr;
        s.code_objects = g_code_table.count;
        s.health = g_game_meter;
        s.room_request = g_room_request;
        s.tap_time = g_gesture_settings.tap_time;
        g_pass_states.push_back(s);
        gpu_set_alpha_test(true);  // as a game's drawing code may leave it
        g_game_meter = 40;         // as a game's health action may leave it
        g_room_request = ROOM_REQUEST_END_GAME;  // as the game_end built-in leaves it
        g_gesture_settings.tap_time = 1;         // as a game's gesture settings may leave it
        return true;
    };
    // Two passes: the follow-up file runs after the first game ends.
    std::vector<std::string> args = {"player", "-game", (dir / "first.bin").string(), "-next", (dir / "second.bin").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    app_main(int(argv.size()), argv.data());
    g_game_run_test_seam = GameRunHooks{};
    EXPECT_EQ(g_code_table.count, 0);
    EXPECT_EQ(g_variable_flags.count, 0);  // the last game's variable flags went with its variables
    EXPECT_EQ(g_first_pass, 0);
    EXPECT_EQ(g_restart_flag, 0);
    ASSERT_EQ(g_pass_states.size(), 2u);
    const PassState& a = g_pass_states[0];
    EXPECT_EQ(a.window_colour, 0x112233u);
    EXPECT_FALSE(a.cursor_option);
    EXPECT_FALSE(a.fullscreen_switch);
    EXPECT_EQ(a.draw_colour, 0xFF00FF00u);
    EXPECT_TRUE(a.constant_defined);
    const PassState& b = g_pass_states[1];
    EXPECT_EQ(b.window_colour, 0xFFFFFFu);
    EXPECT_TRUE(b.cursor_option);
    EXPECT_TRUE(b.fullscreen_switch);
    EXPECT_EQ(b.draw_colour, 0xFF000000u);
    EXPECT_FALSE(b.alpha_test);
    EXPECT_FALSE(b.constant_defined);
    EXPECT_EQ(b.code_objects, a.code_objects);  // the second pass made its own, none left over
    EXPECT_EQ(a.health, 0.0);
    EXPECT_EQ(b.health, 0.0);                   // the first game's health is not the second's
    EXPECT_EQ(a.room_request, ROOM_REQUEST_NONE);
    EXPECT_EQ(b.room_request, ROOM_REQUEST_NONE);  // the first game's end request is not the second's
    EXPECT_EQ(g_room_request, ROOM_REQUEST_NONE);  // nor the process's once the last pass is over
    EXPECT_EQ(a.tap_time, GestureSettings{}.tap_time);
    EXPECT_EQ(b.tap_time, GestureSettings{}.tap_time);  // the first game's gesture settings are not the second's
    EXPECT_EQ(window_get_cursor(), 0);          // the game's end put the default cursor back
}

// Items of the game that the player does not support, reported while the game loads, end the
// start-up with one aborting error naming their count and the last one.
TEST(Shell, UnsupportedItemsOfTheGameEndStartUpWithOneError)
{
    fs::path dir = fresh_dir("shell_unsupported");
    const char* game = "header name=unsupported rooms=1\nasm\n.code nop\nexit.i\nend\nroom first code=nop\n";
    ASSERT_TRUE(datafile::write_file((dir / "game.bin").string(),
                                     datafile::build_world(datafile::parse_world_description(game))));
    g_game_run_test_seam.extensions_init = [] {
        unsupported_item_report("first feature");
        unsupported_item_report("second feature");
        return true;
    };
    std::vector<std::string> args = {"player", "-game", (dir / "game.bin").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    g_no_dialogs = true;
    app_main(int(argv.size()), argv.data());
    g_game_run_test_seam = GameRunHooks{};
    ASSERT_NE(g_last_error_text, nullptr);
    EXPECT_NE(std::string(g_last_error_text->text).find("2 item(s) this player does not support; the last: second feature"),
              std::string::npos)
        << g_last_error_text->text;
    // The error aborted the pass; the pass's end (run_state_free) clears the aborting error, so
    // the next pass's reports are not silenced.
    EXPECT_EQ(g_error_abort_pending, 0);
    g_no_dialogs = false;
}

// The player starts the clock before anything else: its log's clock readings count microseconds
// from the start of the process, never go back, and cover the frames paced on them. The game
// counts its steps and ends itself at the tenth (an error, which its options make aborting).
TEST(Player, TheClockIsMonotonicWithMicrosecondSteps)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    fs::path dir = fresh_dir("player_clock");
    const char* game = R"(header name=clock systems=1 rooms=0
options layout=newer flags=0x200010
function object_delete
asm
.instvar count
.code start
push.d 0
conv.d.v
pop.v.v self.count
exit.i
.code tick
push.v self.count
push.d 1
conv.d.v
add.v.v
pop.v.v self.count
push.v self.count
push.d 10
conv.d.v
cmp.v.v lt
bt done
push.d 999
conv.d.v
call.i object_delete 1
discard.v
done:
exit.i
end
object ticker
event create 0 start
event step 0 tick
room only speed=30
instance 0 0 ticker
)";
    ASSERT_TRUE(datafile::write_file((dir / "game.bin").string(),
                                     datafile::build_world(datafile::parse_world_description(game))));
    const auto started = std::chrono::steady_clock::now();
    std::string out;
    EXPECT_EQ(run_player({"-game", (dir / "game.bin").string()}, out), 1) << out;  // the error's status
    const int64_t lifetime_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    long long reset = -1, end = -1, steps = -1;
    const size_t r = out.find("Frame timing reset at ");
    const size_t e = out.find("Game ended at step ");
    ASSERT_NE(r, std::string::npos) << out;
    ASSERT_NE(e, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + r, "Frame timing reset at %lld us", &reset), 1);
    ASSERT_EQ(std::sscanf(out.c_str() + e, "Game ended at step %lld, %lld us", &steps, &end), 2);
    EXPECT_EQ(steps, 9) << out;
    EXPECT_GE(reset, 0);
    EXPECT_GT(end, reset);
    EXPECT_LT(end, lifetime_us) << "readings are counted from the player's start";
    // A millisecond timer would give whole thousands twice (one chance in a million otherwise).
    EXPECT_TRUE(reset % 1000 != 0 || end % 1000 != 0) << reset << " " << end;
    // At 30 frames per second every frame waited for its slot on this clock.
    EXPECT_GE(end - reset, steps * 33333 - 1000) << steps << " steps";
}

// A fatal script error ends the process with status 1, and what the game held is given back
// first: the sanitizers' leak check (in builds that have it) finds nothing.
TEST(Player, AFatalScriptErrorFreesTheGameAndEndsWithStatusOne)
{
    if (player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    fs::path dir = fresh_dir("player_fatal");
    const char* game = R"(header name=fatal systems=1 rooms=0
function object_exists
asm
.code boom
push.s "abc"
conv.s.v
call.i object_exists 1
discard.v
exit.i
end
object bomb
event create 0 boom
room only
instance 0 0 bomb
)";
    ASSERT_TRUE(datafile::write_file((dir / "game.bin").string(),
                                     datafile::build_world(datafile::parse_world_description(game))));
    std::string out;
    EXPECT_EQ(run_player({"-game", (dir / "game.bin").string()}, out), 1) << out;
    EXPECT_NE(out.find("object_exists: argument 1 must be a number"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

}  // namespace
