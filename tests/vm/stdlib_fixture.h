// tests/vm/stdlib_fixture.h: assembled byte code running over the standard library: the language-support built-ins callable by name, scripts callable as function values.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/script_store.h"
#include "runtime/builtin_registry.h"
#include "runtime/function_object.h"
#include "runtime/variable_registry.h"
#include "tests/support/stdlib_world.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "vm/stdlib/language_builtins.h"

namespace stdlibtest {

/// The standard library with the language-support built-ins registered, and a listing whose
/// codes are loaded. The codes named as scripts become scripts 0, 1, ... (function ids 100000 +
/// index; a listing names them as functions). Instance variables of the listing are registered
/// before the standard library's own names, so the assembler's slots are the names' ids.
class Fixture {
public:
    Fixture(const std::string& listing, const std::vector<std::string>& scripts = {}) : m_script_names(scripts)
    {
        StdlibWorld::Options o;
        o.before_setup = [&] {
            language_builtins_register();
            for (int32_t i = 0; i < g_builtins.count; ++i) m_symbols.functions[g_builtins.entries[i].name] = i;
            for (size_t i = 0; i < scripts.size(); ++i)
                m_symbols.functions[scripts[i]] = FUNCTION_ID_SCRIPT_BASE + int32_t(i);
            AsmError err;
            ASSERT_TRUE(asm_assemble(listing, m_symbols, m_module, err)) << err.line << ": " << err.message;
            for (size_t i = 0; i < m_module.instance_variables.size(); ++i)
                variable_name_register(m_module.instance_variables[i].c_str(), VARIABLE_KIND_INSTANCE, int32_t(i));
        };
        m_stdlib = std::make_unique<StdlibWorld>(o);
        vm_strings_set(m_module.strings);
        for (const AsmCode& c : m_module.codes) {
            std::string why;
            CodeObject* code = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                                      int32_t(c.locals_count), c.argument_word(), 0, why);
            EXPECT_NE(code, nullptr) << c.name << ": " << why;
            m_codes[c.name] = code;
        }
        script_store_clear();
        g_script_table.records = new Script*[scripts.size() + 1]();
        g_script_table.names = new char*[scripts.size() + 1]();
        g_script_table.count = g_script_table.capacity = int32_t(scripts.size());
        for (size_t i = 0; i < scripts.size(); ++i) {
            Script* s = new Script(m_script_names[i].c_str());
            s->code = m_codes[scripts[i]];  // the store owns it from now on
            m_codes.erase(scripts[i]);
            g_script_table.records[i] = s;
        }
    }
    ~Fixture()
    {
        m_stdlib.reset();
        script_store_clear();
        for (auto& [name, code] : m_codes) delete code;
        vm_strings_clear();
    }
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;

    StdlibWorld& world() { return *m_stdlib; }

    /// The code of a listing's code or script.
    CodeObject* code(const std::string& name)
    {
        auto it = m_codes.find(name);
        if (it != m_codes.end()) return it->second;
        for (int32_t i = 0; i < g_script_table.count; ++i)
            if (g_script_table.records[i] && name == g_script_table.records[i]->name) return g_script_table.records[i]->code;
        return nullptr;
    }

    /// Runs a code (self and other none) with copies of `args` and answers its result (undefined
    /// when it left none).
    ScriptValue run(const std::string& name, const std::vector<ScriptValue>& args = {})
    {
        ScriptValue result;
        value_set_released(&result);
        CodeObject* c = code(name);
        EXPECT_NE(c, nullptr) << name;
        if (c) vm_execute(c, nullptr, nullptr, &result, nullptr, int32_t(args.size()), args.data(), nullptr);
        return result;
    }

private:
    std::vector<std::string> m_script_names;  ///< the scripts' names (a script does not own its name)
    std::unique_ptr<StdlibWorld> m_stdlib;
    AsmSymbols m_symbols;
    AsmModule m_module;
    std::map<std::string, CodeObject*> m_codes;
};

}  // namespace stdlibtest
