// tests/data/script_timeline_test.cpp: a headless run of a written game's global-init and game-end code, script calls and timelines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/post_load.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "runtime/builtin_registry.h"
#include "runtime/text.h"
#include "tests/data/asset_fixture.h"
#include "vm/code_object.h"
#include "runtime/event_context.h"
#include "world/events/event_perform.h"

using asset_fixture::Game;
using asset_fixture::real;

namespace {

// Builds the game most tests here share. Their expectations rest on slot numbers, so an entry put
// in the middle of the scripts or timelines shifts the indices used below; new ones belong at the
// end.
Game make_game()
{
    Game g;
    // The codes are told apart by what they leave in a global: scr_first stores 1 and scr_second
    // 2. scr_fails reads global.never, which nothing sets, so it ends in a runtime error.
    // empty_code has no instructions at all.
    g.code(R"(
.global init_count end_count arg_sum moment never
.code glob_init
    push.v global.init_count
    push.d 1
    add.d.v
    pop.v.v global.init_count
.code game_end
    push.v global.end_count
    push.d 1
    add.d.v
    pop.v.v global.end_count
.code scr_add
.args 2
    push.v arg.0
    push.v arg.1
    add.v.v
    pop.v.v global.arg_sum
.code scr_first
    push.d 1
    pop.v.d global.arg_sum
.code scr_second
    push.d 2
    pop.v.d global.arg_sum
.code scr_fails
    push.v global.never
    pop.v.v global.arg_sum
.code moment_5
    push.d 5
    pop.v.d global.moment
.code empty_code
)");
    g.desc.global_init_codes = {g.index_of("glob_init")};
    g.desc.game_end_codes = {g.index_of("game_end")};
    // The slots are 0 scr_add, 1 empty, 2 and 3 both named "twice", 4 failing and 5 without
    // instructions. The two equal names show which end a search starts from.
    g.assets.scripts = {
        {false, "scr_add", g.index_of("scr_add")},
        {true, "", -1},
        {false, "twice", g.index_of("scr_first")},
        {false, "twice", g.index_of("scr_second")},
        {false, "scr_fails", g.index_of("scr_fails")},
        {false, "scr_empty", g.index_of("empty_code")},
    };
    // Timeline 0 has a moment at 5 that runs code and one at 10 without any. Timeline 1 is an
    // empty slot and timeline 2 exists without moments.
    g.assets.timelines = {
        {false, "tl_main", {{5, g.index_of("moment_5")}, {10, -1}}},
        {true, "", {}},
        {false, "tl_other", {}},
    };
    return g;
}

class Run : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each one loads its own game.
    Game game = make_game();
    void SetUp() override
    {
        ASSERT_TRUE(game.load()) << load_error_text();
        // Both counters must exist before data_file_post_load(), which runs glob_init: that code
        // reads init_count before adding 1 to it.
        game.set_global("init_count", 0);
        game.set_global("end_count", 0);
        ASSERT_TRUE(data_file_post_load());
    }
    void TearDown() override { asset_fixture::world_reset(); }
};

// SetUp has already run the post-load step, so the global code is done when the body starts. The
// first game_end_code_run() also asks for the end of the game; the second finds the code done and
// leaves end_count at 1.
TEST_F(Run, GlobalCodeRunsOnceAndGameEndCodeOnce)
{
    EXPECT_EQ(game.global("init_count"), 1);
    EXPECT_EQ(game.global("end_count"), 0);
    EXPECT_FALSE(game_end_code_done());
    game_end_code_run();
    EXPECT_EQ(g_room_request, ROOM_REQUEST_END_GAME);
    game_end_code_run();
    EXPECT_EQ(game.global("end_count"), 1);
    EXPECT_EQ(game.global("init_count"), 1);
    EXPECT_TRUE(game_end_code_done());
}

// Stands outside the Run fixture because the lists have to be emptied before the load. It
// therefore repeats the steps of SetUp and resets the world itself.
TEST(RunWithoutLists, NoGlobOrGmenRunsNothing)
{
    Game g = make_game();
    g.desc.global_init_codes.clear();
    g.desc.game_end_codes.clear();
    ASSERT_TRUE(g.load()) << load_error_text();
    g.set_global("init_count", 0);
    g.set_global("end_count", 0);
    ASSERT_TRUE(data_file_post_load());
    game_end_code_run();
    EXPECT_EQ(g.global("init_count"), 0);
    EXPECT_EQ(g.global("end_count"), 0);
    asset_fixture::world_reset();
}

TEST_F(Run, ScriptsAreFoundFromTheLastSlotAndCalledWithArguments)
{
    EXPECT_EQ(script_count(), 6);
    // The search runs from the last slot down, so of slots 2 and 3 the later one is found. The
    // empty slot 1 keeps its index and has "" as its name.
    EXPECT_EQ(script_find("twice"), 3);
    EXPECT_EQ(script_find("scr_add"), 0);
    EXPECT_EQ(script_find("nothing"), -1);
    EXPECT_FALSE(script_exists(1));
    EXPECT_STREQ(script_name(1), "");
    EXPECT_STREQ(script_name(3), "twice");
    EXPECT_EQ(script_find_by_code(game.index_of("scr_second")), script_get(3));

    std::vector<ScriptValue> args = {real(2), real(40)};
    ScriptValue result;
    // Gives the result a defined empty state, as the call writes into it and value_clear releases
    // it at the end.
    value_set_released(&result);
    // The answer 1 means that the script ran; its effect, 2 + 40 = 42, is read from the global.
    EXPECT_EQ(script_call(0, g_global_object, g_global_object, 2, &result, args.data()), 1);
    EXPECT_EQ(game.global("arg_sum"), 42);
    // The call takes over the arguments and leaves them undefined, so the caller has nothing left
    // to release.
    for (const ScriptValue& a : args) EXPECT_EQ(value_kind(&a), VALUE_UNDEFINED);
    EXPECT_EQ(script_call(3, g_global_object, g_global_object, 0, &result, nullptr), 1);
    // 2 comes from scr_second; scr_first in slot 2 would have left 1.
    EXPECT_EQ(game.global("arg_sum"), 2);
    value_clear(&result);
}

// A function's script shares the byte code of the unit that defines it, from an offset inside it;
// the container is the last script whose code starts at 0 over the same byte code.
TEST(ScriptContainer, TheUnitDefiningAFunctionIsFoundFromTheLastSlot)
{
    Game g;
    g.code(R"(
.global g
.code unit
    push.d 1
    pop.v.d global.g
    push.d 2
    pop.v.d global.g
.code other
    push.d 3
    pop.v.d global.g
)");
    datafile::CodeDesc inner;
    inner.name = "inner";
    inner.shares = g.index_of("unit");
    // The first assignment takes 20 bytes: 12 for push.d, an instruction word and an 8-byte
    // number, and 8 for the pop with its variable reference. inner thus begins at the second
    // push.d.
    inner.start = 20;  // the second assignment
    g.extra_codes = {inner};
    // Extra codes are placed after those of the assembled module, so the first of them gets the
    // module's code count as its index.
    const int32_t inner_index = int32_t(g.module.codes.size());
    g.assets.scripts = {
        {false, "unit", g.index_of("unit")},     {false, "inner", inner_index}, {true, "", -1},
        {false, "other", g.index_of("other")},   {false, "unit_again", g.index_of("unit")},
    };
    ASSERT_TRUE(g.load()) << load_error_text();
    ASSERT_TRUE(data_file_post_load());
    // Slots 0 and 4 both start at 0 over the shared byte code, and the search from the end meets
    // slot 4 first. Slot 1 is inner itself and starts at 20, so it cannot be the container.
    EXPECT_EQ(script_find_container("inner"), script_get(4)) << "the later of the two units";
    // The name only leads to the byte code: asking for "unit", the name of slot 0, still answers
    // slot 4.
    EXPECT_EQ(script_find_container("unit"), script_get(4));
    EXPECT_EQ(script_find_container("other"), script_get(3));
    EXPECT_EQ(script_find_container("missing"), nullptr);
    EXPECT_EQ(script_find_container(nullptr), nullptr);
    asset_fixture::world_reset();
}

// Byte code names scripts through FUNC: the writer puts SCPT first, so the main pass
// resolves the name to 100000 + the script's index (the last script of that name).
TEST(ScriptLinking, FunctionReferencesResolveToScripts)
{
    Game g = make_game();
    AsmModule call;
    AsmError err;
    // The call is assembled on its own with 100000 as its operand; linking is expected to replace
    // that number.
    ASSERT_TRUE(asm_assemble("call.i 100000 2\n", {}, call, err)) << err.message;
    datafile::CodeDesc caller;
    caller.name = "caller";
    // Codes are described as 32-bit words, so the bytes are regrouped in fours. memcpy avoids
    // reading a word through a byte pointer that may not be aligned.
    for (size_t i = 0; i + 4 <= call.codes[0].bytes.size(); i += 4) {
        uint32_t w;
        std::memcpy(&w, call.codes[0].bytes.data() + i, 4);
        caller.words.push_back(w);
    }
    // One word for the instruction and one for its operand; the single reference is attached to
    // this call.
    ASSERT_EQ(caller.words.size(), 2u);
    caller.refs = {{0, true, 0}};
    g.extra_codes = {caller};
    g.desc.functions = {{"twice"}};
    ASSERT_TRUE(g.load()) << load_error_text();
    int32_t id = 0;
    EXPECT_TRUE(function_id_by_name("twice", &id));
    // Both scripts named "twice" qualify and the later one, index 3, wins: 100000 + 3.
    EXPECT_EQ(id, 100003);
    CodeEntry entry;
    ASSERT_TRUE(code_entry_get(uint32_t(g.module.codes.size()), entry));
    uint32_t operand;
    // The operand follows the 4-byte instruction word. It must now hold the same id that the
    // lookup by name gave.
    std::memcpy(&operand, entry.bytes + 4, 4);
    EXPECT_EQ(operand, 100003u);
    asset_fixture::world_reset();
}

// Each path of a call must give the arguments back: a text argument's extra reference
// is dropped whether the script ran, failed or does not exist.
TEST_F(Run, ArgumentsAreReleasedOnEveryPath)
{
    struct Case {
        const char* what;
        int32_t index;
        int32_t answer;
    };
    // The answer is 1 when the script ran and 0 when it failed or the index names no script. A
    // script without instructions counts as run.
    const Case cases[] = {
        {"a script that runs", 3, 1},
        {"an empty slot", 1, 0},
        {"an index past the end", 99, 0},
        {"a negative index", -1, 0},
        {"a script that fails", 4, 0},
        {"a script whose code is empty", 5, 1},
    };
    // Makes sure that slot 5 really has a code entry with a record of length 0; without it the
    // last case would be just another missing script.
    ASSERT_NE(script_get(5)->code, nullptr);
    ASSERT_NE(script_get(5)->code->record, nullptr);
    EXPECT_EQ(script_get(5)->code->record->length, 0);
    TextObject* text = text_object_create("argument");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        g_errors_trapped = 1;  // a failing script reports without ending the process
        std::vector<ScriptValue> args(2);
        value_set_released(&args[0]);
        // The text now has two owners, this test and the argument, so its count is 2. The call
        // must drop the argument's share and no more, which leaves 1.
        args[0].text = text_object_retain(text);
        args[0].kind = VALUE_STRING;
        args[1] = real(1);
        ASSERT_EQ(text->ref_count, 2);
        ScriptValue result;
        value_set_released(&result);
        EXPECT_EQ(script_call(k.index, g_global_object, g_global_object, 2, &result, args.data()), k.answer);
        EXPECT_EQ(text->ref_count, 1);
        EXPECT_EQ(value_kind(&args[0]), VALUE_UNDEFINED);
        value_clear(&result);
        // Clears the error state so that a failing script does not affect the next case.
        asset_fixture::error_state_reset();
    }
    // The failing case is not the last one, so its text has to outlive the resets and the
    // successful call that follow it.
    ASSERT_NE(g_script_error_text, nullptr);
    EXPECT_NE(std::string(g_script_error_text->text).find("scr_fails"), std::string::npos);
    // Gives up the test's own reference, the last one left.
    text_release(text);
}

TEST_F(Run, TimelinesLoadAndRunTheirMoments)
{
    // The count includes the empty slot 1, the used count does not; tl_other therefore stays at
    // index 2.
    EXPECT_EQ(timeline_count(), 3);
    EXPECT_EQ(timeline_count_used(), 2);
    EXPECT_EQ(timeline_find("tl_other"), 2);
    EXPECT_STREQ(timeline_name(1), "");
    Timeline* t = timeline_get(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(timeline_moment_count(t), 2);
    EXPECT_EQ(timeline_moment_time(t, 1), 10);

    game.set_global("moment", 0);
    // Running a moment changes the event context for its duration. The copy allows the check that
    // the owner is put back afterwards.
    const EventContext before = g_event_context;
    // The last argument is the index of the moment, not its time: index 0 is the moment at 5. That
    // is why the call further down goes through timeline_moment_find().
    timeline_moment_run(nullptr, nullptr, 0, 0);
    EXPECT_EQ(game.global("moment"), 5);
    EXPECT_EQ(g_event_context.owner, before.owner);
    // A moment calling a script (tagged) runs it without arguments.
    timeline_moment_add_script(t, 7, 3);
    timeline_moment_run(nullptr, nullptr, 0, timeline_moment_find(t, 7));
    EXPECT_EQ(game.global("arg_sum"), 2);
    // Nothing runs while a room change is pending.
    game.set_global("moment", 0);
    // Any pending request holds moments back, so it is taken away again at the end, or it would
    // hold back moments run later.
    g_room_request = 3;
    timeline_moment_run(nullptr, nullptr, 0, 0);
    EXPECT_EQ(game.global("moment"), 0);
    g_room_request = ROOM_REQUEST_NONE;
}

// Deleting a timeline leaves its slot empty: the others keep their indices.
TEST_F(Run, DeletingATimelineKeepsTheOtherIndices)
{
    // A new timeline goes to the end: it gets index 3 although slot 1 is free.
    const int32_t added = timeline_add();
    EXPECT_EQ(added, 3);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the name open.
    EXPECT_EQ(std::string(timeline_name(added)).rfind("__newtimeline", 0), 0u);
    // True only for a timeline that was there: the second attempt, the slot that was empty from
    // the start and an index past the end all give false.
    EXPECT_TRUE(timeline_delete(0));
    EXPECT_FALSE(timeline_delete(0));
    EXPECT_FALSE(timeline_delete(1));
    EXPECT_FALSE(timeline_delete(17));
    EXPECT_FALSE(timeline_exists(0));
    EXPECT_EQ(timeline_find("tl_other"), 2);
    EXPECT_EQ(timeline_count(), 4);
    // Slots 2 and 3 are in use, while the deleted 0 and the empty 1 still count toward the 4.
    EXPECT_EQ(timeline_count_used(), 2);
    // Running a moment of the deleted timeline does nothing.
    timeline_moment_run(nullptr, nullptr, 0, 0);
}

// The timeline built-ins through the registry, on the loaded timelines (0: moments at 5
// and 10, 1: empty slot, 2: no moments).
TEST_F(Run, TimelineBuiltins)
{
    // The registry is emptied first so that the count checked next is that of the timeline
    // functions alone.
    builtins_free();
    builtins_register_timelines();
    ASSERT_EQ(g_builtins.count, 11);
    // The result starts as -99, so -99 in the table below means that the function left its result
    // alone. A result that is not a real number comes back as -1000.
    auto call = [](const char* name, std::vector<ScriptValue> args) {
        const int32_t i = builtin_find(name);
        EXPECT_GE(i, 0) << name;
        ScriptValue result = real(-99);
        g_builtins.entries[i].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        const double d = value_kind(&result) == VALUE_REAL ? result.real : -1000;
        value_clear(&result);
        return d;
    };
    struct Case {
        const char* name;
        std::vector<double> args;
        double expect;
    };
    // The rows run in order on the same timelines and build on each other. Timeline 0 starts with
    // 2 moments, has 3 after the one at 7, 2 after clearing 5 and 0 after timeline_clear. A
    // missing timeline answers -1, an existing one without moments 0.
    const Case cases[] = {
        {"timeline_size", {0}, 2},
        {"timeline_size", {1}, -1},
        {"timeline_max_moment", {0}, 10},
        {"timeline_max_moment", {2}, 0},
        {"timeline_max_moment", {1}, -1},
        {"timeline_exists", {1}, 0},
        {"timeline_exists", {2}, 1},
        {"timeline_moment_add_script", {0, 7, 3}, -99},
        {"timeline_size", {0}, 3},
        {"timeline_moment_add_script", {0, 7, 4}, -99},  // a moment at 7 exists: nothing
        {"timeline_size", {0}, 3},
        {"timeline_moment_clear", {0, 5}, -99},
        {"timeline_size", {0}, 2},
        {"timeline_moment_clear", {1, 5}, -99},  // missing timelines are ignored
        {"timeline_clear", {0}, -99},
        {"timeline_size", {0}, 0},
        {"timeline_add", {}, 3},
        {"timeline_delete", {3}, 1},
        {"timeline_delete", {3}, 0},  // runtime error without abort
        {"timeline_exists", {3}, 0},
        {"timeline_moment_add_stub", {2, 1, 0}, -99},
        {"timeline_size", {2}, 0},
    };
    for (const Case& k : cases) {
        std::vector<ScriptValue> args;
        for (double a : k.args) args.push_back(real(a));
        EXPECT_EQ(call(k.name, args), k.expect) << k.name;
    }
    builtins_free();
}

// The moment operations over one timeline, each case starting from moments at 10, 20, 30.
TEST(TimelineMoments, OperationsAsATable)
{
    enum Op { ADD, ADD_SCRIPT, CLEAR, FIND, AFTER, BEFORE };
    struct Case {
        Op op;
        // A double, although moments lie at whole times, because searches may ask for a time
        // between two moments.
        double time;
        int32_t expect;                // FIND/AFTER/BEFORE: the index answered
        std::vector<int32_t> times;    // the moment times afterwards
    };
    const std::vector<int32_t> start = {10, 20, 30};
    // AFTER gives the first moment at or past the time: 19.5 finds 20 at index 1, and 31 gives 3,
    // the number of moments. BEFORE gives the last one at or under it: 20.5 finds index 1, and 9
    // gives -1. FIND wants the exact time, so 30.5 gives -1.
    const Case cases[] = {
        {ADD, 15, 0, {10, 15, 20, 30}},
        {ADD, 20, 0, {10, 20, 30}},          // a moment at that time exists: nothing
        {ADD, 5, 0, {5, 10, 20, 30}},
        {ADD, 40, 0, {10, 20, 30, 40}},
        {ADD_SCRIPT, 25, 0, {10, 20, 25, 30}},
        {ADD_SCRIPT, 30, 0, {10, 20, 30}},   // existing time: nothing
        {CLEAR, 20, 0, {10, 30}},
        {CLEAR, 21, 0, {10, 20, 30}},        // no such time: nothing
        {FIND, 30, 2, {10, 20, 30}},
        {FIND, 30.5, -1, {10, 20, 30}},
        {AFTER, 15, 1, {10, 20, 30}},
        {AFTER, 20, 1, {10, 20, 30}},
        {AFTER, 19.5, 1, {10, 20, 30}},
        {AFTER, 31, 3, {10, 20, 30}},
        {AFTER, -100, 0, {10, 20, 30}},
        {BEFORE, 20, 1, {10, 20, 30}},
        {BEFORE, 20.5, 1, {10, 20, 30}},
        {BEFORE, 9, -1, {10, 20, 30}},
        {BEFORE, 1000, 2, {10, 20, 30}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "op " << k.op << " time " << k.time);
        Timeline t;
        for (int32_t time : start) timeline_moment_add(&t, time);
        // The operations that only change the timeline leave this at 0, which is why their rows
        // expect 0.
        int32_t got = 0;
        switch (k.op) {
        case ADD: timeline_moment_add(&t, k.time); break;
        case ADD_SCRIPT: timeline_moment_add_script(&t, k.time, 6); break;
        case CLEAR: timeline_moment_clear(&t, k.time); break;
        case FIND: got = timeline_moment_find(&t, k.time); break;
        case AFTER: got = timeline_moment_at_or_after(&t, k.time); break;
        case BEFORE: got = timeline_moment_at_or_before(&t, k.time); break;
        }
        EXPECT_EQ(got, k.expect);
        EXPECT_EQ(t.times, k.times);
        // Times and actions are two lists joined by index, so each insertion or removal has to
        // touch both.
        ASSERT_EQ(t.actions.size(), t.times.size());
        // Four times remain only in the row that really added a script. There 25 went between 20
        // and 30, so its action is at index 2 and must carry script 6.
        if (k.op == ADD_SCRIPT && k.times.size() == 4) {
            const uintptr_t a = timeline_moment_action(&t, 2);
            EXPECT_TRUE(timeline_action_is_script(a));
            EXPECT_EQ(timeline_action_script(a), 6);
        }
    }
    // With no moments, the search forward gives 0, which is again the count, and the search
    // backward gives -1. Time and action answer 0 for an index out of range.
    Timeline empty;
    EXPECT_EQ(timeline_moment_at_or_after(&empty, 5), 0);
    EXPECT_EQ(timeline_moment_at_or_before(&empty, 5), -1);
    EXPECT_EQ(timeline_moment_time(&empty, 0), 0);
    EXPECT_EQ(timeline_moment_action(&empty, -1), 0u);
    EXPECT_EQ(timeline_moment_action(&empty, 0), 0u);
    // A missing timeline is answered like an empty one.
    EXPECT_EQ(timeline_moment_at_or_after(nullptr, 5), 0);
    EXPECT_EQ(timeline_moment_at_or_before(nullptr, 5), -1);
}

}  // namespace
