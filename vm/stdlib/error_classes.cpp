// vm/stdlib/error_classes.cpp: the seven standard error classes, error objects, and throwing them from native code.
#include "vm/stdlib/error_classes.h"

#include <string>

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/call_stack.h"
#include "vm/exceptions.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

// Builds the error classes from one table, creates error objects and raises them on behalf of
// native code. Setup walks the table and leaves each class's prototype in a global, which the
// constructors and the throw helpers read again on every call. Both routes end in
// error_object_new, so an error made by a script and one thrown by native code have the same
// shape. While a class's prototype global is still null, its throw helper raises a plain text
// instead of an object.
ScriptObject* g_error_prototype = nullptr;
ScriptObject* g_eval_error_prototype = nullptr;
ScriptObject* g_range_error_prototype = nullptr;
ScriptObject* g_reference_error_prototype = nullptr;
ScriptObject* g_syntax_error_prototype = nullptr;
ScriptObject* g_type_error_prototype = nullptr;
ScriptObject* g_uri_error_prototype = nullptr;

const char* const ERROR_PROTOTYPE_CLASS_NAME = "ErrorPrototype";
const char* const ERROR_TO_STRING_SEPARATOR = ": ";
const char* const SHARED_TYPE_ERROR_MESSAGE = "the value is not of the kind this function works on";

namespace {

constexpr uint32_t ATTRIBUTES_BOUND = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;

const char* const ERROR_NAME = "Error";
const char* const EVAL_ERROR_NAME = "EvalError";
const char* const RANGE_ERROR_NAME = "RangeError";
const char* const REFERENCE_ERROR_NAME = "ReferenceError";
const char* const SYNTAX_ERROR_NAME = "SyntaxError";
const char* const TYPE_ERROR_NAME = "TypeError";
const char* const URI_ERROR_NAME = "URIError";

// `prototype` is the address of the global and not its value, because the globals are still null
// when the table is initialised; setup writes through this address.
struct ErrorClass {
    const char* name;
    NativeFunction constructor;
    ScriptObject** prototype;
};
// Error has to stay first: setup hands g_error_prototype to the other entries as their parent, and
// that global is filled only when the first entry has been made.
const ErrorClass CLASSES[] = {
    {ERROR_NAME, error_constructor, &g_error_prototype},
    {EVAL_ERROR_NAME, eval_error_constructor, &g_eval_error_prototype},
    {RANGE_ERROR_NAME, range_error_constructor, &g_range_error_prototype},
    {REFERENCE_ERROR_NAME, reference_error_constructor, &g_reference_error_prototype},
    {SYNTAX_ERROR_NAME, syntax_error_constructor, &g_syntax_error_prototype},
    {TYPE_ERROR_NAME, type_error_constructor, &g_type_error_prototype},
    {URI_ERROR_NAME, uri_error_constructor, &g_uri_error_prototype},
};

// The text of ToString of a property read with getters (undefined when absent); a failed
// conversion reads as the empty text.
std::string property_text(ScriptObject* object, const char* name)
{
    // `text` is put into a releasable state before the conversion, so clearing it is valid even
    // when the conversion fails and leaves it alone. The characters are copied into `out` before
    // the value that holds them is cleared.
    ScriptValue found, text;
    object_get_property_value(object, &found, name);
    if (value_kind(&found) == VALUE_UNSET) value_set_released(&found);
    value_set_released(&text);
    std::string out;
    if (value_to_string(&text, &found) == CONVERT_DONE && value_kind(&text) == VALUE_STRING && text.text &&
        text.text->text)
        out = text.text->text;
    value_clear(&text);
    value_clear(&found);
    return out;
}

// Raising the value does not unwind the C++ stack: the clear after exception_throw_value still
// runs and control goes back to the native caller, which must then return by itself.
void throw_error(const char* name, ScriptObject* prototype, const char* message)
{
    ScriptValue error;
    value_set_released(&error);
    if (!prototype) {
        // No standard library: the thrown value is the class name and the message as one text.
        const std::string text = std::string(name) + ERROR_TO_STRING_SEPARATOR + (message ? message : "");
        // With RangeError and "too long" the text is "RangeError: too long"; a null message gives
        // "RangeError: " with nothing after the separator.
        value_set_string(&error, text.c_str());
    } else {
        ScriptValue text;
        value_set_released(&text);
        value_set_string(&text, message ? message : "");
        // The message travels as argument 0, the same way a script's constructor call delivers it.
        // The error object keeps its own copy, so the local text can be cleared straight after.
        error_object_new(name, prototype, &error, nullptr, nullptr, 1, &text);
        value_clear(&text);
    }
    exception_throw_value(&error);
    value_clear(&error);
}

}  // namespace

void error_object_new(const char* name, ScriptObject* prototype, ScriptValue* out, ScriptObject*, ScriptObject*,
                      int32_t argc, const ScriptValue* args)
{
    const char* message = argc > 0 && args ? arg_string(args, 0) : "";
    // The message may live in the scratch pool or in the argument: copy it before allocating.
    ScriptValue message_value;
    value_set_released(&message_value);
    value_set_string(&message_value, message);

    ScriptObject* error = plain_object_new();
    // Nothing else refers to the new object yet, and the property stores below can allocate;
    // without the root a collection in between could free it.
    gc_root_push(error);
    error->prototype = prototype;
    // The prototype pointer was stored directly into the field, so the collector has to be told
    // about the new reference by hand.
    gc_write_barrier(error, prototype);
    error->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    error->class_name = ERROR_CLASS_NAME;
    object_set_value(error, "message", &message_value, 0);
    object_set_text(error, "name", name, 0);
    // The call stack is recorded when the error is made, not when it is thrown: an error created
    // in one function and thrown from another shows where it was created. The buffer belongs to
    // this function and is freed once the property has its text.
    char* stack = vm_call_stack_text();
    object_set_text(error, ERROR_CALL_STACK_PROPERTY, stack ? stack : "", 0);
    mem_free(stack);
    object_prototype_slot_fill(error, g_object_prototype);
    // The root is dropped only after `out` refers to the object, so there is no moment at which
    // nothing holds it.
    value_set_object(out, error);
    gc_root_pop();
    value_clear(&message_value);
}

// Links the pair in both directions: the constructor's prototype slot leads to the prototype, and
// the prototype's `constructor` property leads back.
FunctionObject* error_class_make(const char* name, NativeFunction constructor, ScriptObject** prototype_out,
                                 ScriptObject* parent)
{
    ScriptObject* prototype = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    *prototype_out = prototype;
    stdlib_object_keep(prototype_out);
    gc_root_push(prototype);
    prototype->prototype = parent;
    gc_write_barrier(prototype, parent);
    prototype->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    prototype->class_name = ERROR_PROTOTYPE_CLASS_NAME;
    object_hooks_set_standard(prototype);
    object_set_text(prototype, "name", name, ATTRIBUTES_BOUND);
    object_set_text(prototype, "message", "", ATTRIBUTES_BOUND);
    // Each class gets a separate function object around the same native, so a script that replaces
    // or changes toString on one prototype leaves the other prototypes' functions as they are.
    object_set_object(prototype, "toString", native_function_object_new(error_proto_to_string, 0, false),
                      ATTRIBUTES_BOUND);

    FunctionObject* ctor = native_function_object_new(constructor, 0, false);
    ctor->construct = constructor;
    // The slot is filled by hand, so its old value is released first, the flags word is assigned
    // whole rather than merged with the old one, and the write barrier is called explicitly.
    if (ScriptValue* slot = object_slot_at(ctor, prototype_slot_id())) {
        value_clear(slot);
        slot->object = prototype;
        slot->kind = VALUE_OBJECT;
        slot->flags = ATTRIBUTES_BOUND;
        gc_write_barrier(ctor, prototype);
    }
    // Word 0, unlike the properties above: the link back to the constructor is neither writable
    // nor configurable.
    object_set_object(prototype, "constructor", ctor, 0);
    gc_root_pop();
    return ctor;
}

void error_classes_setup()
{
    FunctionObject* constructors[sizeof CLASSES / sizeof CLASSES[0]];
    int32_t i = 0;
    for (const ErrorClass& c : CLASSES) {
        // Compares addresses of globals, since the values are still null on the first pass. Error
        // gets the Object prototype as parent; EvalError, second in the table, already finds the
        // Error prototype stored by the pass before.
        ScriptObject* parent = c.prototype == &g_error_prototype ? g_object_prototype : g_error_prototype;
        constructors[i] = error_class_make(c.name, c.constructor, c.prototype, parent);
        // Stays rooted while the remaining classes are allocated and until the binding loop below
        // is done.
        gc_root_push(constructors[i]);
        ++i;
    }
    for (int32_t k = 0; k < i; ++k) {
        // Without a global object the classes exist but have no script name; the throw helpers
        // still work, as they need only the prototype globals.
        if (g_global_object) object_set_object(g_global_object, CLASSES[k].name, constructors[k], 0);
    }
    for (int32_t k = 0; k < i; ++k) gc_root_pop();
}

void error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
{
    error_object_new(ERROR_NAME, g_error_prototype, result, other, self, argc, args);
}

// The narrower constructors differ only in the name and prototype they pass. The two must belong
// together: the name becomes the error's own `name`, while the prototype decides what it inherits.
void eval_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args)
{
    error_object_new(EVAL_ERROR_NAME, g_eval_error_prototype, result, other, self, argc, args);
}

void range_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args)
{
    error_object_new(RANGE_ERROR_NAME, g_range_error_prototype, result, other, self, argc, args);
}

void reference_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                                 const ScriptValue* args)
{
    error_object_new(REFERENCE_ERROR_NAME, g_reference_error_prototype, result, other, self, argc, args);
}

void syntax_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                              const ScriptValue* args)
{
    error_object_new(SYNTAX_ERROR_NAME, g_syntax_error_prototype, result, other, self, argc, args);
}

void type_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args)
{
    error_object_new(TYPE_ERROR_NAME, g_type_error_prototype, result, other, self, argc, args);
}

void uri_error_constructor(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                           const ScriptValue* args)
{
    error_object_new(URI_ERROR_NAME, g_uri_error_prototype, result, other, self, argc, args);
}

void error_proto_to_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!object_class_is(self, ERROR_CLASS_NAME)) {
        script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
        return;
    }
    const std::string name = property_text(self, "name");
    const std::string message = property_text(self, "message");
    std::string text;
    // "TypeError" and "bad" give "TypeError: bad"; an empty message gives "TypeError", an empty
    // name gives "bad", and two empty texts give the empty text.
    if (name.empty()) text = message;
    else if (message.empty()) text = name;
    else text = name + ERROR_TO_STRING_SEPARATOR + message;
    value_set_string(result, text.c_str());
}

// Uses the same name and prototype global as the matching constructor, so a script cannot tell a
// natively thrown RangeError from its own by either of them.
void script_throw_range_error(const char* message) { throw_error(RANGE_ERROR_NAME, g_range_error_prototype, message); }
void script_throw_reference_error(const char* message)
{
    throw_error(REFERENCE_ERROR_NAME, g_reference_error_prototype, message);
}
void script_throw_syntax_error(const char* message) { throw_error(SYNTAX_ERROR_NAME, g_syntax_error_prototype, message); }
void script_throw_type_error(const char* message) { throw_error(TYPE_ERROR_NAME, g_type_error_prototype, message); }
