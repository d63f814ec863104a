// world/builtins/action_support.h: what the action built-ins share: the signature macro, self as an
// instance, the relative offset, and calling a built-in of another family by its name.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/builtin_registry.h"

struct Instance;
struct ScriptValue;
struct ScriptObject;

#define ACTION(name)                                                                                    \
    void builtin_action_##name(ScriptValue* result, ScriptObject* self_object, ScriptObject* other_object, \
                               int32_t argc, const ScriptValue* args)
#define ACTION_UNUSED (void)result, (void)self_object, (void)other_object, (void)argc, (void)args

/// Self as an instance, or null when the caller is not one.
Instance* action_self(ScriptObject* self);
/// Self's x and y when the relative flag is set and self is an instance, else 0.
float action_offset_x(ScriptObject* self);
float action_offset_y(ScriptObject* self);

/// A built-in of another family, found by name on first use (families registered after the
/// actions are in the table by then) and called with the given arguments; a name not in the
/// table does nothing. `unbind` forgets the function (the table was rebuilt).
struct ActionForward {
    const char* name;
    BuiltinFunction function = nullptr;
    void unbind() { function = nullptr; }
    void call(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
};

/// The text form of a value (value_append_text).
std::string action_value_text(const ScriptValue* value);
/// The same with '#' turned into line breaks, as dialogs show texts (the text drawing converts
/// by itself).
std::string action_display_text(const ScriptValue* value);
