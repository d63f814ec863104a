// runtime/error.cpp: building runtime error reports, showing them, and the fatal error path.
#include "runtime/error.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/error_dialog.h"
#include "runtime/event_context.h"
#include "runtime/log.h"
#include "runtime/number_text.h"
#include "runtime/run_state.h"
#include "runtime/text.h"
#include "runtime/text_buffer.h"

uint8_t g_error_abort_pending = 0;
uint8_t g_error_happened = 0;
uint8_t g_error_shown = 0;
uint8_t g_errors_trapped = 0;
bool g_break_on_error_dialog = false;
TextObject* g_last_error_text = nullptr;
TextObject* g_script_error_text = nullptr;
ErrorDialogRequest g_error_dialog_request;
ErrorCodeReporter g_error_code_reporter = nullptr;
ErrorReportHooks g_error_report_hooks;
bool g_opt_abort_on_error = false;
bool g_show_error_dialog = true;
bool g_no_dialogs = false;
const char* g_error_shader_name = "";
int32_t g_error_shader_stage = 0;
void (*g_fatal_exit_hook)() = nullptr;

namespace {

constexpr size_t HEADER_SIZE = 32768;
constexpr size_t FORMATTED_MESSAGE_SIZE = 1024;
constexpr char ABORT_PREFIX[] = "FATAL ";  // six characters, before the header of an aborting error
static_assert(sizeof ABORT_PREFIX - 1 == 6);
constexpr char SEPARATOR[] =
    "___________________________________________________________________________________________\n";
constexpr char DIALOG_HEADING[] = "A runtime error happened.\n\n";
constexpr char DIALOG_LINE_BREAK[] = "\n";
constexpr char DIALOG_TAB[] = "    ";
constexpr char LOG_FORMAT[] = "ERROR: %s\n";
constexpr char NO_CALL_STACK[] = "call stack: not available\n";

// The event index kept beside the event context; nothing in the program changes it, so the
// number shown in event headers is 1 unless the running code's source name supplies one.
constexpr int32_t EVENT_INDEX = 0;

const char* name_or_empty(const char* (*hook)(int32_t), int32_t index)
{
    const char* name = hook != nullptr ? hook(index) : nullptr;
    return name != nullptr ? name : "";
}

const char* event_name_or_empty(int32_t type, int32_t number)
{
    const char* name = g_error_report_hooks.event_name != nullptr ? g_error_report_hooks.event_name(type, number) : nullptr;
    return name != nullptr ? name : "";
}

void write_header(char* header, size_t size, bool abort, const char* message, int32_t n)
{
    size_t used = 0;
    if (abort) {
        memcpy(header, ABORT_PREFIX, sizeof ABORT_PREFIX - 1);
        used = sizeof ABORT_PREFIX - 1;
    }
    const EventContext& event = g_event_context;
    switch (event.type) {
    case EVENT_TYPE_ROOM_CREATION:
        text_format(header + used, size - used, "ERROR in the creation code of room %s:\n%s\n",
                    name_or_empty(g_error_report_hooks.room_name, g_current_room), message);
        break;
    case EVENT_TYPE_SHADER_ERROR:
        // The stage text takes the place of the prefix.
        text_format(header, size, "%s shader compile error in shader %s:\n%s\n",
                    g_error_shader_stage == 0 ? "Vertex" : "Fragment", g_error_shader_name != nullptr ? g_error_shader_name : "",
                    message);
        break;
    case EVENT_TYPE_TIMELINE_MOMENT:
        text_format(header + used, size - used, "ERROR in action %d at moment %d of timeline %s:\n%s\n",
                    static_cast<int>(n), static_cast<int>(event.number), name_or_empty(g_error_report_hooks.timeline_name, event.owner), message);
        break;
    default:
        text_format(header + used, size - used, "ERROR in action %d of %s for object %s:\n%s\n",
                    static_cast<int>(n), event_name_or_empty(event.type, event.number),
                    name_or_empty(g_error_report_hooks.object_name, event.owner), message);
        break;
    }
}

void replace_text(TextObject*& slot, const char* text)
{
    TextObject* previous = slot;
    slot = text_object_create(text);
    text_release(previous);  // under the global lock
}

}  // namespace

void runtime_error(const char* message, bool abort)
{
    g_exit_code = 1;
    if (message == nullptr)
        message = "";

    // What the running code contributes: the innermost code line, the call stack, and possibly
    // the number shown in event headers.
    int32_t n = EVENT_INDEX + 1;
    TextBufferChannel innermost;
    TextBufferChannel call_stack;
    text_builder_init(innermost);
    text_builder_init(call_stack);
    if (g_error_code_reporter != nullptr)
        g_error_code_reporter(innermost, call_stack, n);
    else
        text_buffer_append(call_stack, NO_CALL_STACK, sizeof NO_CALL_STACK - 1);

    std::string header_storage(HEADER_SIZE, '\0');
    char* header = header_storage.data();
    write_header(header, HEADER_SIZE, abort, message, n);

    TextBufferChannel report;
    text_builder_init(report);
    text_buffer_append(report, SEPARATOR, sizeof SEPARATOR - 1);
    text_buffer_append(report, header, strlen(header));
    text_buffer_append(report, innermost.text, innermost.length);
    text_buffer_append(report, SEPARATOR, sizeof SEPARATOR - 1);
    text_buffer_append(report, call_stack.text, call_stack.length);

    if (!g_error_abort_pending)
        error_show(report.text, abort);
    // A game that errs over and over (a recursion with an error at every level) reports on until
    // the next pump; a quit asked for meanwhile stops its code now.
    run_state_quit_pending();
}

void runtime_error_fmt(const char* format, ...)
{
    if (g_errors_trapped) {
        g_error_happened = 1;
        return;
    }
    char message[FORMATTED_MESSAGE_SIZE];
    message[0] = '\0';
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        text_vformat(message, sizeof message, format, args);
        va_end(args);
    }
    runtime_error(message, true);
    if (g_relaunch_mode == 1) {
        // A game started by another game ends itself; the process goes on.
        game_end(0, nullptr);
        return;
    }
    if (g_fatal_exit_hook != nullptr)
        g_fatal_exit_hook();
    fflush(stdout);
    fflush(stderr);
    exit(1);
}

void error_show(const char* text, bool abort)
{
    if (g_error_abort_pending)
        return;
    // A report the game may go on after counts for the exit status as runtime_error's reports do,
    // whichever built-in made it: a run that reported an error does not end with 0. Where an
    // aborting report is shown directly, its caller decides the status (start-up failures, and a
    // game started by another game, end in ways of their own).
    if (!abort)
        g_exit_code = 1;
    if (text == nullptr)
        text = "";
    if (g_opt_abort_on_error)
        abort = true;
    if (!g_no_dialogs) {
        if (g_show_error_dialog) {
            if (abort)
                error_dialog_present(text, false);
            else
                abort = error_dialog_present(text, true);
        }
    }
    if (g_error_report_hooks.input_clear != nullptr)
        g_error_report_hooks.input_clear();
    replace_text(g_last_error_text, text);
    if (!g_errors_trapped)
        g_log_error->print(LOG_FORMAT, text);
    g_error_shown = 1;
    if (abort) {
        g_error_abort_pending = 1;
        g_room_request = ROOM_REQUEST_QUIT;
        run_state_post_quit();
    }
}

std::string error_dialog_text(const char* text, size_t length)
{
    const size_t limit = 2 * length + 256 - 1;  // the dialog buffer, less its terminator
    std::string result = DIALOG_HEADING;
    std::string line;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\t') {
            line += DIALOG_TAB;
        } else if (c == '\r' || c == '\n') {
            result += line;
            result += DIALOG_LINE_BREAK;
            line.clear();
            // A CR LF, LF CR (or doubled) pair is one break.
            if (i + 1 < length && (text[i + 1] == '\r' || text[i + 1] == '\n'))
                ++i;
        } else {
            line += c;
        }
    }
    result += line;
    if (result.size() > limit)
        result.resize(limit);
    return result;
}

namespace {

// True when a debugger traces this process. Without one, a trap would end the game.
bool tracer_attached()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "TracerPid:", 10) == 0) tracer = std::strtol(line + 10, nullptr, 10);
    std::fclose(f);
    return tracer != 0;
}

}  // namespace

bool error_dialog_present(const char* text, bool offer_choice)
{
    if (g_break_on_error_dialog && tracer_attached()) std::raise(SIGTRAP);
    if (text == nullptr)
        text = "";
    std::string converted = error_dialog_text(text, strlen(text));
    free(g_error_dialog_request.text);
    g_error_dialog_request.text = strdup(converted.c_str());
    g_error_dialog_request.offer_choice = offer_choice ? 1 : 0;

    if (g_error_report_hooks.debugger_show_error != nullptr &&
        g_error_report_hooks.debugger_show_error(g_error_dialog_request.text))
        return false;
    return error_dialog_modal() == 1;
}

void error_record_at_text(const char* source, int32_t code_kind, int64_t position, const char* message)
{
    if (g_error_happened)
        return;
    g_error_happened = 1;
    text_release(g_script_error_text);
    g_script_error_text = nullptr;

    if (source == nullptr)
        source = "";
    if (message == nullptr)
        message = "";
    const int64_t length = static_cast<int64_t>(strlen(source));
    if (position < 0)
        position = 0;
    if (position > length)
        position = length;

    int64_t line = 1;
    int64_t column = 1;
    int64_t line_start = 0;
    for (int64_t i = 0; i < position; ++i) {
        if (source[i] == '\n') {
            ++line;
            column = 1;
            line_start = i + 1;
        } else if (source[i] != '\r') {
            ++column;
        }
    }
    const char* line_end = strchr(source + line_start, '\n');
    const std::string line_text(source + line_start,
                                line_end != nullptr ? static_cast<size_t>(line_end - (source + line_start))
                                                    : static_cast<size_t>(length - line_start));

    std::string result;
    char numbers[64];
    if (code_kind == 1) {
        text_format(numbers, sizeof numbers, "%lld", static_cast<long long>(line));
        result = std::string("line ") + numbers + ": " + line_text + "\n";
    } else {
        result = std::string(source) + "\n";
    }
    text_format(numbers, sizeof numbers, "%lld", static_cast<long long>(column));
    result += std::string("column ") + numbers + ": " + message;
    g_script_error_text = text_object_create(result.c_str());
}
