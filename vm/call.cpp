// vm/call.cpp: built-in, script, extension and function-value calls, frame pushes and pops, returns.
#include "vm/call.h"

#include <cstring>
#include <new>

#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "runtime/profiler_samples.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "vm/code_object.h"
#include "vm/check/code_verifier.h"
#include "vm/exceptions.h"
#include "vm/frames.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/program_source.h"
#include "vm/stdlib/error_classes.h"
#include "vm/vm_ops.h"

bool (*g_vm_extension_call)(int32_t index, int32_t argc, ScriptValue* args, ScriptValue* result) = nullptr;

namespace {

constexpr int32_t VALUE_SIZE = 16;

ScriptValue real_zero()
{
    ScriptValue v;
    v.bits = 0;
    v.flags = 0;
    v.kind = VALUE_REAL;
    return v;
}

// Releases the `argc` argument items at `args` (each left undefined).
void release_items(uint8_t* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue v = vm_load<ScriptValue>(args + i * VALUE_SIZE);
        if (value_needs_release(&v)) value_release(&v);
    }
}

// Releases the arguments and stores the result in the slot of the deepest one (or pushes it).
uint8_t* replace_arguments(uint8_t* sp, int32_t argc, const ScriptValue& result)
{
    release_items(sp, argc);
    uint8_t* slot = sp + int64_t(argc) * VALUE_SIZE - VALUE_SIZE;
    vm_store(slot, result);
    return slot;
}

// The property `name` of an object through its prototype chain (no getter called). The
// callers look only at objects and numbers, so a text or array found is dropped and reads as
// unset: `out` then holds nothing that needs release.
void property_lookup(ScriptObject* object, const char* name, ScriptValue* out)
{
    object_get_property(object, out, name);
    if (value_needs_release(out)) {
        value_clear(out);
        value_init_unset(out);
    }
}

void release_locals(ScriptObject* locals)
{
    object_release_locals(locals);
}

}  // namespace

// ---------------------------------------------------------------------------
// Built-ins and extensions.
// ---------------------------------------------------------------------------
uint8_t* vm_call_builtin(VmContext& c, int32_t index, int32_t argc, uint8_t* sp)
{
    BuiltinEntry* entry = nullptr;
    BuiltinFunction function = nullptr;
    if (!builtin_entry_get(index, &entry, &function, nullptr) || !function) {
        vm_error(&c, "Call of unknown built-in function %d in %s", index, c.code_name);
        return nullptr;
    }
    ScriptValue result = real_zero();
    profiler_sample_begin(0, index);
    const char* const saved_name = g_current_function_name;
    g_current_function_name = entry->name;
    gc_root_push(nullptr);
    builtin_call_padded(function, entry->reads, &result, c.self, c.other, argc, reinterpret_cast<const ScriptValue*>(sp));
    gc_root_pop();
    g_current_function_name = saved_name;
    g_running_context = &c;
    // Texts a built-in handed out live until it returns; an outer run's built-in may still
    // be using texts of its own, so only the outermost run rewinds the pool.
    if (!c.outer) scratch_reset();
    profiler_sample_end();
    if (g_exception_pending) {
        value_clear(&result);
        return sp;
    }
    return replace_arguments(sp, argc, result);
}

namespace {

uint8_t* call_extension(VmContext& c, int32_t index, int32_t argc, uint8_t* sp)
{
    ScriptValue result = real_zero();
    if (g_vm_extension_call && !g_vm_extension_call(index, argc, reinterpret_cast<ScriptValue*>(sp), &result)) {
        value_clear(&result);
        result = real_zero();
    }
    g_running_context = &c;
    if (g_exception_pending) {
        // As for a built-in: the arguments stay, the loop unwinds.
        value_clear(&result);
        return sp;
    }
    return replace_arguments(sp, argc, result);
}

int32_t item_int(const ScriptValue& v)
{
    switch (value_kind(&v)) {
    case VALUE_REAL:
    case VALUE_BOOL: return real_to_int32_trunc(v.real);
    case VALUE_INT32: return v.i32;
    case VALUE_INT64: return int32_t(v.i64);
    default: return -1;
    }
}

}  // namespace

uint8_t* vm_call_by_id(VmContext& c, int32_t id, int32_t argc, uint8_t* sp)
{
    if (id >= 0 && id < CALL_ID_SCRIPT) return vm_call_builtin(c, id, argc, sp);
    if (id >= CALL_ID_SCRIPT && id < CALL_ID_SCRIPT_BY_ARG)
        return vm_call_script(id - CALL_ID_SCRIPT, argc, reinterpret_cast<ScriptValue*>(sp), c,
                              nullptr, nullptr);
    if (id == CALL_ID_SCRIPT_BY_ARG) {
        // The execute-script built-in does this call when the asset family registered it: its
        // argument limit and its errors apply (a call without the index is a non-aborting error).
        static int32_t execute = -1;
        if (execute < 0 || execute >= g_builtins.count ||
            std::strcmp(g_builtins.entries[execute].name, "script_execute") != 0)
            execute = builtin_find("script_execute");
        if (execute >= 0) return vm_call_builtin(c, execute, argc, sp);
        if (argc < 1) {
            vm_error(&c, "Script call by index without the index in %s", c.code_name);
            return nullptr;
        }
        // Argument 0 names the script; the others are its arguments.
        const ScriptValue first = vm_load<ScriptValue>(sp);
        const int32_t index = item_int(first);
        release_items(sp, 1);
        return vm_call_script(index, argc - 1, reinterpret_cast<ScriptValue*>(sp + VALUE_SIZE), c,
                              nullptr, nullptr);
    }
    if (id >= CALL_ID_EXTENSION) return call_extension(c, id - CALL_ID_EXTENSION, argc, sp);
    vm_error(&c, "Call of unknown function id %d in %s", id, c.code_name);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Script calls and frames.
// ---------------------------------------------------------------------------
uint8_t* vm_call_script(int32_t script_index, int32_t argc, ScriptValue* args, VmContext& c, ScriptObject* locals,
                        ScriptObject* arguments_object)
{
    CodeObject* code = nullptr;
    if (!g_program_source.script_code || !g_program_source.script_code(script_index, &code)) {
        vm_error(&c, "Call of a script that does not exist in %s", c.code_name);
        return nullptr;
    }
    return vm_call_code(code, argc, args, c, locals, arguments_object);
}

int32_t vm_code_stack_bytes(const CodeRecord* record)
{
    return record->shapes ? record->shapes->max_depth : 0;
}

uint8_t* vm_call_code(CodeObject* code, int32_t argc, ScriptValue* args, VmContext& c, ScriptObject* locals,
                      ScriptObject* arguments_object)
{
    uint8_t* at = reinterpret_cast<uint8_t*>(args);
    if (!code || !code->record) {
        // Nothing to run: the arguments give way to real 0.
        return replace_arguments(at, argc, real_zero());
    }
    if (code->check_deferred && !vm_code_checked(code, &c)) return nullptr;
    if (g_trace_calls) g_log_debug->print("call %s\n", code->name);
    vm_frame_prepare(code);

    // Without a container given (or a flag saying none), the callee's locals live in the block
    // between its arguments and its frame.
    const int32_t stack_locals = locals ? 0 : vm_frame_stack_locals(code);
    // Room for the locals, the frame and the callee's deepest stack (its pushes are not
    // checked); the arguments move with the stack.
    const int64_t room = int64_t(stack_locals) * VALUE_SIZE + int64_t(sizeof(VmFrame)) + vm_code_stack_bytes(code->record);
    if (at - c.block < room + VM_STACK_MARGIN) [[unlikely]] {
        uint8_t* moved = vm_stack_reserve(at, c, room);
        if (!moved) return nullptr;
        at = moved;
    }
    uint8_t* const frame_at = vm_frame_enter(c, code, argc, at, stack_locals);
    if (locals && !(code->flags & CODE_FLAG_NO_LOCALS)) {
        c.locals = locals;
        if (g_gc_enabled) {
            gc_root_push(locals);
            ScriptValue* slot = locals->slots && locals->capacity > 0 ? &locals->slots[0] : object_slot_for_id(locals, 0);
            if (slot) {
                value_clear(slot);
                value_set_object(slot, arguments_object);
                slot->flags = 5;
            }
            gc_root_pop();
        }
    }
    // A recursion may run long without a branch: calls pump the window's messages too (a quit
    // asked for there stops the run once the callee has started).
    if (++g_vm_call_count % VM_PUMP_INTERVAL == 0) [[unlikely]] g_vm_world.pump_messages();
    return frame_at;
}

uint8_t* vm_frame_pop(uint8_t* sp, VmContext* cp)
{
    (void)sp;  // the callee's arguments are found through the context
    return vm_frame_leave(*cp);
}

uint8_t* vm_return(VmContext& c, int type, uint8_t* sp)
{
    ScriptValue result;
    value_set_released(&result);
    if (type == DATA_VALUE) {
        result = vm_load<ScriptValue>(sp);  // the item's references move into the result
    } else if (type == DATA_STRING) {
        result.text = vm_load<TextObject*>(sp);
        result.flags = 0;
        result.kind = VALUE_STRING;
    } else if (type != DATA_IMMEDIATE) {
        vm_item_to_value(&result, type, sp);
    }
    uint8_t* above = vm_frame_pop(sp, &c);
    above -= VALUE_SIZE;
    vm_store(above, result);
    c.sp = above;
    return above;
}

uint8_t* vm_exit(VmContext& c, uint8_t* sp)
{
    uint8_t* above = vm_frame_pop(sp, &c);
    above -= VALUE_SIZE;
    vm_store(above, real_zero());
    c.sp = above;
    return above;
}

// ---------------------------------------------------------------------------
// Function values.
// ---------------------------------------------------------------------------
uint8_t* vm_call_value(VmContext& c, int32_t argc, uint8_t* sp)
{
    ScriptValue callee = vm_load<ScriptValue>(sp);
    ScriptValue self_value = vm_load<ScriptValue>(sp + VALUE_SIZE);
    uint8_t* args_at = sp + 2 * VALUE_SIZE;

    FunctionObject* f = value_kind(&callee) == VALUE_OBJECT ? value_function_object(&callee) : nullptr;
    if (!f) {
        if (value_kind(&callee) == VALUE_UNSET) {
            script_throw_reference_error("the called variable is not set");
            return g_exception_pending ? sp : nullptr;
        }
        if (g_lenient_undefined) {
            // Debug switch: calling something that is not a function does nothing. The call's
            // items are consumed all the same and its result is undefined, so the stack keeps the
            // shape the code was checked for.
            release_items(sp, argc + 2);
            ScriptValue undefined;
            value_set_released(&undefined);
            uint8_t* end = args_at + int64_t(argc) * VALUE_SIZE;
            vm_store(end - VALUE_SIZE, undefined);
            return end - VALUE_SIZE;
        }
        script_throw_type_error("the called value is not a function");
        return g_exception_pending ? sp : nullptr;
    }

    // The callee's self: a bound self, else the this-value as an object.
    ScriptObject* callee_self = nullptr;
    ScriptValue converted;
    value_init_unset(&converted);
    const bool bound = value_kind(&f->bound_self) == VALUE_OBJECT && f->bound_self.object;
    if (bound) {
        callee_self = f->bound_self.object;
    } else if (value_kind(&self_value) == VALUE_OBJECT || value_kind(&self_value) == VALUE_PTR) {
        callee_self = self_value.object;
    } else if (value_to_object(&converted, &self_value) == 0 && value_kind(&converted) == VALUE_OBJECT) {
        callee_self = converted.object;
    } else {
        if (g_exception_pending) return sp;
        vm_error(&c, "Cannot use a value of kind %u as the self of a call in %s", value_kind(&self_value),
                 c.code_name);
        return nullptr;
    }
    gc_root_push(callee_self);
    // The function and this-value items are consumed here.
    if (value_needs_release(&self_value)) value_release(&self_value);

    // Bound arguments go in front of the call's arguments (below them on the stack).
    if (bound) {
        const ScriptValue* bound_values = nullptr;
        const int32_t n = function_bound_arguments(f, &bound_values);
        if (n > 0) {
            const int64_t extra = int64_t(n) * VALUE_SIZE - 2 * VALUE_SIZE;
            if (extra > 0) {
                uint8_t* moved = vm_stack_reserve(sp, c, extra);
                if (!moved) {
                    gc_root_pop();
                    return nullptr;
                }
                const ptrdiff_t d = moved - sp;
                sp += d;
                args_at += d;
            }
            args_at -= int64_t(n) * VALUE_SIZE;
            for (int32_t i = 0; i < n; ++i) {
                ScriptValue v;
                value_set_released(&v);
                value_copy(&v, &bound_values[i]);
                vm_store(args_at + int64_t(i) * VALUE_SIZE, v);
            }
            argc += n;
        }
    }
    uint8_t* const end = args_at + int64_t(argc) * VALUE_SIZE;

    if (f->code && !f->code->record) {
        // A function without byte code to run: the call gives real 0.
        gc_root_pop();
        release_items(args_at, argc);
        vm_store(end - VALUE_SIZE, real_zero());
        return end - VALUE_SIZE;
    }
    if (f->code) {
        CodeObject* code = f->code;
        ScriptObject* locals = nullptr;
        if (!(code->flags & CODE_FLAG_NO_LOCALS)) {
            locals = vm_locals_new(code->locals_count > 0 ? code->locals_count : 1);
            if (value_kind(&f->captured_scope) == VALUE_OBJECT) {
                locals->outer_scope = f->captured_scope.object;
                gc_write_barrier(locals, locals->outer_scope);
            }
        }
        // Missing arguments up to the function's declared length read undefined: the
        // arguments move down and the new ones fill the end.
        ScriptValue length;
        property_lookup(f, "length", &length);
        const double declared = value_kind(&length) == VALUE_REAL || value_kind(&length) == VALUE_BOOL ? length.real
                                : value_kind(&length) == VALUE_INT32 ? double(length.i32) : 0.0;
        const int32_t m = function_padded_argc(declared, argc);
        if (m > argc) {
            const int64_t grow = int64_t(m - argc) * VALUE_SIZE;
            uint8_t* low = args_at - grow;
            uint8_t* moved = vm_stack_reserve(low, c, 0);
            if (!moved) {
                if (locals) release_locals(locals);
                gc_root_pop();
                return nullptr;
            }
            args_at += moved - low;
            std::memmove(args_at - grow, args_at, size_t(argc) * VALUE_SIZE);
            args_at -= grow;
            for (int32_t i = argc; i < m; ++i) {
                ScriptValue u;
                value_set_released(&u);
                vm_store(args_at + int64_t(i) * VALUE_SIZE, u);
            }
            argc = m;
        }
        ScriptObject* arguments_object = nullptr;
        ScriptValue arguments;
        value_init_unset(&arguments);
        if (code->flags & CODE_FLAG_ARGUMENTS_OBJECT) {
            arguments_object_new(&arguments, f, argc, reinterpret_cast<ScriptValue*>(args_at), false);
            if (value_kind(&arguments) == VALUE_OBJECT) arguments_object = arguments.object;
        }
        uint8_t* frame = vm_call_code(code, argc, reinterpret_cast<ScriptValue*>(args_at), c, locals, arguments_object);
        gc_root_pop();
        if (!frame) {
            if (locals) release_locals(locals);
            return nullptr;
        }
        // A container made here is released by the return unless the code keeps it.
        if (locals && !(code->flags & CODE_FLAG_LOCALS_SURVIVE)) c.locals_borrowed = 0;
        c.self = callee_self;
        return frame;
    }
    if (!f->native) {
        gc_root_pop();
        // The function and this-value are consumed: the arguments go too, nothing is pushed.
        release_items(args_at, argc);
        script_throw_type_error("the called function has no code");
        return g_exception_pending ? end : nullptr;
    }
    ScriptValue result = real_zero();
    // The argument readers name the function they refuse for, as for a direct call.
    const char* const saved_name = g_current_function_name;
    if (f->native_name) g_current_function_name = f->native_name;
    gc_root_push(nullptr);
    builtin_call_padded(f->native, f->native_reads, &result, callee_self, c.other, argc,
                        reinterpret_cast<const ScriptValue*>(args_at));
    gc_root_pop();
    gc_root_pop();
    g_current_function_name = saved_name;
    g_running_context = &c;
    value_clear(&converted);
    if (g_exception_pending) {
        // The function and this-value are consumed: the arguments go too, nothing is pushed.
        value_clear(&result);
        release_items(args_at, argc);
        return end;
    }
    // The result takes the place of the deepest argument (of the this-value without arguments).
    release_items(args_at, argc);
    vm_store(end - VALUE_SIZE, result);
    return end - VALUE_SIZE;
}
