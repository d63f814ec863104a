// platform/native_library.h: loading shared libraries and calling their functions with
// arguments given at run time (over dlopen, dlsym and libffi).
#pragma once
#include <cstdint>

/// Opens the shared library at `path` (a name without a slash is searched the usual way);
/// null when it cannot be loaded. The current folder is never changed: a library finds the
/// libraries it depends on through its own search path (an `$ORIGIN` run path finds them beside it).
void* native_library_open(const char* path);
/// Closes a library opened by native_library_open.
void native_library_close(void* library);
/// The entry `name` of a library, or null.
void* native_library_symbol(void* library, const char* name);
/// The loader's last error text (empty when none).
const char* native_library_error();

/// Most arguments a native call takes.
constexpr int NATIVE_CALL_MAX_ARGUMENTS = 16;

/// One argument: a double, or a pointer (a zero-terminated UTF-8 text) when its kind is text.
struct NativeArgument {
    double real = 0;
    const char* text = nullptr;
};

/// A prepared call shape: the argument kinds (1: pointer, else double) and the result kind,
/// prepared once and used for every call of a function.
struct NativeCallShape;
/// Null for a count outside 0 to 16.
NativeCallShape* native_call_shape_new(int count, const uint8_t* kinds, bool result_is_text);
void native_call_shape_free(NativeCallShape* shape);
/// Calls `entry` with the shape's arguments; the function returns `const char*` when the shape's
/// result is a text, else a double: the one that applies is written.
void native_call_shape_call(const NativeCallShape* shape, void* entry, const NativeArgument* arguments,
                            double* real_result, const char** text_result);
