// tests/draw/builtins_3d_test.cpp: registration of the 3D family: the block each generation gets, in
// order with its argument counts; second names reaching the same function; the newer generation's
// starting draw colour and matrix stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "draw/builtins_3d.h"
#include "draw/matrix_builtins.h"
#include "gfx/draw_state.h"
#include "tests/draw/builtin_call_3d.h"

namespace {

using namespace call3d;

// Argument counts by position: the older block 0..88, the common block 89..102, the newer block
// 103..192.
const int32_t COUNTS[193] = {
    0, 0, 1, 1, 1, 1, 4, 1, 1, 1, 2, 0, 3, 5, 5, 5, 7, 7, 6, 8, 8, 8, 10, 10, 9, 11, 11, 10, 9, 9, 9, 13, 5, 5, 0,
    3, 3, 1, 1, 1, 4, 3, 3, 1, 1, 1, 4, 0, 0, 0, 0, 0, 0, 3, 0, 1, 1, 2, 2, 2, 2, 5, 2, 1, 4, 6, 6, 6, 8, 8, 7, 9,
    9, 9, 11, 11, 9, 11, 11, 10, 9, 9, 1, 5, 6, 2, 1, 1, 1, 1, 2, 0, 9, 9, 4, 4, 4, 2, 4, 0, 4, 0, 0, 0, 0, 1, 0,
    0, 0, 1, 1, 1, 1, -1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2,
    1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
    0, 1, 0, 1, 0, 0, 0, 1, 1, 5, 6, 2, 1, 0, 1, 0};
/// Positions of second names and the position of the name they repeat.
const int SECOND[][2] = {{14, 13},   {17, 16},   {20, 19},   {23, 22},   {66, 65},   {69, 68},   {72, 71},
                         {75, 74},   {88, 87},   {119, 118}, {127, 123}, {128, 124}, {129, 125}, {130, 126},
                         {157, 156}, {165, 161}, {166, 162}, {167, 163}, {168, 164}};

const Builtin3dEntry& at_position(int p)
{
    if (p < BUILTIN_3D_LEGACY_COUNT) return BUILTIN_3D_LEGACY[p];
    if (p < BUILTIN_3D_LEGACY_COUNT + BUILTIN_3D_COMMON_COUNT) return BUILTIN_3D_COMMON[p - BUILTIN_3D_LEGACY_COUNT];
    return BUILTIN_3D_NEWER[p - BUILTIN_3D_LEGACY_COUNT - BUILTIN_3D_COMMON_COUNT];
}

class Registration3d : public ::testing::Test {
protected:
    void TearDown() override
    {
        builtins_free();
        g_format.new_systems = false;
        draw_reset_defaults();
    }
};

TEST_F(Registration3d, EachGenerationGetsItsBlocksInOrder)
{
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "newer" : "older");
        register_family(newer);
        ASSERT_EQ(g_builtins.count, newer ? 104 : 103);
        std::vector<int> positions;
        for (int p = 0; p < 193; ++p) {
            const bool legacy = p < 89, common = p >= 89 && p < 103;
            if (common || legacy != newer) positions.push_back(p);
        }
        ASSERT_EQ(positions.size(), size_t(g_builtins.count));
        for (size_t i = 0; i < positions.size(); ++i) {
            const Builtin3dEntry& e = at_position(positions[i]);
            BuiltinEntry* entry = nullptr;
            ASSERT_TRUE(builtin_entry_get(int32_t(i), &entry, nullptr, nullptr));
            EXPECT_STREQ(entry->name, e.name);
            EXPECT_EQ(entry->function, e.function) << e.name;
            EXPECT_EQ(entry->argc, COUNTS[positions[i]]) << e.name;
        }
    }
}

TEST_F(Registration3d, SecondNamesReachTheSameFunction)
{
    std::vector<const char*> names;
    for (int p = 0; p < 193; ++p) names.push_back(at_position(p).name);
    for (const auto& pair : SECOND) {
        const Builtin3dEntry& second = at_position(pair[0]);
        const Builtin3dEntry& first = at_position(pair[1]);
        EXPECT_EQ(second.function, first.function) << second.name;
        EXPECT_EQ(second.argc, first.argc) << second.name;
        EXPECT_STRNE(second.name, first.name);
    }
    // The light built-ins of the older block are those of the newer block.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(at_position(82 + k).function, at_position(185 + k).function) << k;
    // 193 names, 193 distinct.
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    for (size_t i = 1; i < names.size(); ++i) {
        const bool legacy_and_newer_light = std::strncmp(names[i], "light", 5) == 0;
        if (!legacy_and_newer_light) { EXPECT_STRNE(names[i - 1], names[i]); }
    }
    // Calling through either name has the same effect.
    register_family(true);
    call("gpu_set_colorwriteenable", reals({0, 0, 1, 0}));
    EXPECT_EQ(call_array("gpu_get_colourwriteenable", {}), (std::vector<double>{0, 0, 1, 0}));
    call("gpu_set_colourwriteenable", reals({1, 1, 1, 1}));
    EXPECT_EQ(call_array("gpu_get_colorwriteenable", {}), (std::vector<double>{1, 1, 1, 1}));
}

TEST_F(Registration3d, NewerGamesStartWhiteWithAnEmptyMatrixStack)
{
    draw_reset_defaults();
    g_matrix_stack.depth = 7;
    register_family(true);
    EXPECT_EQ(g_draw_colour, 0xFFFFFFFFu);
    EXPECT_EQ(call_real("matrix_stack_is_empty", {}), 1);
    const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(call_array("matrix_stack_top", {}), identity);
    // Older games keep the colour they had and get no matrix stack.
    draw_reset_defaults();
    register_family(false);
    EXPECT_EQ(g_draw_colour, 0xFF000000u);
    EXPECT_LT(builtin_find("matrix_stack_is_empty"), 0);
}

}  // namespace
