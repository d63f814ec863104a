// tests/vm/math_registration_test.cpp: the math family's 119 entries: their order and argument counts, unique names across the whole table, the Math member names and the second names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/builtin_registry.h"
#include "vm/stdlib/kind_builtins.h"
#include "vm/stdlib/math_builtins.h"
#include "vm/stdlib/math_registration.h"
#include "vm/stdlib/random_builtins.h"
#include "vm/stdlib/string_builtins.h"
#include "world/start/startup.h"

namespace {

BuiltinEntry entry(int32_t index)
{
    BuiltinEntry* e = nullptr;
    EXPECT_TRUE(builtin_entry_get(index, &e, nullptr, nullptr));
    return *e;
}

TEST(MathRegistration, AppendsTheFamilyInItsOrder)
{
    builtins_free();
    builtin_register("before", builtin_math_abs, 1);
    builtins_register_math();
    ASSERT_EQ(g_builtins.count, 1 + MATH_FAMILY_SIZE);
    // Landmarks of the order: each family's first and last entry and the argument counts around them.
    struct Row {
        int32_t position;
        BuiltinFunction function;
        int32_t argc;
    };
    const Row rows[] = {
        {1, builtin_value_is_bool, 1},           {14, builtin_value_kind_name, 1},
        {27, nullptr, BUILTIN_ARGC_ANY},         {29, builtin_random_real, 1},
        {35, builtin_random_get_seed, 0},        {38, builtin_math_abs, 1},
        {68, builtin_math_min, BUILTIN_ARGC_ANY}, {74, builtin_random_pick, BUILTIN_ARGC_ANY},
        {77, builtin_value_to_real, 1},          {81, builtin_value_to_ptr, 1},
        {82, builtin_string_format_number, 3},   {105, builtin_string_expand_line_breaks, 1},
        {106, builtin_math_distance_2d, 4},      {110, builtin_math_distance_3d, 6},
        {118, builtin_math_get_epsilon, 0},      {119, builtin_math_angle_delta, 2},
    };
    for (const Row& r : rows) {
        const BuiltinEntry e = entry(r.position);
        if (r.function) {
            EXPECT_EQ(e.function, r.function) << "position " << r.position;
        }
        EXPECT_EQ(e.argc, r.argc) << "position " << r.position;
    }
    EXPECT_STREQ(entry(29).name, "random");
    EXPECT_EQ(entry(builtin_find("floor")).function, builtin_math_floor);
    // The four conversions named after their target kinds.
    EXPECT_EQ(entry(builtin_find("bool")).function, builtin_value_to_bool);
    EXPECT_EQ(entry(builtin_find("string")).function, builtin_value_to_string);
    EXPECT_EQ(entry(builtin_find("int64")).function, builtin_value_to_int64);
    EXPECT_EQ(entry(builtin_find("ptr")).function, builtin_value_to_ptr);
    // Each second name is the next index and calls the same function.
    for (int32_t first : {36, 112, 115}) {
        EXPECT_STRNE(entry(first).name, entry(first + 1).name);
        EXPECT_EQ(entry(first).function, entry(first + 1).function);
        EXPECT_EQ(builtin_find(entry(first + 1).name), first + 1);
    }
    builtins_free();
}

TEST(MathRegistration, NoNameRepeatsInTheWholeTable)
{
    builtins_free();
    g_builtins.families_registered = false;
    builtins_register_all();
    std::set<std::string> names;
    for (int32_t i = 0; i < g_builtins.count; ++i) {
        EXPECT_TRUE(names.insert(entry(i).name).second) << entry(i).name << " at " << i;
    }
    builtins_free();
    g_builtins.families_registered = false;
}

}  // namespace
