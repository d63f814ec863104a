// world/builtins/method_values.cpp: method values bound to the first instance of a target.
#include "world/builtins/method_values.h"

#include "data/script_store.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/value.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/script_function.h"
#include "world/events/event_dispatch.h"

// Makes a method value.
void builtin_method_make(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t,
                         const ScriptValue* args)
{
    InstanceIterator it;
    // Only a self or other that is an instance can serve as a relative target; any other kind of
    // object is passed as null. The final false leaves deactivated instances out of the walk.
    instance_iter_init(it, arg_int(args, 0), object_is_instance(self) ? static_cast<Instance*>(self) : nullptr,
                       object_is_instance(other) ? static_cast<Instance*>(other) : nullptr, false);
    Instance* const instance = instance_iter_current(it);

    // A callable passes through before any number is read from the argument, and keeps the binding
    // it already has: the instance found above is not applied.
    if (value_kind(&args[1]) == VALUE_OBJECT && value_is_callable(&args[1])) {
        value_copy(result, &args[1]);
        return;
    }
    const int32_t function = arg_int(args, 1);
    // For example, 0x1000005 gives index 5 with the built-in bit set, while plain 5 is looked up
    // as a script's code index.
    const int32_t index = function & 0xFFFFFF;
    if (function & METHOD_BUILTIN_BIT) {
        FunctionObject* f = builtin_function_object_new(index);
        if (!f) return;
        value_set_object(result, f);
        result->flags = VALUE_FLAG_ENUMERABLE;
        return;
    }
    Script* script = script_find_by_code(index);
    if (!script) return;
    // The script's code object runs its byte code, or its native entry in precompiled mode.
    FunctionObject* f = script_function_object_new(script->code, nullptr);
    // Until the result holds it, the new object is known only to this local, so it stays rooted
    // through the binding; the push needs its matching pop below.
    gc_root_push(f);
    // With no matching instance the function is still returned, just without a self bound here.
    if (instance) {
        value_set_object(&f->bound_self, instance);
        gc_write_barrier(f, instance);
    }
    value_set_object(result, f);
    gc_root_pop();
}
