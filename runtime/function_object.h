// runtime/function_object.h: callable script objects and the calls of functions and accessors from native code.
#pragma once
#include <cstdint>

#include "runtime/script_object.h"
#include "runtime/value.h"

struct ScriptRecord;
struct CodeObject;

/// A native function: (result, self, other, argument count, arguments).
using NativeFunction = void (*)(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                                const ScriptValue* args);
struct Instance;
/// A native accessor routine of a built-in instance variable: getter (instance, array index,
/// value out) / setter (instance, array index, value in).
using NativeAccessorRoutine = bool (*)(Instance* self, int32_t index, ScriptValue* value);
/// The instance-of test of a function object.
using FunctionHasInstanceHook = int32_t (*)(ScriptObject* function, const ScriptValue* value);
/// Makes the fresh object of a `new` expression into the result: called as (result, the
/// function object, the caller's other, argument count, arguments), the built-in signature.
using FunctionConstructHook = void (*)(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                                       const ScriptValue* args);

/// A callable object: byte code of a script, or a native function, with an optional captured
/// scope and bound self. Its class is OBJECT_FUNCTION; it is deleted, not recycled, when dead.
struct FunctionObject : ScriptObject {
    FunctionObject(int32_t capacity, int32_t initial_kind);
    ~FunctionObject() override;

    ScriptRecord* script = nullptr;        ///< byte-code function; null for a native one
    NativeFunction native = nullptr;       ///< native function; null for byte code
    ScriptValue captured_scope;            ///< an object here is the outer scope of each call's locals
    ScriptValue bound_self;                ///< an object here replaces the caller's self
    CodeObject* code = nullptr;            ///< the script's code object
    FunctionHasInstanceHook has_instance = nullptr;
    FunctionConstructHook construct = nullptr;
    int32_t native_reads = 0;              ///< argument slots the native reads (builtin_call_padded)
    const char* native_name = nullptr;     ///< constant text: the name a native is bound under (argument errors quote it)
};

/// How functions made from byte code run. The interpreter installs these at start-up; until then
/// calling such a function runs nothing and no script exception is ever pending.
struct FunctionCodeHooks {
    /// Runs the function's byte code for self with a fresh locals object; `accessor` for a part of
    /// an accessor (no arguments object is made).
    void (*run)(FunctionObject* function, ScriptObject* self, ScriptValue* result, int32_t argc,
                const ScriptValue* args, bool accessor) = nullptr;
    /// True while a script exception thrown by the call is unwinding.
    bool (*exception_pending)() = nullptr;
};
extern FunctionCodeHooks g_function_code_hooks;

/// The value of a function's `length` property as a real (0 when it has none).
double function_length(FunctionObject* function);

/// Whether the object is a function object (class OBJECT_FUNCTION).
inline bool object_is_function(const ScriptObject* object)
{
    return object && object->object_class == OBJECT_FUNCTION;
}
/// The function object a value holds (kind VALUE_OBJECT or VALUE_ACCESSOR_REF), or null.
FunctionObject* value_function_object(const ScriptValue* value);

/// Makes a registered function object (generation 0) with `capacity` slots of map storage.
FunctionObject* function_object_new(int32_t capacity, int32_t initial_kind);

/// The most arguments a call of a function value is padded to. A call with fewer arguments than
/// the function's declared `length` gets undefined for the missing ones, from byte code and from
/// native code alike, as long as the length is within this bound (a code's own argument count
/// has 13 bits); a larger length pads nothing.
inline constexpr int32_t FUNCTION_PADDING_MAX = 8191;
/// The argument count a call with `argc` arguments is padded to for a declared length.
inline int32_t function_padded_argc(double declared_length, int32_t argc)
{
    return declared_length > double(argc) && declared_length <= double(FUNCTION_PADDING_MAX) ? int32_t(declared_length)
                                                                                              : argc;
}

/// Name of the internal property of bound functions that holds their bound arguments.
extern const char* const BOUND_ARGS_PROPERTY;
/// The bound arguments of a function: how many, with `values` pointing at the first. They are
/// the elements of the array object its bound-arguments property holds (or the flat slots of
/// any other object held there); 0 when it has none.
int32_t function_bound_arguments(ScriptObject* function, const ScriptValue** values);

/// Calls a function object from native code. A bound function runs with its bound self and its
/// bound arguments in front of the given ones. Answers 2 when a script exception is pending, else 0.
int32_t function_object_call(ScriptObject* self, ScriptValue* result, FunctionObject* function, int32_t argc,
                             const ScriptValue* args);
/// function_object_call for the new object of a `new` expression: `self` stays the new object
/// even when the function is bound (its bound arguments still go in front).
int32_t function_object_construct_call(ScriptObject* self, ScriptValue* result, FunctionObject* function,
                                       int32_t argc, const ScriptValue* args);
/// function_object_call when the value holds a function object; otherwise answers 1.
int32_t call_if_function(ScriptObject* self, ScriptValue* result, const ScriptValue* value, int32_t argc,
                         const ScriptValue* args);
/// Calls the getter of the accessor object a value holds; no getter gives undefined.
void accessor_call_getter(ScriptObject* self, ScriptValue* result, const ScriptValue* accessor);
/// Calls the setter of the accessor object a value holds with one argument; no setter: nothing
/// happens (the accessor, and with it the getter, stays in place).
void accessor_call_setter(ScriptObject* self, const ScriptValue* value, const ScriptValue* accessor);
/// Builds the arguments object of a call into `out`.
void arguments_object_new(ScriptValue* out, FunctionObject* callee, int32_t argc, const ScriptValue* args,
                          bool no_callee);

/// A native function object wrapping an accessor routine (its native-routine property holds
/// the routine); length 0 for a getter, 1 for a setter.
FunctionObject* native_routine_wrapper_new(NativeAccessorRoutine routine, bool setter);
/// An accessor object whose slots hold native wrappers of the two routines (setter may be null).
ScriptObject* accessor_object_from_routines(NativeAccessorRoutine getter, NativeAccessorRoutine setter);
/// What argument objects and native wrappers need of the standard library, which fills this in
/// when it is set up; until then they have no prototype, no hooks and no instance-of test.
struct FunctionStandardSet {
    ScriptObject* object_prototype = nullptr;
    FunctionHasInstanceHook has_instance = nullptr;  ///< the instance-of test of native wrappers
    FunctionConstructHook construct_plain = nullptr;  ///< makes a plain object (native wrappers' `new`)
    ObjectGetOwnHook get_own = nullptr;          ///< the standard hooks of plain objects
    ObjectDeleteHook delete_own = nullptr;
    ObjectDefineOwnHook define_own = nullptr;
    ObjectGetOwnHook arguments_get_own = nullptr;  ///< element access of argument objects
    const char* object_class_name = "Object";
    const char* arguments_class_name = "Arguments";
    /// A new function object for the built-in at `index`, made as every native function of the
    /// standard library is (prototype, class name, hooks, instance-of test, `length`, the argument
    /// slots it reads); null for an index outside the table.
    FunctionObject* (*builtin_function)(int32_t index) = nullptr;
};
extern FunctionStandardSet g_function_standard;

/// Name of the property holding a wrapped accessor routine as a raw pointer.
extern const char* const FUNCTION_NATIVE_ROUTINE_NAME;
/// Forgets the cached variable id of the `length` name (shut-down, new name tables).
void function_object_forget_cached_ids();
