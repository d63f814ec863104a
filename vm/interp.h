// vm/interp.h: running contexts, call frames and the entry points of the byte-code interpreter.
//
// A run (vm_execute) owns a VmContext on the native stack, linked into the chain of
// running contexts from g_running_context outward. Its operand stack lives in one
// block from the stack pool (vm/stack_pool.h) and grows downward: the run's
// arguments sit at the top of the block, below them the outermost VmFrame, below
// that the operand stack. Items are those of vm/instruction.h: every item, the
// arguments and every frame start on an 8-byte boundary, so built-ins receive aligned
// ScriptValue arrays and frames are plain aligned records.
#pragma once
#include <cstdint>

#include "runtime/value.h"
#include "vm/instruction.h"

struct ScriptObject;
class CodeObject;
class CodeRecord;
struct TryHandler;
struct VmRunner;

/// A call frame. The outermost frame of a run is zeroed (VmFrame{}) with saved_frame_offset -1
/// and a null saved_code. Offsets are distances from the end of the stack block,
/// so frames stay valid when the block is replaced by a larger one. The fields have no
/// initialisers: a script call writes each of them with plain stores. The caller's record,
/// name, line table and debug text are those of its code object and are not saved apart.
struct VmFrame {
    int32_t saved_position;         ///< the caller's position (past the call word)
    int32_t saved_instruction_index;  ///< the caller's instruction index at that position
    int32_t saved_argument_count;   ///< the caller's g_script_argc
    int32_t saved_frame_offset;     ///< -1 when there is no caller frame
    int32_t saved_arguments_offset;
    int32_t saved_locals_borrowed;
    int32_t saved_stack_local_count;  ///< the caller's stack_local_count
    int32_t unused_padding;
    ScriptObject* saved_self;
    ScriptObject* saved_other;
    CodeObject* saved_code;         ///< the caller's code object; null marks the outermost frame of a run
    TryHandler* try_handlers;
    ScriptObject* saved_locals;
};
static_assert(sizeof(VmFrame) % VM_STACK_ALIGN == 0 && alignof(VmFrame) <= VM_STACK_ALIGN,
              "frames keep the operand stack on 8-byte boundaries");

/// Tag of the VmContext constructor that leaves the fields to its caller.
struct VmContextUnset {};

/// One running code (and the script calls it made, as frames in the same context).
struct VmContext {
    /// An idle context: nothing running, every field cleared.
    VmContext()
        : inner(nullptr),
          outer(nullptr),
          block(nullptr),
          locals_borrowed(0),
          stack_local_count(0),
          locals(nullptr),
          self(nullptr),
          other(nullptr),
          arguments(nullptr),
          argument_count(0),
          code_bytes(nullptr),
          frame_base(nullptr),
          record(nullptr),
          code_name(""),
          line_table(nullptr),
          debug_text(nullptr),
          block_size(0),
          position(0),
          instruction_index(0),
          call_depth(0),
          code_size(0),
          current_offset(0),
          instruction_indices(nullptr),
          sp(nullptr),
          code(nullptr),
          named_code(nullptr),
          stop(0),
          items_released(false),
          runner(nullptr) {}
    /// A context whose every field the caller writes before use (vm_execute): nothing is cleared.
    explicit VmContext(VmContextUnset) {}
    VmContext* inner;               ///< the context started while this one runs
    VmContext* outer;               ///< the context that was running when this one started
    uint8_t* block;                 ///< the operand-stack block
    int32_t locals_borrowed;        ///< 1: the locals container belongs to the caller
    /// Local slots held in the stack block directly above the current frame (between it and
    /// the arguments); 0 when the locals are in `locals` (or there are none). Never both.
    int32_t stack_local_count;
    ScriptObject* locals;
    ScriptObject* self;
    ScriptObject* other;
    ScriptValue* arguments;         ///< the run's arguments, copied into the block
    int32_t argument_count;
    const uint8_t* code_bytes;
    VmFrame* frame_base;            ///< the current function's frame; its stack starts below it
    CodeRecord* record;
    const char* code_name;
    CodeRecord* line_table;
    const char* debug_text;
    int32_t block_size;
    int32_t position;               ///< byte offset of the next instruction
    int32_t instruction_index;      ///< index of the next handler entry
    int32_t call_depth;             ///< frames pushed by script calls in this context
    int32_t code_size;
    int32_t current_offset;         ///< byte offset of the instruction being executed
    const int32_t* instruction_indices;
    uint8_t* sp;                    ///< the stack pointer, written back before slow paths
    CodeObject* code;               ///< the running code object
    /// The code that record, code_bytes, code_size, instruction_indices, code_name, line_table
    /// and debug_text were last written for. The loop's own script calls and returns change
    /// only `code`; the loop writes the others from it before anything out of line runs
    /// (vm_context_code_fields), so every reader outside the loop finds them current.
    const CodeObject* named_code;
    uint8_t stop;                   ///< VmStop: the loop leaves at its next check
    bool items_released;            ///< a stopped loop released the running function's items
    /// The runner whose runs this context makes one after another without leaving the loop
    /// (vm_runner_run_each); null for every other run.
    VmRunner* runner;
};

/// Why a run stops before its end.
enum VmStop : uint8_t {
    VM_STOP_NONE = 0,
    VM_STOP_ERROR = 1,  ///< an interpreter error that returned (errors trapped, or a relaunched game)
    VM_STOP_QUIT = 2,   ///< the user asked to quit (window closed, SIGINT or SIGTERM)
};

// ---------------------------------------------------------------------------
// Interpreter globals (main thread only).
// ---------------------------------------------------------------------------
extern VmContext* g_running_context;  ///< the innermost running context
extern int32_t g_script_argc;         ///< argument count of the function now running
extern ScriptValue* g_script_args;    ///< its arguments
extern uint32_t g_vm_branch_count;    ///< branches taken or not, all contexts together
extern uint32_t g_vm_poll_count;
extern bool g_vm_step_stop;
extern bool g_lenient_undefined;      ///< debug switch: undefined bases read as undefined
extern bool g_code_enabled;           ///< game code runs (a command-line option clears it)

/// How often (in branches, and in script calls) the window's messages are pumped while byte
/// code runs, so a long loop or a deep recursion keeps the window and quit requests answered.
constexpr uint32_t VM_PUMP_INTERVAL = 4096;
extern uint32_t g_vm_call_count;      ///< script calls, all contexts together

/// What the interpreter needs of the game world; defaults do nothing, so the
/// interpreter runs on its own in tests and tools.
struct VmWorldHooks {
    /// Drains the main window's message queue (every VM_PUMP_INTERVAL branches).
    void (*pump_messages)() = [] {};
};
extern VmWorldHooks g_vm_world;

/// Runs `code` for self and other and writes the value left on top of the operand
/// stack into `result` (untouched when the stack is empty or result is null). The
/// arguments are copied, never consumed. A null `locals` makes the run create and
/// release its own container. `slot0` (an arguments object, or null) is stored in
/// local slot 0 when the collector is on.
void vm_execute(CodeObject* code, ScriptObject* self, ScriptObject* other, ScriptValue* result,
                ScriptObject* locals, int32_t argc, const ScriptValue* args, ScriptObject* slot0);

/// One code run for many selves in turn: the code is prepared and a stack block taken once
/// (vm_runner_begin); each vm_runner_run is vm_execute (code, self, other, result, no locals
/// container, no arguments, no slot-0 object) in that block, its context linked into the chain
/// only while it runs; vm_runner_end gives the block back. Event passes run one handler over
/// many instances this way.
struct VmRunSelves;
struct VmRunner {
    CodeObject* code = nullptr;
    uint8_t* block = nullptr;
    int32_t block_size = 0;
    int32_t stack_locals = 0;  ///< local slots each run keeps on its stack
    VmContext context{VmContextUnset{}};
    VmRunSelves* selves = nullptr;  ///< the selves of vm_runner_run_each while it runs
    bool selves_ended = false;      ///< the loop ended the last of them itself
    bool sampled = false;           ///< the run going on holds a profiler sample
    int32_t saved_argc = 0;         ///< the running arguments from before the runs (no outer context)
    ScriptValue* saved_args = nullptr;
};
/// Prepares a runner; false (nothing taken) when the code cannot run: no record, or a put-off
/// check that fails (vm_execute then reports that on every run).
bool vm_runner_begin(VmRunner& runner, CodeObject* code);
void vm_runner_run(VmRunner& runner, ScriptObject* self, ScriptObject* other, ScriptValue* result);
void vm_runner_end(VmRunner& runner);

/// What a VmRunSelves `advance` answers.
enum class VmAdvance : uint8_t {
    END,    ///< no further self to run with this code (the last run is ended)
    NEXT,   ///< the last run is ended and the next self and other are current
    LATER,  ///< (only with in_run) nothing done yet: ask again once the run's context is unlinked
};

/// The selves of vm_runner_run_each. `advance` comes after each run: it ends what the caller
/// began for that run, then makes the next run's self and other current (NEXT), or answers END
/// when there is none to run with this code. It may not run code. One call per run keeps the
/// chaining of runs to a single indirect call.
/// Normally the run's context is unlinked first (as after vm_execute). The loop first asks with
/// `in_run` set and the finished run's context still the running one: the selves then answer
/// NEXT only when nothing but finding the next self is needed (nothing the context could be seen
/// by, like leaving an event or reporting an error), and otherwise LATER, having ended nothing
/// and keeping what they found for the next call, which comes with the context unlinked.
struct VmRunSelves {
    VmAdvance (*advance)(VmRunSelves& selves, ScriptObject*& self, ScriptObject*& other, bool in_run);
};
/// vm_runner_run for `self` and `other`, then for each further self `selves` gives. A run that
/// ends normally is followed by the next without leaving the dispatch loop: only self, other, the
/// stack and the position change. A run that ends otherwise (an error, an exception, a script
/// left on the stack, a grown stack) returns to the caller, which goes on with vm_runner_run or
/// another call of this. Each run is begun and ended as code_run begins and ends one (the error
/// flag cleared, the profiler's code sample); a self given while game code is switched off gets
/// no run. The results of the runs are dropped.
void vm_runner_run_each(VmRunner& runner, ScriptObject* self, ScriptObject* other, VmRunSelves& selves);

/// The two loops. vm_execute runs the fast one, debugger or not: breakpoints and step stops patch
/// the decoded entries it dispatches through, and the message pump services the debugger link.
/// The debuggable one dispatches by opcode and checks the stack at every instruction.
void vm_run_fast(VmContext& context, ScriptValue* result);
void vm_run_debuggable(VmContext& context, ScriptValue* result, bool release_locals);

/// A printf-style interpreter error: reports the running code with the message and
/// ends the process with status 1 (or ends the game when it was started by another
/// game, or only marks the error while errors are trapped). When it returns, the
/// running code has been stopped (position = code size).
void vm_error(VmContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// Stops every running context: each loop leaves at its next check (a branch's message pump,
/// the return of a call), releasing its items; their vm_execute calls return. Used when the
/// user asks to quit while byte code runs.
void vm_stop_all();

/// A new locals container of `slot_count` slots (all unset).
ScriptObject* vm_locals_new(int32_t slot_count);

/// Local variables of a run or a script call live in the stack block above the frame, with no
/// allocation, until something needs them as an object: a function value capturing its scope,
/// a scope-chain or outer-argument access, or a local id past the slots. vm_scope_object then
/// moves them into a new locals container that the frame owns from there on.
inline ScriptValue* vm_stack_locals(const VmContext& c)
{
    return c.stack_local_count > 0 ? reinterpret_cast<ScriptValue*>(c.frame_base + 1) : nullptr;
}

/// The running function's locals container, made from its stack slots when they are there
/// (null when the code runs without locals).
ScriptObject* vm_scope_object(VmContext& c);

/// Releases the running function's stack-held local slots (a return, or the run's end).
void vm_stack_locals_release(VmContext& c);

/// The slot of local `slot` (0-based): a stack slot, a flat slot of the container, else a map
/// slot of the container (created; stack locals first move into a container). Null when the
/// code runs without locals.
ScriptValue* vm_local_slot(VmContext& c, int32_t slot);
