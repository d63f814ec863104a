// system/os_stubs.cpp: warning, retired, stub and unsupported built-ins.
#include "system/os_stubs.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "io/async_request.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "input/os_event_queue.h"

namespace {

// Provides built-ins that do little beyond reading or checking their arguments, logging a message
// and giving a fixed answer. Most stubs share one template driven by the STUBS table, while a few
// numbers have functions of their own. os_stub_row and os_warn_row turn a number into a row that
// os_builtins_register enters; the builtins_register functions at the end enter their names
// directly. Argument values are read and then dropped, so what a call can still show is its
// result, its log line or a runtime error.
#define BUILTIN_ARGS ScriptValue *result, ScriptObject *, ScriptObject *, int32_t argc, const ScriptValue *args

bool is_text(const ScriptValue& v) { return value_kind(&v) == VALUE_STRING; }
bool is_number(const ScriptValue& v) { return value_kind(&v) == VALUE_REAL; }
// The id the next asynchronous request will take; read, never advanced.
double request_count() { return g_async_node_counter; }

// --- warnings ---

void builtin_warn_error_channel(BUILTIN_ARGS) { g_log_error->print("%s", WARN_ERROR_CHANNEL_TEXT); }
void builtin_warn_debug_a(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    g_log_debug->print("%s", WARN_DEBUG_A_TEXT);
}
void builtin_warn_debug_b(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    g_log_debug->print("%s", WARN_DEBUG_B_TEXT);
}
void builtin_retired_warn(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    g_log_debug->print("%s", RETIRED_WARN_TEXT);
}
// One function behind all five names retired_a to retired_e, whatever their argument counts.
void builtin_retired(BUILTIN_ARGS) { value_set_real(result, -1); }

// --- stubs: a reading pattern per stub ('t' text, 'i' int, 'b' bool, 'f' real, 'l' level 0..4) ---

enum StubResult { ZERO, MINUS_ONE, EMPTY_TEXT, FIXED_TEXT };

// argc is the count to register and reads is what the generic reader touches; the two may differ.
// Stub 22 takes five arguments but reads two. Stub 23 is registered with none, and its level is
// read when its alias, registered with one, is called.
struct StubSpec {
    int32_t argc;
    const char* reads;
    StubResult result;
};

// Index = stub number; entries the generic reader does not serve are handled by their own functions.
const StubSpec STUBS[73] = {
    {},
    {0, "", ZERO}, {0, "", ZERO}, {2, "", ZERO}, {2, "", ZERO}, {2, "", ZERO},          // 01-05
    {0, "", ZERO}, {0, "", ZERO}, {2, "it", ZERO}, {0, "", ZERO}, {0, "", ZERO},        // 06-10
    {4, "tiii", ZERO}, {1, "t", ZERO}, {1, "t", ZERO}, {0, "", ZERO}, {5, "ttiit", ZERO}, // 11-15
    {0, "", ZERO}, {3, "iii", ZERO}, {2, "", ZERO}, {2, "", ZERO}, {0, "", ZERO},      // 16-20
    {1, "", FIXED_TEXT}, {5, "ii", ZERO}, {0, "l", ZERO}, {4, "tttt", ZERO}, {3, "iii", ZERO}, // 21-25
    {1, "t", ZERO}, {1, "t", ZERO}, {1, "l", ZERO}, {1, "l", ZERO}, {3, "iil", ZERO},  // 26-30
    {0, "", ZERO}, {0, "", ZERO}, {1, "", ZERO}, {1, "", ZERO}, {1, "", ZERO},         // 31-35
    {2, "t", ZERO}, {1, "", ZERO}, {6, "", ZERO}, {8, "", ZERO}, {4, "", ZERO},        // 36-40
    {5, "", ZERO}, {1, "", ZERO}, {1, "", ZERO}, {2, "", ZERO}, {0, "", ZERO},         // 41-45
    {0, "", MINUS_ONE}, {0, "", ZERO}, {0, "", ZERO}, {1, "", ZERO}, {1, "", ZERO},    // 46-50
    {1, "", ZERO}, {0, "", ZERO}, {0, "", ZERO}, {2, "tt", ZERO}, {3, "tt", ZERO},     // 51-55
    {3, "ttt", ZERO}, {1, "t", ZERO}, {3, "ttt", ZERO}, {1, "t", ZERO}, {0, "", EMPTY_TEXT}, // 56-60
    {0, "", ZERO}, {2, "it", ZERO}, {0, "", ZERO}, {0, "", ZERO}, {0, "", ZERO},       // 61-65
    {0, "", ZERO}, {1, "b", ZERO}, {1, "i", ZERO}, {1, "t", ZERO}, {-1, "", ZERO},     // 66-70
    {0, "", ZERO}, {0, "", EMPTY_TEXT},                                                // 71-72
};

// Reads the arguments the pattern names, in order, as far as they were given. False when a level
// was out of range (a runtime error has been raised).
bool read_pattern(const char* reads, int32_t argc, const ScriptValue* args)
{
    // Ends at whichever runs out first, the pattern or the arguments: "iil" with two arguments
    // reads two ints and never reaches the level check.
    for (int32_t i = 0; reads[i] && i < argc; ++i) {
        switch (reads[i]) {
        case 't': (void)arg_string(args, i); break;
        case 'i': (void)arg_int(args, i); break;
        case 'b': (void)arg_bool(args, i); break;
        case 'f': (void)arg_double(args, i); break;
        case 'l': {
            const int32_t level = arg_int(args, i);
            if (level < 0 || level > 4) {
                runtime_error_fmt("%s: the level must be between 0 and 4 (got %d)", g_current_function_name, level);
                return false;
            }
            break;
        }
        default: break;
        }
    }
    return true;
}

// A registered function is not told which stub it is, so each number gets its own instance of the
// template, with N fixed when it is compiled.
template <int N>
void builtin_os_stub(BUILTIN_ARGS)
{
    // Index 0 of the table is an empty filler, which lets the stub number serve directly as the
    // index.
    const StubSpec& s = STUBS[N];
    // Stub 55 reads its third argument only when three are given; the pattern stops at argc anyway.
    if (!read_pattern(N == 55 && argc == 3 ? "tti" : s.reads, argc, args)) return;
    // Reached only when the pattern was read without a level error; after such an error the stub
    // returns without writing a result.
    switch (s.result) {
    case ZERO: value_set_real(result, 0); break;
    case MINUS_ONE: value_set_real(result, -1); break;
    case EMPTY_TEXT: value_set_string(result, ""); break;
    // Stub 21 is the one entry with this kind, which is why its text can be named here directly.
    case FIXED_TEXT: value_set_string(result, OS_STUB_21_TEXT); break;
    }
}

// 03, 05 (text, real) and 04 (text, int): checked; read only while delivery is on.
template <bool SECOND_INT>
void builtin_os_stub_event(BUILTIN_ARGS)
{
    // Set first, so each error return below and the normal end answer 0 alike.
    value_set_real(result, 0);
    // The count comes before the type tests, because those look at args[0] and args[1].
    if (argc != 2) {
        runtime_error_fmt("%s: expects 2 arguments, got %d", g_current_function_name, argc);
        return;
    }
    if (!is_text(args[0])) {
        runtime_error_fmt("%s: argument 1 must be a text", g_current_function_name);
        return;
    }
    if (!is_number(args[1])) {
        runtime_error_fmt("%s: argument 2 must be a number", g_current_function_name);
        return;
    }
    // Tested after the argument checks, so a wrong call raises its error even while delivery is
    // off.
    if (!os_events_ready()) return;
    (void)arg_string(args, 0);
    // Stub 04 is built with SECOND_INT true; 03 and 05 are built with it false and read a real.
    if (SECOND_INT) (void)arg_int(args, 1);
    else (void)arg_float(args, 1);
}

bool request_checks(int32_t argc, const ScriptValue* args)
{
    if (argc != 2) {
        runtime_error_fmt("%s: expects 2 arguments, got %d", g_current_function_name, argc);
        return false;
    }
    // Fails only when neither argument is a text, so a text with a number passes in either order.
    if (!is_text(args[0]) && !is_text(args[1])) {
        runtime_error_fmt("%s: one of the two arguments must be a text", g_current_function_name);
        return false;
    }
    return true;
}

void builtin_os_stub_18(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    if (!request_checks(argc, args)) return;
    const char* name = arg_string(args, 0);
    size_t size = 0;
    // The save side is asked first, so a saved file hides a game file of the same name. When
    // neither side has it, the pointer stays null and the call ends with a log line and 0.
    uint8_t* bytes = file_exists_save(name) ? file_read_all_save(name, size)
                     : file_exists_game(name) ? file_read_all_game(name, size)
                                              : nullptr;
    if (!bytes) {
        g_log_debug->print(OS_STUB_18_MISSING_FORMAT, g_current_function_name, name);
        return;
    }
    (void)arg_string(args, 1);
    mem_free(bytes);  // nothing on this platform takes the request
    // Reading the counter does not move it, so two calls in a row answer the same number unless a
    // request is started in between.
    value_set_real(result, request_count());
}

void builtin_os_stub_19(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    if (!request_checks(argc, args)) return;
    (void)arg_string(args, 0);
    (void)arg_string(args, 1);
    value_set_real(result, request_count());
}

void builtin_os_stub_20(BUILTIN_ARGS) { value_set_real(result, request_count()); }

void builtin_os_stub_70(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    if (argc < 1) return;
    (void)arg_string(args, 0);
    // With one or two arguments there is no complete pair to check.
    if (argc <= 2) return;
    // Pairs start at args[1]: five arguments give the pairs 1, 2 and 3, 4. With four, 3 / 2 is 1,
    // so the odd last argument is not looked at.
    for (int32_t p = 0; p < (argc - 1) / 2; ++p) {
        const ScriptValue& key = args[1 + 2 * p];
        const ScriptValue& value = args[2 + 2 * p];
        if (!is_text(key) || !is_number(value)) {
            // The first bad pair ends the check; the result stays 0 as it was set at the top.
            error_show(OS_STUB_70_PAIR_ERROR, false);
            return;
        }
    }
}

// --- operating-system warners ---

void warn_common(ScriptValue* result)
{
    // Sets the result as well as logging, so a caller can return straight after it.
    value_set_real(result, 0);
    g_log_debug->print("%s", OS_WARN_COMMON_TEXT);
}

void builtin_os_warn_01(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    // Goes to the error log, unlike the other numbered warners, which write to the debug log.
    g_log_error->print("%s", OS_WARN_01_TEXT);
    if (argc >= 1) (void)arg_string(args, 0);
}

void builtin_os_warn_common(BUILTIN_ARGS) { warn_common(result); }

void builtin_os_warn_one_text(BUILTIN_ARGS)
{
    // A call of any other shape gets a log line with the function's own name but no runtime error;
    // compare builtin_os_warn_17.
    if (argc == 1 && is_text(args[0])) {
        warn_common(result);
        return;
    }
    value_set_real(result, 0);
    g_log_debug->print(OS_WARN_OWN_FORMAT, g_current_function_name);
}

void builtin_os_warn_17(BUILTIN_ARGS)
{
    value_set_real(result, 0);
    // The count is tested before args[0] is looked at, so a call with no arguments goes to the
    // error below.
    if (argc >= 1 && argc <= 9 && is_text(args[0])) {
        warn_common(result);
        return;
    }
    g_log_debug->print(OS_WARN_OWN_FORMAT, g_current_function_name);
    runtime_error_fmt("%s: expects 1 to 9 arguments, the first a text (got %d)", g_current_function_name, argc);
}

// Expands the list of numbers into an array of functions. The leading null shifts the rest by one,
// so functions[7] is builtin_os_stub<7>.
template <int... N>
struct StubTable {
    static constexpr BuiltinFunction functions[] = {nullptr, builtin_os_stub<N>...};
};

// The standard sequence runs from 0 to 71, and adding 1 gives the stub numbers 1 to 72. AllStubs
// takes only the return type, so the body never runs.
template <int... I>
constexpr StubTable<(I + 1)...> make_table(std::integer_sequence<int, I...>) { return {}; }

using AllStubs = decltype(make_table(std::make_integer_sequence<int, 72>()));

// Indexed by stub number like STUBS and the function table. A new stub needs an entry in all three
// and a higher limit in os_stub_row.
const char* const STUB_NAMES[73] = {
    nullptr, "os_stub_01", "os_stub_02", "os_stub_03", "os_stub_04", "os_stub_05", "os_stub_06", "os_stub_07",
    "os_stub_08", "os_stub_09", "os_stub_10", "os_stub_11", "os_stub_12", "os_stub_13", "os_stub_14", "os_stub_15",
    "os_stub_16", "os_stub_17", "os_stub_18", "os_stub_19", "os_stub_20", "os_stub_21", "os_stub_22", "os_stub_23",
    "os_stub_24", "os_stub_25", "os_stub_26", "os_stub_27", "os_stub_28", "os_stub_29", "os_stub_30", "os_stub_31",
    "os_stub_32", "os_stub_33", "os_stub_34", "os_stub_35", "os_stub_36", "os_stub_37", "os_stub_38", "os_stub_39",
    "os_stub_40", "os_stub_41", "os_stub_42", "os_stub_43", "os_stub_44", "os_stub_45", "os_stub_46", "os_stub_47",
    "os_stub_48", "os_stub_49", "os_stub_50", "os_stub_51", "os_stub_52", "os_stub_53", "os_stub_54", "os_stub_55",
    "os_stub_56", "os_stub_57", "os_stub_58", "os_stub_59", "os_stub_60", "os_stub_61", "os_stub_62", "os_stub_63",
    "os_stub_64", "os_stub_65", "os_stub_66", "os_stub_67", "os_stub_68", "os_stub_69", "os_stub_70", "os_stub_71",
    "os_stub_72",
};

const char* const WARN_NAMES[19] = {
    nullptr, "os_warn_01", "os_warn_02", "os_warn_03", "os_warn_04", "os_warn_05", "os_warn_06", "os_warn_07",
    "os_warn_08", "os_warn_09", "os_warn_10", "os_warn_11", "os_warn_12", "os_warn_13", "os_warn_14", "os_warn_15",
    "os_warn_16", "os_warn_17", "os_warn_18",
};

// Registers `count` generated names "<prefix>_NN" per argument count, counts in the order given.
void register_generated(const char* prefix, BuiltinFunction f, const int32_t (&per_count)[9], int32_t first_count)
{
    // Runs on across the argument counts. With counts 5, 6 and 4, names 01 to 05 take no argument,
    // 06 to 11 take one and 12 to 15 take two.
    int32_t n = 0;
    for (int32_t c = 0; c < 9; ++c)
        for (int32_t k = 0; k < per_count[c]; ++k) {
            char name[BUILTIN_NAME_SIZE];
            std::snprintf(name, sizeof name, "%s_%02d", prefix, ++n);
            builtin_register(name, f, first_count + c);
        }
}

}  // namespace

BuiltinRow os_stub_row(int32_t number)
{
    // Numbers outside the table give a row with a null name and function, and guard the array
    // reads below.
    if (number < 1 || number > 72) return {nullptr, nullptr, 0};
    // Starts from the generic stub; the switch then replaces it for the numbers with their own
    // checks. Name and argument count come from the tables either way.
    BuiltinFunction f = AllStubs::functions[number];
    switch (number) {
    case 3: case 5: f = builtin_os_stub_event<false>; break;
    case 4: f = builtin_os_stub_event<true>; break;
    case 18: f = builtin_os_stub_18; break;
    case 19: f = builtin_os_stub_19; break;
    case 20: f = builtin_os_stub_20; break;
    case 70: f = builtin_os_stub_70; break;
    default: break;
    }
    // Stub 55's third argument is optional: a call may give the two texts alone.
    return {STUB_NAMES[number], f, STUBS[number].argc, number == 55 ? 2 : -1};
}

BuiltinRow os_warn_row(int32_t number)
{
    if (number < 1 || number > 18) return {nullptr, nullptr, 0};
    switch (number) {
    case 1: return {WARN_NAMES[1], builtin_os_warn_01, 1};
    case 2: return {WARN_NAMES[2], builtin_os_warn_common, 0};
    case 4: case 13: return {WARN_NAMES[number], builtin_os_warn_common, 1};
    case 16: return {WARN_NAMES[16], builtin_os_warn_common, 2};
    // Registered for any count because the function checks for 1 to 9 itself and raises its own
    // error.
    case 17: return {WARN_NAMES[17], builtin_os_warn_17, BUILTIN_ARGC_ANY};
    // Covers 3, 5 to 12, 14, 15 and 18.
    default: return {WARN_NAMES[number], builtin_os_warn_one_text, 1};
    }
}

// Reads nothing, so it can stand behind names of any argument count.
void builtin_os_unsupported(BUILTIN_ARGS) { value_set_real(result, -1); }

void os_unsupported_name(int32_t i, char* out, int32_t size, int32_t* argc)
{
    // The index counts from 0 and the names from 1: index 0 is os_unsupported_001.
    std::snprintf(out, size_t(size), "os_unsupported_%03d", i + 1);
    // Walks the groups until the index falls inside one; seen is the number of names in the groups
    // already passed. If the first two groups held 2 and 3 names, index 1 would give -1 and index
    // 3 would give 0 arguments.
    int32_t c = 0, seen = 0;
    while (c < 10 && i >= seen + OS_UNSUPPORTED_COUNTS[c]) seen += OS_UNSUPPORTED_COUNTS[c++];
    *argc = c - 1;  // index 0 is "any count"
}

void builtins_register_warning_stubs_15()
{
    // The six counts not written out are zero. 5 + 6 + 4 makes the fifteen names.
    const int32_t counts[9] = {5, 6, 4};
    register_generated("warn_error_channel", builtin_warn_error_channel, counts, 0);
}

void builtins_register_warning_stubs()
{
    // Position is the argument count and value the number of names: a makes 35 names, of which 34
    // takes six arguments and 35 takes eight.
    const int32_t a[9] = {6, 14, 4, 6, 3, 0, 1, 0, 1};
    // Makes 21 names; 20 takes seven arguments and 21 takes eight.
    const int32_t b[9] = {4, 13, 2, 0, 0, 0, 0, 1, 1};
    register_generated("warn_debug_a", builtin_warn_debug_a, a, 0);
    register_generated("warn_debug_b", builtin_warn_debug_b, b, 0);
}

void builtins_register_stubs()
{
    // Logged once per registration, not when a retired name is called.
    g_log_info->print("%s", RETIRED_NOTICE_TEXT);
    builtin_register("retired_warn", builtin_retired_warn, 4);
    // The last 0 is in the place where os_builtins_register passes a row's reads value;
    // builtin_retired looks at no argument.
    builtin_register("retired_a", builtin_retired, 1, 0, 0);
    builtin_register("retired_b", builtin_retired, 1, 0, 0);
    builtin_register("retired_c", builtin_retired, 1, 0, 0);
    builtin_register("retired_d", builtin_retired, 0, 0, 0);
    builtin_register("retired_e", builtin_retired, 1, 0, 0);
}

// The macro is this file's own: files compiled after it in one batch define their own.
#undef BUILTIN_ARGS
