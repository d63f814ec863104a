// vm/exceptions.h: script exceptions: try handlers on call frames, throwing, and unwinding the running contexts to the nearest handler.
//
// A thrown value is held in one global slot. Unwinding walks the running contexts from
// the innermost outward, popping script frames until a frame with a try handler is found,
// and points that context at the handler's catch (or finally) code. The loops see
// g_exception_pending after the instruction that threw: the handling context resumes at
// the handler with its own reference to the thrown value on top of its stack, every other
// context leaves its loop.
#pragma once
#include <cstdint>

#include "runtime/value.h"

struct VmContext;
struct ScriptObject;

/// One protected block of a frame; the frame owns the list.
struct TryHandler {
    TryHandler* previous = nullptr;  ///< next older handler of the same frame
    int32_t catch_position = -1;     ///< byte offset of the catch code, -1: none
    int32_t finally_position = -1;   ///< byte offset of the finally code, -1: none
    /// The stack the try block began with (a node of the code's shapes, vm/check/code_verifier.h):
    /// the handler resumes with it and the thrown value on top.
    int32_t resume_node = 0;
};

extern ScriptValue g_exception_value;        ///< the thrown value (owned here)
extern bool g_exception_thrown;              ///< a thrown value is held
extern bool g_exception_pending;             ///< an unwind is in progress
extern VmContext* g_exception_context;       ///< the context that handles it (null: none does)
extern uint8_t* g_exception_stack;           ///< the stack position it resumes from

/// Name of the own property of error objects that holds the call stack at their creation.
extern const char* const ERROR_CALL_STACK_PROPERTY;

/// Built-in: pushes a handler (argument 0 the catch position, 1 the finally position) on
/// the running context's current frame. The positions must be those the code's check found
/// for this call (constants leading to the try block's catch and finally code); any other
/// call is an interpreter error.
void try_handler_push(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                      const ScriptValue* args);
/// Built-in: removes the newest handler of the current frame.
void try_handler_pop(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                     const ScriptValue* args);
/// Built-in: throws argument 0.
void exception_throw(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                     const ScriptValue* args);
/// Throws a value from native code (the value is copied, references taken).
void exception_throw_value(const ScriptValue* value);
/// Built-in: forgets that a value was thrown (g_exception_thrown and g_exception_context); the
/// held value stays until the next throw.
void builtin_exception_clear(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);
/// Built-in: when a value was thrown and not cleared, unwinds again to the nearest handler and
/// copies the held value into the result (references taken); otherwise does nothing. Compiled
/// code calls it after a finally block to pass the exception on.
void builtin_exception_take(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                            const ScriptValue* args);
/// A native that only throws a TypeError with one fixed message (installed where a property must
/// refuse every read and write).
void native_throw_type_error(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                             const ScriptValue* args);
/// The conversion of the Object constructor: a number (real or int32), text or bool argument
/// becomes its wrapper object, an object is copied (references taken, write barrier). Answers 0
/// when the result was written; 1 for undefined, null, no argument, or while the standard library
/// has not installed its wrapper constructors (the result is left alone); any other kind is a
/// runtime error naming it, and answers 1.
int32_t value_to_object_checked(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc,
                                const ScriptValue* argument);
/// Unwinds to the nearest handler of g_exception_value; reports it when nothing catches it.
/// The items of every frame it pops (and of the handling frame, down to its try block's stack)
/// are released, except those of the function running the throwing instruction, which its
/// loop releases once the instruction returns.
void exception_unwind();

/// Frees every handler of a list (a frame being popped).
void try_handlers_free(TryHandler*& list);
/// Forgets the held value and every flag (tests and game end).
void exceptions_reset();
