// net/native_builtins.cpp: reading and checking the native-call built-ins' arguments.
#include "net/native_builtins.h"

#include "net/native_calls.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "vm/stdlib/native_arguments.h"

namespace {

// extcall_define answers a bare -1 for every refusal, so one text has to cover them all; where a
// more exact cause is known, that function prints it to the log.
constexpr const char* DEFINE_FAILED =
    "Native library function could not be defined: the library or the entry was not found, "
    "or its arguments are not allowed";

// Most values after the id that builtin_native_call copies.
constexpr int32_t CALL_MAX_VALUES = EXTCALL_MAX_ARGUMENTS + 1;

// Shared ending of all the define built-ins: the id goes to the script even when it is -1, so a
// failed define both reports an error and yields a testable number.
void define_result(ScriptValue* result, int32_t id)
{
    if (id == -1) runtime_error(DEFINE_FAILED, false);
    value_set_real(result, id);
}

// native_define0 to native_define4: library, name, one kind per argument, result kind.
template <int N>
void builtin_native_define_n(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // An array of length 0 is not allowed, so N = 0 still gets one element, which extcall_define
    // never reads because its count is 0.
    int32_t kinds[N > 0 ? N : 1] = {};
    // Kinds start at index 2 and the result kind follows them: for N = 2 they are args 2 and 3,
    // and the result kind is args 4. Any kind other than 1 counts as real.
    for (int i = 0; i < N; ++i) kinds[i] = arg_int(args, 2 + i) == 1 ? 1 : 0;
    const bool text_result = arg_int(args, 2 + N) == 1;
    define_result(result, extcall_define(arg_string(args, 0), arg_string(args, 1), 0, N, kinds, text_result));
}

// native_define5 to native_define8: library, name, result kind; every argument real.
template <int N>
void builtin_native_define_reals(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // All zeros means all reals, the only kind extcall_define accepts above four arguments; the
    // result may still be a text.
    const int32_t kinds[N] = {};
    const bool text_result = arg_int(args, 2) == 1;
    define_result(result, extcall_define(arg_string(args, 0), arg_string(args, 1), 0, N, kinds, text_result));
}

// native_call0 to native_call8: id, then N arguments.
template <int N>
void builtin_native_call_n(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The arguments are passed on in place, without copies. A negative id gets the real 0 from
    // extcall_invoke here, whereas native_call answers -1.
    extcall_invoke(arg_int(args, 0), N, args + 1, result);
}

}  // namespace

void builtin_native_define(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // Set first, so that each early return below leaves -1 as the answer.
    value_set_real(result, -1);
    const int32_t n = argc >= 5 ? arg_int(args, 4) : -1;
    // Five fixed arguments plus n kinds must add up exactly: n = 2 needs argc 7. This keeps the
    // reads at 5 + i within the arguments given.
    if (argc < 5 || n < 0 || argc - 5 != n) {
        runtime_error("native_define: give the library, the name, the calling convention, the result kind, "
                      "the argument count and one kind per argument",
                      false);
        return;
    }
    // Must come before the kinds are filled in, since the array holds just EXTCALL_MAX_ARGUMENTS
    // entries.
    if (n > EXTCALL_MAX_ARGUMENTS) {
        runtime_error("native_define: a native function takes at most 16 arguments", false);
        return;
    }
    int32_t kinds[EXTCALL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < n; ++i) kinds[i] = arg_int(args, 5 + i) == 1 ? 1 : 0;
    if (n > EXTCALL_MAX_ARGUMENTS_WITH_TEXT) {
        for (int32_t i = 0; i < n; ++i) {
            // Tests the raw argument, not kinds[i], which has already turned everything but 1 into
            // 0. A kind of 2 therefore passes as real with four arguments but is refused with
            // five.
            if (arg_int(args, 5 + i) != 0) {
                runtime_error("native_define: a native function with more than 4 arguments takes reals only", false);
                return;
            }
        }
    }
    // The calling convention is passed along, but extcall_define leaves that parameter unnamed and
    // ignores it.
    define_result(result, extcall_define(arg_string(args, 0), arg_string(args, 1), arg_int(args, 2), n, kinds,
                                         arg_int(args, 3) == 1));
}

void builtin_native_call(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // A call without arguments reads its id as undefined (the reader's kind error).
    const int32_t id = arg_int(native_argument(argc, args, 0), 0);
    // Covers the -1 of a failed define, whatever arguments follow it.
    if (id < 0) {
        value_set_real(result, -1);
        return;
    }
    const int32_t count = argc - 1;
    // Keeps the copies within values[]. Exactly 17 values still pass and are refused by
    // extcall_invoke, with the same real 0.
    if (count > CALL_MAX_VALUES) {
        // No function takes that many: a count mismatch, the real 0.
        value_set_real(result, 0);
        return;
    }
    ScriptValue values[CALL_MAX_VALUES];
    for (int32_t i = 0; i < count; ++i) {
        value_set_released(&values[i]);
        value_copy(&values[i], &args[1 + i]);
    }
    ScriptValue answer;
    value_set_released(&answer);
    value_set_real(&answer, 0);
    // Works on the local copies and a local answer; result is written only after the native
    // function has returned.
    extcall_invoke(id, count, values, &answer);
    value_copy(result, &answer);
    value_clear(&answer);
    // Every slot filled above is cleared again, so a new early return after the copying loop would
    // have to do this too.
    for (int32_t i = 0; i < count; ++i) value_clear(&values[i]);
}

void builtin_native_free(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // An argument that is not a string is ignored without an error, and no result is written.
    if (value_kind(&args[0]) == VALUE_STRING) extcall_free_library(arg_string(args, 0));
}

void native_builtins_register()
{
    if (g_dynamic_calls_off) return;
    // The argument count varies with the function, so these two check argc themselves.
    builtin_register("native_define", builtin_native_define, BUILTIN_ARGC_ANY);
    builtin_register("native_call", builtin_native_call, BUILTIN_ARGC_ANY);
    builtin_register("native_free", builtin_native_free, 1);
    // The numbered templates ignore argc, so the count registered here must match what they read:
    // N + 3 for a define (library, name, N kinds, result kind) and N + 1 for a call.
    builtin_register("native_define0", builtin_native_define_n<0>, 3);
    builtin_register("native_call0", builtin_native_call_n<0>, 1);
    builtin_register("native_define1", builtin_native_define_n<1>, 4);
    builtin_register("native_call1", builtin_native_call_n<1>, 2);
    builtin_register("native_define2", builtin_native_define_n<2>, 5);
    builtin_register("native_call2", builtin_native_call_n<2>, 3);
    builtin_register("native_define3", builtin_native_define_n<3>, 6);
    builtin_register("native_call3", builtin_native_call_n<3>, 4);
    builtin_register("native_define4", builtin_native_define_n<4>, 7);
    builtin_register("native_call4", builtin_native_call_n<4>, 5);
    // From here on a define takes no kinds, so its count stays 3 while that of the calls keeps
    // growing.
    builtin_register("native_define5", builtin_native_define_reals<5>, 3);
    builtin_register("native_call5", builtin_native_call_n<5>, 6);
    builtin_register("native_define6", builtin_native_define_reals<6>, 3);
    builtin_register("native_call6", builtin_native_call_n<6>, 7);
    builtin_register("native_define7", builtin_native_define_reals<7>, 3);
    builtin_register("native_call7", builtin_native_call_n<7>, 8);
    builtin_register("native_define8", builtin_native_define_reals<8>, 3);
    builtin_register("native_call8", builtin_native_call_n<8>, 9);
}
