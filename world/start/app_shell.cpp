// world/start/app_shell.cpp: the process entry, the restart loop and the shell's own services.
#include "world/start/app_shell.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "data/data_file.h"
#include "data/load_error.h"
#include "gfx/main_window.h"
#include "input/input_state.h"
#include "platform/process_signals.h"
#include "platform/sdl_video.h"
#include "platform/stack_guard.h"
#include "platform/window_events.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/run_state.h"
#include "runtime/runtime_globals.h"
#include "vm/call_stack.h"
#include "vm/interp.h"
#include "world/start/command_line.h"
#include "world/frame/async_phase.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/start/startup.h"

std::vector<std::string> g_command_line;
std::string g_program_path;
uint8_t g_restart_flag = 0;
uint8_t g_first_pass = 1;
uint8_t g_quit_seen = 0;
bool g_quit_stops_code = false;

namespace {

// The thread that entered app_main; only it pumps the window's events.
std::thread::id g_main_thread_id;

// Quit requests (SIGINT, SIGTERM) the pump has acted on.
uint32_t g_quit_requests_seen = 0;

// How long the main thread has to act on a quit request before the process ends without it:
// seconds, because one instruction of a real game (a sort of a long list, a text of hundreds of
// megabytes) can take a second or two, and a machine loaded to twice its cores or more stretches
// that, and a frame, by as much again. A user who does not want to wait asks a second time.
constexpr int32_t QUIT_ANSWER_GRACE_MS = 5000;

// The report of a native fault under the crash-handler option: fixed lines, the script call stack
// and the running code on standard output, then the fault as an error line; the handler ends the
// process with status 1. It runs inside the signal handler: a fault inside it ends the process
// at once, with what was written so far.
void crash_report(int signal, const void* address)
{
    const char* separator = "--------------------------------------------------------------------------------";
    std::fflush(stdout);
    std::printf("%s\nThe program stopped on a native fault.\nScript call stack at the fault:\n", separator);
    char* stack = vm_call_stack_text();
    if (stack) {
        std::printf("%s%s\n", stack, separator);
        mem_free(stack);
    }
    if (g_running_context && g_running_context->code_name) std::printf("Running code: %s\n", g_running_context->code_name);
    const char* name = signal == SIGSEGV ? "SIGSEGV" : signal == SIGBUS ? "SIGBUS" : signal == SIGFPE ? "SIGFPE"
                     : signal == SIGABRT ? "SIGABRT" : "signal";
    g_log_error->print("FATAL ERROR: native fault %s (signal %d) at address %p\n", name, signal, address);
    std::fflush(stdout);
}

std::string program_path(const char* argv0)
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return argv0 ? argv0 : "";
        if (size_t(n) < buf.size()) return std::string(buf.data(), size_t(n));
        buf.resize(buf.size() * 2);
    }
}

std::string absolute_path(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    char* real = realpath(path.c_str(), nullptr);
    if (real) {
        std::string out = real;
        std::free(real);
        return out;
    }
    // A file that does not exist yet: relative to the working folder.
    std::vector<char> cwd(4096);
    while (!getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    return std::string(cwd.data()) + "/" + path;
}

bool regular_file(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool flattened_file_restore(const std::string& folder, const std::string& name)
{
    if (name.find('@') == std::string::npos) return false;
    // Split on '@'; every part must be a plain name inside the folder.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = name.find('@', start);
        parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    for (const std::string& p : parts)
        if (p.empty() || p == "." || p == ".." || p.find('/') != std::string::npos ||
            p.find('\\') != std::string::npos) {
            load_log_debug("Flattened file \"%s\" not restored: unsafe name", name.c_str());
            return false;
        }
    std::string base = folder.empty() ? std::string(".") : folder;
    std::string dir = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        dir += "/" + parts[i];
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return false;
        struct stat st;
        if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    std::string target = dir + "/" + parts.back();
    return std::rename((base + "/" + name).c_str(), target.c_str()) == 0;
}

int flattened_files_restore(const std::string& folder)
{
    if (folder.empty()) return 0;
    DIR* d = opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Hidden files stay as they are, as do folders and links.
        if (n.empty() || n[0] == '.' || n.find('@') == std::string::npos) continue;
        if (regular_file(folder + "/" + n)) names.push_back(n);
    }
    closedir(d);
    int moved = 0;
    for (const std::string& n : names)
        if (flattened_file_restore(folder, n)) ++moved;
    return moved;
}

void window_pump_messages()
{
    // Worker threads (audio, waits on other threads) never touch the event queue. Before
    // app_main has run (tests) whichever thread calls is taken as the main one.
    if (g_main_thread_id != std::thread::id() && std::this_thread::get_id() != g_main_thread_id) return;
    // SIGINT and SIGTERM ask to quit as the window's close button does.
    const uint32_t requests = process_quit_requests();
    bool quit = requests != g_quit_requests_seen;
    g_quit_requests_seen = requests;
    process_quit_acknowledge(requests);
    // No video, no event queue.
    if (sdl_video_driver()[0] != '\0') {
        window_events_pump();
        if (g_window_close_requested) {
            g_window_close_requested = false;
            quit = true;
        }
    }
    if (quit) {
        // Closing the window ends the main loop; the game-end code still runs.
        g_quit_seen = 1;
        g_quit_stops_code = true;
    }
    if (g_quit_stops_code) {
        // Held until the game-end path begins: a start-up step that sets the run flag again
        // must not undo the request.
        g_run_flag = 0;
        vm_stop_all();
    }
}

bool quit_pending() { return g_quit_stops_code || process_quit_requests() != g_quit_requests_seen; }

bool quit_pending_here()
{
    if (g_main_thread_id != std::thread::id() && std::this_thread::get_id() != g_main_thread_id) return false;
    return quit_pending();
}

void window_post_quit()
{
    g_run_flag = 0;
    g_quit_seen = 1;
}

void os_services_init() { std::memset(g_pointers_live, 0, sizeof g_pointers_live); }
void image_library_shutdown() {}

int app_main(int argc, char** argv)
{
    hooks_install();
    g_exit_code = 0;
    runtime_globals_init();
    gc_stress_configure();
    g_main_thread_id = std::this_thread::get_id();
    process_signals_install();
    // A quit request the main thread cannot answer in time ends the process, and so does a second
    // one: the player's own waits look for requests, so only one instruction that works for
    // seconds or a call that blocks can keep it from answering. Files saved whole are written by
    // atomic replacement and the single text file is flushed at each write, so ending then cuts
    // none short; the status (128 plus the signal's number) tells the caller that the game's end
    // code did not run.
    process_quit_watchdog_start(QUIT_ANSWER_GRACE_MS);
    g_program_path = program_path(argc > 0 ? argv[0] : nullptr);
    g_command_line.assign(argv, argv + argc);
    bool restored = false;
    do {
        g_restart_flag = 0;
        // The default data file next to the program.
        std::string dir = g_program_path.substr(0, g_program_path.rfind('/') + 1);
        std::string default_file = dir + DEFAULT_DATA_FILE_NAME;
        if (regular_file(default_file)) g_data_file_path = default_file;
        command_line_parse(g_command_line);
        if (g_command_line_settings.help) {
            std::fputs(COMMAND_LINE_USAGE, stdout);
            return 0;
        }
        // With the crash-handler option a native fault prints the script call stack and ends
        // the process with status 1 instead of the signal's default.
        if (g_command_line_settings.batch) crash_handlers_install(crash_report);
        if (!g_data_file_path.empty()) g_data_file_path = absolute_path(g_data_file_path);
        // Restoring flattened files only ever touches the game's own folder.
        if (!restored && !g_data_file_path.empty()) {
            restored = true;
            flattened_files_restore(g_data_file_path.substr(0, g_data_file_path.rfind('/') + 1));
        }
        g_quit_stops_code = false;
        // A new game: the first quit request asks it to end through its game-end code.
        process_quit_ending(false);
        const uint32_t requests_before = g_quit_requests_seen;
        if (!runtime_init()) return 0;
        game_startup();
        while (g_run_flag == 1) {
            // The pointer records are copied here once input exists.
            frame_run();
            window_pump_messages();
        }
        // The game-end code runs even after a quit request; a further request ends the process at
        // once (the user asks a second time). One that comes first now, while the game ends on its
        // own, stops the game-end code.
        if (g_quit_requests_seen != requests_before) process_quit_ending(true);
        g_quit_stops_code = false;
        if (g_run_flag == 0 && !g_startup_failed) game_end_run();
        if (g_quit_requests_seen != requests_before) process_quit_ending(true);
        // After the game-end code, which may ask for saves too.
        async_buffer_saves_finish();
        shutdown_input_audio_profiler();
        window_post_quit();
        runtime_shutdown();
        // A quit request (SIGINT, SIGTERM) asks the player to end: no game follows this one, not
        // the follow-up file nor a game this one changed to.
        if (g_quit_requests_seen == requests_before) relaunch_prepare();
        run_state_free();
        g_first_pass = 0;
    } while (g_restart_flag);
    return g_exit_code;
}
