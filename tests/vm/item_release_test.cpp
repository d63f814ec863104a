// tests/vm/item_release_test.cpp: the operand items a throw, a return, an exit or a quit request abandons are released, and self and other come back.
#include <gtest/gtest.h>

#include <string>

#include "data/object_table.h"
#include "runtime/builtin_registry.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "tests/vm/vm_test_util.h"
#include "tests/support/hook_table_scope.h"
#include "vm/exceptions.h"
#include "vm/interp.h"
#include "vm/with_block.h"

using vmtest::real;
using vmtest::real_of;

namespace {

int32_t g_builtin_base = -1;
ScriptValue g_shared_array;  // every shared_array() call hands out one more reference to it
int g_pumps = 0;
int g_stop_at_pump = 0;       // the pump that asks to quit (0: never)

void builtin_shared_array(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_released(result);
    value_copy(result, &g_shared_array);
}

// Runs script number argument 0 in a nested run (native code calling script code).
void builtin_run_script(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t, const ScriptValue* args)
{
    Script* s = script_get(int32_t(args[0].real));
    if (s) vm_execute(s->code, self, other, result, nullptr, 0, nullptr, nullptr);
}

// The test's built-ins, appended to the table for one world: the world frees the table when it goes,
// as the player's shut-down does, so the next case finds it empty again.
void register_builtins()
{
    g_builtin_base = g_builtins.count;
    builtin_register("try_push", try_handler_push, 2);
    builtin_register("throw", exception_throw, 1);
    builtin_register("shared_array", builtin_shared_array, 0);
    builtin_register("run_script", builtin_run_script, 1);
}

struct ReleaseWorld : vmtest::World {
    HookTableScope<VmWorldHooks> world_hooks_scope{g_vm_world};
    int32_t crowd = -1;  // an object with three instances: a with over it keeps a list record
    Instance* self = nullptr;
    Instance* other = nullptr;

    ReleaseWorld()
    {
        register_builtins();
        const char* names[] = {"try_push", "throw", "shared_array", "run_script"};
        for (int i = 0; i < 4; ++i) symbols.functions[names[i]] = g_builtin_base + i;
        exceptions_reset();
        value_set_released(&g_shared_array);
        value_make_real_array(&g_shared_array, 2, 1.0, 2.0);
        object_table_clear();
        crowd = object_add_empty();
    }
    ~ReleaseWorld()
    {
        exceptions_reset();
        value_clear(&g_shared_array);
        object_table_clear();
        builtins_free();
    }
    void load_scripts(const std::vector<std::string>& names, const std::string& listing)
    {
        for (size_t i = 0; i < names.size(); ++i) symbols.functions[names[i]] = CALL_ID_SCRIPT + int32_t(i);
        load(".global seen kept\n.instvar tag\n" + listing);
        scripts(names);
        self = tagged(100001, 99, 1);
        other = tagged(100002, 99, 2);
        for (int i = 0; i < 3; ++i) tagged(100010 + i, crowd, 5);
    }
    Instance* tagged(int32_t id, int32_t object_index, double tag)
    {
        Instance* i = instance(id, object_index);
        ScriptValue v = real(tag);
        EXPECT_TRUE(variable_set_by_id(i, VARIABLE_ID_USER_BASE + instance_slot("tag"), ARRAY_INDEX_NONE, &v));
        return i;
    }
    int32_t references(const char* text) { return vm_string_get(asm_string_index(module, text))->ref_count; }
    int32_t array_references() const { return g_shared_array.array->ref_count; }
};

// Texts, arrays and with records at every level of a throw, and the items under the try block's
// stack kept: the throwing script, a script in between (in the same run, or in a nested run
// that native code started), and the catching script above its try block.
const char* const THROWING = R"(
.code thrower
    push.s "t0"
    call.i shared_array 0
    push.s "boom"
    conv.s.v
    call.i throw 1
    exit.i
.code middle
    push.s "m0"
    call.i shared_array 0
    pushi.e CROWD
    pushenv E
B:
    call.i thrower 0
    discard.v
E:
    popenv B
    discard.v
    discard.s
    exit.i
.code catcher
    push.s "below"
    push.i -1
    conv.i.v
    push.i =C
    conv.i.v
    call.i try_push 2
    discard.v
    push.s "above"
    call.i shared_array 0
    pushi.e CROWD
    pushenv E
B:
    NESTED
    discard.v
E:
    popenv B
    discard.v
    discard.s
    discard.s
    push.d 0
    conv.d.v
    ret.v
C:
    pop.v.v global.seen
    conv.s.v
    pop.v.v global.kept
    push.v self.tag
    push.d 10
    mul.d.v
    push.v other.tag
    add.v.v
    ret.v
)";

// The listing with the crowd object's index in place of CROWD.
std::string with_crowd(std::string s, int32_t crowd)
{
    for (size_t at; (at = s.find("CROWD")) != std::string::npos;) s.replace(at, 5, std::to_string(crowd));
    return s;
}

std::string throwing(int32_t crowd, const char* nested)
{
    std::string s = with_crowd(THROWING, crowd);
    s.replace(s.find("NESTED"), 6, nested);
    return s;
}

}  // namespace

TEST(ItemRelease, AThrowReleasesWhatItUnwindsAndResumesWithTheTryBlocksStack)
{
    const char* callers[] = {"call.i middle 0", "push.d 1\n    conv.d.v\n    call.i run_script 1"};
    for (const char* nested : callers) {
        SCOPED_TRACE(nested);
        ReleaseWorld w;
        w.load_scripts({"thrower", "middle", "catcher"}, throwing(w.crowd, nested));
        const int32_t base = w.references("t0");
        ScriptValue r = w.run("catcher", w.self, w.other);
        // self and other are the catcher's again: the with records it unwound put them back.
        EXPECT_EQ(real_of(r), 12.0);
        ScriptValue seen = w.global("seen"), kept = w.global("kept");
        ASSERT_EQ(value_kind(&seen), VALUE_STRING);
        EXPECT_STREQ(seen.text->text, "boom");
        ASSERT_EQ(value_kind(&kept), VALUE_STRING);
        EXPECT_STREQ(kept.text->text, "below");
        value_clear(&seen);
        value_clear(&kept);
        // Every text and array the unwind passed is released; "below" lives on in the global.
        for (const char* t : {"t0", "m0", "above"}) EXPECT_EQ(w.references(t), base) << t;
        EXPECT_EQ(w.references("below"), base + 1);
        EXPECT_EQ(w.array_references(), 1);
        EXPECT_FALSE(g_exception_pending);
        EXPECT_EQ(with_list_length(), 0);
    }
}

TEST(ItemRelease, AnUncaughtThrowReleasesEveryFrame)
{
    ReleaseWorld w;
    w.load_scripts({"thrower", "middle"}, throwing(w.crowd, "call.i middle 0"));
    const int32_t base = w.references("t0");
    g_errors_trapped = 1;
    ScriptValue r = w.run("middle", w.self, w.other);
    g_errors_trapped = 0;
    EXPECT_TRUE(g_error_happened);
    value_clear(&r);
    EXPECT_EQ(w.references("t0"), base);
    EXPECT_EQ(w.references("m0"), base);
    EXPECT_EQ(w.array_references(), 1);
}

// Returns, exits and the end of the code abandon what lies under the result.
TEST(ItemRelease, ReturnsExitsAndTheEndOfTheCodeReleaseWhatIsLeft)
{
    ReleaseWorld w;
    w.load_scripts({"leaves_by_return", "leaves_by_exit", "runs_off", "main", "text_on_top"}, with_crowd(R"(
.code leaves_by_return
    push.s "r"
    call.i shared_array 0
    pushi.e CROWD
    pushenv E
B:
    push.d 7
    conv.d.v
    ret.v
E:
    popenv B
    exit.i
.code leaves_by_exit
    push.s "r"
    call.i shared_array 0
    exit.i
.code runs_off
    call.i shared_array 0
    push.s "r"
.code main
    call.i leaves_by_return 0
    call.i leaves_by_exit 0
    add.v.v
    call.i runs_off 0
    add.v.v
    push.v self.tag
    add.v.v
    ret.v
.code text_on_top
    call.i shared_array 0
    push.s "r"
)", w.crowd));
    const int32_t base = w.references("r");
    ScriptValue r = w.run("main", w.self, w.other);
    EXPECT_EQ(real_of(r), 8.0) << "the return came from inside the with-block; self is back afterwards";
    EXPECT_EQ(w.references("r"), base);
    EXPECT_EQ(w.array_references(), 1);
    EXPECT_EQ(with_list_length(), 0);
    // The outermost run ends with a text on top: the text is the result, the array is released.
    ScriptValue t = w.run("text_on_top");
    ASSERT_EQ(value_kind(&t), VALUE_STRING);
    EXPECT_STREQ(t.text->text, "r");
    EXPECT_EQ(w.references("r"), base + 1);
    value_clear(&t);
    EXPECT_EQ(w.array_references(), 1);
}

// A quit asked for while byte code loops (at a branch's message pump) or recurses (at a call's)
// stops every running context, inner and outer, and releases what their stacks held.
TEST(ItemRelease, AQuitRequestStopsEveryRunningContextAndReleasesItsItems)
{
    ReleaseWorld w;
    w.load_scripts({"spin", "recurse", "outer_spin", "outer_recurse"}, with_crowd(R"(
.code spin
    push.s "s"
    call.i shared_array 0
    pushi.e CROWD
    pushenv E
B:
    push.b 1
    bt B
E:
    popenv B
    exit.i
.code recurse
    push.s "s"
    call.i shared_array 0
    call.i recurse 0
    exit.i
.code outer_spin
    push.s "o"
    push.d 0
    conv.d.v
    call.i run_script 1
    discard.v
    discard.s
    exit.i
.code outer_recurse
    push.s "o"
    push.d 1
    conv.d.v
    call.i run_script 1
    discard.v
    discard.s
    exit.i
)", w.crowd));
    // Mechanism test: the message pump is a fake that stops the scripts at a chosen pump.
    g_vm_world.pump_messages = [] {
        if (++g_pumps == g_stop_at_pump) vm_stop_all();
    };
    for (const char* outer : {"outer_spin", "outer_recurse"}) {
        SCOPED_TRACE(outer);
        const int32_t base = w.references("s");
        g_pumps = 0;
        g_stop_at_pump = 3;
        ScriptValue r = w.run(outer, w.self, w.other);
        value_clear(&r);
        EXPECT_EQ(g_pumps, 3) << "the run stopped at the pump that asked to quit";
        EXPECT_EQ(g_running_context, nullptr);
        EXPECT_EQ(w.references("s"), base);
        EXPECT_EQ(w.references("o"), base);
        EXPECT_EQ(w.array_references(), 1);
        EXPECT_EQ(with_list_length(), 0);
    }
}
