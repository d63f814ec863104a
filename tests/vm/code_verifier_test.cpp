// tests/vm/code_verifier_test.cpp: the load-time check of operand-stack shapes: what it refuses, the shapes it records, and the result types the handlers follow.
#include <gtest/gtest.h>

#include <string>

#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "tests/support/program_generator.h"
#include "tests/vm/vm_test_util.h"
#include "vm/check/code_verifier.h"
#include "vm/exceptions.h"
#include "vm/interp.h"
#include "vm/script_operators.h"
#include "vm/vm_ops.h"

namespace {

int32_t g_builtin_base = -1;
bool g_aligned = true;

// Records whether the arguments and the running frame it sees are aligned for what they hold.
void builtin_check_aligned(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(args);
    const uintptr_t f = reinterpret_cast<uintptr_t>(g_running_context ? g_running_context->frame_base : nullptr);
    if (a % alignof(ScriptValue) != 0 || f % alignof(VmFrame) != 0) g_aligned = false;
    value_set_real(result, argc > 0 ? args[0].real : 0);
}

// The test's built-ins, appended to the table for one world: the world frees the table when it goes,
// as the player's shut-down does, so the next case finds it empty again.
void register_builtins()
{
    g_builtin_base = g_builtins.count;
    builtin_register("try_push", try_handler_push, 2);
    builtin_register("check_aligned", builtin_check_aligned, BUILTIN_ARGC_ANY);
}

struct VerifyWorld : vmtest::World {
    VerifyWorld()
    {
        register_builtins();
        symbols.functions["try_push"] = g_builtin_base;
        symbols.functions["check_aligned"] = g_builtin_base + 1;
        symbols.functions["callee"] = CALL_ID_SCRIPT;
    }
    ~VerifyWorld() { builtins_free(); }
    /// Why the listing's first code is refused ("" when it verifies).
    std::string refusal(const std::string& listing)
    {
        AsmModule m;
        AsmError err;
        EXPECT_TRUE(asm_assemble(".global g\n.code f\n.local x y\n" + listing, symbols, m, err))
            << err.line << ": " << err.message;
        if (m.codes.empty()) return "no code";
        std::string why;
        const AsmCode& c = m.codes[0];
        CodeObject* code = code_object_from_bytes("f", c.bytes.data(), int32_t(c.bytes.size()), 2, 0, 0, why);
        delete code;
        return code ? "" : why;
    }
};

}  // namespace

// Each sequence that once let a data file choose a pointer, and the other ways an instruction can
// find items other than those its word declares, is refused with the offset and the fault.
TEST(CodeVerifier, RefusesCodeWhoseItemsAreNotWhatItsWordsDeclare)
{
    VerifyWorld w;
    struct Case {
        const char* listing;
        const char* why;  // a part of the message, after the offset
    };
    const Case cases[] = {
        // The exchange form of dup over too few values.
        {"push.d 1\nconv.d.v\ndup.v 511\nexit.i", "offset 16 (OP_DUP"},
        {"dup.v 0x0201\nexit.i", "a value item as a value to exchange, the stack holds too few items"},
        {"push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 0x0122\nexit.i", "offset 32 (OP_DUP"},
        {"push.d 1\nconv.d.v\ndup.v 0x0232\nexit.i", "the stack holds too few items"},
        // Item types come from the word: a number read as a text or a value.
        {"push.l 0x4141414141414140\ndiscard.s\nexit.i", "needs a text item as the item to drop, finds an int64 item"},
        {"push.i 1\npush.i 2\nsub.i.s\nexit.i", "needs a text item as the left operand, finds an int32 item"},
        {"push.i 1\npush.i 2\nsub.s.i\nexit.i", "needs a text item as the right operand, finds an int32 item"},
        {"push.d 1\nconv.s.v\npop.v.v global.g\nexit.i", "needs a text item as the value to convert, finds a double"},
        {"push.l 1\npush.l 2\nadd.v.v\nexit.i", "needs a value item as the right operand, finds an int64"},
        // A with-block end without its record.
        {"L:\npopenv L\nexit.i", "offset 0 (OP_POP_ENV, word 0xBB000000): needs a with record item as the with-block's record"},
        {"pushi.e 1\npopenv leave\nexit.i", "finds an int32 item"},
        {"pushi.e 0\npushenv.v L\nL:\npopenv L\nexit.i", "needs a value item as the with-block's target, finds an int32"},
        // Underflow.
        {"add.d.d\nexit.i", "the stack is empty"},
        {"call.i check_aligned 2\nexit.i", "needs a value item as an argument, the stack is empty"},
        {"call.v 0\nexit.i", "as the function value"},
        {"ret.v", "as the value to return, the stack is empty"},
        {"push.v member.x\nexit.i", "needs a value item as the member's base"},
        {"push.v stack.x\nexit.i", "needs an int32 item as the instance specifier, the stack is empty"},
        // Exchanges of unlike items.
        {"push.d 1\nconv.d.v\npushi.e 1\nswap.v\nexit.i", "needs a value item as the top item of the exchange, finds an int32"},
        {"pushi.e 1\npush.d 1\nconv.d.v\nswap.v\nexit.i", "exchanges a value item with a int32 item of another size"},
        {"pushi.e 1\npushi.e 2\npopswap.e.i 3\nexit.i", "a stack-rearranging pop other than an exchange"},
        {"push.d 1\npush.d 2\npopswap.e.d 1\nexit.i", "a stack-rearranging pop other than an exchange"},
        // Conditions and stores of the wrong type.
        {"pushi.e 1\nbt L\nL:\nexit.i", "needs a bool item as the condition, finds an int32"},
        {"push.d 1\npop.v.i global.g\nexit.i", "needs an int32 item as the value to store, finds a double"},
        // Two paths bring different stacks (also to the end of the code).
        {"push.b 1\nbt L\npush.d 2\nL:\nexit.i", "is an empty stack on one path and [double] (top last) on another"},
        {"push.b 1\nbt L\npush.d 2\nL:", "the stack reaching offset 24"},
        // Try blocks: positions must be constants that lead to instructions.
        {"push.v local.x\npush.v local.y\ncall.i try_push 2\nexit.i", "the catch position of a try block is not a constant"},
        {"push.i -1\nconv.i.v\npush.i 2\nconv.i.v\ncall.i try_push 2\nexit.i",
         "the catch position 2 of a try block is not an instruction of the code"},
        // A handler whose code expects another stack than the try block gives it.
        {"push.i -1\nconv.i.v\npush.i =C\nconv.i.v\ncall.i try_push 2\ndiscard.v\nexit.i\nC:\ndiscard.v\ndiscard.v\nexit.i",
         "offset 44 (OP_DISCARD"},
    };
    for (const Case& k : cases) {
        const std::string why = w.refusal(k.listing);
        EXPECT_NE(why.find(k.why), std::string::npos) << k.listing << "\n  refused with: " << why;
    }
}

// The same forms, used as the compiler does, verify; and code that only became safe with aligned
// items (an int32 item under a value or a frame) runs with aligned arguments and frames.
TEST(CodeVerifier, AcceptsWellFormedCodeAndRunsItAligned)
{
    VerifyWorld w;
    const char* accepted[] = {
        "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ndup.v 0x0111\nadd.v.v\nret.v",
        "push.s \"a\"\npush.s \"b\"\nadd.s.s\ndiscard.s\nexit.i",
        "pushi.e -1\npushenv L\nL:\npopenv L\nexit.i",
        "pushi.e -1\npushenv E\nB:\npopenv leave\nb X\nE:\npopenv B\nX:\nexit.i",
        "push.d 1\nconv.d.v\npushi.e 1\npop.v.v local.x[]\nexit.i",
        "push.i -1\nconv.i.v\npush.i =C\nconv.i.v\ncall.i try_push 2\ndiscard.v\nexit.i\nC:\nret.v",
        "push.v self.x\npush.v local.y\npop.v.x member.z\ndiscard.v\ndiscard.v\nexit.i",
        // An int64 shifted by a real count leaves an int64.
        "push.l 1\npush.d 4\nshl.d.l\npop.v.l global.g\nexit.i",
    };
    for (const char* listing : accepted) EXPECT_EQ(w.refusal(listing), "") << listing;

    w.load(R"(
.code callee
    push.d 3
    conv.d.v
    call.i check_aligned 1
    ret.v
.code main
.local r
    push.i 1
    push.d 2
    conv.d.v
    call.i check_aligned 1
    call.i callee 0
    add.v.v
    pop.v.v local.r
    discard.i
    pushloc.v local.r
    ret.v
)");
    w.scripts({"callee", "main"});
    g_aligned = true;
    ScriptValue r = w.run("main");
    EXPECT_EQ(vmtest::real_of(r), 5.0);
    EXPECT_TRUE(g_aligned);
}

// The exchange of two 4-byte numbers or two texts may count them in this player's 8-byte slots
// or as the 4-byte items byte code made for 4-byte pointers holds: both exchange whole items.
TEST(CodeVerifier, AnExchangeCountsItsItemsInEitherWordSize)
{
    VerifyWorld w;
    w.load(R"(
.code numbers_own
    pushi.e 1
    pushi.e 5
    popswap.e.i 2
    sub.i.i
    conv.i.v
    ret.v
.code numbers_packed
    pushi.e 1
    pushi.e 5
    popswap.e.i 1
    sub.i.i
    conv.i.v
    ret.v
.code texts_packed
    push.s "a"
    push.s "b"
    popswap.e.s 1
    add.s.s
    conv.s.v
    ret.v
)");
    for (const char* name : {"numbers_own", "numbers_packed"}) EXPECT_EQ(vmtest::real_of(w.run(name)), 4.0) << name;
    ScriptValue r = w.run("texts_packed");
    ASSERT_EQ(value_kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.text->text, "ba");
    value_clear(&r);
}

// The check's record of a code: the shape before each instruction, shared nodes for equal
// shapes, and the deepest stack; the interpreter-speed work reads the same record.
TEST(CodeVerifier, RecordsTheShapeBeforeEachInstruction)
{
    VerifyWorld w;
    w.load(R"(
.code f
    push.d 1
    conv.d.v
    push.s "x"
    conv.s.v
    add.v.v
    pushi.e -1
    pushenv L
L:
    popenv L
    ret.v
)");
    const CodeShapes* s = w.code("f")->record->shapes;
    ASSERT_NE(s, nullptr);
    auto shape = [&](int32_t node) {
        std::string out;
        for (int32_t n = node; n > 0; n = s->nodes[size_t(n)].below)
            out = std::string(stack_item_name(s->nodes[size_t(n)].kind)) + (out.empty() ? "" : " ") + out;
        return out;
    };
    const char* expected[] = {"", "double", "value", "value text", "value value", "value", "value int32",
                              "value with record", "value"};
    const int32_t depths[] = {0, 8, 16, 24, 32, 16, 24, 56, 16};
    ASSERT_EQ(s->at.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(shape(s->at[i]), expected[i]) << "instruction " << i;
        EXPECT_EQ(s->depth(s->at[i]), depths[i]) << "instruction " << i;
    }
    EXPECT_EQ(s->at.back(), -1) << "nothing runs off the end";
    EXPECT_EQ(s->at[2], s->at[5]) << "equal shapes are one node";
    EXPECT_EQ(s->max_depth, 56);
}

namespace {

// A tiny operand stack for calling handlers directly.
struct Stack {
    alignas(16) uint8_t block[256];
    VmContext c;
    uint8_t* sp = block + sizeof block;
    Stack() { c.frame_base = reinterpret_cast<VmFrame*>(block + sizeof block); }
    uint8_t* top() { return block + sizeof block; }
    // Pushes a number 3 (a text "3", a real value 3) as an item of `type`.
    void push3(int type)
    {
        switch (type) {
        case DATA_DOUBLE: sp -= 8; vm_store(sp, 3.0); break;
        case DATA_FLOAT: sp -= 8; vm_store_small(sp, 3.0f); break;
        case DATA_INT32: sp -= 8; vm_store_small(sp, int32_t(3)); break;
        case DATA_INT64: sp -= 8; vm_store(sp, int64_t(3)); break;
        case DATA_BOOL: sp -= 8; vm_store_small(sp, int32_t(1)); break;
        case DATA_STRING: sp -= 8; vm_store(sp, text_object_create("3")); break;
        default: {
            ScriptValue v;
            value_set_released(&v);
            value_set_real(&v, 3);
            sp -= 16;
            vm_store(sp, v);
        }
        }
    }
};

const int ITEM_TYPES[] = {DATA_DOUBLE, DATA_FLOAT, DATA_INT32, DATA_INT64, DATA_BOOL, DATA_VALUE, DATA_STRING};

// Runs one handler on fresh operands and checks it leaves exactly the item vm_result_type names
// (a text result must be a live text: releasing anything else would be caught by the sanitizer).
void expect_result_follows_the_check(uint32_t word, uint8_t* (*handler)(VmContext&, uint32_t, uint8_t*), bool unary)
{
    Stack st;
    if (!unary) st.push3(instr_type2(word));
    st.push3(instr_type1(word));
    g_error_happened = 0;
    uint8_t* sp = handler(st.c, word, st.sp);
    const int predicted = vm_result_type(word);
    char what[64];
    std::snprintf(what, sizeof what, "word 0x%08X", word);
    if (!sp) {
        // A value operand takes part by its kind at run time, so such a pair may be refused then.
        const bool value_operand = instr_type1(word) == DATA_VALUE || (!unary && instr_type2(word) == DATA_VALUE);
        if (!value_operand) {
            EXPECT_EQ(predicted, -1) << what << ": the handler refused a pair the check gives a result";
        }
        EXPECT_TRUE(g_error_happened) << what;
        return;
    }
    ASSERT_GE(predicted, 0) << what << ": the handler gave a result the check does not know";
    ASSERT_EQ(sp, st.top() - vm_type_stack_size(predicted)) << what;
    if (predicted == DATA_STRING) {
        TextObject* t = vm_load<TextObject*>(sp);
        ASSERT_NE(t, nullptr) << what;
        text_release(t);
    } else if (predicted == DATA_VALUE) {
        ScriptValue v = vm_load<ScriptValue>(sp);
        value_clear(&v);
    }
}

}  // namespace

// For every operation, mode and pair of item types, the handlers leave the item type the check
// gave the next instruction (or refuse the pair, leaving nothing, when the check says so).
TEST(CodeVerifier, HandlersLeaveTheItemTypeTheCheckPredicts)
{
    g_errors_trapped = 1;
    const int arith_modes[] = {0, 1, 2};
    for (int op = OP_ADD; op <= OP_SHR; ++op) {
        const bool unary = op == OP_NEG || op == OP_NOT;
        for (int mode : arith_modes)
            for (int t1 : ITEM_TYPES)
                for (int t2 : ITEM_TYPES) {
                    if (unary && t2 != DATA_DOUBLE) continue;
                    expect_result_follows_the_check(instr_make(op, t1, t2, mode << 8, false), script_operators_arith,
                                                    unary);
                }
    }
    for (int kind : {int(COMPARE_EQ), int(COMPARE_LT), 12, 14})
        for (int t1 : ITEM_TYPES)
            for (int t2 : ITEM_TYPES)
                expect_result_follows_the_check(instr_make(OP_COMPARE, t1, t2, kind << 8, false),
                                                script_operators_compare, false);
    for (int mode : {0, 1, 2})
        for (int t1 : ITEM_TYPES)
            for (int t2 : ITEM_TYPES)
                expect_result_follows_the_check(instr_make(OP_CONV, t1, t2, mode << 8, false), script_operators_conv,
                                                true);
    g_errors_trapped = 0;
    g_error_happened = 0;
}

// The programs the byte-code fuzz test generates are well-formed before it damages them: every
// code of them verifies.
TEST(CodeVerifier, GeneratedProgramsVerify)
{
    VerifyWorld w;
    w.symbols.functions["try_handler_push"] = g_builtin_base;  // the try built-in, under its own name
    for (const char* other : {"try_handler_pop", "exception_throw", "debug_call_stack"})
        w.symbols.functions[other] = g_builtin_base + 1;  // any built-in but the try built-in
    for (uint32_t seed = 0; seed < 300; ++seed) {
        const program_generator::Program p = program_generator::generate(seed);
        for (size_t s = 0; s < p.scripts.size(); ++s) w.symbols.functions[p.scripts[s]] = CALL_ID_SCRIPT + int32_t(s);
        AsmModule m;
        AsmError err;
        ASSERT_TRUE(asm_assemble(p.listing(), w.symbols, m, err)) << "seed " << seed << ", line " << err.line << ": "
                                                                   << err.message;
        for (const AsmCode& c : m.codes) {
            std::string why;
            CodeObject* code = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                                      int32_t(c.locals_count), c.argument_word(), 0, why);
            EXPECT_NE(code, nullptr) << "seed " << seed << ", code " << c.name << ": " << why << "\n"
                                     << asm_disassemble_code(m, c, w.symbols);
            delete code;
            if (!code) return;
        }
    }
}
