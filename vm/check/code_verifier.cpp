// vm/check/code_verifier.cpp: works out and checks the operand-stack shape before every instruction of a code.
#include "vm/check/code_verifier.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "vm/with_block.h"

namespace {

// The numeric types of typed arithmetic.
bool is_number_type(int t) { return t == DATA_DOUBLE || t == DATA_INT32 || t == DATA_INT64; }

// "an int32", "a value": an item kind for messages.
std::string item_with_article(int kind)
{
    const char* name = stack_item_name(kind);
    return std::string(name[0] == 'i' ? "an " : "a ") + name;
}

// Shapes longer than this are shown by their top items only.
constexpr int SHOWN_ITEMS = 6;
// Constants remembered for the items of a straight run of instructions.
constexpr size_t KEPT_CONSTANTS = 8;

// Walks the code with a work list. run() numbers the instructions and queues the start; step()
// applies one instruction's effect to a stack shape; reach() hands the resulting shape to each
// successor. An instruction is queued when its first shape arrives, and later arrivals are only
// compared with that shape, so loops in the byte code end. run() appends to m_offsets without
// clearing it, so one object serves one run.
class Verifier {
public:
    Verifier(const uint8_t* bytes, int32_t length, CodeShapes& out, std::string& why, CodeCheckOptions& options)
        : m_bytes(bytes), m_length(length), m_out(out), m_why(why), m_options(options)
    {
    }

    bool run(int32_t start);

private:
    // A number an item is known to hold: pushed as a constant in the straight run of
    // instructions that leads here (the positions a try block passes are found this way).
    struct Constant {
        // Depths count the bytes up to and including the item, so within one shape a depth
        // identifies one item. That is how a constant is matched to its item again later.
        int32_t depth;  // the item's node depth
        int64_t value;
    };
    // The stack while one instruction's effect is worked out.
    struct Cursor {
        int32_t node;
        // It starts at the full depth of the entry stack and sinks with each pop. step() uses it
        // at the end to decide which remembered constants survive.
        int32_t floor;  // the lowest depth the instruction reached (items below it are untouched)
    };

    const uint8_t* m_bytes;
    int32_t m_length;
    CodeShapes& m_out;
    std::string& m_why;
    CodeCheckOptions& m_options;
    // The extra last entry gives the end of the code an index of its own, so falling off the last
    // instruction or branching to the length is handled like reaching an instruction.
    std::vector<int32_t> m_offsets;     // per instruction, plus the length
    std::vector<int32_t> m_index;       // per 4-byte position: the instruction starting there, or -1
    std::vector<uint8_t> m_paths;       // paths into each instruction the code could take (2: more than one)
    // Filled by reach() for an instruction with a single counted path, and moved out by step()
    // when that instruction is worked out.
    std::vector<std::vector<Constant>> m_constants;
    std::vector<int32_t> m_work;
    // Finds an existing node by its lower node and its kind. Without it equal shapes could get
    // different numbers, and the comparison in reach() would refuse valid code.
    std::unordered_map<uint64_t, int32_t> m_nodes;
    int32_t m_offset = 0;               // offset of the instruction being worked out, for messages
    uint32_t m_word = 0;

    int32_t count() const { return int32_t(m_offsets.size()) - 1; }
    const StackShapeNode& node(int32_t n) const { return m_out.nodes[size_t(n)]; }
    int32_t push_node(int32_t below, int kind);
    std::string describe(int32_t n) const;
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool pop(Cursor& s, int kind, const char* role);
    bool pop_type(Cursor& s, int type, const char* role);
    bool peek(const Cursor& s, int depth_below, int kind, const char* role);
    bool reach(int32_t instruction, int32_t n, const std::vector<Constant>* constants);
    bool step(int32_t i);
    bool try_site(int32_t i, const Cursor& s, int32_t argc, const std::vector<Constant>& constants);
    bool is_try_call(int32_t function_id) const;
    int32_t index_of(int64_t offset) const
    {
        // An offset equal to the length passes and gives count(). Callers that need a real
        // instruction, as try_site() does, must rule that out themselves.
        if (offset < 0 || offset > m_length || offset % 4 != 0) return -1;
        return m_index[size_t(offset) / 4];
    }
};

int32_t Verifier::push_node(int32_t below, int kind)
{
    // The lower node's number sits above the eight bits of the kind, so two different pairs cannot
    // share a key: node 3 with kind 5 gives 0x305.
    const uint64_t key = (uint64_t(uint32_t(below)) << 8) | uint8_t(kind);
    auto found = m_nodes.find(key);
    if (found != m_nodes.end()) return found->second;
    StackShapeNode n;
    n.below = below;
    n.kind = uint8_t(kind);
    // The depth is read from the lower node before push_back, which may move the node vector and
    // leave references into it dangling.
    n.depth = node(below).depth + stack_item_size(kind);
    const int32_t id = int32_t(m_out.nodes.size());
    m_out.nodes.push_back(n);
    // Updating this for new nodes alone is enough, because a shape found in the map was counted
    // when it was first made.
    if (n.depth > m_out.max_depth) m_out.max_depth = n.depth;
    m_nodes.emplace(key, id);
    return id;
}

std::string Verifier::describe(int32_t n) const
{
    // Covers node 0, the empty stack, as well as the -1 that lies below it.
    if (n <= 0) return "an empty stack";
    std::string items;
    int shown = 0;
    for (int32_t k = n; k > 0; k = node(k).below) {
        if (shown == SHOWN_ITEMS) {
            items = "... " + items;
            break;
        }
        // The walk goes from the top downwards, so each name is put in front of the ones already
        // collected. With eight items the result is "... " followed by the six nearest the top.
        items = std::string(stack_item_name(node(k).kind)) + (shown ? ", " : "") + items;
        ++shown;
    }
    return "[" + items + "] (top last)";
}

bool Verifier::fail(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char head[96];
    // A break word is recognised by its top byte and named here directly, without looking its
    // opcode up in the name table.
    std::snprintf(head, sizeof head, "offset %d (%s, word 0x%08X): ", m_offset,
                  instr_top_byte(m_word) == 0xFF ? "break" : VM_OPCODE_NAMES[instr_opcode(m_word)], m_word);
    m_why = std::string(head) + text;
    m_options.fault_offset = m_offset;
    // Returning false lets a caller write return fail(...) and report and stop in one statement.
    return false;
}

bool Verifier::is_try_call(int32_t function_id) const
{
    return m_options.is_try_call && m_options.is_try_call(function_id, m_options.context);
}

bool Verifier::pop(Cursor& s, int kind, const char* role)
{
    // Node 0 is the empty stack, so real items have numbers above zero. The test must come before
    // the kind is compared, since node 0 carries ITEM_NONE and would give a misleading message.
    if (s.node <= 0) return fail("needs %s item as %s, the stack is empty", item_with_article(kind).c_str(), role);
    if (node(s.node).kind != kind)
        return fail("needs %s item as %s, finds %s item", item_with_article(kind).c_str(), role,
                    item_with_article(node(s.node).kind).c_str());
    s.node = node(s.node).below;
    // Popping the item at depth 32 from one that ends at 16 lowers the floor to 16. The floor does
    // not rise again when the instruction pushes its result.
    if (node(s.node).depth < s.floor) s.floor = node(s.node).depth;
    return true;
}

bool Verifier::pop_type(Cursor& s, int type, const char* role)
{
    if (vm_type_stack_size(type) == 0) return true;  // a type that occupies nothing is not taken
    return pop(s, type, role);
}

bool Verifier::peek(const Cursor& s, int depth_below, int kind, const char* role)
{
    int32_t n = s.node;
    // Counts items, not bytes: 0 looks at the top item, 1 at the one below it. The cursor and its
    // floor stay as they are, so the item still counts as untouched afterwards.
    for (int k = 0; k < depth_below && n > 0; ++k) n = node(n).below;
    if (n <= 0) return fail("needs %s item as %s, the stack holds too few items", item_with_article(kind).c_str(), role);
    if (node(n).kind != kind)
        return fail("needs %s item as %s, finds %s item", item_with_article(kind).c_str(), role,
                    item_with_article(node(n).kind).c_str());
    return true;
}

bool Verifier::reach(int32_t instruction, int32_t n, const std::vector<Constant>* constants)
{
    // The reference stays valid through the function because m_out.at gets its final size in run()
    // before the first step.
    int32_t& at = m_out.at[size_t(instruction)];
    if (at == -1) {
        at = n;
        // Two paths can agree on the shape and still bring different numbers, for example 8 on one
        // and 12 on the other. With more than one counted path the numbers are therefore dropped
        // and only the shape is kept.
        if (constants && m_paths[size_t(instruction)] == 1) m_constants[size_t(instruction)] = *constants;
        m_work.push_back(instruction);
        return true;
    }
    // Equal shapes share one node, so this single comparison covers the whole stack.
    if (at == n) return true;
    return fail("the stack reaching offset %d is %s on one path and %s on another", m_offsets[size_t(instruction)],
                describe(at).c_str(), describe(n).c_str());
}

bool Verifier::try_site(int32_t i, const Cursor& s, int32_t argc, const std::vector<Constant>& constants)
{
    // Argument 0 (on top) is the catch position, argument 1 the finally position.
    int64_t position[2] = {-1, -1};
    // With fewer than two arguments the missing position stays at -1, which means that there is no
    // such handler.
    for (int32_t a = 0; a < 2 && a < argc; ++a) {
        // The cursor has already popped the arguments, so their depths come from the shape before
        // the call. With 48 bytes on the stack, argument 0 is the item at depth 48 and argument 1
        // the one at depth 32.
        const int32_t depth = node(m_out.at[size_t(i)]).depth - 16 * a;
        bool known = false;
        for (const Constant& k : constants)
            if (k.depth == depth) {
                position[a] = k.value;
                known = true;
            }
        if (!known) return fail("the %s position of a try block is not a constant", a == 0 ? "catch" : "finally");
    }
    TrySite site;
    site.instruction = i;
    site.resume_node = s.node;
    for (int a = 0; a < 2; ++a) {
        // A constant -1 is how the code says that this handler is absent; it is not an error.
        if (position[a] == -1) continue;
        // index_of() would accept a position equal to the length, but a handler must begin at an
        // actual instruction, so that case is turned into -1 first.
        const int32_t target = position[a] < m_length ? index_of(position[a]) : -1;
        if (target < 0)
            return fail("the %s position %lld of a try block is not an instruction of the code", a == 0 ? "catch" : "finally",
                        static_cast<long long>(position[a]));
        (a == 0 ? site.catch_offset : site.finally_offset) = int32_t(position[a]);
        // The handler code starts with the stack under the call and the thrown value on top.
        if (!reach(target, push_node(s.node, ITEM_VALUE), nullptr)) return false;
    }
    m_out.try_sites.push_back(site);
    return true;
}

bool Verifier::step(int32_t i)
{
    const int32_t o = m_offsets[size_t(i)];
    const uint32_t w = instr_load(m_bytes + o);
    m_offset = o;
    m_word = w;
    const int op = instr_opcode(w), t1 = instr_type1(w), t2 = instr_type2(w);
    // The list can be moved out because an instruction is queued, and so worked out, once.
    const std::vector<Constant> constants = std::move(m_constants[size_t(i)]);
    const int32_t entry = m_out.at[size_t(i)];
    Cursor s{entry, node(entry).depth};
    bool falls = true;
    int32_t target = -1;       // a branch's target instruction
    int32_t target_node = -1;  // the stack there (the stack after the instruction when -1)
    bool constant_pushed = false;
    int64_t constant = 0;

    if (instr_top_byte(w) == 0xFF) {
        // Break words: the array-index check reads the int32 on top and leaves it.
        if (instr_immediate(w) == -1 && !peek(s, 0, ITEM_INT32, "the index to check")) return false;
    } else {
        switch (op) {
        case OP_PUSH:
            if (t1 == DATA_VALUE) {
                if (instr_has_operand(w)) {
                    const VarRefItems r = varref_items(w, instr_load(m_bytes + o + 4));
                    // Items are taken from the top downwards: the index first, then the specifier,
                    // then the member's values. A different order would compare kinds against the
                    // wrong items.
                    if (r.index && !pop(s, ITEM_INT32, "the array index")) return false;
                    if (r.specifier && !pop(s, ITEM_INT32, "the instance specifier")) return false;
                    for (int v = 0; v < r.values; ++v)
                        if (!pop(s, ITEM_VALUE, v == 0 ? "the member's base" : "the member's key")) return false;
                }
                s.node = push_node(s.node, ITEM_VALUE);
            } else if (t1 == DATA_STRING || t1 == DATA_DEBUG_STRING) {
                s.node = push_node(s.node, ITEM_TEXT);
            } else if (t1 == DATA_IMMEDIATE) {
                s.node = push_node(s.node, ITEM_INT32);
                constant_pushed = true;
                constant = instr_immediate(w);
            } else if (t1 <= DATA_BOOL) {
                s.node = push_node(s.node, t1);
                if (t1 == DATA_INT32) {
                    constant_pushed = true;
                    constant = int32_t(instr_load(m_bytes + o + 4));
                } else if (t1 == DATA_DOUBLE) {
                    double d;
                    std::memcpy(&d, m_bytes + o + 4, 8);
                    // The range is tested before the cast, because converting a double that does
                    // not fit int64_t is undefined. NaN fails the range test as well. 12.0 is
                    // remembered as 12, while 12.5 differs from its truncated 12 and is not
                    // remembered.
                    constant_pushed = d >= -2147483648.0 && d <= 2147483647.0 && d == double(int64_t(d));
                    constant = constant_pushed ? int64_t(d) : 0;
                }
            }
            break;
        case OP_PUSH_LOCAL:
        case OP_PUSH_GLOBAL:
            // Only an array index is taken: the container is the instruction's own.
            if (!(instr_load(m_bytes + o + 4) & VARREF_NO_INDEX) && !pop(s, ITEM_INT32, "the array index")) return false;
            s.node = push_node(s.node, ITEM_VALUE);
            break;
        case OP_PUSH_BUILTIN: s.node = push_node(s.node, ITEM_VALUE); break;
        case OP_PUSH_SHORT:
            s.node = push_node(s.node, ITEM_INT32);
            constant_pushed = true;
            constant = instr_immediate(w);
            break;
        case OP_POP: {
            if (!instr_has_operand(w)) {
                // The exchange of the top item (of type2) with the item of the same size below it.
                if (!peek(s, 0, t2, "the top item of the exchange")) return false;
                const int32_t below = node(s.node).below;
                // A lower node of 0 means the top item was the only one.
                if (below <= 0) return fail("needs two items to exchange, the stack holds one");
                const int under = node(below).kind;
                if (stack_item_size(under) != vm_type_stack_size(t2))
                    return fail("exchanges a %s item with a %s item of another size", stack_item_name(t2),
                                stack_item_name(under));
                // The two kinds are rebuilt in reversed order on the untouched rest: with A below
                // B, B is pushed first and then A, so A ends up on top.
                s.node = push_node(push_node(node(below).below, t2), under);
                // peek() does not lower the floor, so it is set by hand to just below both items.
                // Otherwise a constant remembered for one of them would be applied to the item
                // that took its place.
                s.floor = node(node(below).below).depth;
                break;
            }
            const VarRefItems r = varref_items(w, instr_load(m_bytes + o + 4));
            // The place of the stored value depends on type1: for int32 it lies above the index
            // and the other parts of the reference, for a value it lies below them and is popped
            // last.
            if (t1 == DATA_INT32 && !pop_type(s, t2, "the value to store")) return false;
            if (r.index && !pop(s, ITEM_INT32, "the array index")) return false;
            if (r.specifier && !pop(s, ITEM_INT32, "the instance specifier")) return false;
            for (int v = 0; v < r.values; ++v)
                if (!pop(s, ITEM_VALUE, v == 0 ? "the member's base" : "the member's key")) return false;
            if (t1 == DATA_VALUE) {
                if (t2 == DATA_DELETE) s.node = push_node(s.node, ITEM_VALUE);  // whether it was deleted
                else if (!pop_type(s, t2, "the value to store")) return false;
            }
            break;
        }
        case OP_DUP: {
            const int imm = instr_immediate(w) & 0xFFFF;
            if ((imm & 0xFF00) == 0) {
                if (vm_type_stack_size(t1) == 0) break;
                // The immediate is one less than the count: 0 copies the top item, 1 copies the
                // top two. Since the peeks demand the same kind for each of them, pushing that
                // kind n times gives the exact shape.
                const int n = imm + 1;
                for (int k = 0; k < n; ++k)
                    if (!peek(s, k, t1, "an item to duplicate")) return false;
                for (int k = 0; k < n; ++k) s.node = push_node(s.node, t1);
            } else if (t1 == DATA_VALUE) {
                // The exchange form: the top n1 values and the n2 values below them change places.
                const int n = ((imm >> 4) & 15) + (imm & 15);
                for (int k = 0; k < n; ++k)
                    if (!peek(s, k, ITEM_VALUE, "a value to exchange")) return false;
            }
            // The exchange form of other types is an interpreter error that changes nothing.
            break;
        }
        case OP_CONV: {
            // Kept because the pop moves the cursor, and the constant is looked up by the depth
            // the operand had before it.
            const int32_t before = s.node;
            if (!pop_type(s, t1, "the value to convert")) return false;
            const int result = vm_result_type(w);
            if (result >= 0) {
                s.node = push_node(s.node, result);
                // An integral number made a value keeps its number (try positions pass this way).
                if (t2 == DATA_VALUE && (t1 == DATA_INT32 || t1 == DATA_DOUBLE))
                    for (const Constant& k : constants)
                        if (k.depth == node(before).depth) {
                            constant_pushed = true;
                            constant = k.value;
                        }
            }
            break;
        }
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_IDIV:
        case OP_MOD:
        case OP_AND:
        case OP_OR:
        case OP_XOR:
        case OP_SHL:
        case OP_SHR:
        case OP_NEG:
        case OP_NOT: {
            const bool unary = op == OP_NEG || op == OP_NOT;
            // The right operand is on top and its type is type1; the left one lies below with
            // type2. vm_result_type() swaps them in the same way when it asks for the result.
            if (!pop_type(s, t1, unary ? "the operand" : "the right operand")) return false;
            if (!unary && !pop_type(s, t2, "the left operand")) return false;
            const int result = vm_result_type(w);
            if (result >= 0) s.node = push_node(s.node, result);
            break;
        }
        case OP_COMPARE:
            if (!pop_type(s, t1, "the right operand") || !pop_type(s, t2, "the left operand")) return false;
            s.node = push_node(s.node, vm_result_type(w));
            break;
        case OP_BRANCH:
            falls = false;
            // The displacement counts from the branch word itself: a branch at 8 with displacement
            // 12 lands on 20. The sum is made in 64 bits, so it cannot wrap around into a valid
            // offset.
            target = index_of(int64_t(o) + instr_branch_displacement(w));
            break;
        case OP_BRANCH_TRUE:
        case OP_BRANCH_FALSE:
            // Popped before either successor is reached, so the branch target and the next
            // instruction both get the stack without the condition.
            if (!pop(s, ITEM_BOOL, "the condition")) return false;
            target = index_of(int64_t(o) + instr_branch_displacement(w));
            break;
        case OP_CALL: {
            const int32_t argc = instr_immediate(w);
            if (argc < 0) return fail("calls with a negative argument count");
            if (t1 == DATA_VALUE) {
                // The function value is on top, the this-value below it, and the arguments below
                // both, with argument 0 uppermost.
                if (!pop(s, ITEM_VALUE, "the function value") || !pop(s, ITEM_VALUE, "the this-value")) return false;
            }
            for (int32_t a = 0; a < argc; ++a)
                if (!pop(s, ITEM_VALUE, "an argument")) return false;
            // Must run after the arguments are popped and before the result is pushed, because the
            // cursor's node at this point becomes the stack the handlers resume with.
            if (t1 == DATA_INT32 && is_try_call(int32_t(instr_load(m_bytes + o + 4))) &&
                !try_site(i, s, argc, constants))
                return false;
            s.node = push_node(s.node, ITEM_VALUE);
            break;
        }
        case OP_PUSH_ENV:
            if (!pop(s, (w & WITH_STRUCT_BIT) ? ITEM_VALUE : ITEM_INT32, "the with-block's target")) return false;
            s.node = push_node(s.node, ITEM_WITH);
            // No target: on to the block's end with the record on the stack.
            target = index_of(int64_t(o) + instr_branch_displacement(w));
            break;
        case OP_POP_ENV:
            if (!peek(s, 0, ITEM_WITH, "the with-block's record")) return false;
            if (!with_is_leave_word(w)) {
                // The next target: back to the body with the record still there.
                target = index_of(int64_t(o) + instr_branch_displacement(w));
                // Taken before the pop below, so the way back to the body keeps the record while
                // the way out of the block continues without it.
                target_node = s.node;
            }
            if (!pop(s, ITEM_WITH, "the with-block's record")) return false;
            break;
        case OP_RETURN:
            // Items below the returned value are accepted in any shape, because no following
            // instruction receives this stack.
            if (!pop_type(s, t1, "the value to return")) return false;
            falls = false;
            break;
        case OP_EXIT: falls = false; break;
        case OP_DISCARD:
        case OP_BREAK:  // a break-class word whose top byte is not 0xFF discards like OP_DISCARD
            if (!pop_type(s, t1, "the item to drop")) return false;
            break;
        default: break;
        }
    }

    // This condition has to match the one run() uses when it counts paths; otherwise an
    // instruction could be reached by a branch that was not counted.
    if (instr_top_byte(w) != 0xFF && opcode_is_branch(op) && !(op == OP_POP_ENV && with_is_leave_word(w)) && target < 0)
        return fail("branches outside the code's instructions");
    // A jump carries no constants. They travel only from an instruction to the one directly after
    // it.
    if (target >= 0 && !reach(target, target_node >= 0 ? target_node : s.node, nullptr)) return false;
    if (!falls) return true;
    std::vector<Constant> carried;
    for (const Constant& k : constants)
        if (k.depth <= s.floor && carried.size() < KEPT_CONSTANTS) carried.push_back(k);
    // Added after the filter, under the depth of the result. A constant pushed by this instruction
    // is thus kept even when eight older ones are carried.
    if (constant_pushed) carried.push_back(Constant{node(s.node).depth, constant});
    return reach(i + 1, s.node, &carried);
}

bool Verifier::run(int32_t start)
{
    m_out = CodeShapes{};
    m_out.nodes.push_back(StackShapeNode{});  // the empty stack
    m_index.assign(size_t(m_length) / 4 + 1, -1);
    // Relies on the structural check having passed: every instruction must end within the length,
    // or the load would read past the bytes.
    for (int32_t o = 0; o < m_length; o += instr_length(instr_load(m_bytes + o))) {
        m_index[size_t(o) / 4] = int32_t(m_offsets.size());
        m_offsets.push_back(o);
    }
    // Gives the length the index count(), which makes it a valid branch target.
    m_index[size_t(m_length) / 4] = int32_t(m_offsets.size());
    m_offsets.push_back(m_length);
    const size_t n = m_offsets.size();
    m_out.at.assign(n, -1);
    m_constants.assign(n, {});
    // How many ways the code leads into each instruction; constants only travel a straight run.
    m_paths.assign(n, 0);
    auto add_path = [&](int32_t i) {
        // The count stops at 2, since only "exactly one" matters. A target of -1 is ignored here,
        // and step() reports it if the branch is reached.
        if (i >= 0 && m_paths[size_t(i)] < 2) ++m_paths[size_t(i)];
    };
    for (int32_t i = 0; i < count(); ++i) {
        const uint32_t w = instr_load(m_bytes + m_offsets[size_t(i)]);
        const int op = instr_opcode(w);
        const bool break_word = instr_top_byte(w) == 0xFF;
        // This covers unreachable instructions too, as reachability is not known yet. The count
        // can therefore be too high, which at worst forgets a constant.
        if (break_word || (op != OP_BRANCH && op != OP_RETURN && op != OP_EXIT)) add_path(i + 1);
        if (!break_word && opcode_is_branch(op) && !(op == OP_POP_ENV && with_is_leave_word(w)))
            add_path(index_of(int64_t(m_offsets[size_t(i)]) + instr_branch_displacement(w)));
    }
    // A start equal to the length is accepted: the end entry is queued and skipped, and the code
    // verifies without a step.
    const int32_t first = index_of(start);
    if (first < 0) {
        m_why = "the start offset is not an instruction start";
        m_options.fault_offset = start;
        return false;
    }
    add_path(first);
    m_out.at[size_t(first)] = 0;
    m_work.push_back(first);
    while (!m_work.empty()) {
        const int32_t i = m_work.back();
        m_work.pop_back();
        if (i == count()) continue;  // the end of the code: nothing runs there
        if (!step(i)) return false;
    }
    return true;
}

}  // namespace

int stack_item_size(int kind)
{
    if (kind == ITEM_WITH) return WITH_RECORD_SIZE;
    // The kinds up to ITEM_TEXT are the data types' own numbers, so the type's size can be asked
    // for directly. Kinds not covered here, such as ITEM_NONE, take no bytes.
    if (kind >= 0 && kind <= ITEM_TEXT) return vm_type_stack_size(kind);
    return 0;
}

const char* stack_item_name(int kind)
{
    switch (kind) {
    case ITEM_DOUBLE: return "double";
    case ITEM_FLOAT: return "float";
    case ITEM_INT32: return "int32";
    case ITEM_INT64: return "int64";
    case ITEM_BOOL: return "bool";
    case ITEM_VALUE: return "value";
    case ITEM_TEXT: return "text";
    case ITEM_WITH: return "with record";
    default: return "no";
    }
}

const TrySite* CodeShapes::try_site(int32_t instruction) const
{
    for (const TrySite& s : try_sites)
        if (s.instruction == instruction) return &s;
    return nullptr;
}

int vm_typed_arith_result(int op, int left, int right)
{
    // Tested first, so a value on either side decides the result before the rules for text and
    // numbers apply.
    if (left == DATA_VALUE || right == DATA_VALUE) return DATA_VALUE;
    if (op == OP_ADD) {
        if (left == DATA_STRING && right == DATA_STRING) return DATA_STRING;              // concatenation
        // Holds for text on the right only: int32 plus text gives int32, while text plus int32
        // matches no rule and ends at -1.
        if (right == DATA_STRING && is_number_type(left)) return left;                     // the text read as a number
    } else if (op == OP_MUL) {
        if (right == DATA_STRING && (left == DATA_DOUBLE || left == DATA_INT32)) return DATA_STRING;  // repetition
    } else {
        // The other instructions read text operands as reals.
        if (left == DATA_STRING) left = DATA_DOUBLE;
        // Subtracting an int32 from a text therefore gives a double, through the widening rules
        // below.
        if (right == DATA_STRING) right = DATA_DOUBLE;
    }
    if ((op == OP_AND || op == OP_OR || op == OP_XOR) && left == DATA_BOOL && right == DATA_BOOL) return DATA_BOOL;
    // Exclusive or is left out, so a double with a bool has no result there and falls through to
    // -1.
    if ((op == OP_AND || op == OP_OR) && ((left == DATA_DOUBLE && right == DATA_BOOL) ||
                                          (left == DATA_BOOL && right == DATA_DOUBLE)))
        return DATA_DOUBLE;
    if (!is_number_type(left) || !is_number_type(right)) return -1;
    // Must stand before the widening rules: an int64 shifted by a double count stays int64, where
    // the next line would make it a double.
    if ((op == OP_SHL || op == OP_SHR) && left == DATA_INT64) return DATA_INT64;  // whatever the count
    if (left == DATA_DOUBLE || right == DATA_DOUBLE) return DATA_DOUBLE;
    if (left == DATA_INT64 || right == DATA_INT64) return DATA_INT64;
    return DATA_INT32;
}

int vm_result_type(uint32_t word)
{
    const int op = instr_opcode(word), mode = instr_mode(word);
    const int t1 = instr_type1(word), t2 = instr_type2(word);
    switch (op) {
    case OP_COMPARE: return DATA_BOOL;
    case OP_CONV:
        if (conv_mode_is_standard(mode)) return (mode & 1) ? DATA_BOOL : DATA_VALUE;  // ToBoolean, ToNumber
        return t2 <= DATA_STRING ? t2 : -1;
    case OP_NEG:
    case OP_NOT:
        if (arith_mode_is_standard(op, mode)) return op == OP_NOT && mode == 1 ? DATA_BOOL : DATA_VALUE;
        if (vm_type_stack_size(t1) == 0) return -1;
        return t1 == DATA_STRING ? DATA_VALUE : t1;  // a text operand is read as a real value
    default:
        // A range test, so it depends on the binary arithmetic opcodes lying between OP_ADD and
        // OP_SHR in number. Opcodes outside it, such as branches and pushes, get -1.
        if (op < OP_ADD || op > OP_SHR) return -1;
        if (arith_mode_is_standard(op, mode)) return DATA_VALUE;
        // The arguments are swapped on purpose: type2 belongs to the left operand and type1 to the
        // right one, which matters for shifts and text.
        return vm_typed_arith_result(op, t2, t1);
    }
}

bool code_verify(const uint8_t* bytes, int32_t length, int32_t start, CodeShapes& out, std::string& why,
                 CodeCheckOptions& options)
{
    Verifier v(bytes, length, out, why, options);
    return v.run(start);
}
