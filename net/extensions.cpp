// net/extensions.cpp: binding, calling and initialising the game's extension functions.
#include "net/extensions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/extension_packages.h"
#include "data/script_store.h"
#include "net/native_calls.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/text.h"
#include "runtime/value.h"

namespace {

constexpr int8_t BINDING_NONE = -1;
constexpr int8_t BINDING_NATIVE = 0;

struct Binding {
    int32_t native = -1;  ///< native function index, -1 when it could not be defined
    int32_t argument_count = 0;
    int8_t kind = BINDING_NONE;
};
// Indexed by function id: largest id + 1 entries once bound.
std::vector<Binding> s_bindings;
// The files whose init step the last game start passed (their init function ran, or they have
// none), in order: only their final functions run at the game's end.
std::vector<const ExtensionFile*> s_started;

// A function slot the chunk left empty keeps a fresh record (no name, argument count -1): it
// declares nothing, so it neither binds id 0 over a real function nor answers lookups.
bool declared(const ExtensionFunction& f) { return !(f.name.empty() && f.argument_count < 0); }

bool run_file_function(const ExtensionPackage& package, const std::string& name, const char* what)
{
    Instance* self = instance_init(0, 0, 0, -1, false);
    ScriptValue result;
    value_set_released(&result);
    bool ok = true;
    const int32_t script = script_find(name.c_str());
    if (script >= 0) {
        if (!script_call(script, self, self, 0, &result, nullptr)) {
            const char* text = g_script_error_text && g_script_error_text->text ? g_script_error_text->text : "";
            error_show(text, true);
            ok = false;
        }
    } else {
        int32_t id = -1;
        for (const ExtensionFile& file : package.files)
            for (const ExtensionFunction& f : file.functions)
                if (id < 0 && f.name == name) id = f.id;
        if (id < 0) {
            const std::string text = "The " + std::string(what) + " function " + name + " of extension " + package.name +
                                     " is neither a script nor one of the extension's functions";
            error_show(text.c_str(), true);
            ok = false;
        } else {
            extension_call(id, 0, nullptr, &result);
        }
    }
    value_clear(&result);
    instance_delete(self);
    return ok;
}

bool run_inits()
{
    s_started.clear();
    for (const auto& package : g_extension_packages) {
        if (!package) continue;
        for (const ExtensionFile& file : package->files) {
            if (!file.init_name.empty() && !run_file_function(*package, file.init_name, "init")) return false;
            s_started.push_back(&file);
        }
    }
    return true;
}

// A file whose init failed, or whose init never ran because an earlier one failed, was never
// started: its final function does not run.
bool run_finals()
{
    std::vector<const ExtensionFile*> started;
    started.swap(s_started);
    for (const auto& package : g_extension_packages) {
        if (!package) continue;
        for (const ExtensionFile& file : package->files) {
            if (std::find(started.begin(), started.end(), &file) == started.end()) continue;
            if (!file.final_name.empty() && !run_file_function(*package, file.final_name, "final")) return false;
        }
    }
    return true;
}

}  // namespace

// For tests that bind extensions afresh; the player binds them once.
void extension_binding_clear()
{
    s_bindings.clear();
    s_started.clear();
}

bool extension_bind_all()
{
    s_started.clear();
    for (auto& package : g_extension_packages) {
        if (!package) continue;
        if (package->name == EXTENSION_RESERVED_PACKAGE) {
            package.reset();
            continue;
        }
        for (const ExtensionFile& file : package->files)
            for (const ExtensionConstant& c : file.constants) constant_define_name(c.name.c_str(), c.value.c_str());
    }
    int32_t largest = 0;
    for (const auto& package : g_extension_packages)
        if (package)
            for (const ExtensionFile& file : package->files)
                for (const ExtensionFunction& f : file.functions)
                    if (declared(f)) largest = std::max(largest, f.id);
    // Ids were checked against EXTENSION_ID_MAX when read.
    s_bindings.assign(size_t(largest) + 1, Binding{});
    for (const auto& package : g_extension_packages) {
        if (!package) continue;
        for (const ExtensionFile& file : package->files)
            for (const ExtensionFunction& f : file.functions) {
                if (!declared(f)) continue;
                int32_t kinds[EXTCALL_MAX_ARGUMENTS + 1] = {};
                for (int32_t j = 0; j <= EXTCALL_MAX_ARGUMENTS; ++j)
                    kinds[j] = f.argument_kind(j) == EXTENSION_KIND_TEXT ? 1 : 0;
                Binding& b = s_bindings[size_t(f.id)];
                b.native = extcall_define(file.name.c_str(), f.external_name.c_str(), f.kind == 12 ? 0 : 1,
                                          f.argument_count, kinds, f.result_kind == EXTENSION_KIND_TEXT);
                b.argument_count = f.argument_count;
                b.kind = BINDING_NATIVE;
            }
    }
    return true;
}

int32_t extension_find_id(const char* name)
{
    if (!name) return -1;
    for (const auto& package : g_extension_packages) {
        if (!package) continue;
        for (const ExtensionFile& file : package->files)
            for (const ExtensionFunction& f : file.functions)
                if (declared(f) && f.name == name) return f.id;
    }
    return -1;
}

int32_t extension_arg_count(int32_t index)
{
    for (const auto& package : g_extension_packages) {
        if (!package) continue;
        for (const ExtensionFile& file : package->files)
            for (const ExtensionFunction& f : file.functions)
                if (declared(f) && f.id == index) return f.argument_count;
    }
    return FUNCTION_ARGC_UNKNOWN;
}

bool extension_call(int32_t index, int32_t argc, const ScriptValue* args, ScriptValue* result)
{
    if (index < 0 || size_t(index) >= s_bindings.size() || s_bindings[size_t(index)].kind != BINDING_NATIVE)
        return false;
    const Binding& b = s_bindings[size_t(index)];
    if (b.native < 0 || argc != b.argument_count) {
        if (result) value_set_real(result, 0);
        return true;
    }
    extcall_invoke(b.native, argc, args, result);
    return true;
}

bool extension_init_all() { return run_inits(); }
bool extension_final_all() { return run_finals(); }
