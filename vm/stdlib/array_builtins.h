// vm/stdlib/array_builtins.h: the game API's built-ins over value arrays: create, measure, read, write, exchange, compare and copy.
//
// Elements are addressed by a flat index row x 32000 + column (runtime/value_array.h). Writes
// change the argument's array in place (the script variable it came from sees them, with no copy
// on write). The fatal errors (wrong argument count, an argument that is not an array, an array
// without storage, an index outside the array) are runtime errors that end the game unless
// errors are trapped; the out-of-range report names the row, the column, the row count and the
// row's length (-1 when the row does not exist). A two-dimensional index whose flat index does
// not fit in 32 bits is out of range.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

#define ARRAY_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
ARRAY_BUILTIN(builtin_array_length);
ARRAY_BUILTIN(builtin_array_row_length);
ARRAY_BUILTIN(builtin_array_row_count);
ARRAY_BUILTIN(builtin_array_get);
ARRAY_BUILTIN(builtin_array_set);
ARRAY_BUILTIN(builtin_array_store);
ARRAY_BUILTIN(builtin_array_exchange);
ARRAY_BUILTIN(builtin_array_get_2d);
ARRAY_BUILTIN(builtin_array_set_2d);
ARRAY_BUILTIN(builtin_array_store_2d);
ARRAY_BUILTIN(builtin_array_exchange_2d);
ARRAY_BUILTIN(builtin_array_equals);
ARRAY_BUILTIN(builtin_array_create);
ARRAY_BUILTIN(builtin_array_copy);
#undef ARRAY_BUILTIN

// Ordinary-argument forms for native callers (no built-in registration refers to them).
/// As builtin_array_get, except that a value that is not an array with storage makes `dst`
/// undefined with no error.
void array_get_checked(ScriptValue* dst, ScriptValue* array, int32_t index);
/// As builtin_array_set without the count check: an argument that is not an array with storage,
/// or a negative row or column, is the fatal report.
void array_store_checked(ScriptValue* array, int32_t index, ScriptValue* value);
