// tests/runtime/variable_registry_test.cpp: variable names to ids and back, slot lookups and the debug line tables.
#include "runtime/variable_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/script_object.h"
#include "vm/code_object.h"

namespace {

struct VariableNames : ::testing::Test {
    void SetUp() override
    {
        g_gc_enabled = false;
        g_variable_names_legacy = false;
        variable_tables_reset(4, 4);
    }
    void TearDown() override
    {
        variable_tables_free();
        g_gc_enabled = false;
        g_global_object = nullptr;
    }
};

// A stand-in object address: the name lookups only compare it with the global object.
ScriptObject* some_object() { return reinterpret_cast<ScriptObject*>(uintptr_t(0x1000)); }

}  // namespace

TEST_F(VariableNames, RegisteredNamesMapToIdsAndBack)
{
    EXPECT_EQ(variable_name_register("score", VARIABLE_KIND_GLOBAL, 2), 100002);
    EXPECT_EQ(variable_name_register("speed", VARIABLE_KIND_INSTANCE, 1), 100001);
    EXPECT_EQ(variable_name_register("i", VARIABLE_KIND_LOCAL, 3), 100003);
    EXPECT_EQ(variable_name_register("other", 99, 7), 100007);

    EXPECT_EQ(global_name_find("score"), 2);
    EXPECT_EQ(global_name_find("Score"), -1);
    EXPECT_EQ(variable_name_slot_find("speed"), 1);
    EXPECT_EQ(variable_name_slot_find("score"), -1);   // globals are not in the name map
    EXPECT_STREQ(variable_name_by_id(nullptr, VARIABLE_KIND_GLOBAL, 100002), "score");
    EXPECT_STREQ(variable_name_by_id(nullptr, VARIABLE_KIND_INSTANCE, 100001), "speed");
    EXPECT_STREQ(variable_name_by_id(nullptr, 100005, 100001), "speed");   // an instance id as specifier

    // By name: global slot first, then the map, then built-in variables (none here).
    EXPECT_EQ(variable_name_register("score", VARIABLE_KIND_BY_NAME, 0), 100002);
    EXPECT_EQ(variable_name_register("speed", VARIABLE_KIND_BY_NAME, 0), 100001);
    EXPECT_EQ(variable_name_register("nothing", VARIABLE_KIND_BY_NAME, 0), -1);

    EXPECT_EQ(debug_variable_id_by_name("score", DEBUG_VARIABLE_GLOBAL), 100002);
    EXPECT_EQ(debug_variable_id_by_name("score", DEBUG_VARIABLE_INSTANCE), -1);
    EXPECT_EQ(debug_variable_id_by_name("speed", DEBUG_VARIABLE_ANY), 100001);
}

TEST_F(VariableNames, UnknownIdsGiveThePlaceholder)
{
    variable_name_register("score", VARIABLE_KIND_GLOBAL, 0);
    struct Case { int32_t specifier; int32_t id; };
    const Case cases[] = {
        {VARIABLE_KIND_GLOBAL, 100003},    // below capacity, never set
        {VARIABLE_KIND_INSTANCE, 100003},  // no instance name, nothing in the map
        {VARIABLE_KIND_LOCAL, 100000},     // no local list for the code
        {5, 100000},                       // an object index as specifier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specifier);
        const char* n = variable_name_by_id("code", c.specifier, c.id);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(n, VARIABLE_NAME_PLACEHOLDER);
    }
    EXPECT_NE(variable_name_by_id(nullptr, VARIABLE_KIND_GLOBAL, 99999), nullptr);   // built-in range
}

TEST_F(VariableNames, TheSameInstanceNameTwiceMakesTwoEntriesAndFindsTheFirst)
{
    variable_name_register("hp", VARIABLE_KIND_INSTANCE, 0);
    variable_name_register("hp", VARIABLE_KIND_INSTANCE, 3);
    EXPECT_EQ(g_variable_name_map.count, 2);
    EXPECT_EQ(variable_name_slot_find("hp"), 0);
}

TEST_F(VariableNames, SlotGetAddsUnknownNamesOnce)
{
    variable_name_register("a", VARIABLE_KIND_INSTANCE, 0);
    variable_name_register("b", VARIABLE_KIND_INSTANCE, 1);
    ScriptObject* o = some_object();
    const int32_t used = g_instance_variable_names.used;
    const int32_t slot = variable_slot_get(o, "fresh");
    EXPECT_EQ(slot, used);
    EXPECT_EQ(variable_slot_get(o, "fresh"), slot);
    EXPECT_EQ(variable_slot_find(o, "fresh"), slot);
    EXPECT_EQ(variable_slot_find(o, "absent"), -1);
    // Past the table's size the list grows.
    for (int i = 0; i < 10; ++i) variable_slot_get(o, ("v" + std::to_string(i)).c_str());
    EXPECT_EQ(variable_slot_find(o, "v9"), slot + 10);
    EXPECT_STREQ(variable_name_by_id(nullptr, VARIABLE_KIND_INSTANCE, 100000 + slot + 10), "v9");
}

// New names take the lowest slots no name holds, around the slots the data file registered,
// however many came before them; after a reset the slots count from 0 again.
TEST_F(VariableNames, NewNamesTakeTheLowestFreeSlots)
{
    variable_tables_reset(0, 8);
    variable_name_register("fixed3", VARIABLE_KIND_INSTANCE, 3);
    variable_name_register("fixed6", VARIABLE_KIND_INSTANCE, 6);
    ScriptObject* o = some_object();
    std::vector<int32_t> slots;
    for (int i = 0; i < 12; ++i) slots.push_back(variable_slot_get(o, ("new" + std::to_string(i)).c_str()));
    EXPECT_EQ(slots, (std::vector<int32_t>{0, 1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(g_instance_variable_names.used, 14);
    EXPECT_STREQ(variable_name_by_id(nullptr, VARIABLE_KIND_INSTANCE, 100000 + 4), "new3");
    // A later registration fills a slot; the next new name passes it.
    variable_name_register("fixed14", VARIABLE_KIND_INSTANCE, 14);
    EXPECT_EQ(variable_slot_get(o, "after"), 15);
    variable_tables_reset(0, 8);
    EXPECT_EQ(variable_slot_get(o, "first"), 0);
    // The old object mode's global table: the same rule.
    g_global_object = o;
    variable_tables_reset(4, 4);
    variable_name_register("lives", VARIABLE_KIND_GLOBAL, 1);
    EXPECT_EQ(variable_slot_get(o, "g0"), 0);
    EXPECT_EQ(variable_slot_get(o, "g1"), 2);
    EXPECT_EQ(variable_slot_get(o, "g2"), 3);
    EXPECT_EQ(variable_slot_get(o, "g3"), 4);
}

TEST_F(VariableNames, TheGlobalContainerOfTheOldObjectModeUsesTheGlobalTable)
{
    ScriptObject* global = some_object();
    g_global_object = global;
    variable_name_register("lives", VARIABLE_KIND_GLOBAL, 1);
    variable_name_register("lives", VARIABLE_KIND_INSTANCE, 3);
    EXPECT_EQ(variable_slot_find(global, "lives"), 1);
    const int32_t added = variable_slot_get(global, "level");
    EXPECT_EQ(added, 0);   // the first empty global slot
    EXPECT_EQ(global_name_find("level"), 0);
    g_gc_enabled = true;   // in the object mode the global object is numbered like any other
    EXPECT_EQ(variable_slot_find(global, "lives"), 3);
}

// Under object references globals and instance variables share one numbering: whether the
// globals come after the instance variables (instance count below them) or between them (holes
// in the instance table), every slot of the file stays its variable's and new names go past them.
TEST_F(VariableNames, TheObjectModeKeepsEveryGlobalSlotOutOfNewNames)
{
    struct Layout {
        int32_t globals, instances;
        std::vector<std::pair<const char*, int32_t>> instance_vars, global_vars;
    };
    const Layout layouts[] = {
        {4, 2, {{"a", 0}, {"b", 1}}, {{"g1", 2}, {"g2", 3}}},
        {4, 4, {{"a", 0}, {"b", 2}}, {{"g1", 1}, {"g2", 3}}},
    };
    for (const Layout& l : layouts) {
        g_gc_enabled = true;
        variable_tables_reset(l.globals, l.instances);
        for (auto [name, slot] : l.instance_vars) variable_name_register(name, VARIABLE_KIND_INSTANCE, slot);
        for (auto [name, slot] : l.global_vars) EXPECT_EQ(variable_name_register(name, VARIABLE_KIND_GLOBAL, slot), 100000 + slot);
        for (auto [name, slot] : l.global_vars) {
            EXPECT_EQ(global_name_find(name), slot);
            EXPECT_EQ(variable_name_slot_find(name), slot) << name;
            EXPECT_STREQ(variable_name_by_id(nullptr, VARIABLE_KIND_INSTANCE, 100000 + slot), name);
        }
        EXPECT_EQ(instance_variable_slot_get("length"), 4);
        EXPECT_EQ(instance_variable_slot_get("toString"), 5);
    }
}

TEST_F(VariableNames, LegacyNamesGetPositionsInFirstSeenOrder)
{
    g_variable_names_legacy = true;
    EXPECT_EQ(variable_id_by_name("x1"), 100000);
    EXPECT_EQ(variable_id_by_name("y1"), 100001);
    EXPECT_EQ(variable_id_by_name("x1"), 100000);
    EXPECT_EQ(legacy_variable_find("y1"), 100001);
    EXPECT_EQ(legacy_variable_find("z"), -1);
    EXPECT_STREQ(variable_name_by_id(nullptr, VARIABLE_KIND_INSTANCE, 100001), "y1");
    EXPECT_STREQ(legacy_variable_name(100002), VARIABLE_NAME_PLACEHOLDER);
}

TEST_F(VariableNames, LocalNamesComeFromTheCodesLocalList)
{
    auto add_locals = [](const char* code, std::vector<std::string> names) {
        CodeLocals c;
        c.code_name = code;
        c.names = std::move(names);
        g_code_locals.push_back(std::move(c));
    };
    add_locals("obj_step", {"i", "total"});
    add_locals("script:mover", {"dx"});
    for (CodeLocals& c : g_code_locals) {
        c.name_pointers.clear();
        for (const std::string& n : c.names) c.name_pointers.push_back(n.c_str());
    }
    EXPECT_STREQ(variable_name_by_id("obj_step", VARIABLE_KIND_LOCAL, 100001), "total");
    EXPECT_STREQ(variable_name_by_id("obj_step", VARIABLE_KIND_STATIC, 100000), "i");
    EXPECT_STREQ(variable_name_by_id("obj_step", VARIABLE_KIND_LOCAL, 100002), VARIABLE_NAME_PLACEHOLDER);
    EXPECT_EQ(debug_variable_id_by_name("total", DEBUG_VARIABLE_LOCAL, "obj_step"), 100001);
    EXPECT_EQ(debug_variable_id_by_name("total", DEBUG_VARIABLE_LOCAL, nullptr), -1);
    EXPECT_EQ(debug_variable_id_by_name("total", DEBUG_VARIABLE_GLOBAL, "obj_step"), -1);
    g_code_locals.clear();
}

TEST(DebugLines, EntryLookupAndSourceLines)
{
    const DebugLineEntry table[] = {{4, 0}, {12, 6}, {20, 14}};
    EXPECT_EQ(debug_line_entry_find(table, sizeof table, 3), nullptr);
    EXPECT_EQ(debug_line_entry_find(table, sizeof table, 12), &table[1]);
    EXPECT_EQ(debug_line_entry_find(table, sizeof table, 19), &table[1]);
    EXPECT_EQ(debug_line_entry_find(table, sizeof table, 500), &table[2]);
    EXPECT_EQ(debug_line_entry_find(nullptr, 0, 5), nullptr);

    const char* text = "a = 1;\nb = 2;\nc = 3;\n";
    const DebugLineEntry in_third{0, 16};
    EXPECT_EQ(debug_source_line(&in_third, text, nullptr), 3);
    EXPECT_STREQ(debug_source_line_text(&in_third, text), "c = 3;");
    const DebugLineEntry past_end{0, 1000};
    EXPECT_EQ(debug_source_line(&past_end, text, nullptr), 3);   // lowered to the last byte
    EXPECT_EQ(debug_source_line(nullptr, text, nullptr), -1);

    // A marker line renames and renumbers what follows it.
    const char* marked = "x;\n#@line other 40\ny;\nz;\n";
    const DebugLineEntry in_z{0, int32_t(std::strlen("x;\n#@line other 40\ny;\n")) + 1};
    char* name = nullptr;
    EXPECT_EQ(debug_source_line(&in_z, marked, &name), 39);   // 40 + the 0 line feeds before it - 1
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "other");
    mem_free(name);
}

TEST(DebugLines, LongLinesAreCutToTheBuffer)
{
    std::string line(400, 'q');
    const DebugLineEntry e{0, 10};
    const char* out = debug_source_line_text(&e, line.c_str());
    EXPECT_EQ(std::strlen(out), 255u);
}
