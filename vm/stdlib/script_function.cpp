// vm/stdlib/script_function.cpp: function values made from scripts, and `new` on them.
#include "vm/stdlib/script_function.h"

#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

// Makes function objects for script code and supplies the hook that builds objects when such a
// function is used as a constructor. The first function allocates the object, fills in its code,
// hook, captured scope, length and prototype slot, and stays rooted throughout because the later
// steps may allocate. It leaves that hook in the construct field, so the second function is
// reached through the object itself. The prototype slot filled here is the one the hook reads back
// as self's prototype.
FunctionObject* script_function_object_new(CodeObject* code, ScriptObject* scope)
{
    ScriptValue made;
    value_set_released(&made);
    function_class_object_new(&made);
    FunctionObject* f = static_cast<FunctionObject*>(made.object);
    gc_root_push(f);
    f->code = code;
    f->construct = script_function_construct;
    if (scope) {
        scope->flags |= OBJECT_FLAG_CAPTURED;
        value_set_object(&f->captured_scope, scope);
    }
    object_set_int(f, "length", code ? code->argument_count : 0, 0);
    object_prototype_slot_fill(f, g_object_prototype);
    gc_root_pop();
    return f;
}

void script_function_construct(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t argc,
                               const ScriptValue* args)
{
    ScriptObject* made = plain_object_new();
    gc_root_push(made);
    // Unlike ES5, a `prototype` that is not an object leaves the new object without one.
    made->prototype = nullptr;
    if (object_is_function(self)) {
        const ScriptValue* p = object_slot_at(self, prototype_slot_id());
        if (p && value_kind(p) == VALUE_OBJECT && p->object) {
            made->prototype = p->object;
            // The prototype was stored as a raw pointer, so the collector has to be told about the
            // new reference.
            gc_write_barrier(made, p->object);
        }
    }
    // Stored before the function runs, so the new object is the result whatever the call returns.
    value_set_object(result, made);
    auto* f = object_is_function(self) ? static_cast<FunctionObject*>(self) : nullptr;
    if (f && (f->code || f->script)) {
        ScriptValue ignored;
        value_set_released(&ignored);
        function_object_construct_call(made, &ignored, f, argc, args);
        value_clear(&ignored);
    }
    gc_root_pop();
}
