// vm/stdlib/string_regexp.cpp: the regular-expression natives of String, not built yet (see the header).
#include "vm/stdlib/string_regexp.h"

#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/stdlib/global_functions.h"

namespace {

// The class-name text RegExp objects will carry (the name `RegExp` is bound under).
constexpr const char* REGEXP_CLASS = "RegExp";

}  // namespace

bool value_is_regexp(const ScriptValue* value)
{
    return value->kind == VALUE_OBJECT && object_class_is(value->object, REGEXP_CLASS);
}

void string_proto_match(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                        const ScriptValue* args)
{
    native_not_supported(result, self, other, argc, args);
}

void string_proto_search(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                         const ScriptValue* args)
{
    native_not_supported(result, self, other, argc, args);
}

void string_replace_regexp(ScriptValue* result, const ScriptValue*, const ScriptValue*, const ScriptValue*)
{
    native_not_supported(result, nullptr, nullptr, 0, nullptr);
}

void string_split_regexp(ScriptValue* result, const ScriptValue*, const ScriptValue*, int32_t)
{
    native_not_supported(result, nullptr, nullptr, 0, nullptr);
}
