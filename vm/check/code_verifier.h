// vm/check/code_verifier.h: the load-time check of a code's operand stack: the shape of the stack before every instruction.
//
// Byte code comes from the data file, which is outside input. Before a code may run, one pass
// over every instruction reachable from its start (and from the catch and finally code of its
// try blocks) works out the shape of the operand stack before each instruction: how many items
// lie on it and the kind of each, with-block records included. The shape must be the same on
// every path into an instruction, and every instruction must find the items its word declares.
// Code that does not verify is a load error naming the offset. The interpreter relies on the
// result: no item is ever read as a kind it does not hold, and it releases the items that an
// exception, a return or an exit abandons by the shape of the instruction where that happens.
//
// Shapes are kept as shared nodes: a node is one item on top of the node below it, and equal
// shapes are the same node, so comparing two shapes is comparing two numbers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vm/instruction.h"

/// Kinds of operand-stack items. The first seven are the data types' own numbers.
enum StackItemKind : uint8_t {
    ITEM_DOUBLE = DATA_DOUBLE,
    ITEM_FLOAT = DATA_FLOAT,
    ITEM_INT32 = DATA_INT32,
    ITEM_INT64 = DATA_INT64,
    ITEM_BOOL = DATA_BOOL,
    ITEM_VALUE = DATA_VALUE,
    ITEM_TEXT = DATA_STRING,
    ITEM_WITH = 16,    ///< a with-block record
    ITEM_NONE = 255,   ///< the empty stack's node
};

/// Bytes an item of `kind` occupies on the operand stack.
int stack_item_size(int kind);
/// A short name of an item kind, for messages ("int32", "value", "with record").
const char* stack_item_name(int kind);

/// One node: the item on top and the node of the items below it.
struct StackShapeNode {
    int32_t below = -1;        ///< -1 only for the empty stack (node 0)
    int32_t depth = 0;         ///< bytes of items from the frame up to and including this one
    uint8_t kind = ITEM_NONE;
};

/// A call of the try built-in with constant positions: where its handler code starts.
struct TrySite {
    int32_t instruction = -1;     ///< index of the call instruction
    int32_t catch_offset = -1;    ///< byte offset of the catch code, -1: none
    int32_t finally_offset = -1;  ///< byte offset of the finally code, -1: none
    /// The stack under the call's arguments. The handler code starts with it and the thrown
    /// value on top; an unwind releases whatever lies above it.
    int32_t resume_node = 0;
};

/// What the check learnt about one code; its CodeRecord keeps it for the interpreter.
struct CodeShapes {
    std::vector<StackShapeNode> nodes;  ///< node 0 is the empty stack
    /// Per instruction, in code order, plus one entry for the end of the code: the node before
    /// it runs, or -1 when no path reaches it.
    std::vector<int32_t> at;
    std::vector<TrySite> try_sites;     ///< in code order
    int32_t max_depth = 0;              ///< the deepest the stack gets, in bytes

    int32_t depth(int32_t node) const { return nodes[size_t(node)].depth; }
    /// The try site of a call instruction, or null.
    const TrySite* try_site(int32_t instruction) const;
};

/// What the caller of the check gives it and learns from it. The check knows byte code only, not
/// the built-ins a call's id names: the player answers from the loaded game's built-in registry
/// (the code_check of vm/code_object.h), the data-file writer from the function list of the file it
/// writes, before the player has linked its calls.
struct CodeCheckOptions {
    /// Whether a call by function id pushes a try handler (null: no call does).
    bool (*is_try_call)(int32_t function_id, const void* context) = nullptr;
    const void* context = nullptr;
    /// Set when the code is refused: the byte offset of the instruction at fault (-1 when the
    /// fault is the code's length).
    int32_t fault_offset = -1;
};

/// Works out the stack shapes of the code in `bytes` (`length` bytes, which have passed the
/// structural checks of code_check) running from `start`. False, with `why` naming the offset
/// and the fault, when an instruction finds items other than those its word declares, when two
/// paths reach an instruction with different shapes, or when a try block's positions are not
/// constants that lead to instruction starts.
[[nodiscard]] bool code_verify(const uint8_t* bytes, int32_t length, int32_t start, CodeShapes& out,
                               std::string& why, CodeCheckOptions& options);

/// The item type an arithmetic, logic, comparison or conversion word leaves on the stack when
/// it succeeds, by its operation, mode and operand types; -1 when it leaves nothing (a typed
/// pair without a result always stops with an interpreter error; a unary word on a type that
/// occupies nothing does nothing). The handlers of vm/script_operators.cpp and vm/arith.cpp
/// follow it.
int vm_result_type(uint32_t word);
/// The same for a typed binary arithmetic or logic operation on `left` and `right`.
int vm_typed_arith_result(int op, int left, int right);
