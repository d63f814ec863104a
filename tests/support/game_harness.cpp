// tests/support/game_harness.cpp: building a described game with the data-file tool and playing it
// with the player binary in a child process of its own.
#include "tests/support/game_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/python_run.h"

// Builds a described game with the data-file tool and plays it with the player binary, each in a
// child process whose output goes to a file. game_play lays out the folder, runs the tool and,
// when that exits with 0, hands the partly filled result to play, which prepares environment and
// arguments and fills in the rest. game_play_again goes straight to play over a folder already
// built. Both kinds of child go through run, which spawns, polls, signals and reports. A failed
// build stops before play, so the player's fields then keep their defaults.
extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string binary_dir()
{
    const char* dir = std::getenv("PLAYER_BINARY_DIR");
    return dir ? dir : ".";
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of a file whose size may be beyond what a test should hold: up to `limit` bytes whole,
// else its first and last `limit` / 2 bytes with a line between saying how much was left out.
std::string read_text_bounded(const std::string& path, uintmax_t limit)
{
    std::error_code error;
    // The error_code form does not throw for a missing file; read_text then yields an empty
    // string.
    const uintmax_t size = fs::file_size(path, error);
    if (error || size <= limit) return read_text(path);
    std::ifstream in(path, std::ios::binary);
    std::string head(size_t(limit / 2), '\0'), tail(size_t(limit / 2), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    // Here size is above limit, so the two halves cannot overlap. With a limit of 64 MiB and
    // 70000000 bytes, the first and last 33554432 are kept and 2891136 are reported as left out.
    in.seekg(std::streamoff(size - tail.size()));
    in.read(tail.data(), std::streamsize(tail.size()));
    return head + "\n[" + std::to_string(size - limit) + " bytes of output left out]\n" + tail;
}

// Watches a growing output file for a text, reading only what was added since the last look.
class TextWatch {
public:
    TextWatch(std::string path, std::string text) : m_path(std::move(path)), m_text(std::move(text)) {}

    bool seen()
    {
        // An empty text is never seen, so a run without term_on_text does not open the log here.
        // Once the text is found the answer stays true without further reading.
        if (m_seen || m_text.empty()) return m_seen;
        std::ifstream in(m_path, std::ios::binary);
        if (!in) return false;
        in.seekg(std::streamoff(m_offset));
        char chunk[65536];
        // The last read is usually short and sets the stream's fail state, so the loop goes by
        // gcount instead; the part that was read still counts.
        while (!m_seen && in.read(chunk, sizeof chunk).gcount() > 0) {
            m_offset += uintmax_t(in.gcount());
            // The end of what came before, so that a text split between two reads is found.
            m_tail.append(chunk, size_t(in.gcount()));
            m_seen = m_tail.find(m_text) != std::string::npos;
            // Keeps one byte less than the text's length, enough for a split match but too short
            // to hold a whole one. For "READY" after a read ending in "REA", up to four bytes
            // stay, and a following "DY" completes it.
            if (m_tail.size() >= m_text.size()) m_tail.erase(0, m_tail.size() - (m_text.size() - 1));
        }
        return m_seen;
    }

private:
    std::string m_path, m_text;
    // Bytes already searched. Each look opens the file anew and seeks here.
    uintmax_t m_offset = 0;
    std::string m_tail;
    bool m_seen = false;
};

// The defaults describe a process that never started: code -1 with signal 0. A process ended by a
// signal also keeps code -1, but has signal set.
struct Exit {
    int code = -1;
    int signal = 0;
    bool timed_out = false;
    double seconds_after_term = -1;
};

// Runs `args` in `folder` with the environment changed by `env`, standard output and error into
// `log`; waits at most `timeout_s` seconds, then ends it. With `term_on_text` the process is sent
// SIGTERM once `log` holds that text.
Exit run(const std::vector<std::string>& args, const std::string& folder,
         const std::vector<std::pair<std::string, std::string>>& env, const std::string& log, int timeout_s,
         const std::string& term_on_text = {})
{
    // Merging through a map gives each variable one entry, with the value from `env` replacing the
    // inherited one.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) vars[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    // These pointers lead into the strings of env_text, so that vector must not change from here
    // until the spawn. The same goes for arg_copy, which exists because argv needs writable
    // characters.
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_copy = args;
    for (std::string& s : arg_copy) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added, so the opens below happen after
    // the change of folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sharing one open file, and so one write position, keeps the two streams from overwriting
    // each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child starts with no blocked signals and the default action for each (the test process
    // may ignore a broken pipe).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Without these flags the mask and default set given above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    Exit out;
    // No child exists to wait for, for instance when the binary's path is empty; the caller sees
    // code -1.
    if (failed != 0) return out;

    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool termed = false;
    TextWatch watch(log, term_on_text);
    std::chrono::steady_clock::time_point term_sent;
    bool term_asked = false;
    for (;;) {
        // WNOHANG lets one loop watch the child, the log and the clock. The loop ends as soon as
        // the child is reaped, so no signal is sent to a process id that is no longer ours.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // A child that ends before a look finds the text leaves term_asked false, and
        // seconds_after_term stays -1.
        if (!term_asked && watch.seen()) {
            term_asked = true;
            term_sent = std::chrono::steady_clock::now();
            kill(pid, SIGTERM);
        }
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The limit holds even after a SIGTERM asked for by the text. With timeout_s 60, SIGTERM
        // goes out just past 60 s and SIGKILL past 65 s, repeated each round until the child is
        // reaped. timed_out stays true even if the child then exits with 0.
        if (!termed && waited > timeout_s) {
            out.timed_out = termed = true;
            kill(pid, SIGTERM);
        } else if (termed && waited > timeout_s + 5) {
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (term_asked)
        out.seconds_after_term = std::chrono::duration<double>(std::chrono::steady_clock::now() - term_sent).count();
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    return out;
}

// Expects folder and save_folder to be set and game.dat to be in the folder; takes the result by
// value and returns it completed.
GameResult play(GameResult r, const GameOptions& options)
{
    std::vector<std::pair<std::string, std::string>> env = {
        {"XDG_DATA_HOME", r.save_folder},
        {"XDG_CONFIG_HOME", r.folder + "/config"},
        {"SDL_VIDEODRIVER", "offscreen"},
        {"SDL_AUDIODRIVER", options.disk_audio ? "disk" : "dummy"},
    };
    if (options.disk_audio) env.push_back({"SDL_DISKAUDIOFILE", r.folder + "/audio.raw"});
    if (!options.frames.empty()) {
        std::string list;
        // Frames {1, 30} become "<folder>:1,30".
        for (int f : options.frames) list += (list.empty() ? "" : ",") + std::to_string(f);
        env.push_back({"PLAYER_FRAME_PNG", r.folder + ":" + list});
    }
    // Added last, so that a test's own value wins over the defaults above when run merges them.
    for (const auto& e : options.env) env.push_back(e);
    std::vector<std::string> args = {game_player_binary(), "-game", r.folder + "/game.dat"};
    // Position 1 is just after the binary, which must stay first because run spawns argv[0].
    args.insert(args.begin() + 1, options.leading_args.begin(), options.leading_args.end());
    args.insert(args.end(), options.args.begin(), options.args.end());
    const Exit e = run(args, r.folder, env, r.folder + "/output.txt", options.timeout_s, options.term_on_text);
    r.exit_code = e.code;
    r.signal = e.signal;
    r.timed_out = e.timed_out;
    r.seconds_after_term = e.seconds_after_term;
    std::error_code error;
    r.output_size = fs::file_size(r.folder + "/output.txt", error);
    // A runaway game's output is held only in part.
    r.output = read_text_bounded(r.folder + "/output.txt", uintmax_t(64) << 20);
    return r;
}

}  // namespace

std::vector<std::string> GameResult::lines() const
{
    std::vector<std::string> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // Only one carriage return is removed, so "\r\n" ends a line like "\n" does. A last line
        // without an end is still returned.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> GameResult::lines_after(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const std::string& l : lines())
        if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
    return out;
}

std::string GameResult::frame_path(int n) const { return folder + "/frame" + std::to_string(n) + ".png"; }

std::string GameResult::describe() const
{
    std::ostringstream s;
    s << "game folder " << folder << ": ";
    if (!built) {
        s << "the description did not build:\n" << build_log;
        return s.str();
    }
    if (timed_out) s << "timed out; ";
    if (signal) s << "ended by signal " << signal << "; ";
    else s << "exit status " << exit_code << "; ";
    s << "output:\n" << output;
    return s.str();
}

// The empty result makes the spawn in run fail, so a missing binary shows up as exit_code -1.
std::string game_player_binary()
{
    const fs::path p = fs::path(binary_dir()) / "player";
    return fs::is_regular_file(p) ? p.string() : std::string();
}

GameResult game_play(const std::string& name, const std::string& description, const GameOptions& options)
{
    GameResult r;
    r.folder = make_temp_dir("game-" + name);
    r.save_folder = r.folder + "/save";
    fs::create_directories(r.save_folder);
    for (const auto& [file, bytes] : options.files) {
        // Lets a name contain folders, as in "pics/a.png".
        fs::create_directories(fs::path(r.folder + "/" + file).parent_path());
        write_file_bytes(r.folder + "/" + file, bytes.data(), bytes.size());
    }
    write_file_bytes(r.folder + "/game.txt", description.data(), description.size());
    const std::string tool = binary_dir() + "/tools/datafile/datafile_build";
    const Exit built = run({tool, r.folder + "/game.txt", r.folder + "/game.dat"}, r.folder, {},
                           r.folder + "/build.txt", 60);
    r.build_log = read_text(r.folder + "/build.txt");
    // A tool that could not start, was ended by a signal or ran past its 60 seconds without
    // exiting by itself leaves code -1, and so counts as not built.
    r.built = built.code == 0;
    if (!r.built) return r;
    return play(r, options);
}

// Takes over only the folders and the built flag, so nothing of the first run's outcome is carried
// along. options.files is not used here, and output.txt is written afresh.
GameResult game_play_again(const GameResult& first, const GameOptions& options)
{
    GameResult r;
    r.folder = first.folder;
    r.save_folder = first.save_folder;
    r.built = first.built;
    if (!r.built) return r;
    return play(r, options);
}
