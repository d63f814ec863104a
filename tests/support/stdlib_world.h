// tests/support/stdlib_world.h: the standard library of a loaded game, for tests: name tables, a global object under the collector, registered built-ins and stdlib_setup.
//
// The world is what the loader leaves behind when a data file enables the object model: the
// variable-name tables exist, the collector is on, the global object sits in the oldest
// generation, the built-in table and the named constants are filled, and stdlib_setup has run.
// Its destructor releases every object and empties every table it filled, so worlds can follow
// one another in one test process.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/instance.h"
#include "runtime/value.h"

struct ScriptObject;

class StdlibWorld {
public:
    struct Options {
        /// Registers built-ins (and named constants) before the set-up, so they join the built-ins object.
        std::function<void()> before_setup;
        /// The built-in variable table the set-up sees (null: none).
        const BuiltinVariableEntry* variables = nullptr;
        int32_t variable_count = 0;
    };
    StdlibWorld();
    explicit StdlibWorld(const Options& options);
    ~StdlibWorld();
    StdlibWorld(const StdlibWorld&) = delete;
    StdlibWorld& operator=(const StdlibWorld&) = delete;

    ScriptObject* global() const;
    /// A new plain object (the Object prototype, the standard hooks), kept alive by the world.
    ScriptObject* object();
    /// Keeps an object alive for the world's life (held by the global object under an internal
    /// name); answers it.
    ScriptObject* keep(ScriptObject* object);
    /// The value of a property read through the prototype chain with getters (an owned copy:
    /// clear it; undefined when absent).
    ScriptValue get(ScriptObject* object, const std::string& name) const;
    /// The own slot of a name through the object's map storage, or null.
    ScriptValue* own(ScriptObject* object, const std::string& name) const;
};
