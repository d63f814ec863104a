// tests/games/quit_waits_game_test.cpp: the user ends a game (SIGTERM or SIGINT) while the player
// waits on its own: the frame pacer of a game at one frame a second, the sleep built-ins, a
// network connect that is never accepted, a handshake greeting that never comes, a WebSocket
// upgrade that is never answered, a program it waits for, and (on a virtual X server) SDL's message boxes, the error
// dialog and zenity's text entry. Each game stamps the time and prints a line just before its
// wait; the signal comes at several points of the wait, and each time the wait ends early, the
// game-end event writes its file and the player ends with the game's own status. A game that
// reads saved files which are named pipes is refused at once and plays on. A game stuck inside
// one instruction, or whose game-end code sleeps, ends at once on a second request, with a line
// and a status that tells which signal ended it, and the lines it wrote to the single text file
// are on disk.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/games/virtual_display.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

using game_listing::GameText;

// The text the player prints when its quit timer ends it.
const char* const QUIT_TIMER_LINE = "The quit request was not answered within 5 s";
// What a time bound leaves a loaded machine (sanitizer builds run eight at once beside others).
constexpr int LOADED_MACHINE_SLACK_MS = 1000;

// A TCP listener on the loopback address that never accepts. `full`: its queue of connections
// waiting to be accepted is filled first, so that a further connect is never completed (the
// system drops its requests); otherwise connects complete and the peer never says a word.
class SilentListener {
public:
    explicit SilentListener(bool full)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, full ? 0 : 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        if (!full) return;
        for (int i = 0; i < 3; ++i) {
            const int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~SilentListener()
    {
        for (int c : fillers_) close(c);
        if (fd_ >= 0) close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Sends the signal and collects the player; its wait status, or -1 when it was still there after
// `limit_s` seconds (it is then killed).
int end_within(const hostile::Child& child, int signal_number, double limit_s)
{
    kill(child.pid, signal_number);
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit_s) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A game whose step stamps the time (global.t0), prints WAITING and starts `wait` (at its second
// step, once the start-up is behind it); its game-end event writes the milliseconds since the
// stamp to ended.txt in the save folder.
std::string waiting_game(const std::string& name, const std::string& header, const std::string& before,
                         const std::string& wait)
{
    GameText game("name=" + name + " " + header);
    game.builtins("current_time_ms");
    game.code("create", "global.steps = 0;\n" + before);
    game.code("step", "global.steps += 1;\n"
                      "if (global.steps == 2) {\n"
                      "    global.t0 = current_time_ms;\n"
                      "    debug_message('WAITING');\n" +
                          wait + "\n}\n");
    game.code("game_end", "file_open_write('ended.txt');\n"
                          "file_write_real(current_time_ms - global.t0);\n"
                          "file_close();\n"
                          "debug_message('game over');\n");
    game.lines("object waiter\nevent create 0 create\nevent step 0 step\nevent other 3 game_end\n"
               "room only\ninstance 0 0 waiter\n");
    return game.text();
}

struct Wait {
    const char* name;
    int wait_ms;      // how long the wait would last
    int delays[3];    // milliseconds after the WAITING line at which the signals come
    // The game, given the port of the silent listener the network games use.
    std::function<std::string(const char* name, int port)> game;
    bool listener_full = false;  // the network games: which kind of listener
    bool network = false;
    // The dialog games: played on a virtual X server of their own, which needs Xvfb, and this
    // program when not empty.
    bool display = false;
    const char* program = "";
    int status = 0;  // the exit status: a game that reported an error ends with 1
};

void PrintTo(const Wait& w, std::ostream* os) { *os << w.name; }

class QuitDuringWait : public testing::TestWithParam<Wait> {};

// The first and third signals are SIGTERM, the second SIGINT. Each time: the game-end event's file
// is there, written well before the wait would have ended, no quit-timer line, and the game's own
// status.
TEST_P(QuitDuringWait, EndsTheWaitAndRunsTheGameEndEvent)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const Wait& w = GetParam();
    std::vector<std::pair<std::string, std::string>> env;
    pid_t xvfb = -1;
    if (w.display) {
        if (!virtual_display::tool_found("Xvfb") || (w.program[0] && !virtual_display::tool_found(w.program)))
            GTEST_SKIP() << "needs Xvfb and " << w.program;
        const std::string number = virtual_display::xvfb_start(xvfb);
        ASSERT_FALSE(number.empty());
        // SDL's x11 driver leaves an allocation of the system's D-Bus library behind.
        const std::string suppressions = make_temp_dir("quit_lsan") + "/suppressions.txt";
        write_file_bytes(suppressions, "leak:libdbus-1.so\n", 18);
        env = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":" + number}, {"LSAN_OPTIONS", "suppressions=" + suppressions}};
    }
    struct XvfbEnd {
        pid_t pid;
        ~XvfbEnd()
        {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    } xvfb_end{xvfb};
    SilentListener listener(w.listener_full);
    if (w.network) {
        ASSERT_NE(listener.port(), 0);
    }
    GameResult built = hostile::build(w.name, w.game(w.name, listener.port()));
    ASSERT_TRUE(built.built) << built.build_log;
    const std::string ended = built.save_folder + "/" + w.name + "/ended.txt";
    const int signals[3] = {SIGTERM, SIGINT, SIGTERM};
    for (int i = 0; i < 3; ++i) {
        const int delay = w.delays[i];
        const std::string what = std::string(strsignal(signals[i])) + " " + std::to_string(delay) + " ms into the wait";
        std::filesystem::remove(ended);
        hostile::Child child = hostile::start(built, "output" + std::to_string(i) + ".txt", env);
        ASSERT_GT(child.pid, 0);
        if (!child.wait_for("WAITING", 1, 120)) {
            end_within(child, SIGKILL, 5);
            FAIL() << what << ": no WAITING line\n" << child.output();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const int status = end_within(child, signals[i], 20);
        const std::string output = child.output();
        ASSERT_NE(status, -1) << what << ": still there 20 s later\n" << output;
        ASSERT_TRUE(WIFEXITED(status)) << what << "\n" << output;
        EXPECT_EQ(WEXITSTATUS(status), w.status) << what << "\n" << output;
        EXPECT_EQ(output.find(QUIT_TIMER_LINE), std::string::npos) << what << "\n" << output;
        EXPECT_NE(output.find("game over"), std::string::npos) << what << "\n" << output;
        ASSERT_TRUE(std::filesystem::exists(ended)) << what << "\n" << output;
        // From the stamp to the game-end event: before the wait would have ended, where the rest of
        // the wait leaves a loaded machine a second or more to see the line, signal and end the run.
        // A shorter rest (the pacer's wait is a second at most, less than the 5 s the player gives
        // itself to answer a request) is not timed: a loaded machine may take that long to see the
        // line and send the signal.
        const double ms = std::atof(file_text(ended).c_str());
        if (w.wait_ms - delay >= LOADED_MACHINE_SLACK_MS) {
            EXPECT_LT(ms, w.wait_ms) << what << "\n" << output;
        }
    }
}

std::string connect_game(const char* name, int port, int kind, const char* call)
{
    return waiting_game(name, "systems=1", "global.s = network_create_socket(" + std::to_string(kind) + ");\n",
                        std::string(call) + "(global.s, '127.0.0.1', " + std::to_string(port) + ");");
}

INSTANTIATE_TEST_SUITE_P(
    Waits, QuitDuringWait,
    testing::Values(
        // One frame a second: the pacer's wait after the step.
        Wait{"quit_pacer", 1000, {0, 100, 300},
             [](const char* name, int) { return waiting_game(name, "frame_rate=1", "", ""); }},
        Wait{"quit_sleep", 3000, {0, 500, 1200},
             [](const char* name, int) { return waiting_game(name, "", "", "sleep(3000);"); }},
        Wait{"quit_action_sleep", 3000, {0, 500, 1200},
             [](const char* name, int) { return waiting_game(name, "", "", "action_sleep(3000, 0);"); }},
        // The connect time-out is 5 s.
        Wait{"quit_connect", 5000, {0, 800, 2000},
             [](const char* name, int port) { return connect_game(name, port, 0, "network_connect_raw"); }, true,
             true},
        // The greeting and its acknowledgement are waited for 5 s each.
        Wait{"quit_greeting", 5000, {0, 800, 2000},
             [](const char* name, int port) { return connect_game(name, port, 0, "network_connect"); }, false, true},
        Wait{"quit_upgrade", 5000, {0, 800, 2000},
             [](const char* name, int port) { return connect_game(name, port, 6, "network_connect_raw"); }, false,
             true},
        // A program waited for: the player stops waiting (the program runs on to its end).
        Wait{"quit_program", 4000, {0, 500, 1200},
             [](const char* name, int) { return waiting_game(name, "", "", "execute_program('sleep', '4', true);"); }},
        // Dialogs wait for the user for ever: SDL's boxes, the error dialog and zenity's entry.
        Wait{"quit_message", 60000, {0, 300, 1000},
             [](const char* name, int) { return waiting_game(name, "", "", "show_message('Hello');"); }, false,
             false, true},
        Wait{"quit_question", 60000, {0, 300, 1000},
             [](const char* name, int) { return waiting_game(name, "", "", "show_question('Sure?');"); }, false,
             false, true},
        Wait{"quit_error", 60000, {0, 300, 1000},
             [](const char* name, int) { return waiting_game(name, "", "", "show_error('Oops', false);"); },
             false, false, true, "", 1},
        Wait{"quit_get_string", 60000, {0, 300, 1000},
             [](const char* name, int) { return waiting_game(name, "", "", "get_string('Name?', 'me');"); },
             false, false, true, "zenity"}),
    [](const testing::TestParamInfo<Wait>& info) { return std::string(info.param.name); });

// Named pipes stand at the names a game reads (a saved game, the single text file, a file to copy
// and one to digest): opening one for reading would wait for a writer that never comes. Each read
// fails at once (the saved game with a line naming the pipe), and the game plays on to its end
// with status 0, the pipes left as they were.
TEST(QuitWaits, ReadingNamedPipesFailsAtOnceAndTheGamePlaysOn)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameText game("name=quit_read_pipes");
    game.code("create", R"(
        game_load('pipe.sav');
        debug_message('load returned');
        file_open_read('single.txt');
        debug_message('open returned');
        file_close();
        debug_message('copy ' + string(file_copy('copy.txt', 'copied.txt')));
        debug_message('digest [' + md5_file('digest.txt') + ']');
        debug_message('reads done');
        game_end();
    )");
    game.lines("object reader\nevent create 0 create\nroom only\ninstance 0 0 reader\n");
    GameResult built = hostile::build("quit_read_pipes", game.text());
    ASSERT_TRUE(built.built) << built.build_log;
    const std::string folder = built.save_folder + "/quit_read_pipes";
    std::filesystem::create_directories(folder);
    const std::vector<std::string> pipes = {"pipe.sav", "single.txt", "copy.txt", "digest.txt"};
    for (const std::string& name : pipes) ASSERT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0) << name;
    GameOptions options;
    options.timeout_s = 120;  // a loaded machine takes seconds over the start-up alone
    const GameResult r = game_play_again(built, options);
    EXPECT_FALSE(r.timed_out) << r.describe();
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_NE(r.output.find("Cannot read " + folder + "/pipe.sav: it is a named pipe, not a regular file"),
              std::string::npos)
        << r.describe();
    EXPECT_EQ(r.lines_after("copy "), std::vector<std::string>{"-1"}) << r.describe();
    EXPECT_EQ(r.lines_after("digest "), std::vector<std::string>{"[]"}) << r.describe();
    EXPECT_EQ(r.lines_after("reads done").size(), 1u) << r.describe();
    for (const std::string& name : pipes) EXPECT_TRUE(std::filesystem::is_fifo(folder + "/" + name)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder + "/copied.txt"));
}

// Waits until the process has taken `signal_number` (it is no longer pending), so that the same
// signal sent next is a request of its own; false after `limit_s` seconds.
bool taken(pid_t pid, int signal_number, double limit_s)
{
    const auto start = std::chrono::steady_clock::now();
    const uint64_t bit = uint64_t(1) << (signal_number - 1);
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < limit_s) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        uint64_t pending = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
                pending |= std::stoull(line.substr(7), nullptr, 16);
        if (!(pending & bit)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A game that cannot stop at once, and the requests that end it.
struct SecondRequest {
    const char* name;
    const char* line;      // what the step prints before `step`
    const char* step;
    const char* game_end;  // what the game-end event does after its GAME-END line
    int first;             // sent once `line` is out (0: none)
    int second;            // sent once the first is taken, and once GAME-END is out when it runs
    int status;            // the exit status
    bool at_once;          // the second request's line is printed
    bool game_end_runs;    // GAME-END is printed (before the second request)
};

void PrintTo(const SecondRequest& c, std::ostream* os) { *os << c.name; }

class QuitSecondRequest : public testing::TestWithParam<SecondRequest> {};

// A game writes two lines to the single text file; its step prints a line and then joins huge
// texts in a loop (each join one instruction, and the loop's branches reach a check only every
// few thousand joins: the main thread answers no request for minutes), or sleeps for ten minutes,
// or ends the game; its game-end event sleeps for ten minutes. The user's second request ends the
// player at once, with the status of its signal and a line that says so, where the quit timer
// would wait 5 s or the game-end code ten minutes: while the first is unanswered, or once the
// game-end code runs on the first. A first request while the game ends on its own stops the
// game-end code in its sleep, and the player ends normally. The lines written to the single text file
// are on disk either way, though it was never closed.
TEST_P(QuitSecondRequest, EndsThePlayerAtOnce)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const SecondRequest& c = GetParam();
    GameText game(std::string("name=") + c.name);
    game.code("create", R"(
        global.s = string_repeat('x', 67108864);
        file_open_write('lines.txt');
        file_write_string('first');
        file_writeln();
        file_write_real(2);
    )");
    game.code("step", std::string("debug_message('") + c.line + "');\n" + c.step);
    game.code("game_end", std::string("debug_message('GAME-END');\n") + c.game_end + "\ndebug_message('game over');");
    game.lines("object joiner\nevent create 0 create\nevent step 0 step\nevent other 3 game_end\n"
               "room only\ninstance 0 0 joiner\n");
    GameResult built = hostile::build(c.name, game.text());
    ASSERT_TRUE(built.built) << built.build_log;
    hostile::Child child = hostile::start(built, "output.txt");
    ASSERT_GT(child.pid, 0);
    // A player left joining or sleeping would stay for minutes.
    struct Reaper {
        const hostile::Child& child;
        bool armed = true;
        ~Reaper()
        {
            if (armed) end_within(child, SIGKILL, 5);
        }
    } reaper{child};
    ASSERT_TRUE(child.wait_for(c.line, 1, 120)) << "no " << c.line << " line\n" << child.output();
    if (c.first) {
        kill(child.pid, c.first);
        ASSERT_TRUE(taken(child.pid, c.first, 60)) << child.output();
    }
    if (c.game_end_runs) {
        ASSERT_TRUE(child.wait_for("GAME-END", 1, 60)) << "no GAME-END line\n" << child.output();
    }
    // The limit only keeps a broken player from hanging the suite; the line says what ended it.
    const int status = end_within(child, c.second, 60);
    reaper.armed = false;
    const std::string output = child.output();
    ASSERT_NE(status, -1) << "still there a minute later\n" << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
    EXPECT_EQ(output.find(QUIT_TIMER_LINE), std::string::npos) << output;
    const std::string second_line = "A second quit request came before the player had ended on the first: it ends now, "
                                    "without waiting for the game's end code, with status " +
                                    std::to_string(c.status);
    EXPECT_EQ(output.find(second_line) != std::string::npos, c.at_once) << output;
    EXPECT_EQ(output.find("GAME-END") != std::string::npos, c.game_end_runs) << output;
    EXPECT_EQ(output.find("game over"), std::string::npos) << output;
    EXPECT_EQ(file_text(built.save_folder + "/" + c.name + "/lines.txt"), "first\r\n2");
}

const char* const JOINS = "while (true) global.t = global.s + global.s;";
const char* const LONG_SLEEP = "sleep(600000);";

INSTANTIATE_TEST_SUITE_P(
    Requests, QuitSecondRequest,
    testing::Values(
        // Stuck in one instruction: Ctrl-C twice, SIGTERM twice. (Two different signals could be
        // handled in either order, on two threads.)
        SecondRequest{"quit_stuck_int", "JOINING", JOINS, "", SIGINT, SIGINT, 128 + SIGINT, true, false},
        SecondRequest{"quit_stuck_term", "JOINING", JOINS, "", SIGTERM, SIGTERM, 128 + SIGTERM, true, false},
        // The first request ends the step's sleep, and the game-end code sleeps: Ctrl-C ends it.
        SecondRequest{"quit_game_end_int", "WAITING", LONG_SLEEP, LONG_SLEEP, SIGTERM, SIGINT, 128 + SIGINT, true,
                      true},
        // The game ends on its own: a first request stops the game-end code in its sleep.
        SecondRequest{"quit_game_end_first", "ENDING", "game_end();", LONG_SLEEP, 0, SIGTERM, 0, false, true}),
    [](const testing::TestParamInfo<SecondRequest>& info) { return std::string(info.param.name); });

}  // namespace
