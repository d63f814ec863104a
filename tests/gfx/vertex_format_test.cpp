// tests/gfx/vertex_format_test.cpp: script vertex formats built through their built-ins (layouts, ids,
// builder misuse).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/vertex_format.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"

namespace {

bool error_taken()
{
    const bool had = g_last_error_text != nullptr;
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    g_error_abort_pending = 0;
    return had;
}

class VertexFormats : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vformat_builtins_register(); }
    static void TearDownTestSuite()
    {
        vformat_free_all();
        builtins_free();
    }
    // Each case starts as a new pass of the player does: no formats, no format half built; an
    // error another case left shown is not this case's.
    void SetUp() override
    {
        vformat_free_all();
        error_taken();
    }
    void TearDown() override { error_taken(); }
    static double call(const char* name, std::vector<double> in = {})
    {
        std::vector<ScriptValue> args(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            value_set_released(&args[i]);
            value_set_real(&args[i], in[i]);
        }
        ScriptValue result;
        value_set_released(&result);
        value_set_real(&result, -99);
        const int32_t at = builtin_find(name);
        EXPECT_GE(at, 0) << name;
        g_builtins.entries[at].function(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result.real;
    }
};

TEST_F(VertexFormats, LayoutsIdsAndBuilderMisuse)
{
    // Position, colour, texture coordinate: stride 20 at offsets 0, 8, 12; usages 0x16. Format ids
    // carry the format bit; ids are not used again for the life of the process.
    call("vertex_format_begin");
    call("vertex_format_add_position");
    call("vertex_format_add_colour");
    call("vertex_format_add_texcoord");
    const int32_t id = int32_t(call("vertex_format_end"));
    EXPECT_FALSE(error_taken());
    EXPECT_EQ(id & VFORMAT_ID_BIT, VFORMAT_ID_BIT);
    const VertexFormat* f = vformat_find(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stride, 20);
    EXPECT_EQ(f->usages, 0x16u);
    EXPECT_EQ(f->bits, 7u);
    const int32_t offsets[] = {0, 8, 12};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f->elements[i].offset, offsets[i]);
    EXPECT_EQ(f->inputs[2].usage, VUSAGE_TEXCOORD);

    // Every add built-in: its type, usage and size; custom usages 5 and 6 are stored as 4; two
    // texture coordinates get running indices 0 and 1.
    struct Case { const char* name; std::vector<double> args; int32_t type, usage, size; };
    const Case cases[] = {
        {"vertex_format_add_position", {}, 2, 1, 8},       {"vertex_format_add_position_3d", {}, 3, 1, 12},
        {"vertex_format_add_colour", {}, 5, 2, 4},         {"vertex_format_add_color", {}, 5, 2, 4},
        {"vertex_format_add_normal", {}, 3, 3, 12},        {"vertex_format_add_textcoord", {}, 2, 4, 8},
        {"vertex_format_add_texcoord", {}, 2, 4, 8},       {"vertex_format_add_custom", {6, 5}, 6, 4, 4},
        {"vertex_format_add_custom", {1, 6}, 1, 4, 4},     {"vertex_format_add_custom", {4, 14}, 4, 14, 16},
    };
    call("vertex_format_begin");
    int32_t stride = 0;
    for (const Case& c : cases) call(c.name, c.args);
    const int32_t all = int32_t(call("vertex_format_end"));
    EXPECT_FALSE(error_taken());
    EXPECT_EQ(all, id + 1);
    const VertexFormat* g = vformat_find(all);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->element_count, 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(g->elements[i].type, cases[i].type);
        EXPECT_EQ(g->elements[i].usage, cases[i].usage);
        EXPECT_EQ(g->elements[i].offset, stride);
        EXPECT_EQ(g->elements[i].bit, 1u << i);
        stride += cases[i].size;
    }
    EXPECT_EQ(g->stride, stride);
    EXPECT_EQ(g->inputs[6].usage_index, 1);  // the second texture coordinate
    EXPECT_EQ(g->inputs[9].usage_index, 0);

    // Misuse: each a runtime error that changes nothing.
    call("vertex_format_add_position");
    EXPECT_TRUE(error_taken()) << "add without begin";
    EXPECT_EQ(call("vertex_format_end"), -1);
    EXPECT_TRUE(error_taken()) << "end without begin";
    call("vertex_format_begin");
    EXPECT_FALSE(error_taken());
    call("vertex_format_begin");
    EXPECT_TRUE(error_taken()) << "begin while building";
    for (const std::vector<double>& bad : {std::vector<double>{0, 1}, {7, 1}, {1, 0}, {1, 15}}) {
        call("vertex_format_add_custom", bad);
        EXPECT_TRUE(error_taken()) << bad[0] << ", " << bad[1];
    }
    for (int i = 0; i < 32; ++i) call("vertex_format_add_custom", {1, 9});
    EXPECT_FALSE(error_taken());
    call("vertex_format_add_normal");
    EXPECT_TRUE(error_taken()) << "33rd element";
    EXPECT_EQ(vformat_building()->element_count, 32);
    const int32_t full = int32_t(call("vertex_format_end"));
    EXPECT_EQ(vformat_find(full)->stride, 128);
    EXPECT_EQ(vformat_find(full)->bits, 0xFFFFFFFFu);

    // Deleting: the cache forgets it, unknown ids do nothing, ids are not reused.
    EXPECT_EQ(vformat_find(id), f);
    call("vertex_format_delete", {double(id)});
    call("vertex_format_delete", {double(id)});
    call("vertex_format_delete", {12345});
    EXPECT_FALSE(vformat_exists(id));
    EXPECT_TRUE(vformat_exists(all));
    call("vertex_format_begin");
    call("vertex_format_add_position");
    EXPECT_EQ(call("vertex_format_end"), full + 1);
    EXPECT_FALSE(error_taken());
}

}  // namespace
