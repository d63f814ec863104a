// vm/stdlib/language_builtins.cpp: registration of the language-support built-ins (so far the try handlers and the throw).
#include "vm/stdlib/language_builtins.h"

#include "runtime/builtin_registry.h"
#include "vm/exceptions.h"

namespace {

struct LanguageBuiltin {
    const char* name;
    BuiltinFunction function;
    int32_t argc;  ///< the registered count
};

// Rows 9 to 11 of the family: the eight rows before them (debug print, the fatal-error names,
// typeof, new, value free) and the fifteen after come with the standard library.
const LanguageBuiltin LANGUAGE_BUILTINS[] = {
    {"try_handler_push", try_handler_push, 2},
    {"try_handler_pop", try_handler_pop, 0},
    {"exception_throw", exception_throw, 1},
};

}  // namespace

void language_builtins_register()
{
    for (const LanguageBuiltin& b : LANGUAGE_BUILTINS) builtin_register(b.name, b.function, b.argc);
}
