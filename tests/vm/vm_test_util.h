// tests/vm/vm_test_util.h: a small world for interpreter tests: assembled fixtures, a global container, instances and built-in variables.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "data/script_store.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"

namespace vmtest {

/// Built-in variables of the test world: 0 "x" (per instance), 1 "lives" (global), 2 "fixed" (read-only).
inline double g_lives = 3;
inline bool builtin_x_get(Instance* self, int32_t, ScriptValue* out)
{
    if (!self) return false;
    value_set_real(out, self->x);
    return true;
}
inline bool builtin_x_set(Instance* self, int32_t, ScriptValue* value)
{
    if (!self) return false;
    self->x = float(value_as_real(value));
    return true;
}
inline bool builtin_lives_get(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, g_lives);
    return true;
}
inline bool builtin_lives_set(Instance*, int32_t, ScriptValue* value)
{
    g_lives = value_as_real(value);
    return true;
}
inline bool builtin_fixed_get(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, 42);
    return true;
}
inline BuiltinVariableEntry g_builtins[] = {
    {"x", builtin_x_get, builtin_x_set},
    {"lives", builtin_lives_get, builtin_lives_set},
    {"fixed", builtin_fixed_get, nullptr},
};

/// The instances of the test room, in room order.
inline std::vector<Instance*> g_room;

inline void room_each(TargetList list, int32_t object_index, TargetVisit visit, void* user)
{
    if (list != TARGET_LIST_ROOM && list != TARGET_LIST_OBJECT) return;
    for (Instance* i : g_room) {
        if (list == TARGET_LIST_OBJECT && i->object_index != object_index) continue;
        if (!visit(i, user)) return;
    }
}

/// Assembles listings, loads their codes and keeps the world they run in.
class World {
public:
    AsmModule module;
    AsmSymbols symbols;
    std::map<std::string, CodeObject*> codes;
    size_t m_loaded = 0;  ///< codes of the module that already have objects
    bool m_flags_ready = false;
    bool m_scripts = false;   ///< the script store holds codes of this world

    // The hook tables as the process had them (filled by start-up where the executable has one):
    // the world puts them back when it goes, so a later case finds what it would have found.
    InstanceWorldHooks m_saved_world = g_instance_world;
    VariableTargetHooks m_saved_targets = g_variable_targets;

    World()
    {
        symbols.builtin_variables = {{"x", 0}, {"lives", 1}, {"fixed", 2}};
        g_instance_world.builtin_variables = [](int32_t* count) -> const BuiltinVariableEntry* {
            *count = 3;
            return g_builtins;
        };
        g_variable_targets.each = room_each;
        g_variable_targets.object_name = [](int32_t index) -> const char* { return index == 7 ? "obj_seven" : nullptr; };
        g_errors_trapped = 0;
        g_error_happened = 0;
        g_lives = 3;
    }

    ~World()
    {
        if (m_scripts) script_store_clear();
        for (Instance* i : g_room) {
            instance_id_map_remove(g_instance_id_map, i->id);
            instance_delete(i);
        }
        g_room.clear();
        for (auto& [name, code] : codes) delete code;
        if (g_global_object) object_release(g_global_object, false);
        g_global_object = nullptr;
        vm_strings_clear();
        code_locals_clear();
        variable_flags_resize(0);
        variable_tables_reset(0, 0);
        g_instance_world = m_saved_world;
        g_variable_targets = m_saved_targets;
        g_errors_trapped = 0;
        g_error_happened = 0;
    }

    /// Assembles `listing`, checks that its disassembly assembles back to the same
    /// bytes, and makes every code's object, the tables and the global container.
    void load(const std::string& listing)
    {
        AsmError err;
        ASSERT_TRUE(asm_assemble(listing, symbols, module, err)) << err.line << ": " << err.message;
        const std::string text = asm_disassemble(module, symbols);
        AsmModule again;
        ASSERT_TRUE(asm_assemble(text, symbols, again, err)) << err.line << ": " << err.message << "\n" << text;
        ASSERT_EQ(again.codes.size(), module.codes.size());
        for (size_t i = 0; i < module.codes.size(); ++i)
            EXPECT_EQ(again.codes[i].bytes, module.codes[i].bytes) << "listing does not round-trip:\n" << text;

        const int32_t globals = int32_t(module.globals.size()) + 4;
        const int32_t instance_vars = int32_t(module.instance_variables.size()) + 4;
        variable_tables_reset(globals, instance_vars);
        for (size_t i = 0; i < module.globals.size(); ++i)
            variable_name_register(module.globals[i].c_str(), VARIABLE_KIND_GLOBAL, int32_t(i));
        for (size_t i = 0; i < module.instance_variables.size(); ++i)
            variable_name_register(module.instance_variables[i].c_str(), VARIABLE_KIND_INSTANCE, int32_t(i));
        if (!m_flags_ready) variable_flags_reset();
        m_flags_ready = true;
        vm_strings_set(module.strings);
        if (!g_global_object) g_global_object = object_alloc(globals, int32_t(VALUE_UNSET), true);
        for (size_t i = m_loaded; i < module.codes.size(); ++i) {
            const AsmCode& c = module.codes[i];
            std::string why;
            CodeObject* code = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                                      int32_t(c.locals_count), c.argument_word(), 0, why);
            ASSERT_NE(code, nullptr) << why;
            codes[c.name] = code;
            code_locals_set(c.name, c.locals);
        }
        m_loaded = module.codes.size();
    }

    /// Makes the named codes scripts 0, 1, ... of the script store (callable as function ids
    /// 100000 + index); the store owns their code objects from then on.
    void scripts(const std::vector<std::string>& names)
    {
        script_store_clear();
        g_script_table.records = new Script*[names.size() + 1]();
        g_script_table.names = new char*[names.size() + 1]();
        g_script_table.count = g_script_table.capacity = int32_t(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            Script* s = new Script(codes.count(names[i]) ? codes[names[i]]->name : "");
            s->code = code(names[i]);
            codes.erase(names[i]);
            g_script_table.records[i] = s;
            m_script_codes[names[i]] = s->code;
        }
        m_scripts = true;
    }
    std::map<std::string, CodeObject*> m_script_codes;  ///< codes handed to the script store

    CodeObject* code(const std::string& name)
    {
        auto it = codes.find(name);
        if (it != codes.end()) return it->second;
        auto s = m_script_codes.find(name);
        return s == m_script_codes.end() ? nullptr : s->second;
    }

    /// A new instance in the room (registered by id).
    Instance* instance(int32_t id, int32_t object_index)
    {
        Instance* i = instance_init(0, 0, id, object_index, false);
        instance_id_map_insert(g_instance_id_map, id, i);
        g_room.push_back(i);
        return i;
    }

    int32_t global_slot(const std::string& name) const
    {
        for (size_t i = 0; i < module.globals.size(); ++i)
            if (module.globals[i] == name) return int32_t(i);
        return -1;
    }
    int32_t instance_slot(const std::string& name) const
    {
        for (size_t i = 0; i < module.instance_variables.size(); ++i)
            if (module.instance_variables[i] == name) return int32_t(i);
        return -1;
    }

    /// Runs a code and answers its result (undefined when it left none).
    ScriptValue run(const std::string& name, ScriptObject* self = nullptr, ScriptObject* other = nullptr,
                    std::vector<ScriptValue> args = {})
    {
        ScriptValue result;
        value_set_released(&result);
        CodeObject* c = code(name);
        EXPECT_NE(c, nullptr) << name;
        if (c) vm_execute(c, self, other, &result, nullptr, int32_t(args.size()), args.data(), nullptr);
        for (ScriptValue& a : args) value_clear(&a);
        return result;
    }

    /// A global's value (a copy with references; the caller clears it).
    ScriptValue global(const std::string& name)
    {
        ScriptValue out;
        value_set_released(&out);
        global_variable_get(VARIABLE_ID_USER_BASE + global_slot(name), ARRAY_INDEX_NONE, &out);
        return out;
    }
    /// An instance variable of an object (a copy with references).
    ScriptValue variable(ScriptObject* object, const std::string& name)
    {
        ScriptValue out;
        variable_get_by_id(object, VARIABLE_ID_USER_BASE + instance_slot(name), ARRAY_INDEX_NONE, &out);
        return out;
    }
};

inline double real_of(const ScriptValue& v)
{
    EXPECT_TRUE(value_kind(&v) == VALUE_REAL || value_kind(&v) == VALUE_BOOL) << "kind " << v.kind;
    return v.real;
}

inline ScriptValue real(double d)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, d);
    return v;
}

}  // namespace vmtest
