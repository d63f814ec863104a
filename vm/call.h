// vm/call.h: calls, frames and returns: built-in, script, extension and function-value calls made by byte code.
//
// A script called from byte code runs in the caller's context: the call pushes a
// VmFrame directly below the call's arguments, switches the context to the callee's
// code and goes on in the same loop; a return pops the frame and leaves the result
// where the arguments were. Every routine here takes the context with its position
// and stack pointer written back, and answers the new stack pointer, or null when the
// run must stop (an interpreter error that returned). A pending script exception is
// left for the loop to handle: the stack pointer is then answered unchanged.
#pragma once
#include <cstdint>

struct VmContext;
struct ScriptObject;
struct ScriptValue;
class CodeObject;
class CodeRecord;

/// Extension functions are called through this hook, which the program fills at
/// start-up with the extension packages' call; while it is null (tests) every
/// extension call answers real 0. Answers false for an index it does not know (the
/// result then stays real 0).
extern bool (*g_vm_extension_call)(int32_t index, int32_t argc, ScriptValue* args, ScriptValue* result);

/// Built-in `index` with the `argc` arguments at `sp`; the result replaces them.
uint8_t* vm_call_builtin(VmContext& c, int32_t index, int32_t argc, uint8_t* sp);
/// The generic call by function id (built-in, script, script by argument, extension).
uint8_t* vm_call_by_id(VmContext& c, int32_t id, int32_t argc, uint8_t* sp);
/// A call of the function value on top of the stack (this-value below it, arguments below that).
uint8_t* vm_call_value(VmContext& c, int32_t argc, uint8_t* sp);

/// Pushes a frame below the `argc` arguments at `args` and switches the context to the
/// code of script `script_index` (an error when there is no such script). `locals` (a container of the caller's, or null to make one) and
/// `arguments_object` (stored in local slot 0 when a container was given) as for
/// function values. Answers the new stack pointer (the frame's address).
uint8_t* vm_call_script(int32_t script_index, int32_t argc, ScriptValue* args, VmContext& c, ScriptObject* locals,
                        ScriptObject* arguments_object);
/// The same for a code object (scripts and function values share it).
uint8_t* vm_call_code(CodeObject* code, int32_t argc, ScriptValue* args, VmContext& c, ScriptObject* locals,
                      ScriptObject* arguments_object);

/// Undoes a call: restores the caller's state from the current frame, releases the
/// callee's locals, try handlers and arguments, and answers the address just above
/// the released arguments. At the outermost frame only the depth changes.
uint8_t* vm_frame_pop(uint8_t* sp, VmContext* c);

/// OP_RETURN / OP_EXIT inside a called script (call depth above 0): pops the frame
/// and leaves the result (the top item of `type`, or real 0 for exit) in the
/// arguments' place.
uint8_t* vm_return(VmContext& c, int type, uint8_t* sp);
uint8_t* vm_exit(VmContext& c, uint8_t* sp);

/// Bytes kept free below the deepest stack a running code can reach: room for the slow paths'
/// temporaries.
constexpr int32_t VM_STACK_MARGIN = 1024;

/// Makes sure `bytes` plus the usual margin are free below `sp`, moving the stack
/// into a larger block when not; null (after an interpreter error) when the stack
/// would grow past VM_STACK_MAX_BYTES. Answers the possibly moved `sp`.
uint8_t* vm_stack_reserve(uint8_t* sp, VmContext& c, int64_t bytes);

/// What vm_stack_grow adds to the block when it grows it.
constexpr int32_t VM_STACK_GROW_STEP = 0x4000;
/// Makes sure at least VM_STACK_MARGIN bytes remain below `sp` in the context's block; when not,
/// the whole stack moves into a block VM_STACK_GROW_STEP bytes larger (the old block goes back to
/// the pool, or is freed). Answers the possibly moved `sp`; null, after an interpreter error,
/// when the block would grow past VM_STACK_MAX_BYTES.
uint8_t* vm_stack_grow(uint8_t* sp, VmContext* context);

/// Checks a code whose check was deferred at load (once); false, after an interpreter error,
/// when it fails. Every code passes here before it first runs.
bool vm_code_checked(CodeObject* code, VmContext* c);

/// Bytes of operand stack the code's items take at their deepest, as its check worked out: a
/// run or call reserves them (and the usual margin) when it starts.
int32_t vm_code_stack_bytes(const CodeRecord* record);

/// Largest operand stack of one context: deeper script recursion is a stack overflow.
constexpr int64_t VM_STACK_MAX_BYTES = 8 * 1024 * 1024;
