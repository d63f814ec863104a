// runtime/error.h: runtime errors of scripts and built-ins, and showing them to the user.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>

struct TextObject;
class TextBufferChannel;

// Error state; main thread only.
extern uint8_t g_error_abort_pending;  ///< an aborting error was shown: later reports are dropped
extern uint8_t g_error_happened;       ///< an error happened while trapped, or a positioned error was recorded
extern uint8_t g_error_shown;          ///< some error has been shown
extern bool g_break_on_error_dialog;   ///< a trap before the error dialog when a debugger traces the process
extern uint8_t g_errors_trapped;       ///< debugger evaluation: formatted errors only set g_error_happened
extern TextObject* g_last_error_text;    ///< the last text given to error_show (may be null)
extern TextObject* g_script_error_text;  ///< the last error recorded by error_record_at_text

// How errors are shown (set by the game options and the command line): every error aborts
// (OPTN flag 21, or the command line's batch option), errors are shown in a dialog (cleared by
// the command line), no dialogs at all (batch).
extern bool g_opt_abort_on_error;
extern bool g_show_error_dialog;
extern bool g_no_dialogs;

/// The shader whose compile error is being reported (name and stage: 0 vertex, 1 fragment);
/// the error report names them.
extern const char* g_error_shader_name;
extern int32_t g_error_shader_stage;

/// What the error dialog shows: the converted text (owned, malloc'd) and whether it offers a choice.
struct ErrorDialogRequest {
    char* text = nullptr;
    uint8_t offer_choice = 0;
};
extern ErrorDialogRequest g_error_dialog_request;

/// How the running code contributes to a report: appends the innermost code's line (name, line
/// and line text) to `innermost` and the call stack to `call_stack`, and may replace the number
/// shown in event headers. The interpreter installs it; while it is null the report carries a
/// placeholder in place of the call stack.
using ErrorCodeReporter = void (*)(TextBufferChannel& innermost, TextBufferChannel& call_stack, int32_t& event_number);
extern ErrorCodeReporter g_error_code_reporter;

/// What reports and the error path need of higher folders: the names of the rooms, objects,
/// timelines and events a report names, forgetting held input after an error, and a connected
/// debugger that shows the error in place of the dialog. The program installs them at start-up;
/// until then every name reads as empty, no input is cleared and there is no debugger.
struct ErrorReportHooks {
    const char* (*room_name)(int32_t index) = nullptr;
    const char* (*object_name)(int32_t index) = nullptr;
    const char* (*timeline_name)(int32_t index) = nullptr;
    const char* (*event_name)(int32_t type, int32_t number) = nullptr;
    void (*input_clear)() = nullptr;
    /// Holds the game while a connected debugger shows the text; false when none is connected.
    bool (*debugger_show_error)(const char* text) = nullptr;
};
extern ErrorReportHooks g_error_report_hooks;

/// Runs just before a fatal error ends the process (exit status 1): it gives back what the
/// running game holds, as shut-down would, so a fatal exit leaves nothing allocated behind.
/// Start-up installs it; null means nothing is freed.
extern void (*g_fatal_exit_hook)();

/// Builds the report of a script error (where, what, which code was running) and shows it
/// through `error_show`. A null message reads as empty. Sets the process exit code to 1.
void runtime_error(const char* message, bool abort);

/// printf-style fatal error (messages are cut at 1023 bytes). While errors are trapped it
/// only sets `g_error_happened` and returns. Otherwise it shows the report and exits the
/// process with status 1, unless the game was started by another game, in which case it
/// ends the game and returns so the caller can go on with its error value.
void runtime_error_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Shows (dialog or debugger), logs and records a text; a report asked for as not aborting sets the
/// process exit code to 1. For an aborting error (asked for, or made so by the options or the
/// dialog's answer), stops the game (room request -400 and a quit message). Does nothing once an
/// aborting error is pending.
void error_show(const char* text, bool abort);

/// Formats a text for the error dialog and shows it; true when the user chose to abort.
bool error_dialog_present(const char* text, bool offer_choice);

/// The dialog form of a report: a heading, tabs widened, every line break (CR, LF or a pair of
/// them) made one line feed, cut at 2 x length + 255 bytes.
std::string error_dialog_text(const char* text, size_t length);

/// Records an error at a byte position of a source text: for code kind 1 (byte code) the line,
/// the line's text, the column and the message; otherwise the whole source, the column and the
/// message. Does nothing when an error was already recorded (g_error_happened).
void error_record_at_text(const char* source, int32_t code_kind, int64_t position, const char* message);
