// system/dialogs.h: dialog windows: a text input, a yes/no question, a message, a login form and
// the open and save file pickers, run modally (the game waits) or asynchronously (the game gets
// other event 63 with the answer).
//
// How a dialog is shown: message and question boxes of the modal built-ins are SDL message boxes
// (Return answers Yes, Escape No). Every other dialog, and every asynchronous one, runs the zenity
// program with an argument vector (no shell); its answer is read from a pipe. A modal dialog
// waits for it while pumping the window's events; an asynchronous one is polled once a frame.
// Headless (no display or an offscreen driver), or when zenity cannot be started, a dialog takes
// its answer from the file named by PLAYER_DIALOG_ANSWERS (docs/format.md), one line per dialog;
// without one it answers Cancel, No or empty at once and says so on the debug channel.
//
// Every dialog keeps its own texts, request and answer: a modal dialog opened while an
// asynchronous one shows answers only its own caller.
#pragma once
#include <cstdint>
#include <string>

/// The environment variable naming the scripted-answer file.
inline constexpr const char* DIALOG_ANSWERS_VARIABLE = "PLAYER_DIALOG_ANSWERS";
/// Longest default or result text in bytes, before its terminator.
inline constexpr size_t DIALOG_TEXT_MAX = 8193;

/// What a modal dialog asks of the debugger link (filled at start-up; empty: no link). While a
/// debugger is connected, the link is serviced on its own thread for the time the dialog is open;
/// the message and question dialogs of newer data files first post their text to it (through the
/// world's services).
struct DialogDebuggerHooks {
    bool (*connected)() = nullptr;
    void (*service_start)() = nullptr;
    void (*service_stop)() = nullptr;
};
extern DialogDebuggerHooks g_dialog_debugger;
/// The message code of a dialog's text posted to the debugger.
inline constexpr int32_t DIALOG_DEBUGGER_MESSAGE = 1;

/// The caption of the dialog built-ins: the game's title, copied when the built-ins are registered.
extern std::string g_dialog_caption;

/// A text cut to DIALOG_TEXT_MAX bytes at the last whole UTF-8 code point.
std::string dialog_text_cut(const char* text);
/// A dialog's answer read as a number: leading white space, a number, then only spaces or tabs.
bool dialog_text_number(const std::string& text, double& value);

/// The text-input dialog, modal. True for OK: `result` then gets the entered text; Cancel leaves
/// it untouched.
bool dialog_get_string_modal(const char* caption, const char* prompt, const char* default_text, std::string& result);
/// The question dialog, modal; true for Yes.
bool dialog_show_modal_string(const char* caption, const char* question);
/// The message dialog, modal.
void dialog_message_modal(const char* caption, const char* message);
/// The open (or save) file picker, modal. `filter` holds name|pattern pairs ("Text|*.txt;*.log|All|*");
/// true with the chosen path in `path`; false and an empty path on Cancel.
bool dialog_file_modal(bool save, const char* filter, const char* default_name, const char* folder,
                       const char* title, std::string& path);

/// Asynchronous requests: each answers its request id at once; the oldest one not yet delivered is
/// the one shown; the next opens once the previous answer was delivered as event 63.
int32_t dialog_request_get_string(const char* caption, const char* prompt, const char* default_text);
int32_t dialog_request_question(const char* caption, const char* question);
int32_t dialog_request_message(const char* caption, const char* message);
int32_t dialog_request_login(const char* user_default, const char* password_default);

/// Splits a login answer: the user name is the first `user_length` bytes of `combined`, the password
/// follows the separator after it. `status` is 0 when cancelled, else user_length + 1 (also for an
/// empty user name).
void dialog_login_split(bool ok, const std::string& combined, size_t user_length, std::string& user,
                        std::string& password, double& status);

/// Hooks of the older display built-ins; they always succeed.
bool dialog_stub_a();
bool dialog_stub_b();
bool dialog_stub_c();

/// Ends every shown dialog program, forgets the queued requests and reloads the scripted answers
/// on next use (shut-down and tests). The requests' nodes stay with the asynchronous list.
void dialogs_reset();
/// Requests not yet delivered.
int dialog_queue_length();
/// Lines of the scripted-answer file used so far.
int dialog_answers_used();
/// Whether the dialog program is used (a display and zenity on PATH); tests may force either way.
enum class DialogBackend { AUTOMATIC, SCRIPTED, PROGRAM };
extern DialogBackend g_dialog_backend;
