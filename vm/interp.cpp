// vm/interp.cpp: vm_execute, the dispatch loop, branches, stack growth and interpreter errors.
//
// The loop is one function body under VM_DISPATCH / VM_CASE / VM_NEXT, built as
// computed goto under GCC (as a switch with VM_FORCE_SWITCH). It dispatches on the
// handler numbers the pre-decoder chose once per code, keeps position, instruction
// index and stack pointer in locals, and writes them back into the context (SAVE)
// before anything that can raise an error, allocate or run other code. It never
// decodes an opcode it was not told to: code_check refused every shape it cannot
// run when the code object was made. The fast paths (reals in locals, numeric
// compares and adds) stay inline; everything else is out of line in vm/*.cpp.
#include "vm/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/stack_guard.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/profiler_samples.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "runtime/variable_access.h"
#include "runtime/variable_targets.h"
#include "runtime/run_state.h"
#include "vm/breakpoints.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/exceptions.h"
#include "vm/frames.h"
#include "vm/program_source.h"
#include "vm/instruction.h"
#include "vm/item_release.h"
#include "vm/check/code_verifier.h"
#include "vm/stack_pool.h"
#include "vm/script_operators.h"
#include "vm/vm_ops.h"
#include "vm/with_block.h"

VmContext* g_running_context = nullptr;
int32_t g_script_argc = 0;
ScriptValue* g_script_args = nullptr;
uint32_t g_vm_branch_count = 0;
uint32_t g_vm_call_count = 0;
uint32_t g_vm_poll_count = 0;
bool g_vm_step_stop = false;
bool g_lenient_undefined = false;
bool g_code_enabled = true;
VmWorldHooks g_vm_world;

namespace {


// Stores a text value (flags 0) holding the reference of `t` at `at`.
inline void vm_store_text_value(uint8_t* at, TextObject* t)
{
    ScriptValue v;
    v.bits = 0;
    v.text = t;
    v.flags = 0;
    v.kind = VALUE_STRING;
    vm_store(at, v);
}

// Releases the run's own copies of its arguments.
void release_arguments(ScriptValue* args, int32_t argc)
{
    for (int32_t i = 0; i < argc; ++i) value_clear(&args[i]);
}

const char* running_code_name_for_guard()
{
    return g_running_context ? g_running_context->code_name : nullptr;
}

}  // namespace

void vm_stack_underflow(VmContext& c)
{
    vm_error(&c, "Operand stack underflow at offset %d of %s", c.current_offset, c.code_name);
}

// ---------------------------------------------------------------------------
// Errors.
// ---------------------------------------------------------------------------
void vm_error(VmContext* context, const char* format, ...)
{
    g_error_happened = 1;
    if (g_errors_trapped) {
        if (context) {
            context->position = context->code_size;
            if (context->instruction_indices)
                context->instruction_index = context->instruction_indices[context->code_size / 4];
            context->call_depth = 0;
            context->stop = VM_STOP_ERROR;
        }
        return;
    }
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    runtime_error(message, true);
    if (g_relaunch_mode == 1) {
        game_end(0, nullptr);
        if (context) {
            context->position = context->code_size;
            if (context->instruction_indices)
                context->instruction_index = context->instruction_indices[context->code_size / 4];
            context->call_depth = 0;
            context->stop = VM_STOP_ERROR;
        }
        return;
    }
    if (g_fatal_exit_hook) g_fatal_exit_hook();
    std::exit(-1);
}

void vm_stop_all()
{
    for (VmContext* c = g_running_context; c; c = c->outer)
        if (!c->stop) c->stop = VM_STOP_QUIT;
}

ScriptObject* vm_locals_new(int32_t slot_count)
{
    ScriptObject* locals = object_alloc(slot_count > 0 ? slot_count : 1, int32_t(VALUE_UNSET), true);
    locals->class_name = "";
    locals->outer_scope = nullptr;
    return locals;
}

ScriptObject* vm_scope_object(VmContext& c)
{
    if (c.stack_local_count > 0) {
        // The slots' references move into the container as they are; the stack slots are left
        // unset and no longer used.
        const int32_t count = c.stack_local_count;
        ScriptValue* from = vm_stack_locals(c);
        ScriptObject* locals = vm_locals_new(count);
        std::memcpy(static_cast<void*>(locals->slots), from, sizeof(ScriptValue) * size_t(count));
        for (int32_t i = 0; i < count; ++i) value_init_unset(&from[i]);
        c.stack_local_count = 0;
        c.locals = locals;
        c.locals_borrowed = 0;
    }
    return c.locals;
}

void vm_stack_locals_release(VmContext& c)
{
    ScriptValue* slots = vm_stack_locals(c);
    for (int32_t i = 0, n = c.stack_local_count; i < n; ++i) value_clear(&slots[i]);
    c.stack_local_count = 0;
}

ScriptValue* vm_local_slot(VmContext& c, int32_t slot)
{
    if (slot < 0) return nullptr;
    if (slot < c.stack_local_count) return &vm_stack_locals(c)[slot];
    ScriptObject* locals = vm_scope_object(c);
    if (!locals) return nullptr;
    if (locals->slots && slot < locals->capacity) return &locals->slots[slot];
    return object_slot_for_id(locals, slot);
}

// ---------------------------------------------------------------------------
// Stack growth: the whole stack moves into a larger block, keeping every position's distance
// from the block's end.
// ---------------------------------------------------------------------------
namespace {

// Moves the context's stack into a new block of `new_size` bytes (larger than the current one)
// and answers the moved `sp`; the frame base, the arguments and g_script_args move with it.
uint8_t* stack_move(uint8_t* sp, VmContext& c, int64_t new_size)
{
    const int64_t old_size = c.block_size;
    uint8_t* grown = static_cast<uint8_t*>(mem_alloc(size_t(new_size)));
    std::memcpy(grown + (new_size - old_size), c.block, size_t(old_size));
    const ptrdiff_t distance = (grown + new_size) - (c.block + old_size);
    c.frame_base = reinterpret_cast<VmFrame*>(reinterpret_cast<uint8_t*>(c.frame_base) + distance);
    if (c.arguments) c.arguments = reinterpret_cast<ScriptValue*>(reinterpret_cast<uint8_t*>(c.arguments) + distance);
    if (g_script_args && reinterpret_cast<uint8_t*>(g_script_args) >= c.block &&
        reinterpret_cast<uint8_t*>(g_script_args) < c.block + old_size)
        g_script_args = reinterpret_cast<ScriptValue*>(reinterpret_cast<uint8_t*>(g_script_args) + distance);
    if (!vm_stack_pool_give(c.block)) mem_free(c.block);
    c.block = grown;
    c.block_size = int32_t(new_size);
    c.sp = sp + distance;
    return sp + distance;
}

// The interpreter error of a stack that would grow past the limit.
uint8_t* stack_overflow(VmContext& c)
{
    vm_error(&c, "Stack overflow: the operand stack of %s would grow past %lld bytes", c.code_name,
             static_cast<long long>(VM_STACK_MAX_BYTES));
    return nullptr;
}

}  // namespace

uint8_t* vm_stack_reserve(uint8_t* sp, VmContext& c, int64_t bytes)
{
    if (bytes < 0) bytes = 0;
    if (sp - c.block >= bytes + VM_STACK_MARGIN) return sp;
    const int64_t old_size = c.block_size;
    const int64_t used = (c.block + old_size) - sp;
    // The block doubles (each move copies the whole stack, so a deep stack is reached in a
    // few moves), or grows further when one request needs more; the last step stops at the limit.
    const int64_t needed = used + bytes + VM_STACK_MARGIN;
    int64_t new_size = old_size * 2;
    while (new_size < needed) new_size *= 2;
    if (new_size > VM_STACK_MAX_BYTES && needed <= VM_STACK_MAX_BYTES) new_size = VM_STACK_MAX_BYTES;
    if (new_size > VM_STACK_MAX_BYTES) return stack_overflow(c);
    return stack_move(sp, c, new_size);
}

uint8_t* vm_stack_grow(uint8_t* sp, VmContext* c)
{
    if (sp - c->block >= VM_STACK_MARGIN) return sp;
    const int64_t new_size = int64_t(c->block_size) + VM_STACK_GROW_STEP;
    if (new_size > VM_STACK_MAX_BYTES) return stack_overflow(*c);
    return stack_move(sp, *c, new_size);
}

// ---------------------------------------------------------------------------
// The dispatch loop.
// ---------------------------------------------------------------------------
#if defined(__GNUC__) && !defined(VM_FORCE_SWITCH)
#define VM_DISPATCH(h) goto* DISPATCH[h];
#define VM_CASE(name) L_##name:
#define VM_NEXT       \
    do {              \
        VM_FETCH();   \
        VM_DISPATCH(h) \
    } while (0)
#else
#define VM_DISPATCH(h) switch (h)
#define VM_CASE(name) case name:
#define VM_NEXT continue
#endif

// Fetches the next instruction: its record, word and handler. The code's last record is
// HANDLER_END, so running off the end needs no check here.
#define VM_FETCH()                      \
    d = ip++;                           \
    w = d->word;                        \
    h = d->handler

// The address of the running instruction's operand, worked out by the handlers that read it
// (most do not, so the fetch leaves it out).
#define OPERAND (code + d->offset + 4)

// Writes the loop's state back into the context before a slow path.
#define SAVE()                                        \
    vm_context_code_fields(c);                        \
    c.position = ip->offset;                          \
    c.current_offset = d->offset;                     \
    c.instruction_index = int32_t(ip - decoded);      \
    c.sp = sp;                                        \
    g_vm_branch_count = branches

// Calls a slow path that answers the new stack pointer, or null when the run must stop.
// Anything out of line may have thrown a script exception (an accessor, an operator).
#define SLOW(call)                                       \
    do {                                                 \
        SAVE();                                          \
        sp = (call);                                     \
        if (g_exception_pending) [[unlikely]] goto exception; \
        if (!sp) [[unlikely]] goto stopped;              \
        if (c.stop) [[unlikely]] goto abandon;           \
        reload_locals();                                 \
    } while (0)

// Takes up the running function again from the context after a call, a return or an
// unwind switched frames (code, position, stack floor and locals all change).
#define RELOAD()                                                     \
    do {                                                             \
        vm_context_code_fields(c);                                   \
        code = c.code_bytes;                                         \
        decoded = c.record->decoded;                                 \
        ip = decoded + c.instruction_index;                          \
        stack_floor = reinterpret_cast<uint8_t*>(c.frame_base);      \
        floor_from_end = (c.block + c.block_size) - stack_floor;     \
        rec = c.record;                                              \
        reload_locals();                                             \
    } while (0)

// After a call: stop, unwind, or take up the (possibly new) running function.
#define AFTER_CALL()                                          \
    do {                                                      \
        if (g_exception_pending) [[unlikely]] goto exception; \
        if (!sp) [[unlikely]] goto stopped;                   \
        RELOAD();                                             \
        if (c.stop) [[unlikely]] goto abandon;            \
    } while (0)

// Every VM_PUMP_INTERVAL branches the window's messages are pumped; a quit asked for there
// stops the running code before the branch (its items are released).
#define PUMP_POINT()                                                        \
    if (++branches % VM_PUMP_INTERVAL == 0) [[unlikely]] {                  \
        SAVE();                                                             \
        g_vm_world.pump_messages();                                         \
        if (c.stop) {                                                       \
            ip = d;                                                         \
            goto abandon;                                                   \
        }                                                                   \
    }

// Stops the run with an error when fewer than `n` bytes of items are on the stack (malformed
// byte code must not consume the frame, the arguments or what lies beyond). Only the debuggable
// loop checks: every code's stack was verified when it was loaded, so in the fast loop each
// instruction finds the items its word declares.
#define HAS(n)                                              \
    if constexpr (DEBUGGABLE) {                             \
        if (sp + (n) > stack_floor) [[unlikely]] {          \
            SAVE();                                         \
            vm_stack_underflow(c);                          \
            goto stopped;                                   \
        }                                                   \
    }

namespace {

// A number operand of the compare fast path: its item size, and the number as a double, or as
// an int64 when it is an integer.
struct CompareNumber {
    int size = 0;
    bool integer = false;
    int64_t i = 0;
    double d = 0;
};

// Reads the operand of item type `type` at `at` when it is a plain number; false for anything
// else (texts, bools, undefined, marked values), which the compare's own rules handle. The
// caller checks the stack holds the item before using what was read.
inline bool compare_number_read(int type, const uint8_t* at, CompareNumber& n)
{
    switch (type) {
    case DATA_DOUBLE: n.size = 8; n.d = vm_load<double>(at); return true;
    case DATA_INT32: n.size = VM_SMALL_ITEM_SIZE; n.integer = true; n.i = vm_load<int32_t>(at); return true;
    case DATA_INT64: n.size = 8; n.integer = true; n.i = vm_load<int64_t>(at); return true;
    case DATA_VALUE: {
        n.size = 16;
        const uint32_t k = vm_load<uint32_t>(at + 12);
        if (k == VALUE_REAL) { n.d = vm_load<double>(at); return true; }
        if (k == VALUE_INT32) { n.integer = true; n.i = vm_load<int32_t>(at); return true; }
        if (k == VALUE_INT64) { n.integer = true; n.i = vm_load<int64_t>(at); return true; }
        return false;
    }
    default: return false;
    }
}

// Left minus right as the typed compare takes it: exact (wrapping) between integers, else in doubles.
inline double compare_number_difference(const CompareNumber& left, const CompareNumber& right)
{
    if (left.integer && right.integer) return double(int64_t(uint64_t(left.i) - uint64_t(right.i)));
    return vm_real_difference(left.integer ? double(left.i) : left.d, right.integer ? double(right.i) : right.d);
}

// Where a fused compare continues: the branch's target when the branch takes result `r` (bt
// takes true, bf false), else the instruction after the branch.
inline const DecodedInstruction* branch_next(const DecodedInstruction* branch, const DecodedInstruction* decoded, bool r)
{
    return r == (branch->handler == OP_BRANCH_TRUE) ? decoded + branch->aux : branch + 1;
}

// The same for a run of push (a number), push.d c, cmp.d.v and its branch, starting at `ip`: the
// number `left` against the run's constant with the compare's mode.
inline const DecodedInstruction* const_compare_next(const DecodedInstruction* ip, const DecodedInstruction* decoded,
                                                    const uint8_t* code, double left)
{
    const double right = vm_load<double>(code + ip->offset + 4);
    return branch_next(ip + 2, decoded, vm_compare_difference(instr_mode(ip[1].word), vm_real_difference(left, right)));
}

// The slot of the global variable a reference names (specifier in the word, no index) when it
// exists and holds a number; null for anything else, which the general rules handle.
inline ScriptValue* global_number_slot(uint32_t ref)
{
    const int32_t id = varref_id(ref);
    if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) !=
            (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM) ||
        id < VARIABLE_ID_USER)
        return nullptr;
    ScriptValue* slot = object_user_slot_find(g_global_object, id - VARIABLE_ID_USER);
    if (!slot) return nullptr;
    const uint32_t k = slot->kind;
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL ? slot : nullptr;
}

// The existing slot of self's variable that a reference's id names, for the fast paths: a user
// variable, or (on a struct) the member a built-in variable's name names (x in a method or a
// constructor); null for an instance's or a global built-in, which go the general way.
inline ScriptValue* self_user_slot(ScriptObject* self, int32_t id)
{
    id = variable_id_on(self, id);
    return id >= VARIABLE_ID_USER ? object_user_slot_find(self, id - VARIABLE_ID_USER) : nullptr;
}

// Before a number is stored into an existing slot of self's by a plain assignment: a slot that
// was unset becomes a new variable with the flags 7, which only an object that takes new
// variables may have and whose prototypes hold no setter for it; one that was set keeps its
// attribute bits, and only a writable one is written here. False leaves the store to the general
// path, which decides. A number owns nothing, so the owner mark goes.
inline bool self_store_attributes(const ScriptObject* self, ScriptValue* slot)
{
    if (value_kind(slot) == VALUE_UNSET) {
        if (!(self->flags & OBJECT_FLAG_HOLDS_VARIABLES) || self->prototype) return false;
        slot->flags = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;
    } else {
        if (!(slot->flags & VALUE_FLAG_WRITABLE)) return false;
        slot->flags &= ~VALUE_FLAG_OWNED;
    }
    return true;
}

// Stores a number into a slot whose flags self_store_attributes has set: the kind and payload only.
inline void store_number(ScriptValue* slot, const ScriptValue& v)
{
    slot->bits = v.bits;
    slot->kind = v.kind;
}

// The variable the instruction `next` stores the top value into, when it is a plain store of a
// value (no index) into a variable of the code's locals, of self (the running instance, the
// instance a with-block visits, a with-block's or a method's struct), of other or of the global
// object; null for any other instruction or target.
inline const ScriptValue* plain_store_slot(const DecodedInstruction* next, ScriptObject* self, ScriptObject* other,
                                           ScriptValue* lslots, uint32_t lcount)
{
    const uint32_t nw = next->word, ref = next->aux;
    const int32_t id = varref_id(ref);
    if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) !=
            (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM) ||
        id < VARIABLE_ID_USER || instr_type1(nw) != DATA_VALUE || instr_type2(nw) != DATA_VALUE)
        return nullptr;
    if (next->handler == HANDLER_POP_LOCAL) {
        const uint32_t slot = uint32_t(id - VARIABLE_ID_USER);
        return slot < lcount ? &lslots[slot] : nullptr;
    }
    // The loader gives every store into self's variable by its id alone its own handler; the
    // debuggable loop runs it as the plain store.
    if (next->handler != HANDLER_POP_SELF && (next->handler != OP_POP || !(nw & INSTR_OPERAND_BIT))) return nullptr;
    ScriptObject* holder;
    switch (instr_immediate(nw)) {
    case INSTANCE_SELF: holder = self; break;
    case INSTANCE_OTHER: holder = other; break;
    case INSTANCE_GLOBAL: holder = g_global_object; break;
    default: return nullptr;
    }
    if (!holder) return nullptr;
    // A variable the store will not write (a frozen struct's member) must not change in place.
    const ScriptValue* slot = object_user_slot_find(holder, id - VARIABLE_ID_USER);
    return slot && (slot->flags & VALUE_FLAG_WRITABLE) ? slot : nullptr;
}

// Two texts joined by an add: `s += t` (and `s = s + t`) stores the joined text straight into
// the variable that holds the left text, whose reference goes then, so the join may count that
// reference as leaving and extend the text in place.
inline TextObject* text_add(TextObject* left, TextObject* right, const DecodedInstruction* next, const VmContext& c,
                            ScriptValue* lslots, uint32_t lcount)
{
    const ScriptValue* target = plain_store_slot(next, c.self, c.other, lslots, lcount);
    const bool replaced = target && value_kind(target) == VALUE_STRING && target->text == left;
    return text_object_append_consume(left, right, replaced ? 1 : 0);
}

// The codes of scripts by script index, as the program's lookup answered them: the loop's
// script calls find their callee here. Valid while no code object was made or destroyed and the
// lookup is the same one.
struct ScriptCodeCache {
    std::vector<CodeObject*> codes;
    uint32_t generation = 0;
    bool (*lookup)(int32_t index, CodeObject** code) = nullptr;
};
ScriptCodeCache g_script_codes;

// Script indices past this are looked up on every call rather than kept.
constexpr uint32_t SCRIPT_CODE_CACHE_MAX = 1u << 16;

// The code of script `index` through the program's lookup, kept for the next call; null when
// there is no such script or it has no code.
[[gnu::noinline]] CodeObject* script_code_lookup(uint32_t index)
{
    ScriptCodeCache& k = g_script_codes;
    if (k.generation != g_code_object_generation || k.lookup != g_program_source.script_code) {
        std::fill(k.codes.begin(), k.codes.end(), nullptr);
        k.generation = g_code_object_generation;
        k.lookup = g_program_source.script_code;
    }
    CodeObject* code = nullptr;
    if (!k.lookup || index > uint32_t(INT32_MAX) || !k.lookup(int32_t(index), &code) || !code) return nullptr;
    if (index < SCRIPT_CODE_CACHE_MAX) {
        if (index >= k.codes.size()) k.codes.resize(std::max<size_t>(index + 1, k.codes.size() * 2));
        k.codes[index] = code;
    }
    return code;
}

// The same, from what was kept when it is still valid.
inline CodeObject* script_code_of(uint32_t index)
{
    const ScriptCodeCache& k = g_script_codes;
    if (index < k.codes.size() && k.generation == g_code_object_generation &&
        k.lookup == g_program_source.script_code) [[likely]] {
        if (CodeObject* code = k.codes[index]) return code;
    }
    return script_code_lookup(index);
}

// Begins one run of vm_runner_run_each as code_run begins one: the error flag cleared and the
// profiler's sample of the code.
inline void vm_runner_run_begin(VmRunner& r)
{
    g_error_happened = 0;
    r.sampled = g_profiler_samples.on && g_profiler_samples.begin;
    if (r.sampled) [[unlikely]]
        g_profiler_samples.begin(PROFILE_KIND_CODE, r.code->index);
}

// Ends the run's profiler sample (once, however often the selves are asked).
inline void vm_runner_sample_end(VmRunner& r)
{
    if (r.sampled) [[unlikely]] {
        if (g_profiler_samples.end) g_profiler_samples.end();
        r.sampled = false;
    }
}

// Ends the run that finished (its sample, then what the caller began for it) and makes the next
// self current: true when there is one to run. The run's context is unlinked. A self given while
// game code is switched off is ended at once without a run.
inline bool vm_runner_advance(VmRunner& r, ScriptObject*& self, ScriptObject*& other)
{
    vm_runner_sample_end(r);
    VmRunSelves& selves = *r.selves;
    while (selves.advance(selves, self, other, false) == VmAdvance::NEXT)
        if (g_code_enabled) [[likely]] {
            vm_runner_run_begin(r);
            return true;
        }
    return false;
}

// The chain's other way: the run's context unlinked as after vm_execute while the selves end
// the run and find the next, then linked again (for the next run, or so that the loop's own exit
// finds the run as it left it). True when there is a next self.
[[gnu::noinline]] bool vm_runner_chain_unlinked(VmContext& c, ScriptObject*& self, ScriptObject*& other)
{
    VmRunner& r = *c.runner;
    VmContext* const outer = c.outer;
    if (outer) outer->inner = nullptr;
    g_running_context = outer;
    g_script_argc = outer ? outer->argument_count : r.saved_argc;
    g_script_args = outer ? outer->arguments : r.saved_args;
    const bool next = vm_runner_advance(r, self, other);
    c.outer = g_running_context;
    if (c.outer) c.outer->inner = &c;
    g_running_context = &c;
    return next;
}

// Called by the loop when a run of vm_runner_run_each reached the end of its code in the
// outermost function with its items released. When the run ended cleanly (nothing left that
// only the run's own exit path undoes) the run is ended (its locals, its sample, then the
// caller's end; the context unlinked for that unless the caller only finds the next self), and
// when the caller gives a next self the context starts the code again for it: answers true, with
// position, stack and self set. Otherwise false (the loop leaves as usual); when the caller had
// no next self, runner.selves_ended tells vm_runner_run_each so.
[[gnu::noinline]] bool vm_runner_chain(VmContext& c)
{
    VmRunner& r = *c.runner;
    VmFrame* const frame = c.frame_base;
    // A due stress collection runs between events, outside the loop.
    if (g_exception_pending || g_gc_stress_due || c.stop != VM_STOP_NONE || c.block != r.block || c.locals || !c.locals_borrowed ||
        c.inner || c.code != r.code || frame->try_handlers || g_trace_calls || g_trace_code)
        return false;
    // The end of the run, as vm_run_in_block ends it.
    vm_stack_locals_release(c);
    VmContext* const outer = c.outer;
    // (A pool nothing took from has nothing to rewind.)
    if (!outer && (g_scratch_pool.cursor != g_scratch_pool.base || g_scratch_pool.retired)) scratch_reset();
    vm_runner_sample_end(r);
    ScriptObject* self = nullptr;
    ScriptObject* other = nullptr;
    // Most often the next self is only found: the context stays linked, as nothing can see it.
    VmRunSelves& selves = *r.selves;
    if (g_code_enabled && selves.advance(selves, self, other, true) == VmAdvance::NEXT) [[likely]] {
        vm_runner_run_begin(r);
    } else if (!vm_runner_chain_unlinked(c, self, other)) {
        r.selves_ended = true;
        return false;
    }
    // The next run, as vm_run_in_block starts one (no arguments, no locals container): its local
    // slots unset, the first holding the null object when the collector runs (a stack slot needs
    // no barrier).
    ScriptValue* const local_slots = c.arguments - r.stack_locals;
    for (int32_t i = 0; i < r.stack_locals; ++i) value_init_unset(&local_slots[i]);
    if (g_gc_enabled && r.stack_locals) {
        value_set_object(&local_slots[0], nullptr);
        local_slots[0].flags = 5;
    }
    g_script_argc = 0;
    g_script_args = c.arguments;
    c.stack_local_count = r.stack_locals;
    c.self = self;
    c.other = other;
    c.position = r.code->start_offset;
    c.instruction_index = r.code->start_index;
    c.current_offset = 0;
    c.sp = reinterpret_cast<uint8_t*>(frame);
    return true;
}

}  // namespace

template <bool DEBUGGABLE>
static void vm_loop(VmContext& c, ScriptValue* result)
{
#if defined(__GNUC__) && !defined(VM_FORCE_SWITCH)
    static void* const DISPATCH[] = {
#define VM_OP(name, number, mnemonic, operation) &&L_OP_##name,
#define VM_SPECIAL(name, number, operation) &&L_HANDLER_##name,
#include "vm/opcodes.inc"
#undef VM_SPECIAL
#undef VM_OP
    };
#endif
    g_running_context = &c;
    const int32_t saved_argc = g_script_argc;
    // The running code: script calls and returns (which switch frames inside this loop)
    // replace these together with ip, the stack floor and the locals.
    const uint8_t* code = c.code_bytes;
    const DecodedInstruction* decoded = c.record->decoded;
    (void)code;
    const DecodedInstruction* ip = decoded + c.instruction_indices[c.position / 4];
    const DecodedInstruction* d = ip;
    uint8_t* sp = c.sp;
    // The current function's stack ends at its frame: no instruction may consume past it.
    uint8_t* stack_floor = reinterpret_cast<uint8_t*>(c.frame_base);
    // The same as a distance from the block's end (it survives the block's move), and the
    // running code's record: an unwind may pop the frame they belong to before the loop
    // releases that frame's items.
    int64_t floor_from_end = (c.block + c.block_size) - stack_floor;
    const CodeRecord* rec = c.record;
    // The local slots (on the stack, or the locals container's flat slots), kept in registers:
    // the context's address has escaped (g_running_context), so reading it through `c` would
    // reload on every store. The stack slots move with the block.
    ScriptValue* lslots = nullptr;
    uint32_t lcount = 0;
    // The branch count, kept in a register: written back before anything out of line (SAVE) and
    // read again after it, as nested runs count their branches too.
    uint32_t branches = g_vm_branch_count;
    auto reload_locals = [&] {
        branches = g_vm_branch_count;
        if (c.stack_local_count > 0) {
            lslots = vm_stack_locals(c);
            lcount = uint32_t(c.stack_local_count);
            return;
        }
        ScriptObject* l = c.locals;
        lslots = l ? l->slots : nullptr;
        lcount = lslots ? uint32_t(l->capacity) : 0;
    };
    reload_locals();
    uint32_t w = 0;
    uint8_t h = 0;

resume:
    for (;;) {
        VM_FETCH();
    dispatch_fetched:
        if constexpr (DEBUGGABLE) g_running_context = &c;
        VM_DISPATCH(h)
        {
            VM_CASE(OP_PUSH)
            push_value:
            {
                const int t = instr_type1(w);
                if (t == DATA_DOUBLE && (w & INSTR_OPERAND_BIT)) {
                    sp -= 8;
                    std::memcpy(sp, OPERAND, 8);
                    VM_NEXT;
                }
                if (t == DATA_STRING && (w & INSTR_OPERAND_BIT)) {
                    // Fast path: a text constant already made, one more reference for the item.
                    const uint32_t index = d->aux;
                    if (index < g_vm_strings.size()) {
                        if (TextObject* const text = g_vm_strings[index]) {
                            ++text->ref_count;
                            sp -= VM_TEXT_ITEM_SIZE;
                            vm_store(sp, text);
                            VM_NEXT;
                        }
                    }
                }
                if (t == DATA_VALUE && instr_immediate(w) == INSTANCE_ARG) {
                    // Fast path: a number argument of the running function (level 0, no index).
                    const uint32_t ref = d->aux;
                    const uint32_t id = uint32_t(varref_id(ref));
                    if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) ==
                            (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM) &&
                        id < 256 && int32_t(id) < g_script_argc && g_script_args) {
                        ScriptValue v = g_script_args[id];
                        const uint32_t k = v.kind;
                        if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
                            v.flags &= ~VALUE_FLAG_OWNED;
                            sp -= 16;
                            vm_store(sp, v);
                            VM_NEXT;
                        }
                    }
                }
                if (t == DATA_VALUE && instr_immediate(w) == INSTANCE_SELF) {
                    // Fast path: a number in a variable of self (no index), read from its slot.
                    const uint32_t ref = d->aux;
                    if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) ==
                        (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM)) {
                        if (const ScriptValue* slot = self_user_slot(c.self, varref_id(ref))) {
                            const uint32_t k = slot->kind;
                            if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
                                ScriptValue copy = *slot;
                                copy.flags &= ~VALUE_FLAG_OWNED;
                                sp -= 16;
                                vm_store(sp, copy);
                                VM_NEXT;
                            }
                        }
                    }
                }
                if (t == DATA_VALUE && instr_immediate(w) == INSTANCE_GLOBAL) {
                    // Fast path: a number in a global variable (no index), read from its slot.
                    if (const ScriptValue* slot = global_number_slot(d->aux)) {
                        ScriptValue copy = *slot;
                        copy.flags &= ~VALUE_FLAG_OWNED;
                        sp -= 16;
                        vm_store(sp, copy);
                        VM_NEXT;
                    }
                }
                if (t == DATA_VALUE) SLOW(vm_push_variable(c, w, OPERAND, sp));
                else SLOW(vm_push_constant(c, w, OPERAND, sp));
                VM_NEXT;
            }
            VM_CASE(OP_PUSH_LOCAL)
            push_local:
            {
                const uint32_t ref = d->aux;
                const uint32_t slot = uint32_t(varref_id(ref) - VARIABLE_ID_USER);
                if (slot < lcount && (ref & VARREF_NO_INDEX)) {
                    const ScriptValue* v = &lslots[slot];
                    const uint32_t k = v->kind;
                    if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL ||
                        (k == VALUE_STRING && v->text)) {
                        // A number, or a text with one more reference for the stack's copy.
                        if (k == VALUE_STRING) ++v->text->ref_count;
                        sp -= 16;
                        ScriptValue copy = *v;
                        copy.flags &= ~VALUE_FLAG_OWNED;
                        vm_store(sp, copy);
                        VM_NEXT;
                    }
                }
                if (slot < lcount && !(ref & VARREF_NO_INDEX)) {
                    // An element of a local array (first row, inside it) that holds a number: the
                    // int32 index on top gives way to a copy of it. An array nobody owns yet is
                    // left to the general path, which makes the slot its owner.
                    HAS(VM_SMALL_ITEM_SIZE);
                    const ScriptValue* v = &lslots[slot];
                    const uint32_t index = uint32_t(vm_load<int32_t>(sp));
                    if (v->kind == VALUE_ARRAY && v->array && v->array->owned && index < uint32_t(ARRAY_ROW_STRIDE) &&
                        v->array->row_count > 0 && index < uint32_t(v->array->rows[0].count)) {
                        ScriptValue copy = v->array->rows[0].items[index];
                        const uint32_t k = copy.kind;
                        if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
                            copy.flags &= ~VALUE_FLAG_OWNED;
                            sp -= 16 - VM_SMALL_ITEM_SIZE;
                            vm_store(sp, copy);
                            VM_NEXT;
                        }
                    }
                }
                SLOW(vm_push_local(c, w, OPERAND, sp));
                VM_NEXT;
            }
            VM_CASE(OP_PUSH_GLOBAL)
            {
                // Fast path: a number in a global variable (no index), read from its slot.
                if (const ScriptValue* slot = global_number_slot(d->aux | VARREF_SPECIFIER_IMM)) {
                    ScriptValue copy = *slot;
                    copy.flags &= ~VALUE_FLAG_OWNED;
                    sp -= 16;
                    vm_store(sp, copy);
                    VM_NEXT;
                }
                SLOW(vm_push_global(c, w, OPERAND, sp));
                VM_NEXT;
            }
            VM_CASE(OP_PUSH_BUILTIN)
            {
                SLOW(vm_push_builtin(c, w, OPERAND, sp));
                VM_NEXT;
            }
            VM_CASE(OP_PUSH_SHORT)
            {
                sp -= VM_SMALL_ITEM_SIZE;
                vm_store_small<int32_t>(sp, instr_immediate(w));
                VM_NEXT;
            }
            VM_CASE(OP_POP)
            {
                if ((w & INSTR_OPERAND_BIT) && instr_immediate(w) == INSTANCE_SELF && instr_type1(w) == DATA_VALUE &&
                    instr_type2(w) == DATA_VALUE) {
                    // Fast path: a number stored into an existing variable of self (no index)
                    // that holds nothing to release.
                    const uint32_t ref = d->aux;
                    if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) ==
                        (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM)) {
                        HAS(16);
                        ScriptValue* dst = self_user_slot(c.self, varref_id(ref));
                        const ScriptValue v = vm_load<ScriptValue>(sp);
                        const uint32_t k = v.kind;
                        if (dst && (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) &&
                            !value_needs_release(dst) && self_store_attributes(c.self, dst)) {
                            store_number(dst, v);
                            sp += 16;
                            VM_NEXT;
                        }
                    }
                }
                if ((w & INSTR_OPERAND_BIT) && instr_immediate(w) == INSTANCE_GLOBAL && instr_type1(w) == DATA_VALUE &&
                    instr_type2(w) == DATA_VALUE) {
                    // Fast path: a number stored into a global variable (no index) that holds a
                    // number already: the slot keeps its flags, as every global store does.
                    HAS(16);
                    if (ScriptValue* dst = global_number_slot(d->aux)) {
                        const ScriptValue v = vm_load<ScriptValue>(sp);
                        const uint32_t k = v.kind;
                        if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
                            dst->bits = v.bits;
                            dst->kind = v.kind;
                            dst->flags &= ~VALUE_FLAG_OWNED;
                            sp += 16;
                            VM_NEXT;
                        }
                    }
                }
                if (w & INSTR_OPERAND_BIT) SLOW(vm_pop_variable(c, w, OPERAND, sp));
                else SLOW(vm_pop_swap(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(HANDLER_POP_LOCAL)
            {
                const uint32_t ref = d->aux;
                const uint32_t slot = uint32_t(varref_id(ref) - VARIABLE_ID_USER);
                if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM)) == (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM) &&
                    slot < lcount) {
                    HAS(16);
                    ScriptValue* dst = &lslots[slot];
                    ScriptValue v = vm_load<ScriptValue>(sp);
                    const uint32_t k = v.kind;
                    const uint32_t dk = dst->kind;
                    if ((k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL ||
                         k == VALUE_UNDEFINED || k == VALUE_STRING) &&
                        (!value_needs_release(dst) || dk == VALUE_STRING)) {
                        // The stack's reference (of a text) moves into the slot; a text the slot
                        // held loses the slot's.
                        if (dk == VALUE_STRING && dst->text) text_release(dst->text);
                        if (ref & VARREF_CLEAR_CONFIG) v.flags &= ~VALUE_FLAG_CONFIGURABLE;
                        v.flags &= ~VALUE_FLAG_OWNED;
                        if (k == VALUE_UNDEFINED) v.bits = 0;
                        *dst = v;
                        sp += 16;
                        VM_NEXT;
                    }
                }
                if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) == VARREF_SPECIFIER_IMM &&
                    slot < lcount &&
                    instr_type1(w) == DATA_VALUE && instr_type2(w) == DATA_VALUE) {
                    // A number into an element of a local array that the slot owns (first row,
                    // inside it) holding nothing to release: written in place. The int32 index
                    // is on top, the value below it.
                    HAS(VM_SMALL_ITEM_SIZE + 16);
                    const ScriptValue* dst = &lslots[slot];
                    const uint32_t index = uint32_t(vm_load<int32_t>(sp));
                    if (value_array_is_owner(dst) && index < uint32_t(ARRAY_ROW_STRIDE) && dst->array->row_count > 0 &&
                        index < uint32_t(dst->array->rows[0].count)) {
                        ScriptValue* element = &dst->array->rows[0].items[index];
                        ScriptValue v = vm_load<ScriptValue>(sp + VM_SMALL_ITEM_SIZE);
                        const uint32_t k = v.kind;
                        if ((k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) &&
                            !value_needs_release(element)) {
                            if (ref & VARREF_CLEAR_CONFIG) v.flags &= ~VALUE_FLAG_CONFIGURABLE;
                            v.flags &= ~VALUE_FLAG_OWNED;
                            *element = v;
                            sp += VM_SMALL_ITEM_SIZE + 16;
                            VM_NEXT;
                        }
                    }
                }
                SLOW(vm_pop_local(c, w, OPERAND, sp));
                VM_NEXT;
            }
            VM_CASE(OP_DUP)
            {
                SAVE();
                {
                    // A dup may push up to 256 items at once: room for all of them first.
                    const int imm = instr_immediate(w) & 0xFFFF;
                    const int64_t bytes = (imm & 0xFF00) ? 0 : int64_t(imm + 1) * vm_type_stack_size(instr_type1(w));
                    uint8_t* grown = vm_stack_reserve(sp, c, bytes);
                    if (!grown) goto stopped;
                    sp = grown;
                }
                stack_floor = reinterpret_cast<uint8_t*>(c.frame_base);
                reload_locals();
                SLOW(vm_dup(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(OP_CONV)
            {
                // Fast path: a real value to an int32 item (conv.v.i), truncated as the typed
                // conversion does.
                if ((w & 0x00FF0F00u) == 0x00250000u && vm_load<uint32_t>(sp + 12) == VALUE_REAL) {
                    const int32_t i = real_to_int32_trunc(vm_load<double>(sp));
                    sp += VM_VALUE_ITEM_SIZE - VM_SMALL_ITEM_SIZE;
                    vm_store_small<int32_t>(sp, i);
                    VM_NEXT;
                }
                if ((w & 0x00FF0F00u) == 0x00500000u) {
                    // A double item to a real value (conv.d.v): widened in place.
                    HAS(VM_SMALL_ITEM_SIZE);
                    ScriptValue v;
                    v.real = vm_load<double>(sp);
                    v.flags = 0;
                    v.kind = VALUE_REAL;
                    sp -= VM_VALUE_ITEM_SIZE - VM_SMALL_ITEM_SIZE;
                    vm_store(sp, v);
                    VM_NEXT;
                }
                SLOW(script_operators_conv(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(HANDLER_CONV_I2V)
            {
                HAS(VM_SMALL_ITEM_SIZE);
                const int32_t i = vm_load<int32_t>(sp);
                sp -= VM_VALUE_ITEM_SIZE - VM_SMALL_ITEM_SIZE;
                ScriptValue v;
                v.real = double(i);
                v.flags = 0;
                v.kind = VALUE_REAL;
                vm_store(sp, v);
                VM_NEXT;
            }
            VM_CASE(OP_ADD)
            {
                // Fast paths: two real values, or a real value (left) and a double item (right).
                if ((w & 0x00FF0F00u) == 0x00550000u) {
                    HAS(32);
                    const uint32_t kb = vm_load<uint32_t>(sp + 12), ka = vm_load<uint32_t>(sp + 28);
                    if (kb == VALUE_REAL && ka == VALUE_REAL) {
                        const double r = vm_load<double>(sp + 16) + vm_load<double>(sp);
                        sp += 16;
                        vm_store(sp, r);
                        vm_store_real_tag(sp);
                        VM_NEXT;
                    }
                    if (kb == VALUE_STRING && ka == VALUE_STRING) {
                        // Two texts: joined into a new text, each operand's reference released.
                        TextObject* const right = vm_load<TextObject*>(sp);
                        TextObject* const left = vm_load<TextObject*>(sp + 16);
                        if (left && right) {
                            TextObject* const joined = text_add(left, right, ip, c, lslots, lcount);
                            sp += 16;
                            vm_store_text_value(sp, joined);
                            VM_NEXT;
                        }
                    }
                } else if ((w & 0x00FF0F00u) == 0x00560000u && vm_load<uint32_t>(sp + 20) == VALUE_STRING) {
                    // A text value (left) and a text item (right).
                    TextObject* const right = vm_load<TextObject*>(sp);
                    TextObject* const left = vm_load<TextObject*>(sp + 8);
                    if (left && right) {
                        TextObject* const joined = text_add(left, right, ip, c, lslots, lcount);
                        sp += 8;
                        vm_store_text_value(sp, joined);
                        VM_NEXT;
                    }
                } else if ((w & 0x00FF0F00u) == 0x00520000u) {
                    // A real or int32 value (left) and an int32 item (right), as the typed add
                    // computes them: in doubles, or wrapping in 32 bits.
                    HAS(VM_SMALL_ITEM_SIZE + 16);
                    const uint32_t ka = vm_load<uint32_t>(sp + VM_SMALL_ITEM_SIZE + 12);
                    const int32_t right = vm_load<int32_t>(sp);
                    if (ka == VALUE_REAL || ka == VALUE_INT32) {
                        ScriptValue v;
                        v.flags = 0;
                        if (ka == VALUE_REAL) {
                            v.real = vm_load<double>(sp + VM_SMALL_ITEM_SIZE) + double(right);
                            v.kind = VALUE_REAL;
                        } else {
                            v.bits = 0;
                            v.i32 = int32_t(uint32_t(vm_load<int32_t>(sp + VM_SMALL_ITEM_SIZE)) + uint32_t(right));
                            v.kind = VALUE_INT32;
                        }
                        sp += VM_SMALL_ITEM_SIZE;
                        vm_store(sp, v);
                        VM_NEXT;
                    }
                } else if ((w & 0x00FF0F00u) == 0x00500000u && sp + 24 <= stack_floor &&
                           vm_load<uint32_t>(sp + 20) == VALUE_REAL) {
                    const double r = vm_load<double>(sp + 8) + vm_load<double>(sp);
                    sp += 8;
                    vm_store(sp, r);
                    vm_store_real_tag(sp);
                    VM_NEXT;
                }
                SLOW(script_operators_arith(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(OP_SUB)
            VM_CASE(OP_MUL)
            VM_CASE(OP_DIV)
            {
                // Fast paths as for add: real values, or a real value and a double item.
                const uint32_t shape = w & 0x00FF0F00u;
                const int right = shape == 0x00550000u ? 16 : shape == 0x00500000u ? 8 : 0;
                if (right && sp + right + 16 <= stack_floor && vm_load<uint32_t>(sp + right + 12) == VALUE_REAL &&
                    (right == 8 || vm_load<uint32_t>(sp + 12) == VALUE_REAL)) {
                    const double a = vm_load<double>(sp + right), b = vm_load<double>(sp);
                    const double r = h == OP_SUB ? a - b : h == OP_MUL ? a * b : a / b;
                    sp += right;
                    vm_store(sp, r);
                    vm_store_real_tag(sp);
                    VM_NEXT;
                }
                SLOW(script_operators_arith(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(OP_IDIV)
            VM_CASE(OP_MOD)
            VM_CASE(OP_AND)
            VM_CASE(OP_OR)
            VM_CASE(OP_XOR)
            VM_CASE(OP_NEG)
            VM_CASE(OP_NOT)
            VM_CASE(OP_SHL)
            VM_CASE(OP_SHR)
            {
                SLOW(script_operators_arith(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(OP_COMPARE)
            {
                // Fast path: typed orderings of numbers, each an int32, int64 or double item or a
                // real, int32 or int64 value (a constant pushed before the compare is such an item).
                const int kind = instr_mode(w);
                if (kind >= COMPARE_LT && kind <= COMPARE_GT) {
                    HAS(vm_type_stack_size(instr_type1(w)) + vm_type_stack_size(instr_type2(w)));
                    CompareNumber right, left;
                    if (compare_number_read(instr_type1(w), sp, right) &&
                        compare_number_read(instr_type2(w), sp + right.size, left)) {
                        const bool r = vm_compare_difference(kind, compare_number_difference(left, right));
                        sp += right.size + left.size - VM_SMALL_ITEM_SIZE;
                        vm_store_small<int32_t>(sp, r ? 1 : 0);
                        VM_NEXT;
                    }
                }
                SLOW(script_operators_compare(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(HANDLER_COMPARE_BRANCH)
            {
                // A compare whose next instruction branches on its result. Numbers (a real or
                // int32 value against a double item, an int32 item or such a value): the result
                // never reaches the stack and the branch is taken here (counted, and pumped, as
                // the branch would be). Anything else: the compare's own rules, then the branch
                // runs as itself. The debuggable loop always runs both.
                if constexpr (!DEBUGGABLE) {
                    const int right_type = instr_type1(w);
                    const int right_size = right_type == DATA_DOUBLE  ? 8
                                           : right_type == DATA_INT32 ? VM_SMALL_ITEM_SIZE
                                                                      : 16;
                    HAS(right_size + 16);
                    const uint32_t left_kind = vm_load<uint32_t>(sp + right_size + 12);
                    const uint32_t right_kind = right_type == DATA_VALUE ? vm_load<uint32_t>(sp + 12) : VALUE_REAL;
                    if ((left_kind == VALUE_REAL || left_kind == VALUE_INT32) &&
                        (right_kind == VALUE_REAL || right_kind == VALUE_INT32)) {
                        PUMP_POINT();
                        const double left = left_kind == VALUE_REAL ? vm_load<double>(sp + right_size)
                                                                    : double(vm_load<int32_t>(sp + right_size));
                        const double right = right_type == DATA_INT32 || right_kind == VALUE_INT32
                                                 ? double(vm_load<int32_t>(sp))
                                                 : vm_load<double>(sp);
                        const bool r = vm_compare_difference(instr_mode(w), vm_real_difference(left, right));
                        sp += right_size + 16;
                        ip = branch_next(ip, decoded, r);
                        VM_NEXT;
                    }
                }
                SLOW(script_operators_compare(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(HANDLER_LOCAL_COMPARE_BRANCH)
            {
                // pushloc.v local.x, push.d c, cmp.d.v, bt/bf: a number in the local against the
                // constant, branched on here (counted, and pumped, as the branch would be).
                // Anything else runs the four instructions one by one.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t slot = uint32_t(varref_id(d->aux) - VARIABLE_ID_USER);
                    if (slot < lcount) {
                        const ScriptValue* v = &lslots[slot];
                        const uint32_t k = v->kind;
                        if (k == VALUE_REAL || k == VALUE_INT32) {
                            PUMP_POINT();
                            ip = const_compare_next(ip, decoded, code, k == VALUE_REAL ? v->real : double(v->i32));
                            VM_NEXT;
                        }
                    }
                }
                goto push_local;
            }
            VM_CASE(HANDLER_PUSH_ARG)
            {
                // push.v arg.n (level 0, no index: checked when the code was pre-decoded): a
                // number argument is copied here; anything else goes the general way.
                const uint32_t id = uint32_t(varref_id(d->aux));
                if (int32_t(id) < g_script_argc) {
                    ScriptValue v = g_script_args[id];
                    const uint32_t k = v.kind;
                    if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
                        v.flags &= ~VALUE_FLAG_OWNED;
                        sp -= 16;
                        vm_store(sp, v);
                        VM_NEXT;
                    }
                }
                goto push_value;
            }
            VM_CASE(HANDLER_PUSH_SELF)
            {
                // push.v self.x (no index: checked when the code was pre-decoded): a number in the
                // variable is copied here; anything else goes the general way.
                if (const ScriptValue* slot = self_user_slot(c.self, varref_id(d->aux))) {
                    const uint32_t k = slot->kind;
                    if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
                        ScriptValue copy = *slot;
                        copy.flags &= ~VALUE_FLAG_OWNED;
                        sp -= 16;
                        vm_store(sp, copy);
                        VM_NEXT;
                    }
                }
                goto push_value;
            }
            VM_CASE(HANDLER_POP_SELF)
            {
                // pop.v.v self.x (no index: checked when the code was pre-decoded): a number stored
                // into an existing variable that holds nothing to release; anything else goes the
                // general way.
                HAS(16);
                ScriptValue* dst = self_user_slot(c.self, varref_id(d->aux));
                const ScriptValue v = vm_load<ScriptValue>(sp);
                const uint32_t k = v.kind;
                if (dst && (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) &&
                    !value_needs_release(dst) && self_store_attributes(c.self, dst)) {
                    store_number(dst, v);
                    sp += 16;
                    VM_NEXT;
                }
                SLOW(vm_pop_variable(c, w, OPERAND, sp));
                VM_NEXT;
            }
            VM_CASE(HANDLER_SELF_ARITH_STORE)
            VM_CASE(HANDLER_SELF_ARITH_STORE_TEST)
            {
                // push.v self.a, push.v self.b, add/sub/mul/div.v.v, pop.v.v self.y (no indexes):
                // reals in a and b, the result stored into y when it holds nothing to release.
                // Anything else runs the four instructions one by one. With the test after it
                // (push.v self.y, pushi n, cmp.i.v, bt/bf), the real just stored is compared and
                // branched on as that run's own step would (counted and pumped as the branch).
                if constexpr (!DEBUGGABLE) {
                    ScriptObject* const self = c.self;
                    ScriptValue* const a = self_user_slot(self, varref_id(d->aux));
                    if (a && a->kind == VALUE_REAL) {
                        const ScriptValue* b = self_user_slot(self, varref_id(ip->aux));
                        if (b && b->kind == VALUE_REAL) {
                            const double r = vm_real_arith(instr_opcode(ip[1].word), a->real, b->real);
                            // x = x op b stores where it read: the same self and variable.
                            const int32_t yid = varref_id(ip[2].aux);
                            ScriptValue* y = yid == varref_id(d->aux) ? a : self_user_slot(self, yid);
                            if (y && !value_needs_release(y) && self_store_attributes(self, y)) {
                                y->real = r;
                                y->kind = VALUE_REAL;
                                ip += 3;
                                if (h == HANDLER_SELF_ARITH_STORE) VM_NEXT;
                                // The test's run, with d and ip as its own dispatch would set them.
                                d = ip++;
                                const bool t = vm_compare_difference(instr_mode(ip[1].word),
                                                                     r - double(instr_immediate(ip->word)));
                                PUMP_POINT();
                                ip = branch_next(ip + 2, decoded, t);
                                // Where the branch leads, a second test of y against an immediate
                                // (y < a || y > b) compares the same real: nothing ran between,
                                // unless the branch pumped the messages (a debugger may have set y).
                                const uint8_t next = ip->handler;
                                if ((next == HANDLER_SELF_CONST_COMPARE || next == HANDLER_SELF_CONST_COMPARE_BRANCH) &&
                                    ip->aux == d->aux && branches % VM_PUMP_INTERVAL != 0) {
                                    d = ip++;
                                    const bool u = vm_compare_difference(instr_mode(ip[1].word),
                                                                         r - double(instr_immediate(ip->word)));
                                    if (next == HANDLER_SELF_CONST_COMPARE) {
                                        sp -= VM_SMALL_ITEM_SIZE;
                                        vm_store_small<int32_t>(sp, u ? 1 : 0);
                                        ip += 2;
                                        VM_NEXT;
                                    }
                                    PUMP_POINT();
                                    ip = branch_next(ip + 2, decoded, u);
                                }
                                VM_NEXT;
                            }
                        }
                    }
                }
                h = HANDLER_PUSH_SELF;
                goto dispatch_fetched;
            }
            VM_CASE(HANDLER_GLOBAL_CONST_ADD)
            {
                // pushglb.v global.x, pushi n, add/sub.i.v, pop.v.v global.x (the store names the
                // same x with no index): a real in x moved by n in place; the slot keeps its
                // flags, as every global store does. Anything else runs the four instructions one
                // by one.
                if constexpr (!DEBUGGABLE) {
                    ScriptValue* const x = global_number_slot(d->aux | VARREF_SPECIFIER_IMM);
                    if (x && x->kind == VALUE_REAL) {
                        const double n = double(instr_immediate(ip->word));
                        x->real = instr_opcode(ip[1].word) == OP_ADD ? x->real + n : x->real - n;
                        x->flags &= ~VALUE_FLAG_OWNED;
                        ip += 3;
                        VM_NEXT;
                    }
                }
                h = OP_PUSH_GLOBAL;
                goto dispatch_fetched;
            }
            VM_CASE(HANDLER_ARG_COMPARE_BRANCH)
            {
                // push.v arg.n, push.d c, cmp.d.v, bt/bf: a number argument against the constant,
                // branched on here (counted, and pumped, as the branch would be). Anything else
                // runs the four instructions one by one.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t id = uint32_t(varref_id(d->aux));
                    if (int32_t(id) < g_script_argc) {
                        const ScriptValue* v = &g_script_args[id];
                        const uint32_t k = v->kind;
                        if (k == VALUE_REAL || k == VALUE_INT32) {
                            PUMP_POINT();
                            ip = const_compare_next(ip, decoded, code, k == VALUE_REAL ? v->real : double(v->i32));
                            VM_NEXT;
                        }
                    }
                }
                goto push_value;
            }
            VM_CASE(HANDLER_ARG_CONST_ARITH)
            {
                // push.v arg.n, push.d c, add/sub/mul/div.d.v: a real argument with the constant,
                // the result pushed. Anything else runs the instructions one by one.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t id = uint32_t(varref_id(d->aux));
                    if (int32_t(id) < g_script_argc && g_script_args[id].kind == VALUE_REAL) {
                        const double r = vm_real_arith(instr_opcode(ip[1].word), g_script_args[id].real,
                                                       vm_load<double>(code + ip->offset + 4));
                        sp -= 16;
                        vm_store(sp, r);
                        vm_store_real_tag(sp);
                        ip += 2;
                        VM_NEXT;
                    }
                }
                goto push_value;
            }
            VM_CASE(HANDLER_ARG_ARITH)
            {
                // push.v arg.n, add/sub/mul/div.v.v: the real value on top with a real argument,
                // in place. Anything else pushes the argument and runs the arithmetic by itself.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t id = uint32_t(varref_id(d->aux));
                    if (int32_t(id) < g_script_argc && g_script_args[id].kind == VALUE_REAL &&
                        sp + 16 <= stack_floor && vm_load<uint32_t>(sp + 12) == VALUE_REAL) {
                        const double r =
                            vm_real_arith(instr_opcode(ip->word), vm_load<double>(sp), g_script_args[id].real);
                        vm_store(sp, r);
                        vm_store_real_tag(sp);
                        ++ip;
                        VM_NEXT;
                    }
                }
                goto push_value;
            }
            VM_CASE(HANDLER_LOCAL_CONST_ARITH_STORE)
            {
                // pushloc.v local.x, push.d c, add/sub/mul/div.d.v, pop.v.v local.y: a real in x
                // with the constant into y (when y holds nothing to release).
                if constexpr (!DEBUGGABLE) {
                    const uint32_t x = uint32_t(varref_id(d->aux) - VARIABLE_ID_USER);
                    const uint32_t y = uint32_t(varref_id(ip[2].aux) - VARIABLE_ID_USER);
                    if (x < lcount && y < lcount && lslots[x].kind == VALUE_REAL && !value_needs_release(&lslots[y])) {
                        const double a = lslots[x].real, b = vm_load<double>(code + ip->offset + 4);
                        ScriptValue* dst = &lslots[y];
                        dst->real = vm_real_arith(instr_opcode(ip[1].word), a, b);
                        dst->flags = 0;
                        dst->kind = VALUE_REAL;
                        ip += 3;
                        VM_NEXT;
                    }
                }
                goto push_local;
            }
            VM_CASE(HANDLER_CONST_ARITH)
            {
                // push.d c, then add/sub/mul/div.d.v: a real value on top with the constant, in
                // place. Anything else pushes the constant and runs the arithmetic by itself.
                if constexpr (!DEBUGGABLE) {
                    if (sp + 16 <= stack_floor && vm_load<uint32_t>(sp + 12) == VALUE_REAL) {
                        const double r = vm_real_arith(instr_opcode(ip->word), vm_load<double>(sp), vm_load<double>(OPERAND));
                        vm_store(sp, r);
                        vm_store_real_tag(sp);
                        ++ip;
                        VM_NEXT;
                    }
                }
                sp -= 8;
                std::memcpy(sp, OPERAND, 8);
                VM_NEXT;
            }
            VM_CASE(HANDLER_CONST_VALUE)
            {
                // push.d c, then conv.d.v: the constant pushed as a real value (an argument, most
                // often). The debuggable loop runs the two one by one.
                if constexpr (!DEBUGGABLE) {
                    ScriptValue v;
                    v.real = vm_load<double>(OPERAND);
                    v.flags = 0;
                    v.kind = VALUE_REAL;
                    sp -= VM_VALUE_ITEM_SIZE;
                    vm_store(sp, v);
                    ++ip;
                    VM_NEXT;
                }
                sp -= 8;
                std::memcpy(sp, OPERAND, 8);
                VM_NEXT;
            }
            VM_CASE(HANDLER_ARITH_STORE_LOCAL)
            {
                // add/sub/mul/div.v.v, then pop.v.v local.y: two reals, the result stored into y
                // when it holds nothing to release. Anything else runs the arithmetic by its own
                // handler (and the store after it).
                if constexpr (!DEBUGGABLE) {
                    if (sp + 32 <= stack_floor && vm_load<uint32_t>(sp + 12) == VALUE_REAL &&
                        vm_load<uint32_t>(sp + 28) == VALUE_REAL) {
                        const uint32_t y = uint32_t(varref_id(ip->aux) - VARIABLE_ID_USER);
                        if (y < lcount && !value_needs_release(&lslots[y])) {
                            ScriptValue* dst = &lslots[y];
                            dst->real = vm_real_arith(instr_opcode(w), vm_load<double>(sp + 16), vm_load<double>(sp));
                            dst->flags = 0;
                            dst->kind = VALUE_REAL;
                            sp += 32;
                            ++ip;
                            VM_NEXT;
                        }
                    }
                }
                h = uint8_t(instr_opcode(w));
                goto dispatch_fetched;
            }
            VM_CASE(HANDLER_SELF_CONST_COMPARE)
            VM_CASE(HANDLER_SELF_CONST_COMPARE_BRANCH)
            {
                // push.v self.x, pushi n, cmp.i.v (then bt/bf): a number in a variable of self
                // (no index) against the immediate; the result is pushed, or branched on here
                // (counted, and pumped, as the branch would be). Anything else runs the
                // instructions one by one.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t ref = d->aux;
                    if ((ref & (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM | VARREF_SPECIFIER_HIGH)) ==
                        (VARREF_NO_INDEX | VARREF_SPECIFIER_IMM)) {
                        const ScriptValue* slot = self_user_slot(c.self, varref_id(ref));
                        if (slot && (slot->kind == VALUE_REAL || slot->kind == VALUE_INT32)) {
                            const double left = slot->kind == VALUE_REAL ? slot->real : double(slot->i32);
                            const bool r = vm_compare_difference(instr_mode(ip[1].word), left - double(instr_immediate(ip->word)));
                            if (h == HANDLER_SELF_CONST_COMPARE) {
                                sp -= VM_SMALL_ITEM_SIZE;
                                vm_store_small<int32_t>(sp, r ? 1 : 0);
                                ip += 2;
                                VM_NEXT;
                            }
                            PUMP_POINT();
                            ip = branch_next(ip + 2, decoded, r);
                            VM_NEXT;
                        }
                    }
                }
                goto push_value;
            }
            VM_CASE(HANDLER_LOCAL_ARITH)
            {
                // pushloc.v local.x, add/sub/mul/div.v.v: the real value on top with a real in x,
                // in place. Anything else pushes the local and runs the arithmetic by itself.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t x = uint32_t(varref_id(d->aux) - VARIABLE_ID_USER);
                    if (x < lcount && lslots[x].kind == VALUE_REAL && sp + 16 <= stack_floor &&
                        vm_load<uint32_t>(sp + 12) == VALUE_REAL) {
                        const double r = vm_real_arith(instr_opcode(ip->word), vm_load<double>(sp), lslots[x].real);
                        vm_store(sp, r);
                        vm_store_real_tag(sp);
                        ++ip;
                        VM_NEXT;
                    }
                }
                goto push_local;
            }
            VM_CASE(HANDLER_LOCAL_INDEX_READ)
            {
                // pushloc.v local.x, conv.v.i, pushloc.v local.a[]: a number in the element of the
                // array that a owns (first row, inside it) at the real in x, truncated, pushed.
                // Anything else runs the instructions one by one.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t x = uint32_t(varref_id(d->aux) - VARIABLE_ID_USER);
                    const uint32_t a = uint32_t(varref_id(ip[1].aux) - VARIABLE_ID_USER);
                    if (x < lcount && a < lcount && lslots[x].kind == VALUE_REAL) {
                        const uint32_t index = uint32_t(vm_real_to_int32(lslots[x].real));
                        const ScriptValue* v = &lslots[a];
                        if (v->kind == VALUE_ARRAY && v->array && v->array->owned &&
                            index < uint32_t(ARRAY_ROW_STRIDE) && v->array->row_count > 0 &&
                            index < uint32_t(v->array->rows[0].count)) {
                            ScriptValue copy = v->array->rows[0].items[index];
                            const uint32_t k = copy.kind;
                            if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) {
                                copy.flags &= ~VALUE_FLAG_OWNED;
                                sp -= 16;
                                vm_store(sp, copy);
                                ip += 2;
                                VM_NEXT;
                            }
                        }
                    }
                }
                goto local_to_int;
            }
            VM_CASE(HANDLER_LOCAL_INDEX_WRITE)
            {
                // pushloc.v local.x, conv.v.i, pop.v.v local.a[]: a number on top into the element
                // of the array that a owns (first row, inside it) at the real in x, truncated, when
                // it holds nothing to release. Anything else runs the instructions one by one.
                if constexpr (!DEBUGGABLE) {
                    const uint32_t x = uint32_t(varref_id(d->aux) - VARIABLE_ID_USER);
                    const uint32_t ref = ip[1].aux;
                    const uint32_t a = uint32_t(varref_id(ref) - VARIABLE_ID_USER);
                    if (x < lcount && a < lcount && lslots[x].kind == VALUE_REAL && sp + 16 <= stack_floor) {
                        const uint32_t index = uint32_t(vm_real_to_int32(lslots[x].real));
                        const ScriptValue* dst = &lslots[a];
                        if (value_array_is_owner(dst) && index < uint32_t(ARRAY_ROW_STRIDE) &&
                            dst->array->row_count > 0 && index < uint32_t(dst->array->rows[0].count)) {
                            ScriptValue* element = &dst->array->rows[0].items[index];
                            ScriptValue v = vm_load<ScriptValue>(sp);
                            const uint32_t k = v.kind;
                            if ((k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL) &&
                                !value_needs_release(element)) {
                                if (ref & VARREF_CLEAR_CONFIG) v.flags &= ~VALUE_FLAG_CONFIGURABLE;
                                v.flags &= ~VALUE_FLAG_OWNED;
                                *element = v;
                                sp += 16;
                                ip += 2;
                                VM_NEXT;
                            }
                        }
                    }
                }
                goto local_to_int;
            }
            VM_CASE(HANDLER_LOCAL_TO_INT)
            local_to_int:
            {
                // pushloc.v local.x, conv.v.i: a real in x pushed as an int32 item, truncated as
                // the conversion does (an array index, most often).
                if constexpr (!DEBUGGABLE) {
                    const uint32_t x = uint32_t(varref_id(d->aux) - VARIABLE_ID_USER);
                    if (x < lcount && lslots[x].kind == VALUE_REAL) {
                        const int32_t i = vm_real_to_int32(lslots[x].real);
                        sp -= VM_SMALL_ITEM_SIZE;
                        vm_store_small<int32_t>(sp, i);
                        ++ip;
                        VM_NEXT;
                    }
                }
                goto push_local;
            }
            VM_CASE(HANDLER_LOCALS_ARITH)
            VM_CASE(HANDLER_LOCALS_ARITH_STORE)
            {
                // pushloc.v local.a, pushloc.v local.b, add/sub/mul/div.v.v (then pop.v.v local.y):
                // reals in a and b, the result pushed (or stored into y when it holds nothing to
                // release).
                if constexpr (!DEBUGGABLE) {
                    const uint32_t a = uint32_t(varref_id(d->aux) - VARIABLE_ID_USER);
                    const uint32_t b = uint32_t(varref_id(ip->aux) - VARIABLE_ID_USER);
                    if (a < lcount && b < lcount && lslots[a].kind == VALUE_REAL && lslots[b].kind == VALUE_REAL) {
                        const double r = vm_real_arith(instr_opcode(ip[1].word), lslots[a].real, lslots[b].real);
                        if (h == HANDLER_LOCALS_ARITH) {
                            ScriptValue v;
                            v.real = r;
                            v.flags = 0;
                            v.kind = VALUE_REAL;
                            sp -= 16;
                            vm_store(sp, v);
                            ip += 2;
                            VM_NEXT;
                        }
                        const uint32_t y = uint32_t(varref_id(ip[2].aux) - VARIABLE_ID_USER);
                        if (y < lcount && !value_needs_release(&lslots[y])) {
                            ScriptValue* dst = &lslots[y];
                            dst->real = r;
                            dst->flags = 0;
                            dst->kind = VALUE_REAL;
                            ip += 3;
                            VM_NEXT;
                        }
                    }
                }
                goto push_local;
            }
            VM_CASE(OP_BRANCH)
            {
                PUMP_POINT();
                ip = decoded + d->aux;
                VM_NEXT;
            }
            VM_CASE(OP_BRANCH_TRUE)
            VM_CASE(OP_BRANCH_FALSE)
            {
                PUMP_POINT();
                HAS(VM_SMALL_ITEM_SIZE);
                const bool value = vm_load<int32_t>(sp) != 0;
                sp += VM_SMALL_ITEM_SIZE;
                if (value == (h == OP_BRANCH_TRUE)) ip = decoded + d->aux;
                VM_NEXT;
            }
            VM_CASE(HANDLER_CALL_BUILTIN)
            {
                const int32_t argc = instr_immediate(w);
                if (argc < 0) [[unlikely]] goto bad_call;
                HAS(int64_t(argc) * 16);
                SAVE();
                sp = vm_call_builtin(c, int32_t(d->aux), argc, sp);
                if (g_exception_pending) [[unlikely]] goto exception;
                if (!sp) [[unlikely]] goto stopped;
                if (c.stop) [[unlikely]] goto abandon;
                reload_locals();
                VM_NEXT;
            }
            VM_CASE(HANDLER_CALL_SCRIPT)
            {
                const int32_t argc = instr_immediate(w);
                if (argc < 0) [[unlikely]] goto bad_call;
                HAS(int64_t(argc) * 16);
                {
                    // A script whose code is checked and was entered before: its frame is pushed
                    // here when the block has room (nothing out of line runs, so the loop's state
                    // is not written back: the frame takes the position from the registers).
                    // Anything else goes the general way.
                    CodeObject* const callee = script_code_of(d->aux - uint32_t(CALL_ID_SCRIPT));
                    if (callee && callee->start_index >= 0 && !callee->check_deferred && !g_trace_calls) {
                        if (sp - c.block >= callee->call_room) {
                            const int32_t n = vm_frame_stack_locals(callee);
                            sp = vm_frame_push(c, callee, argc, sp, n, ip->offset, int32_t(ip - decoded),
                                               floor_from_end);
                            // The callee's state from what is known here: reading back the context
                            // fields just stored would wait for the stores.
                            rec = callee->record;
                            code = rec->bytes;
                            decoded = rec->decoded;
                            ip = decoded + callee->start_index;
                            stack_floor = sp;
                            floor_from_end = (c.block + c.block_size) - sp;
                            lslots = n > 0 ? reinterpret_cast<ScriptValue*>(sp + sizeof(VmFrame)) : nullptr;
                            lcount = uint32_t(n);
                            if (++g_vm_call_count % VM_PUMP_INTERVAL == 0) [[unlikely]] {
                                d = ip;  // the callee stands before its first instruction
                                SAVE();
                                g_vm_world.pump_messages();
                                branches = g_vm_branch_count;
                                if (c.stop) goto abandon;
                            }
                            VM_NEXT;
                        }
                    }
                }
                SAVE();
                sp = vm_call_script(int32_t(d->aux) - CALL_ID_SCRIPT, argc,
                                    reinterpret_cast<ScriptValue*>(sp), c, nullptr, nullptr);
                AFTER_CALL();
                VM_NEXT;
            }
            VM_CASE(OP_CALL)
            {
                const int32_t argc = instr_immediate(w);
                if (argc < 0) [[unlikely]] goto bad_call;
                if (instr_type1(w) == DATA_VALUE) {
                    HAS(int64_t(argc) * 16 + 32);
                    SAVE();
                    sp = vm_call_value(c, argc, sp);
                } else {
                    HAS(int64_t(argc) * 16);
                    SAVE();
                    sp = vm_call_by_id(c, int32_t(d->aux), argc, sp);
                }
                AFTER_CALL();
                VM_NEXT;
            }
            VM_CASE(OP_PUSH_ENV)
            {
                SAVE();
                bool skip = false;
                sp = vm_push_env(c, w, sp, skip);
                if (!sp) [[unlikely]] goto stopped;
                if (c.stop) [[unlikely]] goto abandon;
                if (skip) ip = decoded + d->aux;  // no target: on to the block's end
                VM_NEXT;
            }
            VM_CASE(OP_POP_ENV)
            {
                SAVE();
                bool again = false;
                sp = vm_pop_env(c, w, sp, again);
                if (!sp) [[unlikely]] goto stopped;
                if (c.stop) [[unlikely]] goto abandon;
                if (again) ip = decoded + d->aux;  // the next target: the body once more
                VM_NEXT;
            }
            VM_CASE(OP_RETURN)
            {
                const int t = instr_type1(w);
                HAS(vm_type_stack_size(t));
                // The items under the returned one are abandoned: they are released (most returns
                // have none, and skip the walk over the stack's shape).
                if (sp + vm_type_stack_size(t) < stack_floor) {
                    SAVE();
                    vm_items_release(c, rec, int32_t(d - decoded), stack_floor, sp + vm_type_stack_size(t), 0, false);
                }
                if (c.call_depth > 0) {
                    // A called script returns: its frame goes, the result takes the arguments' place.
                    if (t == DATA_VALUE) {
                        // A frame without a locals container of its own or a try handler goes
                        // the short way: only what the call changed is restored, and the callee's
                        // position is not written back. The caller's state is taken from the
                        // frame (written when the call began) rather than from the context
                        // fields the return is storing.
                        VmFrame* const f = c.frame_base;
                        const CodeObject* const caller = f->saved_code;
                        const int32_t caller_index = f->saved_instruction_index;
                        const int32_t caller_floor = f->saved_frame_offset;
                        const int32_t caller_stack_locals = f->saved_stack_local_count;
                        ScriptObject* const caller_locals = f->saved_locals;
                        if (caller && caller_floor >= 0 && !f->try_handlers && (c.locals_borrowed || !c.locals))
                            [[likely]] {
                            g_vm_branch_count = branches;  // releasing the arguments may run code
                            uint64_t payload = vm_load<uint64_t>(sp), tag = vm_load<uint64_t>(sp + 8);
                            asm("" : "+r"(payload), "+r"(tag));  // two 8-byte halves, as they were written
                            sp = vm_frame_pop_plain(c, f) - VM_VALUE_ITEM_SIZE;
                            vm_store(sp, payload);
                            vm_store(sp + 8, tag);
                            rec = caller->record;
                            code = rec->bytes;
                            decoded = rec->decoded;
                            ip = decoded + caller_index;
                            floor_from_end = caller_floor;
                            branches = g_vm_branch_count;
                            stack_floor = (c.block + c.block_size) - caller_floor;
                            if (caller_stack_locals > 0) {
                                lslots = reinterpret_cast<ScriptValue*>(stack_floor + sizeof(VmFrame));
                                lcount = uint32_t(caller_stack_locals);
                            } else {
                                lslots = caller_locals ? caller_locals->slots : nullptr;
                                lcount = lslots ? uint32_t(caller_locals->capacity) : 0;
                            }
                            VM_NEXT;
                        }
                    }
                    SAVE();
                    sp = vm_return(c, t, sp);
                    RELOAD();
                    VM_NEXT;
                }
                SAVE();
                // Outermost frame: the top item becomes the run's result and the run ends.
                ScriptValue v;
                value_set_released(&v);
                if (t == DATA_VALUE) {
                    v = vm_load<ScriptValue>(sp);
                } else if (t == DATA_STRING) {
                    v.text = vm_load<TextObject*>(sp);
                    v.kind = VALUE_STRING;
                } else {
                    vm_item_to_value(&v, t, sp);
                }
                sp += vm_type_stack_size(t);
                if (result) {
                    value_clear(result);
                    *result = v;
                } else {
                    value_clear(&v);
                }
                goto finished;
            }
            VM_CASE(OP_EXIT)
            VM_CASE(HANDLER_END)
            {
                if (c.call_depth > 0) {
                    // A called script exits or runs off its end: its items are released and
                    // the caller gets real 0.
                    // (No SAVE: past the end record there is no next instruction to record.)
                    c.current_offset = d->offset;
                    c.sp = sp;
                    if (sp < stack_floor) vm_items_release(c, rec, int32_t(d - decoded), stack_floor, sp, 0, false);
                    sp = vm_exit(c, sp);
                    RELOAD();
                    VM_NEXT;
                }
                goto end_of_code;
            }
            VM_CASE(OP_DISCARD)
            {
                SLOW(vm_discard(c, w, sp));
                VM_NEXT;
            }
            VM_CASE(OP_BREAK)
            {
                if (instr_top_byte(w) == 0xFF) {
                    SLOW(vm_break(c, w, sp));
                    if (g_vm_break_replay) [[unlikely]] {
                        // A breakpoint: run the word it replaced (restored now), then patch again.
                        g_vm_break_replay = false;
                        ip = d;
                        VM_FETCH();
                        debug_breakpoints_patch();
                        goto dispatch_fetched;
                    }
                } else {
                    SLOW(vm_discard(c, w, sp));
                }
                VM_NEXT;
            }
        }
    }

bad_call:
    SAVE();
    vm_error(&c, "Call with a negative argument count at offset %d of %s", d->offset, c.code_name);
    goto stopped;

exception:
    // A script exception is being unwound. The handling context takes it up at its
    // handler with its own reference to the thrown value on top; every other context
    // leaves its loop (its frames are already popped).
    {
        // The function that ran the throwing instruction (the unwind may have popped its frame
        // already) releases what it still holds: down to the stack its try block began with
        // when it handles the exception itself, else every item. The instruction answered the
        // stack pointer past the items it has not consumed.
        uint8_t* const floor = c.block + c.block_size - floor_from_end;
        const bool here = g_exception_context == &c && reinterpret_cast<uint8_t*>(c.frame_base) == floor &&
                          c.frame_base->try_handlers;
        const int32_t keep = here ? c.frame_base->try_handlers->resume_node : 0;
        if (sp && !vm_items_release(c, rec, int32_t(d - decoded), floor, sp, keep, here) && here) {
            // The items the try block began with are gone: its handler cannot run.
            g_exception_context = nullptr;
            vm_error(&c, "The exception handler of %s cannot run: the stack its try block began with is gone",
                     c.code_name);
            goto stopped;
        }
    }
    if (g_exception_context == &c) {
        g_running_context = &c;
        RELOAD();
        sp = g_exception_stack - 16;
        {
            ScriptValue thrown;
            value_set_released(&thrown);
            value_copy(&thrown, &g_exception_value);
            vm_store(sp, thrown);
        }
        g_exception_pending = false;
        goto resume;
    }
    if (!sp) sp = c.sp;
    goto stopped;

abandon:
    // The run stops between instructions, its stack as the shape before `ip` says. On a quit
    // request its items are released (vm_execute releases the callers'); after an interpreter
    // error that returned they are left as they are.
    if (c.stop == VM_STOP_QUIT && vm_items_release(c, rec, int32_t(ip - decoded), stack_floor, sp, 0, false))
        c.items_released = true;
    goto stopped;

end_of_code:
    // Ran off the end (or exited) in the outermost function: the item on top, when it holds a
    // number, a text or a value, becomes the result (its reference passes on); every other item
    // is released. (With no item left there is nothing to do.)
    if (sp < stack_floor) {
        const int32_t here = int32_t(d - decoded);
        const CodeShapes* shapes = rec->shapes;
        const int32_t top = shapes ? shapes->at[size_t(here)] : -1;
        if (result && top > 0 && shapes->nodes[size_t(top)].depth == stack_floor - sp &&
            shapes->nodes[size_t(top)].kind != ITEM_WITH) {
            const int kind = shapes->nodes[size_t(top)].kind;
            ScriptValue v;
            value_set_released(&v);
            if (kind == ITEM_VALUE) {
                v = vm_load<ScriptValue>(sp);
            } else if (kind == ITEM_TEXT) {
                v.text = vm_load<TextObject*>(sp);
                v.kind = VALUE_STRING;
            } else {
                vm_item_to_value(&v, kind, sp);
            }
            sp += stack_item_size(kind);
            value_clear(result);
            *result = v;
        }
        if (sp < stack_floor) vm_items_release(c, rec, here, stack_floor, sp, 0, false);
    }
    if (c.runner) {
        // A run of many selves goes on with the next one without leaving the loop.
        g_vm_branch_count = branches;
        if (vm_runner_chain(c)) {
            // The same code again in the same frame and block (the chain checked both): only the
            // position and the stack start afresh; the locals lie where they lay.
            sp = c.sp;
            ip = decoded + c.instruction_index;
            goto resume;
        }
    }
finished:
stopped:
    vm_context_code_fields(c);
    if (d->handler == HANDLER_END) ip = d;  // never read past the end record
    c.position = ip->offset;
    c.current_offset = d->offset;
    c.instruction_index = int32_t(ip - decoded);
    c.sp = sp;
    g_vm_branch_count = branches;
    g_script_argc = saved_argc;
}

void vm_run_fast(VmContext& context, ScriptValue* result) { vm_loop<false>(context, result); }

// The loop that dispatches by opcode and checks the stack at every instruction; tests run byte code
// through it.
void vm_run_debuggable(VmContext& context, ScriptValue* result, bool release_locals)
{
    vm_loop<true>(context, result);
    if (release_locals) vm_stack_locals_release(context);
    if (release_locals && !context.locals_borrowed && context.locals) {
        object_release_locals(context.locals);
        context.locals = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Running a code.
// ---------------------------------------------------------------------------
bool vm_code_checked(CodeObject* code, VmContext* c)
{
    if (!code->check_deferred) [[likely]]
        return true;
    // Made while its file's calls were not linked and never checked since (a file without a
    // function chunk): no code runs unchecked.
    std::string why;
    if (!code->record->shapes) code->record->shapes = new CodeShapes;
    if (!code_check(code->record->bytes, code->record->length, code->start_offset, *code->record->shapes, why)) {
        vm_error(c, "code '%s': %s", code->name, why.c_str());
        return false;
    }
    code->check_deferred = 0;
    return true;
}

namespace {

// Local slots a run of `code` keeps on its stack when it is given no locals container.
int32_t vm_run_stack_locals(const CodeObject* code, const ScriptObject* locals)
{
    return locals ? 0 : (code->locals_count > 0 ? code->locals_count : 1);
}

// The bytes a run needs in its block: its arguments and stack locals, the outermost frame, the
// code's deepest stack (verified at load, so its pushes need no check) and the margins.
size_t vm_run_block_bytes(const CodeObject* code, int32_t argc, int32_t stack_locals)
{
    return size_t(argc) * 16 + size_t(stack_locals) * 16 + 16 + sizeof(VmFrame) + size_t(code->stack_bytes) +
           size_t(VM_STACK_MARGIN) * 2;
}

// A block of at least `needed` bytes: one from the pool, or a larger one of our own. Null, with
// the error reported, past the operand stack's limit.
uint8_t* vm_run_block_take(const CodeObject* code, size_t needed, int32_t& block_size)
{
    if (needed > size_t(VM_STACK_MAX_BYTES)) {
        vm_error(nullptr, "Stack overflow: the operand stack of %s would grow past %lld bytes", code->name,
                 static_cast<long long>(VM_STACK_MAX_BYTES));
        return nullptr;
    }
    if (needed <= size_t(VM_STACK_BLOCK_SIZE)) {
        block_size = VM_STACK_BLOCK_SIZE;
        return vm_stack_pool_take();
    }
    block_size = int32_t((needed + 0x3FFF) & ~size_t(0x3FFF));
    return static_cast<uint8_t*>(mem_alloc(size_t(block_size)));
}

void vm_run_block_give(uint8_t* block)
{
    if (!vm_stack_pool_give(block)) mem_free(block);
}

// One run of a prepared code in the given block (vm_execute without taking and giving back the
// block). The run leaves its block in c.block and c.block_size: the same one, or a larger one
// when the stack grew; the caller gives that one back.
void vm_run_in_block(VmContext& c, uint8_t* block, int32_t block_size, CodeObject* code, ScriptObject* self,
                     ScriptObject* other, ScriptValue* result, ScriptObject* locals, int32_t argc,
                     const ScriptValue* args, ScriptObject* slot0, int32_t stack_locals, VmRunner* runner)
{
    if (g_trace_calls) [[unlikely]]
        g_log_debug->print("call %s\n", code->name);
    if (g_trace_code) [[unlikely]]
        vm_trace_disassemble(code->name, code->record);

    // The arguments: own copies (references taken) at the top of the block.
    ScriptValue* copies = reinterpret_cast<ScriptValue*>(block + block_size - 16 - 16 * argc);
    for (int32_t i = 0; i < argc; ++i) {
        value_set_released(&copies[i]);
        value_copy(&copies[i], &args[i]);
    }
    const int32_t saved_argc = g_script_argc;
    ScriptValue* const saved_args = g_script_args;
    g_script_argc = argc;
    g_script_args = copies;

    // The local slots (all unset) below the arguments, the outermost frame below them. Of the
    // outermost frame only what marks it as such is written (the frame pop, the call-stack walk
    // and the exception unwind read no more of it).
    ScriptValue* local_slots = copies - stack_locals;
    for (int32_t i = 0; i < stack_locals; ++i) value_init_unset(&local_slots[i]);
    VmFrame* frame = reinterpret_cast<VmFrame*>(reinterpret_cast<uint8_t*>(local_slots) - sizeof(VmFrame));
    new (frame) VmFrame;
    frame->saved_position = 0;
    frame->saved_instruction_index = 0;
    frame->saved_frame_offset = -1;
    frame->try_handlers = nullptr;
    frame->saved_code = nullptr;

    CodeRecord* const record = code->record;
    VmContext* const outer = g_running_context;

    // Every field is written here, once (the context is not cleared first).
    c.inner = nullptr;
    c.outer = outer;
    c.block = block;
    c.locals_borrowed = 1;
    c.stack_local_count = stack_locals;
    c.locals = locals;
    c.self = self;
    c.other = other;
    c.arguments = copies;
    c.argument_count = argc;
    c.code_bytes = record->bytes;
    c.frame_base = frame;
    c.record = record;
    c.code_name = code->name;
    c.line_table = code->line_table;
    c.debug_text = code->debug_text;
    c.block_size = block_size;
    c.position = code->start_offset;
    c.instruction_index = code->start_index;
    c.call_depth = 0;
    c.code_size = record->length;
    c.current_offset = 0;
    c.instruction_indices = record->instruction_index;
    c.sp = reinterpret_cast<uint8_t*>(frame);
    c.code = code;
    c.named_code = code;
    c.stop = VM_STOP_NONE;
    c.items_released = false;
    c.runner = runner;

    // Link in front of the chain.
    if (outer) outer->inner = &c;
    g_running_context = &c;

    if (g_gc_enabled && (c.locals || c.stack_local_count)) {
        gc_root_push(c.locals);
        ScriptValue* slot = vm_local_slot(c, 0);
        if (slot) {
            value_clear(slot);
            value_set_object(slot, slot0);
            slot->flags = 5;
        }
        gc_root_pop();
    }

    vm_run_fast(c, result);

    // Frames left by a stopped run (an error, a quit request) are popped so that their locals
    // and arguments are released and the run's own are current. When the loop released the
    // running function's items, each caller's items go too.
    while (c.frame_base && c.frame_base->saved_code) {
        c.call_depth = 1;
        uint8_t* above = vm_frame_pop(c.sp, &c);
        if (c.items_released) vm_call_site_items_release(c, above, 0, false);
    }
    if (c.frame_base && c.frame_base->try_handlers) try_handlers_free(c.frame_base->try_handlers);
    if (c.frame_base) vm_stack_locals_release(c);

    // Unlink and restore. An unwind may have popped frames of the outer context while
    // this run was going on, so its current arguments are taken from it, not from before.
    if (outer) outer->inner = nullptr;
    g_running_context = outer;
    g_script_argc = outer ? outer->argument_count : saved_argc;
    g_script_args = outer ? outer->arguments : saved_args;
    // An exception nothing caught stops every run; the outermost one ends the unwind.
    if (!outer && g_exception_pending && !g_exception_context) g_exception_pending = false;
    release_arguments(c.arguments, argc);

    // Only the outermost run rewinds the scratch pool: texts that built-ins of an outer
    // run handed out (arg_string) must outlive any run nested inside that built-in.
    if (!outer) scratch_reset();

    if (!c.locals_borrowed && c.locals) {
        object_release_locals(c.locals);
        c.locals = nullptr;
    }
}

}  // namespace

void vm_execute(CodeObject* code, ScriptObject* self, ScriptObject* other, ScriptValue* result,
                ScriptObject* locals, int32_t argc, const ScriptValue* args, ScriptObject* slot0)
{
    if (!code || !code->record) return;
    if (code->check_deferred && !vm_code_checked(code, nullptr)) return;
    vm_frame_prepare(code);
    stack_guard_install(running_code_name_for_guard);
    if (argc < 0 || !args) argc = 0;

    // Without a container of the caller's, the locals live in the block between the arguments
    // and the outermost frame.
    const int32_t stack_locals = vm_run_stack_locals(code, locals);
    int32_t block_size = 0;
    uint8_t* block = vm_run_block_take(code, vm_run_block_bytes(code, argc, stack_locals), block_size);
    if (!block) return;
    VmContext c(VmContextUnset{});
    vm_run_in_block(c, block, block_size, code, self, other, result, locals, argc, args, slot0, stack_locals,
                    nullptr);
    vm_run_block_give(c.block);
}

bool vm_runner_begin(VmRunner& runner, CodeObject* code)
{
    runner.code = nullptr;
    runner.block = nullptr;
    runner.block_size = 0;
    runner.stack_locals = 0;
    // A code whose check was put off is left to vm_execute, which checks it (and reports a
    // failed check on every run).
    if (!code || !code->record || code->check_deferred) return false;
    vm_frame_prepare(code);
    stack_guard_install(running_code_name_for_guard);
    runner.stack_locals = vm_run_stack_locals(code, nullptr);
    runner.block = vm_run_block_take(code, vm_run_block_bytes(code, 0, runner.stack_locals), runner.block_size);
    if (!runner.block) return false;
    runner.code = code;
    return true;
}

void vm_runner_run(VmRunner& runner, ScriptObject* self, ScriptObject* other, ScriptValue* result)
{
    VmContext& c = runner.context;
    vm_run_in_block(c, runner.block, runner.block_size, runner.code, self, other, result, nullptr, 0, nullptr,
                    nullptr, runner.stack_locals, nullptr);
    // A run whose stack grew leaves the larger block for the next.
    runner.block = c.block;
    runner.block_size = c.block_size;
}

void vm_runner_run_each(VmRunner& runner, ScriptObject* self, ScriptObject* other, VmRunSelves& selves)
{
    VmContext& c = runner.context;
    runner.selves = &selves;
    vm_runner_run_begin(runner);
    for (;;) {
        runner.selves_ended = false;
        runner.saved_argc = g_script_argc;
        runner.saved_args = g_script_args;
        vm_run_in_block(c, runner.block, runner.block_size, runner.code, self, other, nullptr, nullptr, 0, nullptr,
                        nullptr, runner.stack_locals, &runner);
        runner.block = c.block;
        runner.block_size = c.block_size;
        // The loop ended the last run and found no next self.
        if (runner.selves_ended) break;
        // The last run ended outside the loop's chain: it is ended here, and the next goes
        // through a run of its own.
        if (!vm_runner_advance(runner, self, other)) break;
    }
    runner.selves = nullptr;
}

void vm_runner_end(VmRunner& runner)
{
    if (runner.block) vm_run_block_give(runner.block);
    runner.block = nullptr;
    runner.block_size = 0;
    runner.code = nullptr;
}
