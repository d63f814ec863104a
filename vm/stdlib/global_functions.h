// vm/stdlib/global_functions.h: the global functions isNaN, isFinite, parseInt and parseFloat, and the native of unsupported functions.
//
// Each has the built-in signature; self and other are ignored.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

/// The TypeError messages of parseInt and parseFloat (an argument that cannot become a text)
/// and of isNaN and isFinite (an argument that cannot become a number).
extern const char* const PARSE_INT_MSG;
extern const char* const PARSE_FLOAT_MSG;
extern const char* const NUMBER_TEST_MSG;
/// The ReferenceError message of native_not_supported.
extern const char* const NOT_SUPPORTED_MSG;

/// isNaN: the bool true when ToNumber of argument 0 (undefined without one) is NaN.
void global_is_nan(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
/// isFinite: the bool false when that number is NaN or an infinity.
void global_is_finite(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                      const ScriptValue* args);
/// parseInt: digits of the radix after the five white-space bytes and a sign, accumulated in
/// 32 bits that wrap around (so the text 4294967297 gives 1).
void global_parse_int(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                      const ScriptValue* args);
/// parseFloat: the longest prefix the C library's strtod reads (C locale) after the five
/// white-space bytes; an overflow to an infinity gives NaN.
void global_parse_float(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                        const ScriptValue* args);
/// Throws a ReferenceError: the function is not supported.
void native_not_supported(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                          const ScriptValue* args);
