// tests/assets/primitive_builder_test.cpp: the user primitive builder: its vertex cap, texture values
// (slots, page-entry handles, anything else refused) and entry texture coordinates.
#include "tests/gfx/gfx_fixture.h"

#include <string>
#include <vector>

#include "assets/primitive_builder.h"
#include "assets/texture_page.h"
#include "gfx/draw_state.h"
#include "gfx/texture_slots.h"
#include "runtime/error.h"
#include "runtime/text.h"

namespace {

std::string last_error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    g_error_abort_pending = 0;  // the refusal is a fatal error: let the next one be reported too
    return t;
}

using PrimitiveBuilderTest = GfxFixture;

TEST_F(PrimitiveBuilderTest, KeepsAtMost1001VerticesAndDrawsOnlyWholePrimitives)
{
    ASSERT_TRUE(draw_primitive_begin_texture(PRIM_TRIANGLE_LIST, -1));
    for (int i = 0; i < 1200; ++i) draw_vertex(i % 64, i % 48);
    EXPECT_EQ(g_primitive.count, 1001);
    const uint64_t before = g_batch_stats.reservations;
    draw_primitive_end();
    EXPECT_EQ(g_batch_stats.reservations, before + 1);
    // Two vertices make no triangle: nothing is reserved.
    draw_primitive_begin_texture(PRIM_TRIANGLE_LIST, -1);
    draw_vertex(0, 0);
    draw_vertex(1, 1);
    draw_primitive_end();
    EXPECT_EQ(g_batch_stats.reservations, before + 1);
    gfx_batch_flush();
}

TEST_F(PrimitiveBuilderTest, TextureValuesAreSlotsOrCheckedEntryHandles)
{
    std::vector<uint8_t> pixels(128 * 64 * 4, 255);
    const int32_t slot = texture_create(128, 64, pixels.data(), pixels.size());
    ASSERT_GE(slot, 0);
    TexturePageEntry entry;
    entry.source_x = 32;
    entry.source_y = 16;
    entry.target_width = 48;
    entry.target_height = 24;
    entry.texture = int16_t(slot);
    const int32_t handle = texture_entry_value(&entry);
    ASSERT_GE(handle, TEXTURE_VALUE_ENTRY_BASE);

    last_error_take();
    EXPECT_TRUE(draw_primitive_begin_texture(PRIM_TRIANGLE_LIST, slot));
    EXPECT_EQ(g_primitive.entry, nullptr);
    EXPECT_TRUE(draw_primitive_begin_texture(PRIM_TRIANGLE_LIST, handle));
    EXPECT_EQ(g_primitive.slot, slot);
    // u = 1 reaches the entry's right edge as its target width places it.
    draw_vertex_texture(0, 0, 1, 1);
    const float page_w = 1.0f / texture_slot_get(slot)->texel_width, page_h = 1.0f / texture_slot_get(slot)->texel_height;
    EXPECT_FLOAT_EQ(g_primitive.vertices[0].u, (32 + 48) / page_w);
    EXPECT_FLOAT_EQ(g_primitive.vertices[0].v, (16 + 24) / page_h);
    EXPECT_EQ(last_error_take(), "");

    // Numbers that are neither a slot nor a live handle are refused with the error.
    for (int32_t bad : {slot + 1000, 16385, 1 << 30, handle + 1, -2}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(draw_primitive_begin_texture(PRIM_TRIANGLE_LIST, bad));
        EXPECT_NE(last_error_take(), "");
        EXPECT_EQ(g_primitive.slot, -1);
    }
    texture_entry_forget(&entry);
    EXPECT_FALSE(draw_primitive_begin_texture(PRIM_TRIANGLE_LIST, handle));
    last_error_take();
    texture_slots_free_all();
}

}  // namespace
