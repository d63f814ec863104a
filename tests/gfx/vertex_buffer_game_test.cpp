// tests/gfx/vertex_buffer_game_test.cpp: a written game whose byte code builds a vertex format, writes
// two vertices, copies them into a buffer and back into a new vertex buffer, and reports the counts
// and sizes it sees; the buffer holds python3 struct's bytes.
#include <gtest/gtest.h>

#include "data/load_error.h"
#include "gfx/vertex_buffer.h"
#include "gfx/vertex_format.h"
#include "io/buffer.h"
#include "io/buffer_builtins.h"
#include "io/buffer_table.h"
#include "runtime/run_state.h"
#include "tests/support/python_run.h"
#include "tests/world/written_game.h"

namespace {

// The create event: f = a format of position and colour; v = a vertex buffer holding (1, 2, red)
// and (3.5, -4, 0x80 green); reports vertex_get_number(v); b = buffer_create_from_vertex_buffer(v,
// grow, 1) and reports its size; w = vertex_create_buffer_from_buffer(b, f) and reports its count;
// then the game ends.
const char* const GAME = R"(
header name=VertexBuffers systems=1 rooms=0
function vertex_format_begin
function vertex_format_add_position
function vertex_format_add_colour
function vertex_format_end
function vertex_create_buffer
function vertex_begin
function vertex_position
function vertex_colour
function vertex_end
function vertex_get_number
function buffer_create_from_vertex_buffer
function buffer_get_size
function vertex_create_buffer_from_buffer
function test_report
function test_game_end
asm
.global f
.global v
.global b
.global w
.code create
call.i vertex_format_begin 0
discard.v
call.i vertex_format_add_position 0
discard.v
call.i vertex_format_add_colour 0
discard.v
call.i vertex_format_end 0
pop.v.v global.f
call.i vertex_create_buffer 0
pop.v.v global.v
push.v global.f
push.v global.v
call.i vertex_begin 2
discard.v
push.d 2
conv.d.v
push.d 1
conv.d.v
push.v global.v
call.i vertex_position 3
discard.v
push.d 1
conv.d.v
push.d 255
conv.d.v
push.v global.v
call.i vertex_colour 3
discard.v
push.d -4
conv.d.v
push.d 3.5
conv.d.v
push.v global.v
call.i vertex_position 3
discard.v
push.d 0.5
conv.d.v
push.d 65280
conv.d.v
push.v global.v
call.i vertex_colour 3
discard.v
push.v global.v
call.i vertex_end 1
discard.v
push.v global.v
call.i vertex_get_number 1
call.i test_report 1
discard.v
push.d 1
conv.d.v
push.d 1
conv.d.v
push.v global.v
call.i buffer_create_from_vertex_buffer 3
pop.v.v global.b
push.v global.b
call.i buffer_get_size 1
call.i test_report 1
discard.v
push.v global.f
push.v global.b
call.i vertex_create_buffer_from_buffer 2
pop.v.v global.w
push.v global.w
call.i vertex_get_number 1
call.i test_report 1
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object writer
event create 0 create
room only speed=30
instance 0 0 writer
)";

TEST(VertexBufferGame, ByteCodeWritesVerticesAndCopiesThemThroughABuffer)
{
    ASSERT_TRUE(written_game::load(GAME)) << load_error_text();
    g_exit_code = 0;
    written_game::run(5);
    ASSERT_EQ(written_game::reports(), (std::vector<std::string>{"2", "24", "2"}));
    std::string expected;
    ASSERT_TRUE(python_run_code("import struct\nprint(struct.pack('<ffIffI', 1, 2, 0xFF0000FF, 3.5, -4, 0x7F00FF00).hex())\n",
                                {}, expected));
    const Buffer* b = buffer_get(0);
    ASSERT_NE(b, nullptr);
    std::string hexed;
    for (int i = 0; i < b->size; ++i) hexed += "0123456789abcdef"[b->data[i] >> 4], hexed += "0123456789abcdef"[b->data[i] & 15];
    EXPECT_EQ(hexed + "\n", expected);
    const VertexBuffer* w = vbuffer_get(1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::memcmp(w->data, b->data, 24), 0);
    written_game::unload();
    vbuffers_free_all();
    vformat_free_all();
    buffer_shutdown();
}

}  // namespace
