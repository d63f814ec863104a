// vm/stdlib/kind_builtins.cpp: the game API's kind tests, number tests, kind name and explicit conversions.
#include "vm/stdlib/kind_builtins.h"

#include <cmath>

#include "runtime/builtin_args.h"
#include "runtime/memory.h"
#include "runtime/value.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/text_functions.h"

namespace {

// Shared body of the kind tests below: it compares argument 0's kind word with one wanted kind.
// The argument count is not looked at, so args must have at least one slot.
void kind_test(ScriptValue* result, const ScriptValue* args, uint32_t kind)
{
    // The field is read directly instead of through value_kind, so any extra bit in the word makes
    // the test answer 0.
    value_set_real(result, args[0].kind == kind ? 1.0 : 0.0);
}

}  // namespace

// Stamps out one built-in per kind with the common signature; self, other and the count stay
// unnamed because kind_test needs none of them.
#define KIND_TEST(name, kind)                                                                        \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args) \
    {                                                                                                \
        kind_test(result, args, kind);                                                               \
    }
KIND_TEST(builtin_value_is_bool, VALUE_BOOL)
KIND_TEST(builtin_value_is_real, VALUE_REAL)
KIND_TEST(builtin_value_is_string, VALUE_STRING)
KIND_TEST(builtin_value_is_array, VALUE_ARRAY)
KIND_TEST(builtin_value_is_undefined, VALUE_UNDEFINED)
KIND_TEST(builtin_value_is_int32, VALUE_INT32)
KIND_TEST(builtin_value_is_int64, VALUE_INT64)
KIND_TEST(builtin_value_is_ptr, VALUE_PTR)
KIND_TEST(builtin_value_is_kind4, VALUE_RESERVED_COUNTED)
KIND_TEST(builtin_value_is_kind8, VALUE_RESERVED_PLAIN_A)
KIND_TEST(builtin_value_is_kind9, VALUE_RESERVED_PLAIN_B)
#undef KIND_TEST

void builtin_value_is_nan(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Unlike the kind tests, this reads the argument as a number through arg_double before testing
    // it.
    value_set_real(result, std::isnan(arg_double(args, 0)) ? 1.0 : 0.0);
}

void builtin_value_is_infinite(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // std::isinf accepts both signs, so -Infinity answers 1 as well; NaN answers 0.
    value_set_real(result, std::isinf(arg_double(args, 0)) ? 1.0 : 0.0);
}

void builtin_value_kind_name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_string(result, value_kind_name(&args[0]));
}

void builtin_value_to_real(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0.0);
    // A real's payload is taken as it is; the other kinds go through value_as_real.
    value_set_real(result, value_kind(&args[0]) == VALUE_REAL ? args[0].real : value_as_real(&args[0]));
}

void builtin_value_to_bool(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_bool(result, false);
    value_set_bool(result, value_as_bool(&args[0]));
}

void builtin_value_to_string(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The conversion hands over a newly allocated buffer that this function owns, so it is freed
    // once the result has been set from it.
    char* text = value_to_new_text(&args[0]);
    value_set_string(result, text);
    mem_free(text);
}

void builtin_value_to_int64(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_int64(result, 0);
    value_set_int64(result, value_as_int64(&args[0]));
}

void builtin_value_to_ptr(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_pointer(result, nullptr);
    // The bits pass through intptr_t so that the integer has pointer width before the cast; where
    // pointers are 32 bits wide the upper half is dropped here.
    value_set_pointer(result, reinterpret_cast<void*>(static_cast<intptr_t>(value_to_pointer_bits(&args[0]))));
}

void builtin_value_is_method(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // value_is_callable is asked only for objects. The answer is a real, like that of the kind
    // tests, not a bool.
    value_set_real(result, value_kind(&args[0]) == VALUE_OBJECT && value_is_callable(&args[0]) ? 1.0 : 0.0);
}
