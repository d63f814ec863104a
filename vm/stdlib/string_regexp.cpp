// vm/stdlib/string_regexp.cpp: the String natives that work with regular expressions.
#include "vm/stdlib/string_regexp.h"

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "vm/exceptions.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/regexp_object.h"
#include "vm/stdlib/result_array.h"

namespace {

// Elements of a match list: enumerable, writable and configurable (attribute word 7).
constexpr uint32_t ATTRIBUTES_ELEMENT = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;

// `this` through ToString into `out` (a string value); false after the TypeError, or with an
// exception pending.
bool this_string(ScriptObject* self, ScriptValue* out)
{
    value_set_released(out);
    if (!self) {
        script_throw_type_error("String.prototype method called on a value that is not an object");
        return false;
    }
    ScriptValue object;
    value_set_released(&object);
    object.object = self;
    object.kind = VALUE_OBJECT;
    const int32_t status = value_to_string(out, &object);
    if (status == CONVERT_DONE && value_kind(out) == VALUE_STRING) return true;
    value_clear(out);
    if (status != CONVERT_THROWN && !g_exception_pending) script_throw_type_error("the value cannot be turned into text");
    return false;
}

// The RegExp of match and search into `out`: the first argument when it is one, else a new
// RegExp made from it (undefined when there is none). False when making it threw.
bool regexp_argument(int32_t argc, const ScriptValue* args, ScriptValue* out)
{
    value_set_released(out);
    if (argc > 0 && value_is_regexp(&args[0])) {
        value_copy(out, &args[0]);
        return true;
    }
    regexp_construct(out, nullptr, nullptr, argc > 0 ? 1 : 0, args);
    if (value_kind(out) == VALUE_OBJECT && !g_exception_pending) return true;
    value_clear(out);
    return false;
}

void put_last_index(ScriptObject* regexp, double at)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, at);
    object_put(regexp, &v, "lastIndex", true);
}

int32_t last_index(ScriptObject* regexp)
{
    ScriptValue v;
    object_get_property_value(regexp, &v, "lastIndex");
    if (value_kind(&v) == VALUE_UNSET) value_set_released(&v);
    const int32_t at = value_as_int(&v);
    value_clear(&v);
    return at;
}

bool global_flag(ScriptObject* regexp)
{
    ScriptValue v;
    object_get_property_value(regexp, &v, "global");
    if (value_kind(&v) == VALUE_UNSET) value_set_released(&v);
    const bool global = arg_bool(&v, 0);
    value_clear(&v);
    return global;
}

}  // namespace

bool value_is_regexp(const ScriptValue* value)
{
    return value->kind == VALUE_OBJECT && object_is_regexp(value->object);
}

void string_proto_match(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                        const ScriptValue* args)
{
    ScriptValue s, r;
    if (!this_string(self, &s)) return;
    if (!regexp_argument(argc, args, &r)) {
        value_clear(&s);
        return;
    }
    ScriptObject* regexp = r.object;
    gc_root_push(regexp);
    if (!global_flag(regexp)) {
        regexp_proto_exec(result, regexp, other, 1, &s);
    } else {
        // Every match in turn. After an empty match lastIndex moves on by one, so the next
        // search starts past it; the older loop that compared lastIndex with the one before
        // listed such a match twice (/(?=b)/g on "abc" gave two matches).
        put_last_index(regexp, 0);
        ScriptValue all;
        value_set_released(&all);
        result_array_new(&all, 0);
        gc_root_push(all.object);
        int32_t count = 0;
        while (!g_exception_pending) {
            ScriptValue m;
            value_set_released(&m);
            regexp_proto_exec(&m, regexp, other, 1, &s);
            if (value_kind(&m) != VALUE_OBJECT) {
                value_clear(&m);
                break;
            }
            const ScriptValue* first = result_array_element(m.object, 0);
            if (!first || value_kind(first) != VALUE_STRING || !first->text || first->text->length == 0)
                put_last_index(regexp, double(last_index(regexp)) + 1);
            ScriptValue undefined;
            value_set_released(&undefined);
            result_array_put(all.object, count++, first ? first : &undefined, ATTRIBUTES_ELEMENT);
            value_clear(&m);
        }
        gc_root_pop();
        if (count > 0 && !g_exception_pending) value_copy(result, &all);
        else if (!g_exception_pending) value_set_null(result);
        value_clear(&all);
    }
    gc_root_pop();
    value_clear(&r);
    value_clear(&s);
}

void string_proto_search(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                         const ScriptValue* args)
{
    ScriptValue s, r;
    if (!this_string(self, &s)) return;
    if (!regexp_argument(argc, args, &r)) {
        value_clear(&s);
        return;
    }
    value_set_real(result, double(regexp_search(r.object, &s)));
    value_clear(&r);
    value_clear(&s);
}

void string_replace_regexp(ScriptValue* result, const ScriptValue* regexp, const ScriptValue* text,
                           const ScriptValue* replacement)
{
    regexp_replace(result, regexp->object, text, replacement);
}

void string_split_regexp(ScriptValue* result, const ScriptValue* regexp, const ScriptValue* text, int32_t limit)
{
    regexp_split(result, regexp->object, text, limit);
}
