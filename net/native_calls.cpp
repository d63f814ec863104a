// net/native_calls.cpp: the table of defined native functions and their loaded libraries.
#include "net/native_calls.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "io/async_request.h"
#include "io/ds_native.h"
#include "io/sandbox.h"
#include "platform/native_library.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"
#include "runtime/runtime_globals.h"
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
    NativeCallShape* shape = nullptr;
};

std::vector<Library> s_libraries;
std::vector<Function> s_functions;

int32_t library_find(const std::string& path)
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

void forget_functions_of(int32_t library)
{
    for (Function& f : s_functions)
        if (f.library == library) {
            native_call_shape_free(f.shape);
            f = Function{};
        }
}

// A call that cannot be made (unknown id, wrong argument count, freed library) quietly answers
// the real 0 and calls nothing.
void invoke_refused(ScriptValue* result)
{
    if (result) value_set_real(result, 0);
}

std::string real_path_of(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return std::string();
    std::string out = real;
    std::free(real);
    return out;
}

// True when `path` (an existing file, links followed) lies inside the save folder.
bool inside_save_folder(const std::string& path)
{
    const std::string save = save_directory_get();
    if (save.empty()) return false;
    std::string root = real_path_of(save);
    const std::string real = real_path_of(path);
    if (root.empty() || real.empty()) return false;
    if (root.back() != '/') root += '/';
    return real.compare(0, root.size(), root) == 0;
}

// The runtime entry points handed to an entry carrying the callback marker. The maps and the
// list take their locks themselves, so a library may call them from its own threads.
extern "C" void callback_post_event(int32_t map, int32_t number) { async_event_post(map, number); }
extern "C" void callback_add_real(int32_t map, const char* key, double value) { ds_map_add_text_real(map, key, value); }
extern "C" void callback_add_text(int32_t map, const char* key, const char* value)
{
    ds_map_add_text_text(map, key, value);
}

// A library names something of the game that this platform cannot do: counted for the start-up
// check that ends a game using such items (reported while the game loads, that is when the
// library's functions are defined).
void callback_report_unsupported(const char* item)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    unsupported_item_report(item);
}

using CallbackEntry = void (*)(void*, void*, void*, void*, void*);

void callbacks_hand_over(void* entry)
{
    reinterpret_cast<CallbackEntry>(entry)(reinterpret_cast<void*>(&callback_post_event),
                                           reinterpret_cast<void*>(&ds_map_create_from_pairs),
                                           reinterpret_cast<void*>(&callback_add_real),
                                           reinterpret_cast<void*>(&callback_add_text),
                                           reinterpret_cast<void*>(&callback_report_unsupported));
}

}  // namespace

bool g_native_calls_disabled = false;

std::string extcall_library_path(const char* library)
{
    std::string path = library;
    if (file_exists_game(library)) {
        std::string game = path_resolve_game(library);
        if (!game.empty()) path = game;
    }
    // A bare name is searched by the loader in the system's folders only; a name with a folder
    // part is a file, checked wherever it leads.
    if (path.find('/') != std::string::npos && inside_save_folder(path)) return std::string();
    return path;
}

int32_t extcall_define(const char* library, const char* name, int32_t, int32_t argument_count,
                       const int32_t* kinds, bool result_is_text)
{
    if (!library || !name) return -1;
    if (argument_count < 0 || argument_count > EXTCALL_MAX_ARGUMENTS) {
        g_log_debug->print("Native function %s: %d arguments, at most %d are allowed\n", name,
                   int(argument_count), int(EXTCALL_MAX_ARGUMENTS));
        return -1;
    }
    Function f;
    f.argument_count = argument_count;
    f.result_is_text = result_is_text;
    bool any_text = false;
    for (int32_t i = 0; i < argument_count; ++i) {
        f.kinds[i] = kinds[i] == 1 ? 1 : 0;
        any_text |= f.kinds[i] == 1;
    }
    if (any_text && argument_count > EXTCALL_MAX_ARGUMENTS_WITH_TEXT) {
        g_log_debug->print("Native function %s: more than %d arguments with a text among them\n", name,
                   int(EXTCALL_MAX_ARGUMENTS_WITH_TEXT));
        return -1;
    }
    if (!*library) return -1;
    const std::string path = extcall_library_path(library);
    if (path.empty()) {
        g_log_error->print("Native library %s refused: it lies in the save folder\n", library);
        return -1;
    }

    int32_t lib = library_find(path);
    const bool loaded_now = lib < 0;
    if (loaded_now) {
        void* handle = native_library_open(path.c_str());
        if (!handle) {
            g_log_error->print("Native library %s cannot be loaded: %s\n", path.c_str(), native_library_error());
            return -1;
        }
        s_libraries.push_back(Library{path, handle});
        lib = int32_t(s_libraries.size() - 1);
    }
    f.entry = native_library_symbol(s_libraries[size_t(lib)].handle, name);
    if (f.entry) f.shape = native_call_shape_new(argument_count, f.kinds, result_is_text);
    if (!f.entry || !f.shape) {
        g_log_debug->print("Native function %s not found in %s\n", name, path.c_str());
        if (loaded_now && !library_used(lib)) {
            native_library_close(s_libraries[size_t(lib)].handle);
            s_libraries[size_t(lib)].handle = nullptr;
        }
        return -1;
    }
    f.library = lib;
    s_functions.push_back(f);
    if (std::strstr(name, EXTCALL_CALLBACK_MARKER)) callbacks_hand_over(f.entry);
    return int32_t(s_functions.size() - 1);
}

bool extcall_invoke(int32_t id, int32_t argument_count, const ScriptValue* arguments, ScriptValue* result)
{
    if (id < 0 || size_t(id) >= s_functions.size() || s_functions[size_t(id)].library < 0) {
        invoke_refused(result);
        return false;
    }
    const Function& f = s_functions[size_t(id)];
    if (argument_count != f.argument_count) {
        invoke_refused(result);
        return false;
    }
    if (!s_libraries[size_t(f.library)].handle) {
        invoke_refused(result);
        return false;
    }
    if (g_native_calls_disabled) {
        if (result) value_set_real(result, 0);
        return true;
    }
    NativeArgument native[EXTCALL_MAX_ARGUMENTS];
    for (int32_t i = 0; i < argument_count; ++i) {
        if (f.kinds[i] != 1) {
            // Only numbers read as reals; any other kind (a text too) goes over as 0.0, no error.
            switch (value_kind(&arguments[i])) {
            case VALUE_REAL:
            case VALUE_INT32:
            case VALUE_INT64:
            case VALUE_BOOL: native[i].real = arg_double(arguments, i); break;
            default: native[i].real = 0.0; break;
            }
        } else if (value_kind(&arguments[i]) == VALUE_PTR && arguments[i].kind == VALUE_PTR) {
            native[i].text = static_cast<const char*>(arguments[i].ptr);
        } else {
            const char* text = arg_string(arguments, i);
            native[i].text = text ? text : "";
        }
    }
    double real = 0;
    const char* text = nullptr;
    native_call_shape_call(f.shape, f.entry, native, &real, &text);
    if (result) {
        if (f.result_is_text) value_set_string(result, text ? text : "");
        else value_set_real(result, real);
    }
    return true;
}

void extcall_free_library(const char* library)
{
    if (!library) return;
    int32_t lib = library_find(library);
    if (lib < 0) {
        const std::string path = extcall_library_path(library);
        if (!path.empty()) lib = library_find(path);
    }
    if (lib < 0) return;
    forget_functions_of(lib);
    native_library_close(s_libraries[size_t(lib)].handle);
    s_libraries[size_t(lib)].handle = nullptr;
}

void extcall_free_all()
{
    for (size_t i = 0; i < s_libraries.size(); ++i) {
        if (!s_libraries[i].handle) continue;
        forget_functions_of(int32_t(i));
        native_library_close(s_libraries[i].handle);
        s_libraries[i].handle = nullptr;
    }
}

// For tests that start the external calls afresh.
void extcall_reset()
{
    extcall_free_all();
    s_libraries.clear();
    s_functions.clear();
}

// The decorated-name size of an argument list; names on this platform are not decorated, so nothing calls it.
int32_t extcall_arg_bytes(int32_t argument_count, const int32_t* kinds)
{
    int32_t bytes = 0;
    for (int32_t i = 0; i < argument_count && i < EXTCALL_MAX_ARGUMENTS; ++i) bytes += kinds[i] == 1 ? 4 : 8;
    return bytes;
}
