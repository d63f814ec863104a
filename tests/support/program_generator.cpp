// tests/support/program_generator.cpp: random byte-code programs that keep their operand stack's item types, and their damaged copies.
#include "tests/support/program_generator.h"

#include <random>

#include "vm/check/code_verifier.h"
#include "vm/instruction.h"

namespace program_generator {
namespace {

// Builds random assembler listings from a seed, and can spoil one of them afterwards. The
// generator writes instruction text and keeps a matching list of the item types on the operand
// stack, so a random step can pick a form that fits. The body of a branch, loop, with or try
// discards what it pushed, so paths meeting at a label agree on the stack. Scripts are made first
// and main last from one random sequence, so adding or moving a draw changes what follows for the
// same seed. Damage works on the finished text and knows nothing of the types.
constexpr int WITH = 16;  // a with record in the stack model

// Indexes the letters by type number, 0 to 6. A with record (16) lies past the end of the string,
// so callers must rule it out first.
char suffix(int type) { return "dfilbvs"[type]; }
int item_size(int kind) { return kind == WITH ? 40 : vm_type_stack_size(kind); }

const char* const DOUBLES[] = {"0", "1", "-2.5", "3", "1e300", "0.5", "7", "-0"};
const char* const FLOATS[] = {"1.5", "0", "-3"};
const char* const INT32S[] = {"0", "1", "-1", "3", "2147483647", "-2147483648", "100"};
const char* const INT64S[] = {"0", "1", "-1", "5", "9223372036854775807", "-9223372036854775808"};
// Mostly texts that read as numbers: the typed instructions parse them (others are reported).
const char* const TEXTS[] = {"\"12\"", "\"3.5\"", "\"0\"", "\"-7\"", "\"12\"", "\"\"", "\"abc\"", "\"true\""};
// The loop counters c0 to c2 are left out, because a random store to one inside a loop body could
// keep the loop from ending.
const char* const STORE_TARGETS[] = {"global.g0", "global.g1", "global.g2", "local.x0", "local.x1", "self.v0", "self.v1"};
const char* const HOSTILE[] = {
    "discard.s", "discard.v", "discard.i", "popenv leave", "dup.v 0x01FF", "dup.v 255", "dup.i 3", "swap.v",
    "swap.i", "add.s.i", "sub.v.l", "mul.s.s", "conv.s.v", "conv.d.v", "pop.v.v global.g0", "pop.v.s local.x0",
    "ret.v", "ret.s", "push.v member.v0", "push.v memberkey.v0", "push.v stack.v0", "call.i s0 3", "call.v 1",
    "pushenv.v @0", "b @0", "bt @0", "break -1", "cmp.v.v eq", "not.b.b", "neg.s.s",
};

template <size_t N>
const char* one_of(std::mt19937& rng, const char* const (&table)[N])
{
    return table[rng() % N];
}

// Makes one code at a time. Text goes out through emit and types through push and pop, and the two
// must be kept in step by hand. A sequence that cancels itself out, such as a push and its store,
// may skip the model.
class Generator {
public:
    Generator(uint32_t seed, const Settings& settings) : m_rng(seed), m_set(settings) {}

    // One code: its header, the set-up of its locals (and, for main, of the globals and self's
    // variables), a body, and an ending.
    std::vector<std::string> code(const std::string& name, int script, int argc)
    {
        // Lines and stack start afresh, but the label counter runs on, so a label name is used
        // once even after the codes are joined into one listing.
        m_lines.clear();
        m_stack.clear();
        m_script = script;
        m_argc = argc;
        // Counts steps rather than lines. Nested blocks draw on the same number, so nesting cannot
        // multiply it.
        m_budget = m_set.size;
        m_lines.push_back(".code " + name);
        if (argc > 0) m_lines.push_back(".args " + std::to_string(argc));
        m_lines.push_back(".local x0 x1 x2 c0 c1 c2");
        // Only main prepares the globals, before its random body can call a script, so the scripts
        // find them set.
        if (script < 0) {
            emit("push.d 1");
            emit("pop.v.d global.g0");
            emit("push.s \"g\"");
            emit("pop.v.s global.g1");
            emit("push.i 2");
            emit("pop.v.i global.g2");
            emit("push.l 3");
            emit("pop.v.l global.g3");
            emit("push.d 1");
            emit("conv.d.v");
            emit("pushi.e 2");
            emit("pop.v.v global.arr[]");
            init_self_variables();
        }
        emit("push.d 0");
        emit("pop.v.d local.x0");
        emit("push.s \"x\"");
        emit("pop.v.s local.x1");
        emit("push.i 4");
        emit("pop.v.i local.x2");
        block(0);
        ending();
        return m_lines;
    }

    void init_self_variables()
    {
        emit("push.d 1");
        emit("pop.v.d self.v0");
        emit("push.s \"a\"");
        emit("pop.v.s self.v1");
        emit("push.i 2");
        emit("pop.v.i self.v2");
    }
    std::vector<std::string> take() { return std::move(m_lines); }
    // The indent is more than layout: damage_lines tells instructions from labels and directives
    // by the leading space.
    void emit(const std::string& s) { m_lines.push_back("    " + s); }

    std::mt19937& rng() { return m_rng; }

private:
    std::mt19937 m_rng;
    // A reference, so the settings must outlive the generator.
    const Settings& m_set;
    std::vector<std::string> m_lines;
    std::vector<int> m_stack;
    int m_labels = 0;
    int m_budget = 0;
    int m_script = -1;  // -1: main
    int m_argc = 0;
    int m_floor = 0;    // items under it belong to an enclosing block: no step takes them
    int m_tries = 0;    // try blocks around the step being made

    int pick(int n) { return int(m_rng() % uint32_t(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    std::string label() { return "L" + std::to_string(m_labels++); }
    void place(const std::string& l) { m_lines.push_back(l + ":"); }
    int depth() const { return int(m_stack.size()); }
    // Gives -1 when k + 1 items do not lie above the floor. With five items and a floor of 3, k =
    // 0 and 1 reach indexes 4 and 3, and k = 2 gives -1 although an item is there.
    int top(int k = 0) const { return depth() - m_floor > k ? m_stack[size_t(depth() - 1 - k)] : -1; }
    bool plain(int k = 0) const { return top(k) >= 0 && top(k) != WITH; }
    void pop(int n = 1) { m_stack.resize(size_t(depth() - n)); }
    void push(int kind) { m_stack.push_back(kind); }

    // Pushes one new item of `kind`.
    void push_item(int kind)
    {
        // Whichever form is drawn must leave one item of the asked kind, as the push after the
        // switch records just that. Value forms built from a constant carry their conversion in
        // the same entry of m_lines, so damage treats the pair as one line.
        switch (kind) {
        case DATA_DOUBLE: emit(std::string("push.d ") + one_of(m_rng, DOUBLES)); break;
        case DATA_FLOAT: emit(std::string("push.f ") + one_of(m_rng, FLOATS)); break;
        case DATA_INT32:
            if (chance(30)) emit("pushi.e " + std::to_string(pick(200) - 100));
            else emit(std::string("push.i ") + one_of(m_rng, INT32S));
            break;
        case DATA_INT64: emit(std::string("push.l ") + one_of(m_rng, INT64S)); break;
        case DATA_BOOL: emit(std::string("push.b ") + (chance(50) ? "1" : "0")); break;
        case DATA_STRING: emit(std::string("push.s ") + one_of(m_rng, TEXTS)); break;
        default:
            switch (pick(8)) {
            case 0: emit("push.v global.g" + std::to_string(pick(4))); break;
            case 1: emit("pushglb.v global.g" + std::to_string(pick(4))); break;
            case 2: emit("push.v self.v" + std::to_string(pick(3))); break;
            case 3: emit("pushloc.v local.x" + std::to_string(pick(3))); break;
            case 4:
                // Mostly an argument that was passed; one beyond the count reads undefined.
                if (m_argc > 0 || chance(10)) emit("push.v arg." + std::to_string(m_argc > 0 && chance(90) ? pick(m_argc) : m_argc));
                else emit("push.v global.g0");
                break;
            case 5: emit("call.i debug_call_stack 0"); break;
            case 6: emit(std::string("push.s ") + one_of(m_rng, TEXTS) + "\n    conv.s.v"); break;
            default: emit(std::string("push.i ") + one_of(m_rng, INT32S) + "\n    conv.i.v"); break;
            }
            break;
        }
        push(kind);
    }

    // Emits a typed or standard operation on the top items and keeps the model.
    void operation(int op)
    {
        const bool unary = op == OP_NEG || op == OP_NOT;
        const int t1 = top(), t2 = unary ? 0 : top(1);
        uint32_t word = 0;
        // The first try uses the caller's operation. A word without a result is kept one time in
        // ten and otherwise redrawn; the fourth draw is emitted whatever it gives.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (attempt > 0) {
                // Mostly operations that have a result: another operation or mode.
                op = unary ? (chance(50) ? OP_NEG : OP_NOT) : OP_ADD + pick(OP_SHR - OP_ADD + 1);
                // The drawn range could yield NEG or NOT, which take one operand where two were
                // planned.
                if (!unary && (op == OP_NEG || op == OP_NOT)) op = OP_ADD;
            }
            const int mode = chance(70) ? 0 : 1 + pick(2);
            word = instr_make(op, t1, t2, mode << 8, false);
            if (vm_result_type(word) >= 0 || chance(10)) break;
        }
        // Unary words carry two types like the other arithmetic words; the second is not read.
        std::string line = std::string(VM_OPCODE_MNEMONICS[op]) + "." + suffix(t1) + "." + suffix(unary ? t1 : t2);
        if (instr_mode(word)) line += " mode=" + std::to_string(instr_mode(word));
        emit(line);
        pop(unary ? 1 : 2);
        const int result = vm_result_type(word);
        if (result >= 0) push(result);
    }

    void conversion()
    {
        const int from = top(), to = pick(7);
        const int mode = chance(75) ? 0 : 1 + pick(2);
        const uint32_t word = instr_make(OP_CONV, from, to, mode << 8, false);
        emit(std::string("conv.") + suffix(from) + "." + suffix(to) + (mode ? " mode=" + std::to_string(mode) : ""));
        pop();
        const int result = vm_result_type(word);
        if (result >= 0) push(result);
    }

    void compare()
    {
        const int t1 = top(), t2 = top(1);
        emit(std::string("cmp.") + suffix(t1) + "." + suffix(t2) + " " + std::to_string(1 + pick(15)));
        pop(2);
        push(DATA_BOOL);
    }

    void duplicate()
    {
        const int kind = top();
        int same = 0;
        while (same < 3 && top(same) == kind) ++same;
        int values = 0;
        while (values < 6 && top(values) == DATA_VALUE) ++values;
        // Exchanges two groups of value items. With three values on top, n1 = 2 and n2 = 1 give
        // 0x100 | 0x20 | 1 = 289. Together the groups stay within the values found, so equal types
        // trade places and the model needs no change.
        if (values >= 2 && chance(40)) {
            const int n1 = 1 + pick(values - 1), n2 = 1 + pick(values - n1);
            emit("dup.v " + std::to_string(0x100 | (n1 << 4) | n2));
            return;
        }
        // The operand is one less than the number of items copied: n = 2 writes a 1 and pushes two
        // more.
        const int n = 1 + pick(same);
        emit(std::string("dup.") + suffix(kind) + " " + std::to_string(n - 1));
        for (int i = 0; i < n; ++i) push(kind);
    }

    void store()
    {
        const int kind = top();
        if (kind == DATA_INT32 && top(1) == DATA_VALUE && chance(30)) {
            emit("pop.v.v global.arr[]");  // the index on top, the value under it
            pop(2);
            return;
        }
        emit(std::string("pop.v.") + suffix(kind) + " " + one_of(m_rng, STORE_TARGETS));
        pop();
    }

    // A part of a code that leaves the stack as it found it.
    void block(int nesting)
    {
        // Raising the floor to the present depth hides the outer items from top, so no step inside
        // can consume them.
        const int floor = depth(), outer_floor = m_floor;
        m_floor = floor;
        int steps = 2 + pick(nesting == 0 ? 24 : 8);
        while (steps-- > 0 && m_budget-- > 0) step(nesting);
        // Drops left-over items by type until the depth is what it was at the start. Without this
        // a loop would return to its top label with a deeper stack, and the two arms of an if
        // could disagree at their end.
        while (depth() > floor) {
            emit(std::string("discard.") + suffix(top()));
            pop();
        }
        m_floor = outer_floor;
    }

    void step(int nesting)
    {
        // Bodies get nesting + 1, so loops are made at levels 0 to 2 and each level finds its
        // counter among c0 to c2.
        const bool structures = nesting < 3;
        switch (pick(20)) {
        case 0:
        case 1:
        case 2:
            if (depth() < 10) push_item(pick(7));
            return;
        case 3:
            if (plain()) conversion();
            return;
        case 4:
        case 5:
            if (plain() && plain(1)) operation(OP_ADD + pick(OP_SHR - OP_ADD + 1));
            return;
        case 6:
            if (plain()) operation(chance(50) ? OP_NEG : OP_NOT);
            return;
        case 7:
            if (plain() && plain(1)) compare();
            if (top() == DATA_BOOL && structures && chance(60)) if_else(nesting);
            return;
        case 8:
            if (plain()) duplicate();
            return;
        case 9:
            // The instruction names one type only, so the two items may differ in type but must
            // have the same size. The model trades its entries to match.
            if (plain() && plain(1) && item_size(top()) == item_size(top(1))) {
                emit(std::string("swap.") + suffix(top()));
                std::swap(m_stack[size_t(depth() - 1)], m_stack[size_t(depth() - 2)]);
            }
            return;
        case 10:
            if (plain() && top() != DATA_FLOAT) store();
            return;
        case 11:
            if (plain()) {
                emit(std::string("discard.") + suffix(top()));
                pop();
            }
            return;
        case 12:
            if (structures) loop(nesting);
            return;
        case 13:
            if (structures) with_block(nesting);
            return;
        case 14:
            if (structures) try_block(nesting);
            return;
        case 15:
            if (m_tries == 0 && !chance(10)) return;  // most throws are caught
            // The call takes one argument and is treated as leaving a result, so the discard
            // levels the stack and the model is not touched.
            emit("push.s \"thrown\"");
            emit("conv.s.v");
            emit("call.i exception_throw 1");
            emit("discard.v");
            return;
        case 16: call_script(); return;
        case 17:
            if (chance(30) && (m_tries > 0 || chance(10))) {
                push_item(DATA_VALUE);
                push_item(DATA_VALUE);
                emit("call.v 0");  // not a function: a script exception
                pop(2);
                push(DATA_VALUE);
            } else {
                // Although written as a pop, this form is modelled as adding a value item.
                emit("pop.v.x local.x" + std::to_string(pick(3)));
                push(DATA_VALUE);
            }
            return;
        case 18:
            if (top() == DATA_INT32) emit("break -1");
            else if (top() == DATA_VALUE && chance(20)) {
                emit("push.v member.v0");
                pop();
                push(DATA_VALUE);
            }
            return;
        default:
            if (plain() && depth() > 3) {
                emit(std::string("discard.") + suffix(top()));
                pop();
            }
            return;
        }
    }

    void if_else(int nesting)
    {
        const std::string other = label(), end = label();
        // The jump consumes the condition, so it is popped from the model before either block sets
        // its floor. Choosing bf or bt at random decides which arm runs on true.
        emit(std::string(chance(50) ? "bf " : "bt ") + other);
        pop();
        block(nesting + 1);
        emit("b " + end);
        place(other);
        block(nesting + 1);
        place(end);
    }

    void loop(int nesting)
    {
        const std::string counter = "local.c" + std::to_string(nesting), top_label = label(), end = label();
        emit("pushi.e 0");
        emit("pop.v.i " + counter);
        place(top_label);
        // The test and the increment each cancel out on the stack, so they are emitted without the
        // model. The limit, 1 to 4, is fixed in the text and pushed anew on each pass.
        emit("pushloc.v " + counter);
        emit("pushi.e " + std::to_string(1 + pick(4)));
        emit("cmp.i.v 1");
        emit("bf " + end);
        block(nesting + 1);
        emit("pushloc.v " + counter);
        emit("pushi.e 1");
        emit("add.i.v");
        emit("pop.v.v " + counter);
        emit("b " + top_label);
        place(end);
    }

    void with_block(int nesting)
    {
        // The object appears twice, so it is drawn two times in eight. With the default first_id
        // the ids are 100002, one of the three instances, and 100010, outside them. The pick below
        // must match the table's length.
        const int32_t targets[] = {INSTANCE_SELF,    INSTANCE_OTHER,     INSTANCE_ALL,           INSTANCE_NOONE,
                                   m_set.object,     m_set.first_id + 1, m_set.first_id + 9,     m_set.object};
        const std::string body = label(), end = label(), after = label();
        emit("push.i " + std::to_string(targets[pick(8)]));
        emit("pushenv " + end);
        push(WITH);
        place(body);
        block(nesting + 1);
        if (chance(20)) {
            // The early leave drops the with record itself, so it must jump past the popenv at the
            // end label. Both ways reach the last label at the same depth, which is why the model
            // pops only once.
            emit("popenv leave");  // a break out of the body
            emit("b " + after);
        }
        place(end);
        emit("popenv " + body);
        pop();
        place(after);
    }

    void try_block(int nesting)
    {
        const std::string handler = label(), end = label();
        const bool finally_only = chance(25);
        // The handler label goes in one of the two arguments and -1 in the other; the same handler
        // code serves both cases.
        emit(finally_only ? "push.i =" + handler : std::string("push.i -1"));
        emit("conv.i.v");
        emit(finally_only ? std::string("push.i -1") : "push.i =" + handler);
        emit("conv.i.v");
        emit("call.i try_handler_push 2");
        emit("discard.v");
        ++m_tries;
        block(nesting + 1);
        --m_tries;
        // The normal path removes the handler and jumps over the handler code. The handler path
        // stores the thrown value and then removes it too, so both meet at the end label with the
        // same stack.
        emit("call.i try_handler_pop 0");
        emit("discard.v");
        emit("b " + end);
        place(handler);
        emit("pop.v.v global.g3");  // the thrown value
        emit("call.i try_handler_pop 0");
        emit("discard.v");
        place(end);
    }

    void call_script()
    {
        // Main may call every script, but a script only those with lower numbers: s2 can call s0
        // and s1, and s0 none. Calls therefore cannot form a cycle.
        const int callable = m_script < 0 ? m_set.scripts : m_script;
        if (callable <= 0 || depth() > 8) return;
        // The argument count is drawn without regard to what the target declares, so a script may
        // get fewer or more.
        const int target = pick(callable), argc = pick(4);
        for (int i = 0; i < argc; ++i) push_item(DATA_VALUE);
        emit("call.i s" + std::to_string(target) + " " + std::to_string(argc));
        pop(argc);
        push(DATA_VALUE);
    }

    void ending()
    {
        // Items may stay under the result or the exit: they are released then.
        while (depth() > 0 && top() == WITH) pop();  // (blocks never leave one; kept for safety)
        if (m_script >= 0 && depth() > 0 && chance(70)) {
            emit(std::string("ret.") + suffix(top()));
            return;
        }
        if (chance(70)) emit("exit.i");
    }
};

// Breaks one instruction of a code's lines.
std::string damage_lines(std::vector<std::string>& lines, std::mt19937& rng)
{
    std::vector<size_t> instructions;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() > 4 && lines[i][0] == ' ') instructions.push_back(i);
    if (instructions.empty()) return "";
    const size_t at = instructions[rng() % instructions.size()];
    std::string& line = lines[at];
    // A case that returns has done its damage. A break, from the last choice or because the damage
    // does not fit the line, leads to the insertion below.
    switch (rng() % 5) {
    case 0: {
        // Another type in the instruction's first type suffix.
        const size_t dot = line.find('.');
        // The suffix must be one letter followed by a dot or a space. In "    pop.v.d global.g0"
        // the dot is at 7 and the end at 9, so the v can change; exit.i has nothing after its
        // letter and gets an insertion instead.
        const size_t end = line.find_first_of(". ", dot + 1);
        if (dot == std::string::npos || dot + 2 != end) break;
        const char old = line[dot + 1];
        line[dot + 1] = "dfilbvs"[rng() % 7];
        return "type " + std::string(1, old) + " -> " + std::string(1, line[dot + 1]) + " at line " + std::to_string(at);
    }
    case 1: {
        const std::string lost = line;
        lines.erase(lines.begin() + long(at));
        return "lost '" + lost + "'";
    }
    case 2: {
        const std::string copy = line;
        lines.insert(lines.begin() + long(at), copy);
        return "repeated '" + copy + "'";
    }
    case 3:
        if (at + 1 < lines.size() && lines[at + 1].size() > 4 && lines[at + 1][0] == ' ') {
            std::swap(lines[at], lines[at + 1]);
            return "exchanged lines " + std::to_string(at) + " and " + std::to_string(at + 1);
        }
        break;
    default: break;
    }
    // An inserted hostile form, or a raw word (no calls: their operands would name anything).
    std::string inserted;
    if (rng() % 4 == 0) {
        uint32_t w = uint32_t(rng());
        // The opcode is read from the low five bits of the top byte; flipping the lowest of them
        // turns a call into another opcode.
        if (((w >> 24) & 31) == OP_CALL) w ^= 1u << 24;
        char buf[32];
        std::snprintf(buf, sizeof buf, ".word 0x%08X", w);
        inserted = buf;
    } else {
        inserted = "    " + std::string(HOSTILE[rng() % std::size(HOSTILE)]);
    }
    lines.insert(lines.begin() + long(at), inserted);
    return "inserted '" + inserted + "'";
}

}  // namespace

// Fills codes in a fixed order: nop, init_vars, the scripts by number, then main. The damage
// function counts on the first two places, and the script names must match those call_script
// writes.
Program generate(uint32_t seed, const Settings& settings)
{
    Generator g(seed, settings);
    Program p;
    p.codes.push_back({".code nop", "    exit.i"});
    // The instances' create event gives them the variables the program reads.
    {
        Generator h(seed, settings);
        h.init_self_variables();
        h.emit("exit.i");
        std::vector<std::string> init = {".code init_vars"};
        for (std::string& l : h.take()) init.push_back(l);
        p.codes.push_back(init);
    }
    for (int32_t s = 0; s < settings.scripts; ++s) {
        const std::string name = "s" + std::to_string(s);
        p.scripts.push_back(name);
        p.codes.push_back(g.code(name, s, int(g.rng()() % 4)));
    }
    p.codes.push_back(g.code("main", -1, 0));
    return p;
}

void damage(Program& p, uint32_t seed)
{
    // Needs more than two codes, or the remainder would be taken by zero. Main guarantees that for
    // a generated program, even with no scripts.
    std::mt19937 rng(seed);
    // Not the two fixed codes: a script or main.
    std::vector<std::string>& victim = p.codes[2 + rng() % (p.codes.size() - 2)];
    p.damage = damage_lines(victim, rng);
}

std::string Program::listing() const
{
    std::string text = ".global g0 g1 g2 g3 arr\n.instvar v0 v1 v2\n";
    for (const auto& c : codes)
        for (const std::string& l : c) text += l + "\n";
    return text;
}

}  // namespace program_generator
