// runtime/builtin_args.h: argument readers: argument i of a built-in call as the native type the built-in needs.
//
// These readers are the game API's typing rules. Each reads args[i] (the built-in checks i
// against its argument count), never changes or releases it, and on a kind the reader does not
// accept raises a runtime error naming the running built-in (g_current_function_name), the
// argument number from 1 and the value's kind; when that returns (errors trapped) the reader
// answers its error value: false, 0, -1 (arg_handle), null (arg_pointer) or the shared empty
// text (arg_string).
//
// Numeric readers take reals, bools (as 0 or 1), int32, int64, instances (as their id), other
// objects (through ToNumber) and strings whose first byte is an ASCII digit (through ToNumber);
// arg_int reports a text or an object that is not a number.
#pragma once

#include <cstdint>

struct ScriptValue;

/// The one shared empty text returned where a text is needed and none exists. Never written.
extern const char g_shared_empty_text[1];

bool arg_bool(const ScriptValue* args, int32_t i);
/// Reals truncate toward zero to 64 bits and keep the low 32 bits (4294967295.0 gives -1).
int32_t arg_int(const ScriptValue* args, int32_t i);
/// Negative reals truncate to signed 32 bits taken as unsigned; others to unsigned 32 bits.
uint32_t arg_uint(const ScriptValue* args, int32_t i);
int64_t arg_int64(const ScriptValue* args, int32_t i);
float arg_float(const ScriptValue* args, int32_t i);
double arg_double(const ScriptValue* args, int32_t i);
/// Reals truncate to signed 32 bits (outside the range, or NaN: -2147483648); pointers and
/// int64 give their low 32 bits; bools are refused.
int32_t arg_handle(const ScriptValue* args, int32_t i);
/// Only pointer values.
void* arg_pointer(const ScriptValue* args, int32_t i);
/// A string's own text (not copied), or the text form of a number, bool or object (value_text.h:
/// an object's own toString method, without getters or valueOf) in the per-call scratch pool
/// (valid until the pool's next reset). Never null; never free it.
const char* arg_string(const ScriptValue* args, int32_t i);
