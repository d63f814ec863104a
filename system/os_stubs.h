// system/os_stubs.h: built-ins that exist so that games written for other platforms, or against
// older script libraries, still load and run: obsolete functions that warn, platform services
// this desktop build does not have (they read their arguments and answer fixed values), and the
// unsupported names that answer -1.
//
// The three request stubs answer the running id counter of asynchronous requests (the id the
// next request will take) without changing it.
#pragma once
#include <cstdint>

#include "runtime/builtin_registry.h"

struct BuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
    int32_t reads = -1;  // the arguments every call gives, where later ones are optional (-1: all)
};

inline constexpr const char* WARN_ERROR_CHANNEL_TEXT = "This function does nothing on this platform\n";
inline constexpr const char* WARN_DEBUG_A_TEXT = "This function is not supported on this platform\n";
inline constexpr const char* WARN_DEBUG_B_TEXT = "This function is obsolete and does nothing\n";
inline constexpr const char* RETIRED_NOTICE_TEXT = "Retired functions are registered: they answer -1\n";
inline constexpr const char* RETIRED_WARN_TEXT = "A retired function was called\n";
inline constexpr const char* OS_WARN_COMMON_TEXT = "This platform service is not available\n";
inline constexpr const char* OS_WARN_01_TEXT = "This platform service is not available: nothing was sent\n";
/// Written by a one-argument warner given anything but one text: "<name>: expects one text\n".
inline constexpr const char* OS_WARN_OWN_FORMAT = "%s: expects one text\n";
inline constexpr const char* OS_STUB_21_TEXT = "unavailable";
inline constexpr const char* OS_STUB_18_MISSING_FORMAT = "%s: the file %s does not exist\n";
inline constexpr const char* OS_STUB_70_PAIR_ERROR = "Expected pairs of a text key and a number value";

/// Counts of the names bound to the unsupported function: index 0 any count (-1), then 0 to 8.
inline constexpr int32_t OS_UNSUPPORTED_COUNTS[10] = {14, 63, 138, 63, 35, 13, 3, 4, 2, 1};
inline constexpr int32_t OS_UNSUPPORTED_TOTAL = 336;


/// The operating-system stubs 1..72 and warners 1..18 (name "os_stub_NN" / "os_warn_NN", function,
/// registered count). Stub 23's second name takes one argument.
BuiltinRow os_stub_row(int32_t number);
BuiltinRow os_warn_row(int32_t number);
/// The function every unsupported name is bound to: answers -1, writes nothing.
void builtin_os_unsupported(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args);
/// The generated name of unsupported entry i (0..335) and its registered count.
void os_unsupported_name(int32_t i, char* out, int32_t size, int32_t* argc);

/// The fifteen error-channel warnings (registered by the operating-system family first).
void builtins_register_warning_stubs_15();
/// The 56 debug-channel warnings (the "warning stubs" family).
void builtins_register_warning_stubs();
/// The six retired functions (the "stubs" family); writes its notice to the info log.
void builtins_register_stubs();
