// world/start/app_shell.h: the process entry, the restart loop and the shell's own services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern std::vector<std::string> g_command_line;  // the arguments of this pass, program first
extern std::string g_program_path;
extern uint8_t g_restart_flag;
extern uint8_t g_first_pass;
extern uint8_t g_quit_seen;
/// The user asked to quit (window closed, SIGINT, SIGTERM) and the game-end path has not begun:
/// every message pump stops the script code that runs, so a loop or a recursion that never
/// ends cannot hold the game. Cleared when a pass starts and when the game-end path begins.
extern bool g_quit_stops_code;
/// Whether the user asked to quit and the game-end path has not begun, counting a signal that no
/// message pump has seen yet: loops that run no script code long enough to pump (the asynchronous
/// dispatcher) stop on it.
bool quit_pending();
/// quit_pending on the main thread; false on any other (long work there is not the game's code).
bool quit_pending_here();

// The process entry: runs the restart loop and answers the exit status.
int app_main(int argc, char** argv);
void window_pump_messages();
void window_post_quit();
void os_services_init();
void image_library_shutdown();

// Puts back files of `folder` whose folder names were flattened into their
// names with '@' ("a@b@c.txt" becomes "a/b/c.txt"). Only regular files are
// considered; a name with an empty, ".", ".." or absolute part is refused.
// Answers the number of files moved.
int flattened_files_restore(const std::string& folder);
bool flattened_file_restore(const std::string& folder, const std::string& name);
