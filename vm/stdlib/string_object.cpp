// vm/stdlib/string_object.cpp: String objects, their get-own hook, the String constructor, fromCharCode and the set-up.
#include "vm/stdlib/string_object.h"

#include <cmath>
#include <vector>

#include "runtime/convert.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/exceptions.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/global_functions.h"
#include "vm/stdlib/native_arguments.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/primitive_wrappers.h"
#include "vm/stdlib/stdlib_setup.h"
#include "vm/stdlib/string_regexp.h"
#include "vm/stdlib/string_units.h"

// Builds String objects and the constructor that scripts reach as `String`. Call, construct and
// the internal wrapping all end in a text value; wrapping stores it under
// PRIMITIVE_VALUE_PROPERTY, and the get-own hook, the index count and toString read it back from
// there. Characters are never stored as properties: the hook makes one when an index is asked for.
// string_object_setup fills g_string_prototype, which later objects take as their prototype, and
// installs the callbacks through which the property engine and ToObject reach this code.
const char* const STRING_CLASS_NAME = "String";
const char* const STRING_PROTOTYPE_CLASS_NAME = "StringPrototype";
ScriptObject* g_string_prototype = nullptr;

namespace {

// Attribute words: natives can be overwritten or deleted by scripts but stay out of enumeration,
// while WORD_NONE fixes a property completely, as for `length` and the stored text.
constexpr uint32_t WORD_NATIVE = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t WORD_NONE = 0;
constexpr uint32_t WORD_INDEX = VALUE_FLAG_ENUMERABLE;

constexpr const char* MSG_STRING_NOT_TEXT = "the value cannot be turned into text";

struct NativeEntry {
    const char* name;
    NativeFunction native;
    int32_t length;
};
// Registration order of the prototype's natives.
constexpr NativeEntry PROTOTYPE_NATIVES[] = {
    {"toString", string_proto_to_string, 0},
    {"valueOf", string_proto_to_string, 0},
    {"charAt", string_proto_char_at, 1},
    {"charCodeAt", string_proto_char_code_at, 1},
    {"concat", string_proto_concat, 1},
    {"indexOf", string_proto_index_of, 1},
    {"lastIndexOf", string_proto_last_index_of, 1},
    {"localeCompare", string_proto_locale_compare, 1},
    {"match", string_proto_match, 1},
    {"replace", string_proto_replace, 2},
    {"search", string_proto_search, 1},
    {"slice", string_proto_slice, 2},
    {"split", string_proto_split, 2},
    {"substring", string_proto_substring, 2},
    {"toLowerCase", string_proto_to_lower_case, 0},
    {"toLocaleLowerCase", native_not_supported, 0},
    {"toUpperCase", string_proto_to_upper_case, 0},
    {"toLocaleUpperCase", native_not_supported, 0},
    {"trim", string_proto_trim, 0},
};

// The primitive value a String object holds (borrowed), or null.
const ScriptValue* primitive_of(ScriptObject* object)
{
    // The class-name test comes first, so a property of the same name on some other kind of object
    // is not taken for a wrapped text. The pointer returned points into the object's slot, so
    // callers copy from it and don't clear it.
    if (!object_class_is(object, STRING_CLASS_NAME) || !object->map) return nullptr;
    const int32_t id = variable_slot_find(object, PRIMITIVE_VALUE_PROPERTY);
    const ScriptValue* slot = id >= 0 ? object_slot_lookup(object, id) : nullptr;
    return slot && value_kind(slot) == VALUE_STRING ? slot : nullptr;
}

// A canonical index name ("0", or digits without a leading zero) below 2^31; -1 otherwise.
int64_t canonical_index(const char* name)
{
    // "0" passes and "01" fails, because "01" is an ordinary property name and must not alias
    // index 1.
    if (!name || !*name || (name[0] == '0' && name[1] != '\0')) return -1;
    int64_t value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so `value` stays far below the int64_t limit however long the
        // name is: "2147483647" is accepted, "2147483648" gives -1.
        if (value > INT32_MAX) return -1;
    }
    return value;
}

// A String object of `string` (a string value) made the way every wrapping makes it.
ScriptObject* make_string_object(const ScriptValue* string)
{
    ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
    // Rooted because the property writes below can allocate while nothing else refers to the
    // object yet.
    gc_root_push(o);
    // Before set-up has made the String prototype, the object falls back to the plain object
    // prototype.
    o->prototype = g_string_prototype ? g_string_prototype : g_object_prototype;
    gc_write_barrier(o, o->prototype);
    o->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    o->class_name = STRING_CLASS_NAME;
    object_hooks_set_standard(o);
    // Must follow object_hooks_set_standard, which would otherwise put the standard get-own hook
    // back over this one.
    o->get_own = string_hook_get;
    object_set_value(o, PRIMITIVE_VALUE_PROPERTY, string, WORD_NONE);
    // The length counts UTF-16 units, not bytes: one character above U+FFFF takes four bytes of
    // UTF-8 but adds 2.
    object_set_real(o, "length", double(text_utf16_units(string->text).count), WORD_NONE);
    gc_root_pop();
    return o;
}

}  // namespace

ScriptObject* string_object_new(const ScriptValue* string)
{
    // A value of any other kind is not converted here; it yields a String object of the empty
    // text.
    if (value_kind(string) == VALUE_STRING) return make_string_object(string);
    ScriptValue empty;
    value_set_released(&empty);
    value_set_string(&empty, "");
    ScriptObject* o = make_string_object(&empty);
    value_clear(&empty);
    return o;
}

// Names that aren't canonical indices go to the standard lookup. For an index, a stored property
// wins over the character, and `out` stays unset when neither exists. With the text "abc", "1"
// gives "b" and "3" leaves `out` unset.
void string_hook_get(ScriptObject* object, ScriptValue* out, const char* name)
{
    const int64_t index = canonical_index(name);
    if (index < 0) {
        object_hook_get_own(object, out, name);
        return;
    }
    // An index name: a stored property of that name first, looked up without entering the name
    // in the name table (only names already known can have one).
    value_init_unset(out);
    const int32_t id = object && object->map ? variable_slot_find(object, name) : -1;
    const ScriptValue* slot = id >= 0 ? object_slot_lookup(object, id) : nullptr;
    // A slot holding unset or undefined counts as absent, so the lookup goes on to the character.
    if (slot && value_kind(slot) != VALUE_UNSET && value_kind(slot) != VALUE_UNDEFINED) {
        value_copy(out, slot);
        return;
    }
    const ScriptValue* primitive = primitive_of(object);
    if (!primitive) return;
    const Utf16Units units = text_utf16_units(primitive->text);
    if (index >= units.count) return;
    const uint16_t unit = utf16_unit(units, int32_t(index));
    utf16_units_to_text(&unit, 1, out);
    // Set after the text is written, so that the attribute word belongs to the finished value.
    out->flags = WORD_INDEX;
}

int32_t string_index_count(ScriptObject* object)
{
    const ScriptValue* primitive = primitive_of(object);
    return primitive ? text_utf16_units(primitive->text).count : 0;
}

// ---------------------------------------------------------------------------------------------
// The constructor and fromCharCode

void string_call(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // An argument slot that is unset is treated like a missing argument, so it gives the empty
    // text rather than a conversion.
    if (argc < 1 || !args || value_kind(&args[0]) == VALUE_UNSET) {
        value_set_string(result, "");
        return;
    }
    ScriptValue text;
    const int32_t status = value_to_string(&text, &args[0]);
    if (status != CONVERT_DONE) {
        value_clear(&text);
        // Only CONVERT_NONE raises the TypeError here; after any other failure the function just
        // returns, so an exception thrown by the conversion isn't replaced.
        if (status == CONVERT_NONE) script_throw_type_error(MSG_STRING_NOT_TEXT);
        return;
    }
    // Releases what `result` held before the plain assignment overwrites it. The assignment hands
    // the text over to `result`, which is why `text` is not cleared afterwards.
    value_clear(result);
    *result = text;
}

void string_construct(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue text;
    value_set_released(&text);
    if (argc >= 1 && args) {
        const int32_t status = value_to_string(&text, &args[0]);
        if (status != CONVERT_DONE) {
            value_clear(&text);
            if (status == CONVERT_NONE) script_throw_type_error(MSG_STRING_NOT_TEXT);
            return;
        }
    } else {
        value_set_string(&text, "");
    }
    value_set_object(result, make_string_object(&text));
    // The new object keeps its own hold on the text, so the local one is released here.
    value_clear(&text);
}

void string_from_char_code(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // A negative count would turn into a huge vector size, so it becomes 0, which gives the empty
    // text.
    if (argc < 0 || !args) argc = 0;
    std::vector<uint16_t> units(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue number;
        const int32_t status = value_to_number(&number, &args[i]);
        if (status != CONVERT_DONE) {
            value_clear(&number);
            if (status == CONVERT_NONE) script_throw_type_error(MSG_STRING_NOT_TEXT);
            // One argument that fails to convert abandons the whole call, leaving `result`
            // untouched.
            return;
        }
        const double d = number.real;
        // Wraps modulo 65536: 65601 gives 65 ("A"), and -1 gives -1 from fmod, which the next step
        // lifts to 65535. The cast to uint16_t therefore always gets a value in range.
        double unit = std::isfinite(d) ? std::fmod(std::trunc(d), 65536.0) : 0.0;
        if (unit < 0) unit += 65536.0;
        units[size_t(i)] = uint16_t(unit);
    }
    utf16_units_to_text(units.data(), argc, result);
}

// Serves both toString and valueOf. Unlike the conversion other natives apply to `this`, it
// accepts only a real String object and throws for anything else.
void string_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    const ScriptValue* primitive = primitive_of(self);
    if (!primitive) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    value_copy(result, primitive);
    // The copy comes from a property slot, so its attribute word is reset rather than passed on
    // with the result.
    result->flags = 0;
}

// ---------------------------------------------------------------------------------------------
// Set-up

void string_object_setup()
{
    ScriptObject* prototype = plain_object_new();
    prototype->class_name = STRING_PROTOTYPE_CLASS_NAME;
    g_string_prototype = prototype;
    // Registered before the loop below, whose allocations could otherwise collect a prototype
    // nothing else holds.
    stdlib_object_keep(&g_string_prototype);
    for (const NativeEntry& e : PROTOTYPE_NATIVES)
        object_set_object(prototype, e.name, native_function_object_new(e.native, e.length, false), WORD_NATIVE);
    object_set_int(prototype, "length", 0, WORD_NONE);
    object_set_text(prototype, PRIMITIVE_VALUE_PROPERTY, "", WORD_NONE);

    FunctionObject* constructor = native_function_object_new(string_call, 1, false);
    // `new String(x)` takes this entry and gives an object, while a plain call runs string_call
    // and gives a text.
    constructor->construct = string_construct;
    // The constructor needs a root until the prototype's `constructor` property holds it; that
    // link also keeps it alive when there is no global object to bind it on.
    gc_root_push(constructor);
    object_set_object(constructor, "fromCharCode", native_function_object_new(string_from_char_code, 1, false),
                      WORD_NONE);
    object_set_object(prototype, "constructor", constructor, WORD_NONE);
    object_set_object(constructor, "prototype", prototype, WORD_NONE);
    if (g_global_object) object_set_object(g_global_object, STRING_CLASS_NAME, constructor, WORD_NONE);
    gc_root_pop();

    // From here on the property iterator can list the indices the get-own hook answers, and
    // ToObject has its wrapper for primitives.
    g_property_engine_hooks.virtual_index_count = string_index_count;
    g_to_object_wrapper = primitive_wrapper_make;
}
