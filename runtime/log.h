// runtime/log.h: output channels (the three global log channels and a growable text buffer channel).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

/// Something that takes printf-style text. The base channel writes nothing.
class OutputChannel {
public:
    virtual ~OutputChannel() = default;
    /// Formats and writes one text (a line or part of a line). A null format writes nothing.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// The va_list form of `print`; what each kind of channel overrides.
    virtual void vprint(const char* format, va_list args);
};

/// A log channel: each call formats once and copies the text to the console and
/// the configured log file (see `log_printf`).
class LogChannel final : public OutputChannel {
public:
    explicit LogChannel(uint8_t file_selector) : file_selector(file_selector) {}
    void vprint(const char* format, va_list args) override;
    uint8_t file_selector = 0;  ///< 0: log file A, 1: log file B (the verbose option's file)
};

/// A growable text that collects printf-style appends (the error report and call stack).
/// Built by `text_builder_init` and appended to by `text_buffer_appendf` (runtime/text_buffer.h);
/// the user reads `text` (always zero-terminated once initialised) directly.
class TextBufferChannel final : public OutputChannel {
public:
    TextBufferChannel() = default;
    TextBufferChannel(const TextBufferChannel&) = delete;
    TextBufferChannel& operator=(const TextBufferChannel&) = delete;
    ~TextBufferChannel() override;
    void vprint(const char* format, va_list args) override;
    size_t capacity = 0;    ///< bytes allocated for `text`
    size_t length = 0;      ///< bytes in use, terminator excluded
    char* text = nullptr;   ///< null until initialised
};

/// Start-up and loading progress; silent unless the verbose option turned it on.
extern OutputChannel* g_log_info;
/// Debug output of games and warnings of every subsystem.
extern OutputChannel* g_log_debug;
/// Error lines: every shown error, range warnings, debugger link errors.
extern OutputChannel* g_log_error;

// Configuration read by `log_printf`; set by start-up and the command line.
extern bool g_log_console_off;         ///< no console output
extern bool g_log_to_debugger;         ///< also append to the debugger link's log buffer
/// Appends a line to the debugger link's log buffer; the program installs the link's at
/// start-up (until then lines meant for the debugger go nowhere).
extern void (*g_log_debugger_append)(const char* line);
extern bool g_log_to_system_debugger;  ///< also send to the system's debug output (standard error here)
extern bool g_log_file_a_on;           ///< log file A (selector 0) configured
extern bool g_log_file_b_on;           ///< log file B (selector 1) configured
extern char g_log_file_a_path[4096];   ///< UTF-8 path of log file A
extern char g_log_file_b_path[4096];   ///< UTF-8 path of log file B

/// Longest log line in bytes; longer texts are cut (the old-layout console gets them whole).
constexpr size_t LOG_LINE_MAX = 4095;

/// The log channel write: formats the text and copies it to the debugger link, the
/// system debug output, the selected log file (opened and closed per line) and the console.
void log_printf(LogChannel* channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_vprintf(LogChannel* channel, const char* format, va_list args);

/// Makes the info channel behave like the debug channel (the verbose start-up option).
void log_set_verbose(bool verbose);
/// Names log file A (selector 0) or B (selector 1); null or empty turns it off.
void log_set_file(int selector, const char* path);

/// 1-based byte position of the first occurrence of `needle` in `text`; 0 when it is absent or either is null.
int32_t text_find_position(const char* needle, const char* text);
