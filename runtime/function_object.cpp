// runtime/function_object.cpp: callable script objects and the calls of functions and accessors from native code.
#include "runtime/function_object.h"

#include <cstring>

#include "runtime/builtin_registry.h"
#include "runtime/element_store.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

// Calls from native code meet in call_function, which settles self and the argument list and then
// picks byte code, run through the hook in g_function_code_hooks, or a native function. Accessors
// take a separate path: accessor_part finds the getter in slot 0 or the setter in slot 1, and
// accessor_invoke runs it, including wrappers that hold only a raw routine pointer. The remaining
// code builds those wrappers, accessor objects and arguments objects from the hooks in
// g_function_standard. Self is pushed as a collector root around native and accessor calls, and
// each push needs its pop on the same path.
const char* const FUNCTION_NATIVE_ROUTINE_NAME = "[[native routine]]";
const char* const BOUND_ARGS_PROPERTY = "[[BoundArguments]]";
FunctionStandardSet g_function_standard;
FunctionCodeHooks g_function_code_hooks;

namespace {

// Variable id of the `length` name, looked up once.
int32_t s_length_id = -1;

// Self is passed as both self and other, because a call from native code has no separate other.
// The native's own name is current only during the call; the saved one is put back afterwards so
// that nested calls leave the outer name intact.
void run_native(FunctionObject* f, ScriptObject* self, ScriptValue* result, int32_t argc, const ScriptValue* args)
{
    const char* const saved_name = g_current_function_name;
    if (f->native_name) g_current_function_name = f->native_name;
    gc_root_push(self);
    builtin_call_padded(f->native, f->native_reads, result, self, self, argc, args);
    gc_root_pop();
    g_current_function_name = saved_name;
}

}  // namespace

double function_length(FunctionObject* f)
{
    // A failed lookup leaves the id negative, so the next call tries again; only a found id is
    // cached, and it then serves every function object.
    if (s_length_id < 0) s_length_id = variable_slot_find(f, "length");
    if (s_length_id < 0) return 0.0;
    ScriptValue* slot = nullptr;
    if (f->slots) {
        // The id is shared by all objects while capacity belongs to this one, so an id past the
        // end of the flat slots means that this function has no such property, and the length is
        // 0.
        if (s_length_id < f->capacity) slot = &f->slots[s_length_id];
    } else if (f->map) {
        slot = object_slot_lookup(f, s_length_id);
    }
    if (!slot) return 0.0;
    const uint32_t k = value_kind(slot);
    // Only numeric kinds count: an int32 of 3 gives 3.0 and a bool is read through its real field,
    // while a string or an unset slot gives 0.
    return k == VALUE_REAL || k == VALUE_BOOL ? slot->real : k == VALUE_INT32 ? double(slot->i32) : 0.0;
}

namespace {

// Runs a byte-code function through the interpreter's hook; nothing before it is installed.
void run_bytecode(FunctionObject* f, ScriptObject* self, ScriptValue* result, int32_t argc, const ScriptValue* args,
                  bool accessor)
{
    if (g_function_code_hooks.run) g_function_code_hooks.run(f, self, result, argc, args, accessor);
}

// An own slot by name, without registering the name or making the slot.
ScriptValue* own_slot(ScriptObject* object, const char* name)
{
    const int32_t id = variable_slot_find(object, name);
    if (id < 0) return nullptr;
    if (object->slots) return id < object->capacity ? &object->slots[id] : nullptr;
    return object->map ? object_slot_lookup(object, id) : nullptr;
}

// True while a script exception thrown by the call is unwinding.
bool exception_pending() { return g_function_code_hooks.exception_pending && g_function_code_hooks.exception_pending(); }

// The function object in slot `index` of an accessor value's accessor object, or null.
FunctionObject* accessor_part(const ScriptValue* accessor, int32_t index, bool* present)
{
    *present = false;
    // The present flag separates two null answers: false means the value is no accessor at all,
    // true with a null result means an accessor whose part is empty. The getter call depends on
    // this difference.
    if (!accessor || value_kind(accessor) != VALUE_OBJECT || !accessor->object) return nullptr;
    ScriptObject* a = accessor->object;
    if (a->object_class != OBJECT_ACCESSOR) return nullptr;
    *present = true;
    ScriptValue* slot = object_slot_at(a, index);
    if (!slot) return nullptr;
    const uint32_t k = value_kind(slot);
    if ((k != VALUE_ACCESSOR_REF && k != VALUE_OBJECT) || !object_is_function(slot->object)) return nullptr;
    return static_cast<FunctionObject*>(slot->object);
}

// Calls one part of an accessor: byte code, a native function or a wrapped routine.
void accessor_invoke(FunctionObject* f, ScriptObject* self, ScriptValue* value, bool setter)
{
    // A setter passes value as its single argument and its return value lands in a temporary that
    // is cleared; a getter passes no arguments and writes straight into value.
    if (f->script || f->code) {
        gc_root_push(self);
        ScriptValue ignored;
        value_init_unset(&ignored);
        run_bytecode(f, self, setter ? &ignored : value, setter ? 1 : 0, setter ? value : nullptr, true);
        value_clear(&ignored);
        gc_root_pop();
        return;
    }
    if (f->native) {
        ScriptValue ignored;
        value_init_unset(&ignored);
        run_native(f, self, setter ? &ignored : value, setter ? 1 : 0, setter ? value : nullptr);
        value_clear(&ignored);
        return;
    }
    // Reached only when the function has no script, code or native, as with the objects
    // native_routine_wrapper_new makes. The kind is checked before the pointer is cast, so a
    // property holding anything else makes the call do nothing.
    ScriptValue* routine = object_find_slot(f, FUNCTION_NATIVE_ROUTINE_NAME);
    if (!routine || value_kind(routine) != VALUE_PTR || !routine->ptr) return;
    // Built-in variable routines take an instance: any other self (the global object reading
    // a global built-in variable through the built-ins object) passes none, which global
    // variables ignore and instance variables refuse.
    auto call = reinterpret_cast<NativeAccessorRoutine>(routine->ptr);
    Instance* instance = object_is_instance(self) ? static_cast<Instance*>(self) : nullptr;
    gc_root_push(self);
    call(instance, 0, value);
    gc_root_pop();
}

}  // namespace

// Both value fields are initialised before live_object_register makes the object known to the live
// table. With the collector enabled, generation 0 is then widened to take in the new index.
FunctionObject::FunctionObject(int32_t capacity, int32_t initial_kind) : ScriptObject(capacity, initial_kind)
{
    value_init_unset(&captured_scope);
    value_init_unset(&bound_self);
    object_class = OBJECT_FUNCTION;
    const int32_t index = live_object_register(this);
    if (g_gc_enabled) gc_generation_widen(0, index);
}

FunctionObject::~FunctionObject()
{
    live_object_remove(this);
    value_clear(&captured_scope);
    value_clear(&bound_self);
}

FunctionObject* function_object_new(int32_t capacity, int32_t initial_kind)
{
    return new FunctionObject(capacity, initial_kind);
}

FunctionObject* value_function_object(const ScriptValue* value)
{
    const uint32_t k = value_kind(value);
    if ((k != VALUE_OBJECT && k != VALUE_ACCESSOR_REF) || !object_is_function(value->object)) return nullptr;
    return static_cast<FunctionObject*>(value->object);
}

// The cached id is an index into the name tables; kept after they are rebuilt, it could make
// function_length read another variable's slot.
void function_object_forget_cached_ids() { s_length_id = -1; }

int32_t function_bound_arguments(ScriptObject* function, const ScriptValue** values)
{
    *values = nullptr;
    ScriptValue* slot = function ? own_slot(function, BOUND_ARGS_PROPERTY) : nullptr;
    if (!slot || value_kind(slot) != VALUE_OBJECT || !slot->object) return 0;
    ScriptObject* holder = slot->object;
    // An array-like holder keeps its elements in a separate store, so that store replaces it; any
    // other object is read through its own flat slots. The pointer handed out is borrowed from the
    // holder and must not be freed by the caller.
    if (ScriptObject* store = object_element_store(holder)) holder = store;
    if (!holder->slots) return 0;
    *values = holder->slots;
    // The smaller of the two counts is used so that a caller never reads past the allocated slots.
    return holder->slot_count < holder->capacity ? holder->slot_count : holder->capacity;
}

namespace {

// A call from native code; `self_fixed` keeps the given self even for a bound function (the new
// object of a `new` expression).
int32_t call_function(ScriptObject* self, ScriptValue* result, FunctionObject* function, int32_t argc,
                      const ScriptValue* args, bool self_fixed)
{
    if (!function) return 0;
    if (argc < 0 || !args) argc = 0;
    ScriptValue* joined = nullptr;
    if (value_kind(&function->bound_self) == VALUE_OBJECT && function->bound_self.object) {
        if (!self_fixed) self = function->bound_self.object;
        // The bound arguments go in front (raw copies: the callee takes its own references).
        const ScriptValue* bound = nullptr;
        const int32_t n = function_bound_arguments(function, &bound);
        if (n > 0) {
            // With 2 bound arguments and 1 given, joined has 3 slots: bound 0, bound 1, then the
            // given one, and argc becomes 3. The block holds raw copies, so it is freed without
            // releasing the values in it.
            joined = static_cast<ScriptValue*>(mem_alloc(sizeof(ScriptValue) * (size_t(n) + size_t(argc))));
            std::memcpy(static_cast<void*>(joined), bound, sizeof(ScriptValue) * size_t(n));
            if (argc > 0) std::memcpy(static_cast<void*>(joined + n), args, sizeof(ScriptValue) * size_t(argc));
            args = joined;
            argc += n;
        }
    }
    if (function->script || function->code) run_bytecode(function, self, result, argc, args, false);
    else if (function->native) run_native(function, self, result, argc, args);
    mem_free(joined);
    return exception_pending() ? 2 : 0;
}

}  // namespace

int32_t function_object_call(ScriptObject* self, ScriptValue* result, FunctionObject* function, int32_t argc,
                             const ScriptValue* args)
{
    return call_function(self, result, function, argc, args, false);
}

int32_t function_object_construct_call(ScriptObject* self, ScriptValue* result, FunctionObject* function,
                                       int32_t argc, const ScriptValue* args)
{
    return call_function(self, result, function, argc, args, true);
}

int32_t call_if_function(ScriptObject* self, ScriptValue* result, const ScriptValue* value, int32_t argc,
                         const ScriptValue* args)
{
    // The kind test is stricter than value_function_object, which also accepts VALUE_ACCESSOR_REF:
    // an accessor part is not callable as an ordinary value. Answer 1 stays distinct from the 0
    // and 2 of a call that was made.
    FunctionObject* f = value && value_kind(value) == VALUE_OBJECT ? value_function_object(value) : nullptr;
    if (!f) return 1;
    return function_object_call(self, result, f, argc, args);
}

void accessor_call_getter(ScriptObject* self, ScriptValue* result, const ScriptValue* accessor)
{
    bool present = false;
    FunctionObject* getter = accessor_part(accessor, 0, &present);
    // A value that is no accessor leaves result as it was; only a real accessor without a getter
    // sets it to undefined.
    if (!present) return;
    if (!getter) {
        value_set_undefined(result);
        return;
    }
    accessor_invoke(getter, self, result, false);
}

void accessor_call_setter(ScriptObject* self, const ScriptValue* value, const ScriptValue* accessor)
{
    bool present = false;
    FunctionObject* setter = accessor_part(accessor, 1, &present);
    // Without a setter the assignment is ignored: the accessor, and its getter, stay as they are.
    if (!present || !setter) return;
    // The setter gets its own copy because routines take a writable pointer, and the caller's
    // value is const. The copy is cleared once the call returns.
    ScriptValue argument;
    value_init_unset(&argument);
    value_copy(&argument, value);
    accessor_invoke(setter, self, &argument, true);
    value_clear(&argument);
}

FunctionObject* native_routine_wrapper_new(NativeAccessorRoutine routine, bool setter)
{
    // The native field stays null, so the routine is reached only through accessor_invoke; calling
    // the wrapper by function_object_call runs nothing.
    FunctionObject* f = function_object_new(0, VALUE_UNSET);
    f->has_instance = g_function_standard.has_instance;
    f->construct = g_function_standard.construct_plain;
    object_set_pointer(f, FUNCTION_NATIVE_ROUTINE_NAME, reinterpret_cast<void*>(routine), 0);
    object_set_int(f, "length", setter ? 1 : 0, 0);
    return f;
}

ScriptObject* accessor_object_from_routines(NativeAccessorRoutine getter, NativeAccessorRoutine setter)
{
    ScriptObject* accessor = object_alloc(2, VALUE_UNSET, true);
    accessor->object_class = OBJECT_ACCESSOR;
    gc_root_push(accessor);
    NativeAccessorRoutine routines[2] = {getter, setter};
    for (int32_t i = 0; i < 2; ++i) {
        // A null routine leaves its slot unset, which accessor_part later reports as a present
        // accessor with that part missing: reads give undefined and writes are ignored.
        if (!routines[i]) continue;
        FunctionObject* f = native_routine_wrapper_new(routines[i], i == 1);
        ScriptValue* slot = &accessor->slots[i];
        slot->bits = 0;
        slot->function = f;
        slot->flags = 0;
        slot->kind = VALUE_ACCESSOR_REF;
        // The slot is filled field by field, so the collector has to be told separately that
        // accessor now refers to f.
        gc_write_barrier(accessor, f);
    }
    gc_root_pop();
    return accessor;
}

void arguments_object_new(ScriptValue* out, FunctionObject* callee, int32_t argc, const ScriptValue* args,
                          bool no_callee)
{
    if (argc < 0 || !args) argc = 0;
    const FunctionStandardSet& std_set = g_function_standard;
    ScriptObject* a = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    // The fields of out are overwritten without releasing what was there, so it must not hold a
    // reference on entry.
    out->bits = 0;
    out->object = a;
    out->kind = VALUE_OBJECT;
    a->prototype = std_set.object_prototype;
    gc_write_barrier(a, a->prototype);
    a->flags |= OBJECT_FLAG_HOLDS_VARIABLES;
    a->delete_own = std_set.delete_own;
    a->define_own = std_set.define_own;
    gc_root_push(a);
    a->get_own = std_set.arguments_get_own ? std_set.arguments_get_own : std_set.get_own;
    a->class_name = std_set.arguments_class_name;
    // The length property records the arguments really passed, not the padded size of the element
    // store.
    object_set_int(a, "length", argc, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);

    // The element store: flat slots, one per argument up to the callee's length, which the
    // missing arguments fill as undefined.
    const double length = callee ? function_length(callee) : 0.0;
    // With a declared length of 3 and 1 argument the store has 3 slots, the last two undefined;
    // with length 1 and 3 arguments it has 3 as well. A length above FUNCTION_PADDING_MAX falls
    // back to argc.
    const int32_t store_size = function_padded_argc(length, argc);
    ScriptObject* store = object_alloc(store_size, VALUE_UNDEFINED, true);
    object_element_store_set(a, store);
    for (int32_t i = argc - 1; i >= 0; --i) {
        ScriptValue* element = object_slot_at(store, i);
        gc_root_push(store);
        value_copy(element, &args[i]);
        gc_root_pop();
        element->flags = 7;
    }
    if (!no_callee && callee) {
        ScriptValue callee_value;
        value_init_unset(&callee_value);
        callee_value.object = callee;
        callee_value.kind = VALUE_OBJECT;
        callee_value.flags = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
        ObjectDefineOwnHook define = nullptr;
        // The nearest define_own hook along the prototype chain, starting at the object itself,
        // defines callee; the property is set directly only when no object on the chain has one.
        for (ScriptObject* o = a; o && !define; o = o->prototype) define = o->define_own;
        if (define) define(a, "callee", &callee_value, false);
        else object_set_value(a, "callee", &callee_value, callee_value.flags);
    }
    gc_root_pop();
}
