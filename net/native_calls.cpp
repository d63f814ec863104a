// net/native_calls.cpp: the table of defined native functions and their loaded libraries.
#include "net/native_calls.h"

#include <string>
#include <vector>

#include "platform/native_library.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/value.h"

static_assert(EXTCALL_MAX_ARGUMENTS == NATIVE_CALL_MAX_ARGUMENTS, "the layer below takes as many arguments");

namespace {

struct Library {
    std::string path;
    void* handle = nullptr;  ///< null once freed
};

struct Function {
    int32_t library = -1;  ///< index into s_libraries; -1 once its library was freed
    void* entry = nullptr;
    int32_t argument_count = 0;
    uint8_t kinds[EXTCALL_MAX_ARGUMENTS] = {};
    bool result_is_text = false;
};

std::vector<Library> s_libraries;
std::vector<Function> s_functions;

int32_t library_find(const char* path)
{
    for (size_t i = 0; i < s_libraries.size(); ++i)
        if (s_libraries[i].handle && s_libraries[i].path == path) return int32_t(i);
    return -1;
}

bool library_used(int32_t library)
{
    for (const Function& f : s_functions)
        if (f.library == library) return true;
    return false;
}

void invoke_failed(ScriptValue* result, const char* why)
{
    runtime_error(why, false);
    if (result) value_set_real(result, -1);
}

}  // namespace

int32_t extcall_define(const char* library, const char* name, int32_t, int32_t argument_count,
                       const int32_t* kinds, bool result_is_text)
{
    if (!library || !name || argument_count < 0 || argument_count > EXTCALL_MAX_ARGUMENTS) return -1;
    Function f;
    f.argument_count = argument_count;
    f.result_is_text = result_is_text;
    bool any_text = false;
    for (int32_t i = 0; i < argument_count; ++i) {
        f.kinds[i] = kinds[i] == 1 ? 1 : 0;
        any_text |= f.kinds[i] == 1;
    }
    if (any_text && argument_count > EXTCALL_MAX_ARGUMENTS_WITH_TEXT) return -1;

    int32_t lib = library_find(library);
    const bool loaded_now = lib < 0;
    if (loaded_now) {
        void* handle = native_library_open(library);
        if (!handle) return -1;
        s_libraries.push_back(Library{library, handle});
        lib = int32_t(s_libraries.size() - 1);
    }
    f.entry = native_library_symbol(s_libraries[size_t(lib)].handle, name);
    if (!f.entry) {
        if (loaded_now && !library_used(lib)) {
            native_library_close(s_libraries[size_t(lib)].handle);
            s_libraries[size_t(lib)].handle = nullptr;
        }
        return -1;
    }
    f.library = lib;
    s_functions.push_back(f);
    return int32_t(s_functions.size() - 1);
}

bool extcall_invoke(int32_t id, int32_t argument_count, const ScriptValue* arguments, ScriptValue* result)
{
    if (id < 0 || size_t(id) >= s_functions.size() || s_functions[size_t(id)].library < 0) {
        invoke_failed(result, "Native call: no function with this id is defined");
        return false;
    }
    const Function& f = s_functions[size_t(id)];
    if (argument_count != f.argument_count) {
        invoke_failed(result, "Native call: the argument count differs from the function's definition");
        return false;
    }
    if (!s_libraries[size_t(f.library)].handle) {
        invoke_failed(result, "Native call: the function's library is not loaded");
        return false;
    }
    NativeArgument native[EXTCALL_MAX_ARGUMENTS];
    for (int32_t i = 0; i < argument_count; ++i) {
        if (f.kinds[i] == 1) native[i].text = arg_string(arguments, i);
        else native[i].real = arg_double(arguments, i);
    }
    double real = 0;
    const char* text = nullptr;
    if (!native_function_call(f.entry, argument_count, f.kinds, native, f.result_is_text, &real, &text)) {
        invoke_failed(result, "Native call: the call could not be prepared");
        return false;
    }
    if (result) {
        if (f.result_is_text) value_set_string(result, text ? text : "");
        else value_set_real(result, real);
    }
    return true;
}

void extcall_free_library(const char* library)
{
    if (!library) return;
    const int32_t lib = library_find(library);
    if (lib < 0) return;
    for (Function& f : s_functions)
        if (f.library == lib) f = Function{};
    native_library_close(s_libraries[size_t(lib)].handle);
    s_libraries[size_t(lib)].handle = nullptr;
}

void extcall_reset()
{
    for (Library& l : s_libraries) native_library_close(l.handle);
    s_libraries.clear();
    s_functions.clear();
}
