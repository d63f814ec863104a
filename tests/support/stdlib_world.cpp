// tests/support/stdlib_world.cpp: the standard library of a loaded game, for tests.
#include "tests/support/stdlib_world.h"

#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/freeing_thread.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/variable_registry.h"
#include "vm/exceptions.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"
#include "world/hooks/hook_install.h"

namespace {

const BuiltinVariableEntry* s_variables = nullptr;
int32_t s_variable_count = 0;

}  // namespace

StdlibWorld::StdlibWorld() : StdlibWorld(Options{}) {}

StdlibWorld::StdlibWorld(const Options& options)
{
    variable_tables_reset(0, 16);
    g_gc_enabled = true;
    global_object_create(0);
    s_variables = options.variables;
    s_variable_count = options.variable_count;
    // The built-in variables are the test listing's own table, as the script library runs without a loaded
    // game.
    g_instance_world.builtin_variables = [](int32_t* count) -> const BuiltinVariableEntry* {
        *count = s_variable_count;
        return s_variables;
    };
    if (options.before_setup) options.before_setup();
    stdlib_setup();
}

StdlibWorld::~StdlibWorld()
{
    exceptions_reset();
    gc_wait_idle();
    gc_shutdown();
    gc_free_thread_stop();
    gc_return_free_batches();
    object_free_list_clear();
    builtins_free();
    constants_free();
    variable_tables_free();
    g_gc_enabled = false;
    g_errors_trapped = 0;
    g_error_happened = 0;
    // The hook tables (the built-in variable listing above among them) go back to what start-up
    // fills, so the next case finds the process as the program's start left it.
    hooks_install();
}

ScriptObject* StdlibWorld::global() const { return g_global_object; }

ScriptObject* StdlibWorld::object() { return keep(plain_object_new()); }

ScriptObject* StdlibWorld::keep(ScriptObject* object)
{
    // Held by the global object under a fresh internal name, so no collection can take it.
    static int32_t serial = 0;
    const std::string name = "[[test object " + std::to_string(++serial) + "]]";
    object_set_object(g_global_object, name.c_str(), object, 0);
    return object;
}

ScriptValue StdlibWorld::get(ScriptObject* object, const std::string& name) const
{
    ScriptValue out;
    object_get_property_value(object, &out, name.c_str());
    if (value_kind(&out) == VALUE_UNSET) value_set_released(&out);
    return out;
}

ScriptValue* StdlibWorld::own(ScriptObject* object, const std::string& name) const
{
    const int32_t id = variable_slot_find(object, name.c_str());
    if (id < 0 || !object->map) return nullptr;
    return object_slot_lookup(object, id);
}
