// system/debug_builtins.h: the debug built-ins of the runtime family: a debug message of any value,
// the overlay's timing bars, and a debug command that switches run-time debug settings or prints
// resource statistics by comparing its text with fixed command words (a prefix comparison over
// each word's length).
//
// Messages and commands are posted to the remote debugger through the world's services (only
// while a debugger is attached).
#pragma once
#include <cstdint>
#include <string>

struct ScriptValue;

/// Set and cleared by two command words and by a command-line option; read by nothing here.
extern bool g_debug_command_flag;

/// The command words, in the order they are compared. A command matches a word when it starts
/// with the whole word.
inline constexpr const char* DEBUG_COMMAND_WORDS[11] = {
    "memory",          // the tracked allocator's report
    "cmdflagon",       // set g_debug_command_flag
    "cmdflagoff",      // clear it
    "undefined_reads", // reading an unset variable gives undefined
    "undefined_errs",  // ... and raises its runtime error again
    "gc_thread_start", // the collector frees on its own thread from its next collection
    "gc_thread_close", // ... and on the main thread again
    "syslog_output",   // every log line also goes to the system debug output (standard error)
    "syslog_silence",  // ... and no longer
    "break_on_err",    // a trap before the error dialog when a debugger is attached
    "resource_stats",  // the twenty lines of resource statistics
};
/// A debug text longer than this is written in pieces of DEBUG_PIECE_BYTES.
inline constexpr int32_t DEBUG_TEXT_ONCE_MAX = 1024;
inline constexpr int32_t DEBUG_PIECE_BYTES = 1023;

/// Counts the statistics take from higher folders; an empty entry counts 0.
struct DebugStatisticsHooks {
    int32_t (*motion_grids)() = nullptr;
    int32_t (*sounds)() = nullptr;
    int32_t (*particle_systems)() = nullptr;
    int32_t (*particle_types)() = nullptr;
    int32_t (*particle_emitters)() = nullptr;
};
extern DebugStatisticsHooks g_debug_statistics_hooks;

/// Writes a value's text to the debug log (in pieces when long) and posts it to the debugger.
void debug_message_write(const ScriptValue* value);
/// Runs one debug command text (what the built-in does with its argument).
void debug_command_run(const char* command);
/// Every switch of the command words back to where a game starts (each pass of the restart loop);
/// the unset-variable switch to `lenient_undefined`, what the process's command line asked for.
void debug_command_settings_reset(bool lenient_undefined);

/// Registers debug_message (1), debug_overlay_show (1) and debug_command (1), in that order.
void debug_builtins_register();
