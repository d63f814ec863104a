// runtime/variable_builtins.h: built-ins that reach global and instance variables by a name known only at run time.
#pragma once
#include <cstdint>

struct ScriptValue;
struct ScriptObject;

/// The instance specifier that names the global container in the built-ins below.
constexpr int32_t VARIABLES_BY_NAME_GLOBAL = -5;

void builtin_global_var_exists(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void builtin_global_var_get(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void builtin_global_var_set(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void builtin_instance_var_exists(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void builtin_instance_var_get(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void builtin_instance_var_set(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void builtin_instance_var_names(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);
void builtin_instance_var_count(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args);

/// Registers the eight built-ins in their fixed order; the runtime family calls it.
void variables_by_name_register();
