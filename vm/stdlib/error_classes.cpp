// vm/stdlib/error_classes.cpp: throwing the standard error classes from native code (a text naming the class and message until the error objects exist).
#include "vm/stdlib/error_classes.h"

#include <string>

#include "runtime/value.h"
#include "vm/exceptions.h"

namespace {

// Throws the text "<class name>: <message>" as a script exception.
void throw_error_text(const char* class_name, const char* message)
{
    std::string text = class_name;
    text += ": ";
    text += message ? message : "";
    ScriptValue thrown;
    value_set_released(&thrown);
    value_set_string(&thrown, text.c_str());
    exception_throw(nullptr, nullptr, nullptr, 1, &thrown);  // the exception slot takes its own reference
    value_clear(&thrown);
}

}  // namespace

void script_throw_type_error(const char* message) { throw_error_text("TypeError", message); }

void script_throw_reference_error(const char* message) { throw_error_text("ReferenceError", message); }
