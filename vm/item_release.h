// vm/item_release.h: releasing the operand-stack items that an exception, a return or a stop abandons.
//
// Items are released by what they hold, and what they hold is known from the code's verified
// stack shapes (vm/check/code_verifier.h): the shape before the instruction where the function
// stands, walked down from the stack pointer as it is now. Texts and values drop their
// references; with records free their lists and may put back the self and other they saved.
#pragma once
#include <cstdint>

struct VmContext;
class CodeRecord;

/// Releases the items of a function's stack between `sp` and the item at `keep` (a node of the
/// record's shapes; 0 releases every item down to the frame). `instruction` is where the
/// function stands: its shape must hold the stack as it is at `sp` (an instruction may have
/// consumed some of its items) and must pass through `keep`. With `restore`, with records put
/// back the self and other they saved (the function goes on running); otherwise only their
/// lists are freed. False, with nothing released, when the stack is not what the shapes say.
bool vm_items_release(VmContext& c, const CodeRecord* record, int32_t instruction, uint8_t* frame_base,
                      uint8_t* sp, int32_t keep, bool restore);

/// Releases the items of the frame a call left in the context (the function stands at the call
/// before its instruction index, its stack ends at `above`, just above the callee's released
/// arguments) down to `keep`, as vm_items_release does.
bool vm_call_site_items_release(VmContext& c, uint8_t* above, int32_t keep, bool restore);
