// platform/native_library.h: loading shared libraries and calling their functions with
// arguments given at run time (over dlopen, dlsym and libffi).
#pragma once
#include <cstdint>

/// Opens the shared library at `path` (a name without a slash is searched the usual way);
/// null when it cannot be loaded.
void* native_library_open(const char* path);
/// Closes a library opened by native_library_open.
void native_library_close(void* library);
/// The entry `name` of a library, or null.
void* native_library_symbol(void* library, const char* name);

/// Most arguments a native call takes.
constexpr int NATIVE_CALL_MAX_ARGUMENTS = 16;

/// One argument: a double, or a zero-terminated UTF-8 text when its kind is text.
struct NativeArgument {
    double real = 0;
    const char* text = nullptr;
};

/// Calls `entry` with `count` arguments (kind 1: text, passed as `const char*`; otherwise a
/// double). The function returns `const char*` when `result_is_text`, else a double: the one
/// that applies is written. False, calling nothing, for a count outside 0 to 16.
bool native_function_call(void* entry, int count, const uint8_t* kinds, const NativeArgument* arguments,
                          bool result_is_text, double* real_result, const char** text_result);
