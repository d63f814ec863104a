// vm/stdlib/language_builtins.cpp: the language-support built-ins and their registration.
#include "vm/stdlib/language_builtins.h"

#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/property_iterator.h"
#include "runtime/text.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "vm/exceptions.h"
#include "vm/interp.h"
#include "vm/program_source.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/script_function.h"

// The three texts about a variable that is not set go out as ReferenceErrors; the others in this
// group are thrown as TypeErrors.
const char* const LANGUAGE_MSG_NEW_NOT_FUNCTION = "new: the value is not a function";
const char* const LANGUAGE_MSG_NEW_NO_CONSTRUCT = "new: the function is not a constructor";
const char* const LANGUAGE_MSG_NEW_UNSET = "new: the constructor is a variable that is not set";
const char* const LANGUAGE_MSG_NEW_NOT_OBJECT = "new: the value is not a constructor";
const char* const LANGUAGE_MSG_INSTANCEOF_VALUE_UNSET = "instanceof: the value is a variable that is not set";
const char* const LANGUAGE_MSG_INSTANCEOF_CONSTRUCTOR_UNSET = "instanceof: the right operand is a variable that is not set";
const char* const LANGUAGE_MSG_INSTANCEOF_NOT_OBJECT = "instanceof: the right operand is not an object";
const char* const LANGUAGE_MSG_INSTANCEOF_NOT_FUNCTION = "instanceof: the right operand is not a function";
const char* const LANGUAGE_MSG_INSTANCEOF_NO_TEST = "instanceof: the right operand has no instance test";
const char* const LANGUAGE_MSG_INSTANCEOF_BAD_PROTOTYPE = "instanceof: the function's prototype is not an object";
const char* const LANGUAGE_MSG_FOR_IN_NOT_OBJECT = "for-in: the value cannot be converted to an object";

namespace {

// The placeholder takes g_current_function_name, so the report names the built-in that was called.
constexpr const char* MSG_NOT_ITERATOR = "%s: argument 1 is not a property iterator";
// The flags every property made by an object literal gets, whatever flags the copied value
// carried.
constexpr uint32_t ATTRIBUTES_LITERAL = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

// One row of the registration table. A row with reads of -1 states no separate read count;
// function_make, for example, registers 0 arguments but its body reads slot 0, so its row says 1.
struct LanguageBuiltin {
    const char* name;
    BuiltinFunction function;
    int32_t argc;   ///< the registered count
    int32_t reads;  ///< argument slots the body reads, where the registered count says fewer
};

// The family's fixed order. The four names of the fatal error share one function.
const LanguageBuiltin LANGUAGE_BUILTINS[] = {
    {"debug_print", builtin_debug_print, 1, -1},
    {"fatal_error", builtin_fatal_error, 1, -1},
    {"error_fatal", builtin_fatal_error, 1, -1},
    {"script_fatal_error", builtin_fatal_error, 1, -1},
    {"game_fatal_error", builtin_fatal_error, 1, -1},
    {"typeof", builtin_typeof, 1, -1},
    {"new", builtin_new, 1, -1},
    {"value_free", builtin_value_free, 1, -1},
    {"try_handler_push", try_handler_push, 2, -1},
    {"try_handler_pop", try_handler_pop, 0, -1},
    {"exception_throw", exception_throw, 1, -1},
    {"exception_clear", builtin_exception_clear, 0, -1},
    {"exception_take", builtin_exception_take, 0, -1},
    {"function_make", builtin_function_make, 0, 1},
    {"instance_of", builtin_instance_of, 2, -1},
    {"self_object", builtin_self_object, 0, -1},
    {"null", builtin_null, 0, -1},
    {"other_object", builtin_other_object, 0, -1},
    {"global_object", builtin_global_object, 0, -1},
    {"value_array_literal", builtin_value_array_literal, 0, -1},
    {"array_literal", builtin_array_literal, 0, -1},
    {"object_literal", builtin_object_literal, 0, -1},
    {"accessor_literal", builtin_accessor_literal, 0, 2},
    {"property_iterator_new", builtin_property_iterator_new, 0, 1},
    {"property_iterator_next", builtin_property_iterator_next, 0, 1},
    {"property_iterator_free", builtin_property_iterator_free, 0, 1},
};

// A function object held by a value of kind object (accessor slots take nothing else).
FunctionObject* function_in(const ScriptValue* v)
{
    // Kind object alone is not enough: value_function_object gives null for an object that is not
    // a function, and callers treat both cases as "no function".
    return value_kind(v) == VALUE_OBJECT ? value_function_object(v) : nullptr;
}

// Fills one slot of an accessor object. A null function leaves the slot exactly as object_alloc
// made it, which is how an absent getter or setter is represented.
void accessor_slot_set(ScriptObject* accessor, int32_t index, FunctionObject* f)
{
    if (!f) return;
    ScriptValue* slot = &accessor->slots[index];
    // The whole payload is zeroed before the pointer is stored, so nothing of the slot's earlier
    // content remains beside it.
    slot->bits = 0;
    slot->function = f;
    slot->flags = 0;
    slot->kind = VALUE_ACCESSOR_REF;
    // The store went straight into the slot and not through value_copy, so the collector has to be
    // told here that the accessor now refers to the function.
    gc_write_barrier(accessor, f);
}

// The text a literal name gives: a string's own text, anything else converted by ToString.
// False when the conversion fails (a pending exception, or no conversion).
bool name_text(const ScriptValue* v, ScriptValue* converted, const char** out)
{
    // A string lends its own text without a copy, and `converted` stays untouched. A string
    // without text counts as the empty name.
    if (value_kind(v) == VALUE_STRING) {
        *out = v->text && v->text->text ? v->text->text : "";
        return true;
    }
    // On success the returned text belongs to `converted`, so the caller may clear that value only
    // after its last use of the name.
    if (value_to_string(converted, v) != CONVERT_DONE || value_kind(converted) != VALUE_STRING) return false;
    *out = converted->text && converted->text->text ? converted->text->text : "";
    return true;
}

// Does no kind check: the caller must have seen VALUE_ITERATOR first. The pointer may still be
// null.
PropertyIterator* iterator_of(const ScriptValue* v) { return static_cast<PropertyIterator*>(v->ptr); }

}  // namespace

// Walks the table from top to bottom, so the row order is the registration order; moving or
// inserting a row shifts the ones after it.
void language_builtins_register()
{
    for (const LanguageBuiltin& b : LANGUAGE_BUILTINS) builtin_register(b.name, b.function, b.argc, 0, b.reads);
}

void builtin_debug_print(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // The text is an argument of a fixed format, so a percent sign in it is printed and not
    // interpreted.
    g_log_debug->print("%s\n", arg_string(args, 0));
}

void builtin_fatal_error(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // As in builtin_debug_print, the message is passed as data for "%s" and never as the format
    // itself.
    runtime_error_fmt("%s", arg_string(args, 0));
}

void builtin_typeof(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const ScriptValue* v = &args[0];
    // Kinds without a case below keep this text.
    const char* text = VALUE_UNKNOWN_KIND_TEXT;
    switch (value_kind(v)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: text = "number"; break;
    case VALUE_STRING: text = "string"; break;
    case VALUE_BOOL: text = "boolean"; break;
    case VALUE_UNDEFINED: case VALUE_UNSET: text = "undefined"; break;
    // Script language rule: typeof null is "object", not "null".
    case VALUE_NULL: text = "object"; break;
    case VALUE_OBJECT: text = object_is_function(v->object) ? "function" : "object"; break;
    default: break;
    }
    value_set_string(result, text);
}

// Checks that argument 0 is a function object with a construct entry, then lets that entry write
// the result. The failing paths throw and leave the result untouched.
void builtin_new(ScriptValue* result, ScriptObject*, ScriptObject* other, int32_t argc, const ScriptValue* args)
{
    if (argc >= 1 && value_kind(&args[0]) == VALUE_OBJECT) {
        FunctionObject* f = value_function_object(&args[0]);
        if (!f) {
            script_throw_type_error(LANGUAGE_MSG_NEW_NOT_FUNCTION);
            return;
        }
        if (!f->construct) {
            script_throw_type_error(LANGUAGE_MSG_NEW_NO_CONSTRUCT);
            return;
        }
        // The function is kept as a root for the whole call, since the constructor may allocate or
        // run script code that drops other references to it.
        gc_root_push(f);
        // The constructor itself is skipped: for new F(a, b) argc is 3, and construct gets a count
        // of 2 with args starting at a.
        f->construct(result, f, other, argc - 1, args + 1);
        gc_root_pop();
        return;
    }
    if (argc >= 1 && value_kind(&args[0]) == VALUE_UNSET) {
        script_throw_reference_error(LANGUAGE_MSG_NEW_UNSET);
        return;
    }
    script_throw_type_error(LANGUAGE_MSG_NEW_NOT_OBJECT);
}

void builtin_value_free(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // The argument is the caller's own stack item: it is left undefined, so the call's release
    // of its arguments finds nothing more to release.
    if (argc >= 1) value_clear(const_cast<ScriptValue*>(&args[0]));
    // Set after the clear, and also when no argument was passed.
    value_set_undefined(result);
}

void builtin_function_make(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    CodeObject* code = nullptr;
    // Script ids start at the base, so with a base of 100000 the id 100003 gives index 3. Range
    // checking is left to the script_code hook, whose false return ends the call.
    const int32_t index = arg_int(args, 0) - FUNCTION_ID_SCRIPT_BASE;
    if (!g_program_source.script_code || !g_program_source.script_code(index, &code)) return;
    // Without a running context the function is made with no captured scope.
    ScriptObject* scope = g_running_context ? vm_scope_object(*g_running_context) : nullptr;
    value_set_object(result, script_function_object_new(code, scope));
}

// Checks both operands for unset variables before anything else, the tested value first, then asks
// the constructor's has_instance hook. The operands arrive reversed: in `v instanceof F`, F is
// argument 0 and v is argument 1.
void builtin_instance_of(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    if (value_kind(&args[1]) == VALUE_UNSET) {
        script_throw_reference_error(LANGUAGE_MSG_INSTANCEOF_VALUE_UNSET);
        return;
    }
    if (value_kind(&args[0]) == VALUE_UNSET) {
        script_throw_reference_error(LANGUAGE_MSG_INSTANCEOF_CONSTRUCTOR_UNSET);
        return;
    }
    // From here on the result is a bool: the throwing paths below and the null object leave it
    // false.
    value_set_bool(result, false);
    if (value_kind(&args[0]) != VALUE_OBJECT) {
        script_throw_type_error(LANGUAGE_MSG_INSTANCEOF_NOT_OBJECT);
        return;
    }
    ScriptObject* o = args[0].object;
    // A value of kind object with a null pointer answers false without an error.
    if (!o) return;
    if (!object_is_function(o)) {
        script_throw_type_error(LANGUAGE_MSG_INSTANCEOF_NOT_FUNCTION);
        return;
    }
    FunctionObject* f = static_cast<FunctionObject*>(o);
    if (!f->has_instance) {
        script_throw_type_error(LANGUAGE_MSG_INSTANCEOF_NO_TEST);
        return;
    }
    // The hook has three answers: 1 is an instance, 2 means the function's prototype is not an
    // object, and anything else keeps the false set above.
    switch (f->has_instance(f, &args[1])) {
    case 2: script_throw_type_error(LANGUAGE_MSG_INSTANCEOF_BAD_PROTOTYPE); break;
    case 1: value_set_bool(result, true); break;
    default: break;
    }
}

void builtin_self_object(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_object(result, self);
}

void builtin_null(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_null(result);
}

void builtin_other_object(ScriptValue* result, ScriptObject*, ScriptObject* other, int32_t, const ScriptValue*)
{
    value_set_object(result, other);
}

void builtin_global_object(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    // Reads the global at call time, so the result follows whatever g_global_object holds then.
    value_set_object(result, g_global_object);
}

void builtin_value_array_literal(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                 const ScriptValue* args)
{
    // What the result held is released before its kind and payload are overwritten; later the loop
    // stores through the result itself.
    value_clear(result);
    result->kind = VALUE_ARRAY;
    result->array = value_array_new(result);
    gc_root_push(nullptr);  // elements are stored into no object
    // Indexes go up from 0, so argument i becomes element i; with no arguments the array stays
    // empty.
    for (int32_t i = 0; i < argc; ++i) value_array_store(result, const_cast<ScriptValue*>(&args[i]), i);
    gc_root_pop();
}

void builtin_array_literal(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    array_object_from_values(result, argc, args);
}

// Builds the object pair by pair: convert the name, find or make its slot, copy the value, then
// set the flags. Names sit at even argument positions and values at odd ones.
void builtin_object_literal(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* o = plain_object_new();
    // The object is reachable only from this local until the end, while converting a name may run
    // script code or allocate, so it is held as a root.
    gc_root_push(o);
    ScriptValue undefined;
    value_set_released(&undefined);
    // The bound counts names, not complete pairs: with argc 3 the loop runs for k = 0 and k = 1,
    // and the second round has a name at args[2] but no value.
    for (int32_t k = 0; 2 * k < argc; ++k) {
        ScriptValue converted;
        value_set_released(&converted);
        const char* name = nullptr;
        if (!name_text(&args[2 * k], &converted, &name)) {
            value_clear(&converted);
            // A thrown exception ends the loop, whereas a name that merely has no conversion costs
            // only its own pair.
            if (g_exception_pending) break;
            continue;
        }
        // An odd count binds the last name to undefined.
        const ScriptValue* value = 2 * k + 1 < argc ? &args[2 * k + 1] : &undefined;
        // The same name finds the same slot again, which is why a later pair replaces an earlier
        // one. The flags are set after the copy so that the copy cannot change them.
        if (ScriptValue* slot = object_slot_by_name(o, name)) {
            value_copy(slot, value);  // objects pass the barrier with `o` as holder
            slot->flags = ATTRIBUTES_LITERAL;
        }
        // Released only now, because `name` may point into this value's text.
        value_clear(&converted);
    }
    gc_root_pop();
    // Also reached after a pending exception: the result then holds the pairs stored so far.
    value_set_object(result, o);
}

void builtin_accessor_literal(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    // Two slots are requested: index 0 for the getter and index 1 for the setter, the reverse of
    // the argument order.
    ScriptObject* accessor = object_alloc(2, VALUE_UNSET, true);
    accessor->object_class = OBJECT_ACCESSOR;
    // Held as a root until the result refers to it, as nothing else does while the slots are
    // filled.
    gc_root_push(accessor);
    accessor_slot_set(accessor, 0, function_in(&args[1]));  // the getter comes second
    accessor_slot_set(accessor, 1, function_in(&args[0]));
    gc_root_pop();
    value_set_object(result, accessor);
}

// Turns the argument into an object, opens a heap-allocated iterator on it and hands the raw
// pointer out in the result. The script side must give it back through
// builtin_property_iterator_free.
void builtin_property_iterator_new(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t,
                                   const ScriptValue* args)
{
    const uint32_t kind = value_kind(&args[0]);
    // Looping over these runs zero times and is no error; the undefined result is accepted by the
    // free built-in below.
    if (kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == VALUE_UNSET) {
        value_set_undefined(result);
        return;
    }
    ScriptValue object;
    value_set_released(&object);
    const int32_t converted = value_to_object(&object, &args[0]);
    if (converted != CONVERT_DONE || value_kind(&object) != VALUE_OBJECT || !object.object) {
        value_clear(&object);
        // Only "no conversion exists" raises the TypeError here; on the other failures the
        // function returns without throwing a second error.
        if (converted == CONVERT_NONE) script_throw_type_error(LANGUAGE_MSG_FOR_IN_NOT_OBJECT);
        return;
    }
    auto* iterator = new PropertyIterator;
    property_iterator_init(iterator, object.object);
    // Set after the init call, so that init cannot overwrite it, and before the iterator is
    // registered.
    iterator->follow_prototypes = 1;
    property_iterator_register(iterator);
    value_clear(result);
    result->ptr = iterator;
    result->kind = VALUE_ITERATOR;
    // The local reference is dropped last, when the iterator is already set up on the object and
    // registered.
    value_clear(&object);
}

void builtin_property_iterator_next(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t,
                                    const ScriptValue* args)
{
    if (value_kind(&args[0]) != VALUE_ITERATOR) {
        runtime_error_fmt(MSG_NOT_ITERATOR, g_current_function_name);
        return;
    }
    PropertyIterator* iterator = iterator_of(&args[0]);
    ScriptValue name;
    value_set_released(&name);
    // An iterator read back from a saved value holds nothing: it is at its end.
    if (iterator && property_iterator_step(iterator, &name)) {
        // The name's value moves into the result by plain assignment. `name` is deliberately not
        // cleared afterwards, as that would release what the result now holds.
        value_clear(result);
        *result = name;
        return;
    }
    value_set_undefined(result);
}

void builtin_property_iterator_free(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const uint32_t kind = value_kind(&args[0]);
    // This is what builtin_property_iterator_new returns for undefined, null and unset, so a loop
    // can free its iterator without a test.
    if (kind == VALUE_UNDEFINED) return;
    if (kind != VALUE_ITERATOR) {
        runtime_error_fmt(MSG_NOT_ITERATOR, g_current_function_name);
        return;
    }
    // Deleting a null iterator does nothing. The caller's value keeps the old pointer, so it must
    // not be stepped or freed again.
    delete iterator_of(&args[0]);
}
