// vm/frames.h: entering and leaving a script call's frame, shared by the call routines and the
// dispatch loop.
//
// Inline so the loop runs a plain script call and its return in place; vm/call.cpp wraps the
// same code for every other caller (function values, the exception unwind, a stopped run).
#pragma once
#include <cstdint>
#include <new>

#include "runtime/profiler_samples.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/exceptions.h"
#include "vm/instruction.h"
#include "vm/interp.h"
#include "vm/vm_ops.h"

// Releases the `count` values at `at` (each left as it is: the memory is given up).
inline void vm_values_release(ScriptValue* at, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (value_needs_release(&at[i])) value_release(&at[i]);
}

// Local slots a call of `code` keeps on the stack when no locals container is given (at least
// one, so that slot 0 always exists), or 0 for code that runs without locals or declares none and
// cannot reach them. Known once the code is prepared (vm_frame_prepare).
inline int32_t vm_frame_stack_locals(const CodeObject* code)
{
    return code->frame_locals;
}

// Bytes a call of `code` without a locals container needs below its arguments: its stack
// locals, the frame, its deepest stack and the usual margin.
inline int32_t vm_frame_call_room(const CodeObject* code)
{
    return vm_frame_stack_locals(code) * VM_VALUE_ITEM_SIZE + int32_t(sizeof(VmFrame)) +
           vm_code_stack_bytes(code->record) + VM_STACK_MARGIN;
}

// Makes `code` ready for calls once it passed its check: pre-decoded, its start instruction and
// the room its calls need kept on it.
inline void vm_frame_prepare(CodeObject* code)
{
    if (code->start_index >= 0) [[likely]]
        return;
    vm_predecode(code->record);
    code->frame_locals = (code->flags & CODE_FLAG_NO_LOCALS) ? 0
                         : code->locals_count > 0            ? code->locals_count
                         : vm_code_reaches_no_locals(code->record) ? 0
                                                                   : 1;
    code->stack_bytes = vm_code_stack_bytes(code->record);
    code->call_room = vm_frame_call_room(code);
    code->start_index = code->record->instruction_index[code->start_offset / 4];
}

// Writes the context's fields that follow from its running code (record, bytes, size, instruction
// indices, name, line table, debug text) when they were written for another code.
inline void vm_context_code_fields(VmContext& c)
{
    const CodeObject* const code = c.code;
    if (c.named_code == code || !code) [[likely]]
        return;
    CodeRecord* const record = code->record;
    c.record = record;
    c.code_bytes = record->bytes;
    c.code_size = record->length;
    c.instruction_indices = record->instruction_index;
    c.line_table = code->line_table;
    c.debug_text = code->debug_text;
    c.code_name = code->name;
    c.named_code = code;
}

// Pushes a frame for a call of `code` (checked, pre-decoded, start_index known) with the `argc`
// arguments at `at` and `stack_locals` unset local slots between them and the frame, and makes it
// the running function with what the callee changes: the code, frame, arguments and locals. The
// fields that follow from the code are left for vm_context_code_fields, and the position and
// stack pointer for the caller (the dispatch loop keeps them in registers). The caller made the
// room and pumps messages; `caller_floor_from_end` is the caller's frame as a distance from the
// block's end. Answers the frame's address, the new stack pointer.
inline uint8_t* vm_frame_push(VmContext& c, CodeObject* code, int32_t argc, uint8_t* at, int32_t stack_locals,
                              int32_t position, int32_t instruction_index, int64_t caller_floor_from_end)
{
    ScriptValue* const args = reinterpret_cast<ScriptValue*>(at);
    ScriptValue* const local_slots = args - stack_locals;
    for (int32_t i = 0; i < stack_locals; ++i) value_init_unset(&local_slots[i]);
    uint8_t* const frame_at = reinterpret_cast<uint8_t*>(local_slots) - sizeof(VmFrame);
    uint8_t* const block_end = c.block + c.block_size;

    VmFrame* frame = new (frame_at) VmFrame;  // every field is written below
    frame->saved_position = position;
    frame->saved_instruction_index = instruction_index;
    frame->saved_argument_count = c.argument_count;
    frame->saved_frame_offset = int32_t(caller_floor_from_end);
    frame->saved_arguments_offset = int32_t(block_end - reinterpret_cast<uint8_t*>(c.arguments));
    frame->saved_locals_borrowed = c.locals_borrowed;
    frame->saved_stack_local_count = c.stack_local_count;
    frame->saved_self = c.self;
    frame->saved_other = c.other;
    frame->saved_code = c.code;
    frame->try_handlers = nullptr;
    frame->saved_locals = c.locals;

    c.code = code;
    c.frame_base = frame;
    c.arguments = args;
    c.argument_count = argc;
    g_script_args = args;
    g_script_argc = argc;
    c.stack_local_count = stack_locals;
    c.locals = nullptr;
    c.locals_borrowed = 1;
    ++c.call_depth;
    profiler_sample_begin(1, code->index);
    return frame_at;
}

// Pushes a frame as vm_frame_push does, for callers outside the loop: the caller's position and
// instruction index are taken from the context, and the whole context is switched to the callee
// (the fields that follow from its code, its start position and the stack pointer too). The
// callee runs without a locals container.
inline uint8_t* vm_frame_enter(VmContext& c, CodeObject* code, int32_t argc, uint8_t* at, int32_t stack_locals)
{
    const int64_t caller_floor =
        c.frame_base ? (c.block + c.block_size) - reinterpret_cast<uint8_t*>(c.frame_base) : -1;
    uint8_t* const frame_at =
        vm_frame_push(c, code, argc, at, stack_locals, c.position, c.instruction_index, caller_floor);
    vm_context_code_fields(c);
    c.position = code->start_offset;
    c.instruction_index = code->start_index;
    c.sp = frame_at;
    return frame_at;
}

// Undoes a call: restores the caller's state from the current frame, releases the callee's
// locals, try handlers and arguments, and answers the address just above the released
// arguments. At the outermost frame only the depth changes.
inline uint8_t* vm_frame_leave(VmContext& c)
{
    profiler_sample_end();
    --c.call_depth;
    VmFrame* const frame = c.frame_base;
    if (!frame->saved_code) [[unlikely]]
        return reinterpret_cast<uint8_t*>(frame + 1);
    ScriptValue* const callee_args = c.arguments;
    const int32_t callee_argc = c.argument_count;
    if (c.stack_local_count > 0) {
        vm_values_release(reinterpret_cast<ScriptValue*>(frame + 1), c.stack_local_count);
        c.stack_local_count = 0;
    }
    if (!c.locals_borrowed && c.locals) [[unlikely]]
        object_release_locals(c.locals);
    if (frame->try_handlers) [[unlikely]]
        try_handlers_free(frame->try_handlers);

    uint8_t* const block_end = c.block + c.block_size;
    c.self = frame->saved_self;
    c.other = frame->saved_other;
    c.position = frame->saved_position;
    c.instruction_index = frame->saved_instruction_index;
    c.code = frame->saved_code;  // decoded before the caller ran
    vm_context_code_fields(c);
    c.locals = frame->saved_locals;
    c.locals_borrowed = frame->saved_locals_borrowed;
    c.stack_local_count = frame->saved_stack_local_count;
    c.frame_base =
        frame->saved_frame_offset < 0 ? nullptr : reinterpret_cast<VmFrame*>(block_end - frame->saved_frame_offset);

    vm_values_release(callee_args, callee_argc);
    c.arguments = reinterpret_cast<ScriptValue*>(block_end - frame->saved_arguments_offset);
    c.argument_count = frame->saved_argument_count;
    g_script_args = c.arguments;
    g_script_argc = c.argument_count;
    uint8_t* const above = reinterpret_cast<uint8_t*>(callee_args) + int64_t(callee_argc) * VM_VALUE_ITEM_SIZE;
    c.sp = above;
    return above;
}

// Releases the `count` values at `at` after writing the context's code fields: a release may run
// code that reads them.
[[gnu::noinline]] inline void vm_values_release_named(VmContext& c, ScriptValue* at, int32_t count)
{
    vm_context_code_fields(c);
    vm_values_release(at, count);
}

// True when one of the `count` values at `at` holds a reference.
inline bool vm_values_hold_references(const ScriptValue* at, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (value_needs_release(&at[i])) return true;
    return false;
}

// Undoes a call pushed by vm_frame_push whose callee made no locals container and set no try
// handler (the caller checks): releases the callee's local slots and arguments and restores
// what the call changed. Answers the address just above the released arguments. The fields
// that follow from the code, the position and the stack pointer are left as for the push.
inline uint8_t* vm_frame_pop_plain(VmContext& c, VmFrame* frame)
{
    profiler_sample_end();
    --c.call_depth;
    ScriptValue* const callee_args = c.arguments;
    const int32_t callee_argc = c.argument_count;
    const int32_t stack_locals = c.stack_local_count;
    ScriptValue* const local_slots = reinterpret_cast<ScriptValue*>(frame + 1);
    if (stack_locals > 0 && vm_values_hold_references(local_slots, stack_locals)) [[unlikely]]
        vm_values_release_named(c, local_slots, stack_locals);

    uint8_t* const block_end = c.block + c.block_size;
    c.self = frame->saved_self;
    c.other = frame->saved_other;
    c.code = frame->saved_code;
    c.locals = frame->saved_locals;
    c.locals_borrowed = frame->saved_locals_borrowed;
    c.stack_local_count = frame->saved_stack_local_count;
    c.frame_base = reinterpret_cast<VmFrame*>(block_end - frame->saved_frame_offset);
    c.arguments = reinterpret_cast<ScriptValue*>(block_end - frame->saved_arguments_offset);
    c.argument_count = frame->saved_argument_count;
    g_script_args = c.arguments;
    g_script_argc = c.argument_count;
    if (vm_values_hold_references(callee_args, callee_argc)) [[unlikely]]
        vm_values_release_named(c, callee_args, callee_argc);
    return reinterpret_cast<uint8_t*>(callee_args) + int64_t(callee_argc) * VM_VALUE_ITEM_SIZE;
}
