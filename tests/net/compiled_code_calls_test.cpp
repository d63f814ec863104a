// tests/net/compiled_code_calls_test.cpp: the entry points native code calls, each called
// directly: built-ins, scripts (native entries and byte code), extension functions, variables
// through targets and with-blocks over the room's instances.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/compiled_code_calls.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "data/script_store.h"
#include "vm/code_object.h"
#include "vm/program_source.h"
#include "tests/vm/vm_test_util.h"

using vmtest::real;
using vmtest::World;

namespace {

// What the two probes saw during a call. They write into g_seen while the native call is running
// and the test compares it afterwards. script_probe sets only self, so the other fields keep what
// an earlier call left until a test resets them.
struct Seen {
    std::string name;
    std::vector<double> args;
    ScriptObject* self = nullptr;
    ScriptObject* other = nullptr;
    int32_t text_references = 0;
} g_seen;

void builtin_probe(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
{
    // A null name becomes an empty text, because building a std::string from a null pointer is
    // undefined.
    g_seen.name = g_current_function_name ? g_current_function_name : "";
    g_seen.self = self;
    g_seen.other = other;
    g_seen.args.clear();
    for (int32_t i = 0; i < argc; ++i) {
        // A string argument leaves only its reference count behind, read while the call is still
        // running. The call with 1.5, "held" and -2 therefore records the reals {1.5, -2} and one
        // count.
        if (value_kind(&args[i]) == VALUE_STRING) g_seen.text_references = args[i].text->ref_count;
        else g_seen.args.push_back(value_as_real(&args[i]));
    }
    value_set_real(result, 42);
}

TEST(CompiledCodeCalls, BuiltinGetsBorrowedCopiesAndItsName)
{
    // The registry is shared by the whole process, so it is emptied here and again at the end, and
    // the probes registered in between do not reach other tests.
    builtins_free();
    builtin_register("probe_first", builtin_probe, BUILTIN_ARGC_ANY);
    // Both names lead to the same function, so only g_current_function_name can show which index
    // was really called.
    builtin_register("probe_second", builtin_probe, BUILTIN_ARGC_ANY);
    ScriptValue a = real(1.5), b, c = real(-2);
    value_set_released(&b);
    value_set_string(&b, "held");
    ScriptValue* values[] = {&a, &b, &c};
    ScriptValue result;
    value_set_released(&result);
    // The result starts out holding a string, so the later check for a real also covers replacing
    // content of another kind.
    value_set_string(&result, "previous content");
    // Self and other are only passed on: any distinct addresses do.
    alignas(ScriptObject) static char self_object[sizeof(ScriptObject)], other_object[sizeof(ScriptObject)];
    // No ScriptObject is ever constructed in these buffers. The pointers may be compared and
    // handed on, but nothing on this path may read through them.
    ScriptObject* const self = reinterpret_cast<ScriptObject*>(self_object);
    ScriptObject* const other = reinterpret_cast<ScriptObject*>(other_object);
    // A name is already set before the call, which lets the test see that the built-in's own name
    // is in place only while it runs and that the caller's name comes back.
    g_current_function_name = "caller";
    native_call_builtin(self, other, &result, 3, builtin_find("probe_second"), values);
    EXPECT_EQ(g_seen.name, "probe_second");
    EXPECT_STREQ(g_current_function_name, "caller");
    EXPECT_EQ(g_seen.args, (std::vector<double>{1.5, -2}));
    EXPECT_EQ(g_seen.text_references, 1) << "copies take no references";
    EXPECT_EQ(g_seen.self, self);
    EXPECT_EQ(g_seen.other, other);
    EXPECT_EQ(value_kind(&result), VALUE_REAL);
    EXPECT_EQ(result.real, 42.0);
    // An unknown index calls nothing.
    g_seen = Seen{};
    native_call_builtin(nullptr, nullptr, &result, 0, 999, values);
    // g_current_function_name is "caller" at this point, so a probe that ran by mistake would have
    // left a name that is not empty.
    EXPECT_EQ(g_seen.name, "");
    g_current_function_name = nullptr;
    value_clear(&b);
    builtins_free();
}

void script_probe(ScriptObject* self, ScriptObject*, ScriptValue* result, int32_t argc, ScriptValue** args)
{
    g_seen.self = self;
    // Any count other than two gives -1, so a lost argument cannot pass for the expected 6 * 7 =
    // 42.
    value_set_real(result, argc == 2 ? value_as_real(args[0]) * value_as_real(args[1]) : -1);
}

TEST(CompiledCodeCalls, ScriptRunsItsNativeEntryOrGivesZero)
{
    // The script record keeps the address of this entry, so the entry must live at least as long
    // as the record; static storage ensures that.
    static const NativeScriptEntry entry{"scr_probe", script_probe, 0};
    script_store_clear();
    // The store is built by hand: two records in use, plus one zeroed slot behind them in each
    // array. Record 0 has a native entry, record 1 has none, and index 7, used below, lies past
    // the count.
    g_script_table.records = new Script*[3]();
    g_script_table.names = new char*[3]();
    g_script_table.count = g_script_table.capacity = 2;
    g_script_table.records[0] = new Script("scr_probe");
    g_script_table.records[0]->native_script = &entry;
    g_script_table.records[1] = new Script("scr_empty");
    ScriptValue x = real(6), y = real(7);
    ScriptValue* args[] = {&x, &y};
    ScriptValue result = real(5);
    alignas(ScriptObject) static char self_object[sizeof(ScriptObject)];
    ScriptObject* const self = reinterpret_cast<ScriptObject*>(self_object);
    native_call_script(self, nullptr, &result, 2, 0, args);
    EXPECT_EQ(result.real, 42.0);
    EXPECT_EQ(g_seen.self, self);
    // A script without a native entry, and no script at all: real 0.
    for (int32_t index : {1, 7}) {
        // The result is set back to 5 for each index, so a 0 left over from the round before
        // cannot satisfy the check.
        result = real(5);
        native_call_script(nullptr, nullptr, &result, 2, index, args);
        EXPECT_EQ(value_kind(&result), VALUE_REAL);
        EXPECT_EQ(result.real, 0.0) << index;
    }
    script_store_clear();
}

// A script of byte code runs as a script call on copies of the arguments: the caller's values keep
// their references, and the result is the script's.
TEST(CompiledCodeCalls, ScriptOfByteCodeRunsOnCopiesOfTheArguments)
{
    World w;
    // The code pushes its one argument twice and adds the two, so "ab" gives "abab". A real or an
    // unchanged 5 in the result would mean that the byte code did not run.
    w.load(".code twice\n.args 1\n push.v arg.0\n push.v arg.0\n add.v.v\n ret.v\n");
    w.scripts({"twice"});
    ScriptValue t;
    value_set_released(&t);
    value_set_string(&t, "ab");
    ScriptValue* args[] = {&t};
    ScriptValue result = real(5);
    native_call_script(nullptr, nullptr, &result, 1, 0, args);
    ASSERT_EQ(value_kind(&result), VALUE_STRING);
    EXPECT_STREQ(result.text->text, "abab");
    ASSERT_EQ(value_kind(&t), VALUE_STRING);
    EXPECT_EQ(t.text->ref_count, 1);
    value_clear(&result);
    value_clear(&t);
}

TEST(CompiledCodeCalls, ExtensionCallWithoutPackagesLeavesTheResult)
{
    ScriptValue t;
    value_set_released(&t);
    value_set_string(&t, "argument");
    ScriptValue* values[] = {&t};
    ScriptValue result = real(3);
    // No package is loaded here, so the id has no function behind it. The call must leave the 3 in
    // the result and still release whatever it copied from the arguments.
    native_call_extension(nullptr, nullptr, &result, 1, COMPILED_EXTENSION_ID_BASE + 2, values);
    EXPECT_EQ(result.real, 3.0);
    EXPECT_EQ(t.text->ref_count, 1) << "the copies' references are given back";
    value_clear(&t);
}

TEST(CompiledCodeCalls, VariableReadsAndTheirReports)
{
    World w;
    w.load(".instvar hp\n.code nothing\n push.d 1\n discard.d\n");
    Instance* i = w.instance(100001, 7);
    ScriptValue hp = real(12);
    // A variable id is the user base plus the slot the name has in the instance table, so it has
    // to be computed after the source declaring hp is loaded.
    const int32_t id = VARIABLE_ID_USER_BASE + w.instance_slot("hp");
    ASSERT_TRUE(variable_set_by_id(i, id, ARRAY_INDEX_NONE, &hp));
    ScriptValue out;
    value_set_released(&out);
    native_variable_get(100001, id, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(vmtest::real_of(out), 12.0);
    // The number 7 is the object index given to w.instance, not an instance id; the read has to
    // find instance 100001 through it.
    native_variable_get(7, id, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(vmtest::real_of(out), 12.0) << "through the object's first instance";

    // A missing instance, a missing object's instances and an element outside the value: reported.
    struct Case {
        int32_t target;
        int32_t index;
    } cases[] = {{100099, ARRAY_INDEX_NONE}, {9, ARRAY_INDEX_NONE}, {100001, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // With errors trapped, a failed read shows only in g_error_happened. Both globals are put
        // back after each case, so that one report cannot count for the next case.
        g_errors_trapped = 1;
        g_error_happened = 0;
        value_clear(&out);
        native_variable_get(c.target, id, c.index, &out);
        EXPECT_EQ(g_error_happened, 1);
        g_error_happened = 0;
        g_errors_trapped = 0;
    }
    value_clear(&out);
}

TEST(CompiledCodeCalls, WithBlocksWalkTheirTargetsAndRestoreSelfAndOther)
{
    World w;
    w.load(".code nothing\n push.d 1\n discard.d\n");
    Instance* a = w.instance(100001, 7);
    Instance* b = w.instance(100002, 7);
    Instance* c = w.instance(100003, 8);
    Instance* off = w.instance(100004, 7);
    // A deactivated instance must be missing from every walk: target 7 gives only b and a, -3
    // leaves it out, and even its own id 100004 gives a count of 0.
    off->flags |= INSTANCE_DEACTIVATED;
    const ProgramSourceHooks saved = g_program_source;
    // Object 9 exists but has no instances, which separates an empty walk from an unknown object.
    g_program_source.object_exists = [](int32_t index) { return index == 7 || index == 8 || index == 9; };
    Instance* const me_instance = instance_init(0, 0, 100500, 1, false);
    Instance* const you_instance = instance_init(0, 0, 100501, 1, false);
    Instance& me = *me_instance;
    Instance& you = *you_instance;

    struct Case {
        int32_t target;
        int32_t count;
        std::vector<ScriptObject*> selves;  // in the order the block visits them
        // What other holds after the begin call: the previous self when there is something to
        // visit, and the unchanged other when the count is 0 or -1.
        ScriptObject* first_other;
    } cases[] = {
        {7, 2, {b, a}, &me},          {-3, 3, {c, b, a}, &me},   {100003, 1, {c}, &me},
        {-1, 1, {&me}, &me},          {-6, 1, {&me}, &me},       {-2, 1, {&you}, &me},
        {100004, 0, {}, &you},        {100099, 0, {}, &you},     {9, 0, {}, &you},
        {-4, -1, {}, &you},           {-5, -1, {}, &you},        {-7, -1, {}, &you},
        {-8, 0, {}, &you},            {-12, 0, {}, &you},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.target);
        ScriptObject* self = &me;
        ScriptObject* other = &you;
        NativeWithIterator it;
        EXPECT_EQ(native_with_begin(&it, &self, &other, k.target), k.count);
        EXPECT_EQ(other, k.first_other);
        std::vector<ScriptObject*> visited;
        // The begin call already puts the first target into self, so the next call is used only
        // from the second one on, and not at all when nothing was found. For target 7 the visits
        // are b from begin, then a from next.
        if (k.count > 0) {
            visited.push_back(self);
            while (native_with_next(&it, &self)) visited.push_back(self);
        }
        EXPECT_EQ(visited, k.selves);
        // The end call follows every begin, including those that counted 0 or -1, and self and
        // other must then be what they were before the block.
        native_with_end(&it, &self, &other);
        EXPECT_EQ(self, &me);
        EXPECT_EQ(other, &you);
    }
    // The hook table is global, so the saved copy has to go back before another test asks which
    // objects exist.
    g_program_source = saved;
    instance_delete(me_instance);
    instance_delete(you_instance);
}

}  // namespace
