// vm/stdlib/object_constructor.cpp: the Object constructor, its natives and the natives of the Object prototype.
#include "vm/stdlib/object_constructor.h"

#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_arguments.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/property_descriptor.h"
#include "vm/stdlib/stdlib_setup.h"

// Builds the script-visible Object: object_setup creates the prototype and the constructor and
// hangs the natives from the two tables on them. A native reads its arguments through
// native_argument, writes its answer to result, and on failure leaves a pending script exception
// and returns, which is why the helpers answer null or false. Property reads mostly go through
// own_property and definitions through define_or_throw, so both respect an object's hooks.
// Extensibility is the single flag OBJECT_FLAG_HOLDS_VARIABLES, which seal, freeze and
// preventExtensions clear and the three matching queries read.
const char* const OBJECT_PROTOTYPE_CLASS_NAME = "ObjectPrototype";

namespace {

// Without the enumerable bit, the built-in members stay out of enumerable-only walks such as the
// one behind object_keys.
constexpr uint32_t WORD_NATIVE = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
constexpr uint32_t WORD_NONE = 0;
constexpr uint32_t WORD_ELEMENT = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;

constexpr const char* MSG_NOT_OBJECT = "an object is needed here";
constexpr const char* MSG_NO_CONVERSION = "the value cannot be turned into an object";
constexpr const char* MSG_NAME_NOT_TEXT = "the property name cannot be turned into text";
constexpr const char* MSG_BAD_DESCRIPTOR = "the property descriptor is not valid";
constexpr const char* MSG_PROTOTYPE = "the prototype must be an object or null";
constexpr const char* MSG_DEFINE_REFUSED = "the property cannot be defined";
constexpr const char* MSG_NOT_CALLABLE = "toString is not a function";

// length is only handed on to native_function_object_new; the natives do not count on it, since
// they fetch each argument through native_argument.
struct NativeEntry {
    const char* name;
    NativeFunction native;
    int32_t length;
};
// A row here is all object_setup needs to install a native on the prototype.
constexpr NativeEntry PROTOTYPE_NATIVES[] = {
    {"toString", object_proto_to_string, 0},
    {"toLocaleString", object_proto_to_locale_string, 0},
    {"valueOf", object_proto_value_of, 0},
    {"hasOwnProperty", object_proto_has_own_property, 0},
    {"isPrototypeOf", object_proto_is_prototype_of, 0},
    {"propertyIsEnumerable", object_proto_property_is_enumerable, 0},
};
// The numbers are declared lengths, not minimum argument counts: create is listed with 2, yet
// called with one argument it finds undefined as its second and skips the property map.
constexpr NativeEntry CONSTRUCTOR_NATIVES[] = {
    {"getPrototypeOf", object_get_prototype_of, 1},
    {"getOwnPropertyDescriptor", object_get_own_property_descriptor, 2},
    {"getOwnPropertyNames", object_get_own_property_names, 1},
    {"create", object_create, 2},
    {"defineProperty", object_define_property, 3},
    {"defineProperties", object_define_properties, 2},
    {"seal", object_seal, 1},
    {"freeze", object_freeze, 1},
    {"preventExtensions", object_prevent_extensions, 1},
    {"isSealed", object_is_sealed, 1},
    {"isFrozen", object_is_frozen, 1},
    {"isExtensible", object_is_extensible, 1},
    {"keys", object_keys, 1},
};

// Argument 0 as an object, or null after the TypeError.
ScriptObject* object_argument(int32_t argc, const ScriptValue* args, int32_t i = 0)
{
    // A missing argument reads as undefined, so the result can be dereferenced without a null
    // test.
    const ScriptValue* v = native_argument(argc, args, i);
    // The pointer is tested as well as the kind, so callers can use the returned object directly;
    // an object value holding no object gets the TypeError.
    if (v->kind == VALUE_OBJECT && v->object) return v->object;
    script_throw_type_error(MSG_NOT_OBJECT);
    return nullptr;
}

// A property name: the text of a value through ToString. False after a throw (or with one
// already pending).
bool property_name(const ScriptValue* v, std::string& name)
{
    ScriptValue text;
    const int32_t status = value_to_string(&text, v);
    if (status != CONVERT_DONE) {
        value_clear(&text);
        // Only CONVERT_NONE needs a throw here; with the other failures an exception is already
        // pending and must not be replaced.
        if (status == CONVERT_NONE) script_throw_type_error(MSG_NAME_NOT_TEXT);
        return false;
    }
    // Copied into the string before the clear below releases the text; a value without text gives
    // an empty name.
    name = text.text && text.text->text ? text.text->text : "";
    value_clear(&text);
    return true;
}

// The names of an object's own properties (no prototypes, no internal names).
std::vector<std::string> own_names(ScriptObject* object, bool enumerable_only)
{
    // The names are collected completely before any caller acts on them, so seal_or_freeze can
    // redefine properties without an iterator still walking the same object.
    std::vector<std::string> names;
    PropertyIterator it;
    object_slot_iterator_init(&it, object, enumerable_only);
    ScriptValue name;
    value_set_released(&name);
    while (property_iterator_step(&it, &name)) {
        names.emplace_back(name.text && name.text->text ? name.text->text : "");
        value_clear(&name);
    }
    return names;
}

// An own property through the nearest get-own hook (an owned copy: clear it).
ScriptValue own_property(ScriptObject* object, const char* name)
{
    // When there is no such property the answer has the kind VALUE_UNSET, which is what callers
    // test; a property that holds undefined is a different case.
    ScriptValue v;
    object_get_own_first_hook(object, &v, name);
    return v;
}

// An array object of texts (each element with the attribute word 7).
void names_array(ScriptValue* result, const std::vector<std::string>& names)
{
    ScriptValue made;
    value_set_released(&made);
    array_object_new(&made, nullptr, nullptr, int32_t(names.size()), nullptr);
    ScriptObject* store = object_element_store(made.object);
    // Until the end only the local made refers to the array, so the root keeps it alive while the
    // loop creates texts.
    gc_root_push(store);
    for (size_t i = 0; i < names.size(); ++i) {
        ScriptValue text;
        value_set_released(&text);
        value_set_string(&text, names[i].c_str());
        array_object_put_index(store, int64_t(i), &text);
        // Written into the slot after the store, because array_object_put_index is given no
        // attribute word.
        store->slots[i].flags = WORD_ELEMENT;
        value_clear(&text);
    }
    gc_root_pop();
    // The old content of result is released first, then the struct assignment hands over the
    // reference in made. Clearing made afterwards would release what result now holds.
    value_clear(result);
    *result = made;
}

// Defines a property through the first define hook of the object's chain, with the throw flag;
// a refusal throws the TypeError. False after a throw.
bool define_or_throw(ScriptObject* object, const char* name, ScriptValue* descriptor)
{
    // Only 1 counts as success. With the throw flag on, the hook may already have thrown, so the
    // generic TypeError is added only when nothing is pending and a more specific exception
    // survives.
    const int32_t done = object_define_via_hook(object, name, descriptor, true);
    if (done == 1) return true;
    if (!g_exception_pending) script_throw_type_error(MSG_DEFINE_REFUSED);
    return false;
}

// seal (clear = configurable) and freeze (clear = configurable and writable).
void seal_or_freeze(ScriptValue* result, int32_t argc, const ScriptValue* args, uint32_t clear)
{
    ScriptObject* o = object_argument(argc, args);
    if (!o) return;
    gc_root_push(o);
    // Non-enumerable properties are included. The list is a snapshot taken once, before the first
    // redefinition.
    for (const std::string& name : own_names(o, false)) {
        ScriptValue property = own_property(o, name.c_str());
        // A name the iterator listed but the get-own hook does not answer for is skipped, as there
        // is nothing to redefine.
        if (value_kind(&property) == VALUE_UNSET) continue;
        // The copy from own_property carries value and attributes together, so it serves as the
        // new descriptor once the bits are cleared. A property with all three bits keeps
        // enumerable and writable under seal, and only enumerable under freeze.
        property.flags &= ~clear;
        const bool ok = define_or_throw(o, name.c_str(), &property);
        value_clear(&property);
        // A refusal ends the work midway: properties handled earlier keep their reduced
        // attributes, the extensible flag is not touched and result is not written.
        if (!ok) {
            gc_root_pop();
            return;
        }
    }
    // Cleared last, once every property has been redefined; object_is_extensible answers false
    // from here on.
    o->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
    gc_root_pop();
    value_set_object(result, o);
}

// isSealed (frozen = false) and isFrozen: only the enumerable own properties are looked at.
void sealed_or_frozen(ScriptValue* result, int32_t argc, const ScriptValue* args, bool frozen)
{
    ScriptObject* o = object_argument(argc, args);
    if (!o) return;
    // An extensible object is neither sealed nor frozen, whatever its properties. With the flag
    // cleared and no names to check, the answer stays true for both questions.
    bool answer = !(o->flags & OBJECT_FLAG_HOLDS_VARIABLES);
    for (const std::string& name : own_names(o, true)) {
        if (!answer) break;
        ScriptValue property = own_property(o, name.c_str());
        if (property.flags & VALUE_FLAG_CONFIGURABLE) answer = false;
        // The writable bit counts for data properties only; an accessor passes the frozen test as
        // soon as it is not configurable.
        if (frozen && value_is_data(&property) && (property.flags & VALUE_FLAG_WRITABLE)) answer = false;
        value_clear(&property);
    }
    value_set_bool(result, answer);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The constructor

void object_constructor_call(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args)
{
    const ScriptValue* v = native_argument(argc, args, 0);
    if (value_kind(v) != VALUE_UNDEFINED && value_kind(v) != VALUE_NULL) {
        // A nonzero status covers both a value without a conversion and an exception raised on the
        // way; the message is thrown only for the former.
        if (value_to_object_checked(result, self, other, 1, v) != 0 && !g_exception_pending)
            script_throw_type_error(MSG_NO_CONVERSION);
        return;
    }
    value_set_object(result, plain_object_new());
}

void object_constructor_construct(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                  const ScriptValue* args)
{
    const ScriptValue* v = native_argument(argc, args, 0);
    switch (value_kind(v)) {
    case VALUE_REAL: case VALUE_STRING: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: {
        ScriptValue made;
        // The conversion goes into a local, so a failure leaves result as it was; on success the
        // reference moves to result by plain assignment and made is not cleared.
        value_set_released(&made);
        if (value_to_object(&made, v) != CONVERT_DONE) {
            value_clear(&made);
            if (!g_exception_pending) script_throw_type_error(MSG_NO_CONVERSION);
            return;
        }
        value_clear(result);
        *result = made;
        return;
    }
    case VALUE_OBJECT:
        // An object value without a pointer leaves the switch and gets a new plain object, as
        // undefined and null do.
        if (v->object) {
            value_set_object(result, v->object);
            return;
        }
        break;
    default:
        break;
    }
    value_set_object(result, plain_object_new());
}

// ---------------------------------------------------------------------------------------------
// Natives of the constructor

void object_get_prototype_of(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* o = object_argument(argc, args);
    if (!o) return;
    // The end of a prototype chain is a null pointer, which scripts see as null rather than
    // undefined.
    if (o->prototype) value_set_object(result, o->prototype);
    else value_set_null(result);
}

void object_get_own_property_descriptor(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                        const ScriptValue* args)
{
    ScriptObject* o = object_argument(argc, args);
    std::string name;
    // The order matters: when the first argument is refused, the name is not converted, so no
    // conversion runs with an exception already pending.
    if (!o || !property_name(native_argument(argc, args, 1), name)) return;
    ScriptValue property = own_property(o, name.c_str());
    // An absent property needs no test here: property_to_descriptor_object turns an unset value
    // into undefined.
    property_to_descriptor_object(result, &property);
    value_clear(&property);
}

void object_get_own_property_names(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                   const ScriptValue* args)
{
    ScriptObject* o = object_argument(argc, args);
    // With false the non-enumerable names are listed too; object_keys differs only in passing
    // true.
    if (o) names_array(result, own_names(o, false));
}

void object_keys(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* o = object_argument(argc, args);
    if (o) names_array(result, own_names(o, true));
}

void object_create(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
{
    const ScriptValue* p = native_argument(argc, args, 0);
    // Only an explicit null makes an object without a prototype; a missing argument reads as
    // undefined and throws.
    if (!(p->kind == VALUE_OBJECT && p->object) && value_kind(p) != VALUE_NULL) {
        script_throw_type_error(MSG_PROTOTYPE);
        return;
    }
    ScriptObject* o = plain_object_new();
    o->prototype = value_kind(p) == VALUE_NULL ? nullptr : p->object;
    // The prototype pointer is stored directly in the object, so the collector has to be told
    // about the new reference by hand.
    gc_write_barrier(o, o->prototype);
    gc_root_push(o);
    const ScriptValue* properties = native_argument(argc, args, 1);
    if (value_kind(properties) != VALUE_UNDEFINED) {
        // The property map is handled by calling object_define_properties with a made-up argument
        // pair, so create applies the same checks and the same order of definition.
        ScriptValue both[2];
        value_set_released(&both[0]);
        value_set_object(&both[0], o);
        both[1] = *properties;  // borrowed: define_properties takes no reference of its own
        ScriptValue ignored;
        value_set_released(&ignored);
        object_define_properties(&ignored, self, other, 2, both);
        value_clear(&ignored);
    }
    gc_root_pop();
    // If a descriptor was invalid or a definition refused, the new object is dropped and result
    // stays unwritten.
    if (!g_exception_pending) value_set_object(result, o);
}

void object_define_property(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* o = object_argument(argc, args);
    std::string name;
    if (!o || !property_name(native_argument(argc, args, 1), name)) return;
    ScriptValue descriptor;
    // On failure the descriptor must not be cleared: for an argument that is not an object it has
    // not even been written.
    if (property_descriptor_from_object(&descriptor, native_argument(argc, args, 2)) != 0) {
        script_throw_type_error(MSG_BAD_DESCRIPTOR);
        return;
    }
    gc_root_push(o);
    const bool ok = define_or_throw(o, name.c_str(), &descriptor);
    gc_root_pop();
    value_clear(&descriptor);
    if (ok) value_set_object(result, o);
}

void object_define_properties(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue target, source;
    // Both locals are borrowed copies of the arguments, without a reference of their own, so no
    // path clears them.
    if (value_require_object(&target, native_argument(argc, args, 0)) != 0 ||
        value_require_object(&source, native_argument(argc, args, 1)) != 0) {
        script_throw_type_error(MSG_NOT_OBJECT);
        return;
    }
    ScriptObject* o = target.object;
    ScriptObject* properties = source.object;
    gc_root_push(o);
    // Work is done in two passes: all descriptors are read and checked into this list before the
    // first definition. For {a: {value: 1}, b: 5}, a is appended, b is not an object and throws,
    // and the second loop is skipped, so a is not defined either.
    PropertyList list;
    bool ok = true;
    PropertyIterator it;
    property_iterator_init(&it, properties);
    ScriptValue name;
    value_set_released(&name);
    while (ok && property_iterator_step(&it, &name)) {
        ScriptValue read;
        object_get_property_value(properties, &read, name.text && name.text->text ? name.text->text : "");
        // The read itself can throw, so this is checked before the value is looked at.
        if (g_exception_pending) {
            ok = false;
        } else if (value_kind(&read) != VALUE_UNSET) {
            ScriptValue descriptor;
            if (property_descriptor_from_object(&descriptor, &read) != 0) {
                script_throw_type_error(MSG_BAD_DESCRIPTOR);
                ok = false;
            } else {
                property_list_append(&list, &name, &descriptor);
                // The descriptor is released here and the name below, so a list node must own
                // whatever it keeps for the second pass.
                value_clear(&descriptor);
            }
        }
        // Runs on the failing paths too, since the loop ends only when its condition is next
        // tested.
        value_clear(&read);
        value_clear(&name);
    }
    // Definitions are made in list order and stop at the first refusal; those already made stay.
    for (PropertyListNode* node = list.head; ok && node; node = node->next) {
        const char* text = node->name.text && node->name.text->text ? node->name.text->text : "";
        ok = define_or_throw(o, text, &node->descriptor);
    }
    // The list is released whether the passes succeeded or not.
    property_list_clear(&list, 1);
    gc_root_pop();
    if (ok) value_set_object(result, o);
}

void object_seal(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    seal_or_freeze(result, argc, args, VALUE_FLAG_CONFIGURABLE);
}

void object_freeze(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    seal_or_freeze(result, argc, args, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
}

void object_prevent_extensions(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* o = object_argument(argc, args);
    if (!o) return;
    // The properties keep their attributes; only the flag shared with seal and freeze changes.
    o->flags &= ~OBJECT_FLAG_HOLDS_VARIABLES;
    value_set_object(result, o);
}

void object_is_sealed(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    sealed_or_frozen(result, argc, args, false);
}

void object_is_frozen(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    sealed_or_frozen(result, argc, args, true);
}

void object_is_extensible(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptObject* o = object_argument(argc, args);
    if (o) value_set_bool(result, o->flags & OBJECT_FLAG_HOLDS_VARIABLES);
}

// ---------------------------------------------------------------------------------------------
// Natives of the prototype

void object_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    // The name comes from the object's class_name field, not from a script property: the Object
    // prototype itself gives "[object ObjectPrototype]". An object without a class name reads
    // "Undefined", like a missing self.
    const std::string text = std::string("[object ") + (self && self->class_name ? self->class_name : "Undefined") + "]";
    value_set_string(result, text.c_str());
}

void object_proto_to_locale_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    ScriptValue method;
    // toString is looked up on each call, so an override on the object or nearer in its chain is
    // the one that runs.
    object_get_property_value(self, &method, "toString");
    if (g_exception_pending) {
        value_clear(&method);
        return;
    }
    // The cast to FunctionObject below relies on this test; a non-function under the name toString
    // ends in the TypeError.
    if (value_kind(&method) != VALUE_OBJECT || !value_is_callable(&method)) {
        value_clear(&method);
        script_throw_type_error(MSG_NOT_CALLABLE);
        return;
    }
    gc_root_push(self);
    function_object_call(self, result, static_cast<FunctionObject*>(method.object), 0, nullptr);
    gc_root_pop();
    value_clear(&method);
}

void object_proto_value_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!self) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    value_set_object(result, self);
}

void object_proto_has_own_property(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                                   const ScriptValue* args)
{
    std::string name;
    if (!property_name(native_argument(argc, args, 0), name)) return;
    ScriptValue property = own_property(self, name.c_str());
    // Only VALUE_UNSET means absent, so a property whose value is undefined still answers true.
    value_set_bool(result, value_kind(&property) != VALUE_UNSET);
    value_clear(&property);
}

void object_proto_is_prototype_of(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                                  const ScriptValue* args)
{
    const ScriptValue* v = native_argument(argc, args, 0);
    // The walk starts at the argument's prototype, not at the argument, so an object is not its
    // own prototype. A primitive argument answers false without a throw.
    bool found = false;
    if (v->kind == VALUE_OBJECT && v->object)
        for (ScriptObject* o = v->object->prototype; o && !found; o = o->prototype) found = o == self;
    value_set_bool(result, found);
}

void object_proto_property_is_enumerable(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                                         const ScriptValue* args)
{
    std::string name;
    if (!property_name(native_argument(argc, args, 0), name)) return;
    ScriptValue property = own_property(self, name.c_str());
    // The kind and the flags are taken before value_clear releases the copy.
    const uint32_t kind = value_kind(&property);
    const bool enumerable = kind != VALUE_UNSET && kind != VALUE_UNDEFINED && (property.flags & VALUE_FLAG_ENUMERABLE);
    value_clear(&property);
    value_set_real(result, enumerable ? 1.0 : 0.0);
}

// ---------------------------------------------------------------------------------------------
// Set-up

void object_setup()
{
    ScriptObject* prototype = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    prototype->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    prototype->class_name = OBJECT_PROTOTYPE_CLASS_NAME;
    object_hooks_set_standard(prototype);
    g_object_prototype = prototype;
    stdlib_object_keep(&g_object_prototype);
    // The Function prototype is linked only if it already exists when this runs. The pointer is
    // written directly, so the write barrier has to follow.
    if (g_function_prototype) {
        g_function_prototype->prototype = g_object_prototype;
        gc_write_barrier(g_function_prototype, g_object_prototype);
    }

    FunctionObject* constructor = native_function_object_new(object_constructor_call, 1, false);
    // Calling Object and using new on it run different natives, so the construct entry is set
    // separately from the call entry given above.
    constructor->construct = object_constructor_construct;
    // The constructor starts out held by a local only, so it is rooted while the many function
    // objects below are allocated.
    gc_root_push(constructor);
    object_set_object(constructor, "prototype", prototype, WORD_NATIVE);
    object_set_object(prototype, "constructor", constructor, WORD_NATIVE);
    for (const NativeEntry& e : PROTOTYPE_NATIVES)
        object_set_object(prototype, e.name, native_function_object_new(e.native, e.length, false), WORD_NATIVE);
    for (const NativeEntry& e : CONSTRUCTOR_NATIVES)
        object_set_object(constructor, e.name, native_function_object_new(e.native, e.length, false), WORD_NATIVE);
    // Without a global object the constructor can still be reached through the prototype's
    // "constructor" property. The empty attribute word leaves the global binding non-enumerable,
    // non-writable and non-configurable.
    if (g_global_object) object_set_object(g_global_object, OBJECT_CLASS_NAME, constructor, WORD_NONE);
    gc_root_pop();
}
