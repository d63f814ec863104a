// vm/stdlib/function_prototype.cpp: the Function prototype's natives and the Function constructor.
#include "vm/stdlib/function_prototype.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/element_store.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/property_engine.h"
#include "runtime/robin_map.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/code_object.h"
#include "vm/exceptions.h"
#include "vm/stdlib/array_object.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

// Gives function objects their shared prototype with toString, apply, call and bind, and binds the
// Function constructor on the global object. Setup makes the prototype a callable function object
// itself and attaches the natives from a table. Those natives take the function to work on as self
// and throw a TypeError when it is not one. apply and call settle the this object and end in
// function_object_call, whereas bind makes a new function object that stores the this object and
// leading arguments for later calls.
const char* const FUNCTION_PROTOTYPE_CLASS_NAME = "FunctionPrototype";

namespace {

constexpr uint32_t ATTRIBUTES_NONE = 0;
constexpr uint32_t ATTRIBUTES_METHOD = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
// Limits the text toString builds on the stack; snprintf cuts a longer function name so that at
// most 1023 characters and the terminator are written.
constexpr size_t TO_STRING_BUFFER = 1024;

const char* const MSG_APPLY_SELF = "Function.prototype.apply called on something that is not a function";
const char* const MSG_APPLY_LIST = "Function.prototype.apply: the argument list is not an object";
const char* const MSG_APPLY_LENGTH = "Function.prototype.apply: too many arguments";
const char* const MSG_CALL_SELF = "Function.prototype.call called on something that is not a function";
const char* const MSG_BIND_SELF = "Function.prototype.bind called on something that is not a function";

struct Method {
    const char* name;
    NativeFunction native;
    int32_t length;
};
constexpr Method METHODS[] = {
    {"toString", function_proto_to_string, 0},
    {"apply", function_proto_apply, 1},
    {"call", function_proto_call, 1},
    {"bind", function_proto_bind, 1},
};

// The downcast is made only after the kind check, so callers must test the answer for null before
// using it.
FunctionObject* self_function(ScriptObject* self)
{
    return object_is_function(self) ? static_cast<FunctionObject*>(self) : nullptr;
}

// The name a native answers to: the one it was bound under, else its built-in table name.
const char* native_name_of(const FunctionObject* f)
{
    if (f->native_name) return f->native_name;
    // Searches by function pointer and takes the first match, so a native listed under two names
    // shows the earlier one. The fallback is an empty text and not null, because the answer goes
    // straight into a "%s".
    for (int32_t i = 0; i < g_builtins.count; ++i)
        if (g_builtins.entries[i].function == f->native) return g_builtins.entries[i].name;
    return "";
}

// A numeric `length` as an integer (anything else counts as 0).
int32_t length_as_int(const ScriptValue* v)
{
    switch (value_kind(v)) {
    case VALUE_REAL: return real_to_int32_trunc(v->real);
    case VALUE_INT32: return v->i32;
    case VALUE_INT64: return real_to_int32_trunc(double(v->i64));
    default: return 0;
    }
}

// Copies every own property of `from` into `to` (texts and arrays take references).
void own_properties_copy(ScriptObject* from, ScriptObject* to)
{
    if (!from->map || !from->map->entries) return;
    // Creating slots in `to` can allocate, and a freshly made target may have no other holder yet.
    gc_root_push(to);
    // The target's map does not change while it is read: `to` is a different object.
    const PropertyMap& map = *from->map;
    for (int32_t i = 0; i < map.capacity; ++i) {
        const PropertyMapEntry& e = map.entries[i];
        // Works on the raw map entries, so no getter runs and an accessor pair is copied as the
        // value it is. Entries without a positive hash, without a value or with an unset value are
        // passed over.
        if (e.hash <= 0 || !e.value || value_kind(e.value) == VALUE_UNSET) continue;
        ScriptValue* slot = object_slot_for_id(to, e.key);
        if (!slot) continue;
        value_copy(slot, e.value);
        // Assigned after the copy so that the source's attribute word wins, except for the OWNED
        // bit, which must not carry over to the new slot.
        slot->flags = e.value->flags & ~uint32_t(VALUE_FLAG_OWNED);
    }
    gc_root_pop();
}

void accessor_property_set(ScriptObject* f, const char* name)
{
    // Both the getter and the setter are the throwing native, so reading the property fails just
    // as writing it does.
    ScriptObject* pair = accessor_object_new(native_throw_type_error, native_throw_type_error);
    object_set_object(f, name, pair, ATTRIBUTES_NONE);
}

// Frees a block of argument values (each released).
void block_free(ScriptValue* block, int32_t n)
{
    // Clears all `n` slots, so each of them must have been initialised, even when the caller gives
    // up half way.
    for (int32_t i = 0; i < n; ++i) value_clear(&block[i]);
    mem_free(block);
}

}  // namespace

// Settles the this object from argument 0: an object is used as it is, a primitive such as 5 is
// wrapped in an object, and undefined, null, a missing argument or a failed conversion gives the
// global object.
ScriptObject* function_this_object(int32_t argc, const ScriptValue* args)
{
    if (argc >= 1 && args) {
        const ScriptValue* a = &args[0];
        switch (value_kind(a)) {
        case VALUE_OBJECT:
            if (a->object) return a->object;
            break;
        case VALUE_REAL: case VALUE_STRING: case VALUE_INT32: case VALUE_INT64: case VALUE_BOOL: {
            ScriptValue wrapper;
            value_set_released(&wrapper);
            // On success the wrapper is not cleared, because its object is the answer; only the
            // failing path releases it.
            if (value_to_object(&wrapper, a) == CONVERT_DONE && value_kind(&wrapper) == VALUE_OBJECT && wrapper.object)
                return wrapper.object;
            value_clear(&wrapper);
            break;
        }
        default: break;
        }
    }
    return g_global_object;
}

void function_object_setup()
{
    FunctionObject* prototype = function_object_new(g_instance_variable_names.capacity, VALUE_UNSET);
    prototype->prototype = g_function_prototype;  // still none: the Object set-up gives it one
    prototype->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    prototype->class_name = FUNCTION_PROTOTYPE_CLASS_NAME;
    object_hooks_set_standard(prototype);
    // Makes the prototype callable: a call to it ignores its arguments and answers undefined.
    prototype->native = function_proto_native;
    g_function_prototype = prototype;
    stdlib_object_keep(&g_function_prototype);
    // Keeps the prototype alive while the functions attached to it below are allocated.
    gc_root_push(prototype);

    for (const Method& m : METHODS) {
        FunctionObject* f = native_function_object_new(m.native, m.length, false);
        // Lets toString print "function apply() { [native code] }"; without a bound name
        // native_name_of would have to search the built-in table.
        f->native_name = m.name;
        object_set_object(prototype, m.name, f, ATTRIBUTES_METHOD);
    }
    object_set_int(prototype, "length", 0, ATTRIBUTES_NONE);

    FunctionObject* constructor = native_function_object_new(function_constructor, 0, false);
    constructor->construct = function_constructor;
    constructor->native_name = FUNCTION_CLASS_NAME;
    object_set_object(prototype, "constructor", constructor, ATTRIBUTES_NONE);
    object_set_object(constructor, "prototype", prototype, ATTRIBUTES_METHOD);
    if (g_global_object) object_set_object(g_global_object, FUNCTION_CLASS_NAME, constructor, ATTRIBUTES_NONE);
    gc_root_pop();
}

void function_proto_native(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_undefined(result);
}

void function_constructor(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {}

void function_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    FunctionObject* f = self_function(self);
    // Being a function is not enough: the Function prototype is one too, but it carries
    // FUNCTION_PROTOTYPE_CLASS_NAME and is refused here.
    if (!f || !object_class_is(self, FUNCTION_CLASS_NAME)) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    // A function that has a script but no code object prints with an empty name, as "function () {
    // [script code] }".
    char text[TO_STRING_BUFFER];
    // A native's address is never shown to scripts: it is named instead.
    if (f->script || f->code)
        std::snprintf(text, sizeof text, "function %s() { [script code] }", f->code ? f->code->name : "");
    else
        std::snprintf(text, sizeof text, "function %s() { [native code] }", native_name_of(f));
    value_set_string(result, text);
}

// Spreads a list object into a contiguous block of values and calls the function with it. The list
// need not be an array: its length and items are read as properties by name.
void function_proto_apply(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    FunctionObject* f = self_function(self);
    if (!f) {
        script_throw_type_error(MSG_APPLY_SELF);
        return;
    }
    ScriptObject* this_object = function_this_object(argc, args);
    // A missing second argument counts as undefined, which like null means a call without
    // arguments.
    const uint32_t list_kind = argc >= 2 ? value_kind(&args[1]) : VALUE_UNDEFINED;
    if (list_kind == VALUE_UNDEFINED || list_kind == VALUE_NULL) {
        function_object_call(this_object, result, f, 0, nullptr);
        return;
    }
    if (list_kind != VALUE_OBJECT || !args[1].object) {
        script_throw_type_error(MSG_APPLY_LIST);
        return;
    }
    ScriptObject* list = args[1].object;
    // The count: `length` read with getters, as a number rounded toward zero; 0 unless positive.
    ScriptValue length, number;
    object_get_property_value(list, &length, "length");
    if (value_kind(&length) == VALUE_UNSET) value_set_released(&length);
    value_set_released(&number);
    const int32_t converted = value_to_number(&number, &length);
    value_clear(&length);
    if (converted != CONVERT_DONE) {
        // Only CONVERT_NONE throws here; any other failed conversion just returns. In both cases
        // the function is not called.
        if (converted == CONVERT_NONE) script_throw_type_error(MSG_APPLY_LIST);
        return;
    }
    const double count = number.real > 0.0 ? number.real : 0.0;  // NaN gives 0 too
    // Compared as a real before narrowing, so 1e10 or infinity is refused instead of being
    // squeezed into 32 bits. The added 1.0 allows for rounding toward zero: the limit plus 0.9
    // still counts as the limit and passes, the limit plus 1 does not.
    if (count >= double(FUNCTION_APPLY_MAX_ARGUMENTS) + 1.0) {
        // The count is refused before anything is allocated.
        script_throw_range_error(MSG_APPLY_LENGTH);
        return;
    }
    const int32_t n = real_to_int32_trunc(count);
    // Asks for at least one slot, so a count of 0 does not request an empty block.
    ScriptValue* block = static_cast<ScriptValue*>(mem_alloc(sizeof(ScriptValue) * size_t(n > 0 ? n : 1)));
    // Every slot is initialised before the first getter can run, because the early exit below
    // hands the whole block to block_free, unread slots included.
    for (int32_t i = 0; i < n; ++i) value_set_released(&block[i]);
    for (int32_t i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", i);
        object_get_property_value(list, &block[i], name);
        if (value_kind(&block[i]) == VALUE_UNSET) value_set_released(&block[i]);
        // Checked after each read, so once a getter has thrown no later one runs and the function
        // is not called.
        if (g_exception_pending) {  // a getter threw
            block_free(block, n);
            return;
        }
    }
    function_object_call(this_object, result, f, n, block);
    block_free(block, n);
}

void function_proto_call(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    FunctionObject* f = self_function(self);
    if (!f) {
        script_throw_type_error(MSG_CALL_SELF);
        return;
    }
    ScriptObject* this_object = function_this_object(argc, args);
    if (argc < 2 || !args) function_object_call(this_object, result, f, 0, nullptr);
    else function_object_call(this_object, result, f, argc - 1, args + 1);
}

void function_proto_bind(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    FunctionObject* target = self_function(self);
    if (!target) {
        script_throw_type_error(MSG_BIND_SELF);
        return;
    }
    // From here a count of 0 covers a missing argument array, so the loop and subtraction below
    // never touch a null `args`.
    if (argc < 0 || !args) argc = 0;
    ScriptObject* this_object = function_this_object(argc, args);
    // The this object may be a wrapper made just now that nothing else holds.
    gc_root_push(this_object);

    // The usual function-object shape, with the target's callable part and own properties.
    ScriptValue made;
    value_set_released(&made);
    function_class_object_new(&made);
    FunctionObject* bound = static_cast<FunctionObject*>(made.object);
    gc_root_push(bound);
    bound->script = target->script;
    bound->code = target->code;
    // The scope is copied as a value; the callable fields around it are plain assignments, so the
    // target and the bound function share what they point to.
    value_copy(&bound->captured_scope, &target->captured_scope);
    bound->native = target->native;
    bound->native_reads = target->native_reads;
    bound->native_name = target->native_name;
    bound->construct = target->construct;
    own_properties_copy(target, bound);

    // These come after own_properties_copy, so the copy cannot overwrite them with the target's
    // own entries.
    accessor_property_set(bound, "caller");
    accessor_property_set(bound, "arguments");

    // A target that is bound already keeps its self and puts its own bound arguments first.
    std::vector<ScriptValue> bound_args;
    const ScriptValue* earlier = nullptr;
    const bool target_bound = value_kind(&target->bound_self) == VALUE_OBJECT && target->bound_self.object;
    if (target_bound) {
        // Binding again cannot change the this object: f.bind(a, 1).bind(b, 2) calls f with a as
        // this and the arguments 1, 2.
        this_object = target->bound_self.object;
        const int32_t n = function_bound_arguments(target, &earlier);
        bound_args.assign(earlier, earlier + n);
    }
    // Starts at 1 because argument 0 is the this object. The vector's elements are not cleared
    // afterwards: their references still belong to the target and the caller.
    for (int32_t i = 1; i < argc; ++i) bound_args.push_back(args[i]);

    const int32_t given = argc > 1 ? argc - 1 : 0;
    ScriptValue* length = object_has_own_variable(bound, "length") ? object_find_slot(bound, "length") : nullptr;
    if (length) {
        // A target of length 3 bound with two arguments gets 1, and with five it gets 0, not -2.
        // An already bound target has a reduced length, so only the newly given arguments are
        // subtracted.
        const int32_t remaining = length_as_int(length) - given;
        // The attribute word is saved and put back around the store, so the new number keeps the
        // attributes copied from the target.
        const uint32_t word = length->flags;
        value_set_real(length, remaining > 0 ? double(remaining) : 0.0);
        length->flags = word;
    }

    // An object in bound_self is also what marks a function as bound, which the target_bound test
    // above relies on in a later bind.
    value_set_object(&bound->bound_self, this_object);
    gc_write_barrier(bound, this_object);

    // The bound arguments (raw copies here; the array takes its own references).
    ScriptValue list;
    value_set_released(&list);
    array_object_from_values(&list, int32_t(bound_args.size()), bound_args.data());
    object_set_value(bound, BOUND_ARGS_PROPERTY, &list, ATTRIBUTES_NONE);
    value_clear(&list);

    // Both roots are released only once the result refers to the new function; the two pops match
    // the pushes of the this object and of `bound`.
    value_set_object(result, bound);
    gc_root_pop();
    gc_root_pop();
}
