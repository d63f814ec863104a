// vm/call_stack.h: the script call stack across all running contexts, as one text and as the call-stack built-in.
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;
class TextBufferChannel;

/// Separator between a code name and its line number.
extern const char* const CALL_STACK_SEPARATOR;
/// The text answered when no code is running.
extern const char* const CALL_STACK_NONE_TEXT;
/// Most entries the built-in writes before it stops starting further contexts.
constexpr int32_t CALL_STACK_BUILTIN_LIMIT = 50;

/// The call stack, innermost first: for each running context from g_running_context outward,
/// its current code, then the caller saved in each of its frames. One line per entry: the code
/// name, the separator, the source line (-1 without a line table) and a line feed. An owned
/// tracked copy (free it with mem_free); the fixed text's copy when nothing runs.
char* vm_call_stack_text();

/// The call-stack built-in: an array of one row holding one text per entry (name, separator
/// and line, or the name alone without a line table), then a last element real 0.
void builtin_debug_call_stack(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args);

/// The running code's part of a runtime error report: the innermost code's place (name, line
/// and line text, or the name alone without a line table) and the call stack of every running
/// context and frame, innermost first. Installed as the error module's code reporter.
void call_stack_error_report(TextBufferChannel& innermost, TextBufferChannel& call_stack, int32_t& event_number);

/// Registers the call-stack built-in (argument count 0) and installs the error reports' call
/// stack; the runtime family calls it once at start-up.
void call_stack_builtins_register();
