// tests/world/buffer_game_test.cpp: a written game whose byte code writes typed values into a
// buffer, saves it, loads the file back and reads a value; the file holds python3 struct's bytes.
#include <gtest/gtest.h>

#include "data/bytecode_link.h"
#include "data/load_error.h"
#include "data/room_store.h"
#include "io/buffer_builtins.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/event_context.h"
#include "runtime/run_state.h"
#include "runtime/value.h"
#include "tests/io/buffer_folders.h"
#include "tests/world/written_game.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"
#include "world/start/startup.h"

namespace {

// The create event: b = buffer_create(1, grow, 1); writes u8 200, s16 -2, u32 4000000000, f32 0.5,
// f64 -1.25, u64 2^40 + 3, string "hi"; buffer_save(b, "typed.bin"); c = buffer_load("typed.bin");
// buffer_seek(c, 0, 3); reports buffer_read(c, u32) and the game ends.
const char* const GAME = R"(
header name=Buffers systems=1 rooms=0
function buffer_create
function buffer_write
function buffer_save
function buffer_load
function buffer_seek
function buffer_read
function test_report
function test_game_end
asm
.global b
.global c
.code create
push.d 1
conv.d.v
push.d 1
conv.d.v
push.d 1
conv.d.v
call.i buffer_create 3
pop.v.v global.b
push.d 200
conv.d.v
push.d 1
conv.d.v
push.v global.b
call.i buffer_write 3
discard.v
push.d -2
conv.d.v
push.d 4
conv.d.v
push.v global.b
call.i buffer_write 3
discard.v
push.d 4000000000
conv.d.v
push.d 5
conv.d.v
push.v global.b
call.i buffer_write 3
discard.v
push.d 0.5
conv.d.v
push.d 8
conv.d.v
push.v global.b
call.i buffer_write 3
discard.v
push.d -1.25
conv.d.v
push.d 9
conv.d.v
push.v global.b
call.i buffer_write 3
discard.v
push.d 1099511627779
conv.d.v
push.d 12
conv.d.v
push.v global.b
call.i buffer_write 3
discard.v
push.s "hi"
conv.s.v
push.d 11
conv.d.v
push.v global.b
call.i buffer_write 3
discard.v
push.s "typed.bin"
conv.s.v
push.v global.b
call.i buffer_save 2
discard.v
push.s "typed.bin"
conv.s.v
call.i buffer_load 1
pop.v.v global.c
push.d 3
conv.d.v
push.d 0
conv.d.v
push.v global.c
call.i buffer_seek 3
discard.v
push.d 5
conv.d.v
push.v global.c
call.i buffer_read 2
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

// Each game run here leaves two things behind, the loaded game and the buffers its byte code made,
// so both are dropped after the test and before the folder fixture's own cleanup.
class BufferGame : public BufferFolders {
protected:
    void TearDown() override
    {
        written_game::unload();
        buffer_shutdown();
        // An override replaces the base method, so the folder cleanup happens only through this
        // explicit call.
        BufferFolders::TearDown();
    }
};

// Checks two directions: the value read back after loading proves the load, and the saved bytes
// are compared with an independent packing by Python. Arguments are pushed last first, so the seek
// pushes 3, then 0, then the buffer; offset 3 skips the u8 (1 byte) and the s16 (2 bytes) and
// lands on the u32.
TEST_F(BufferGame, ByteCodeWritesTypedValuesSavesAndLoadsThemBack)
{
    ASSERT_TRUE(written_game::load(GAME)) << load_error_text();
    g_exit_code = 0;
    written_game::run(5);
    // 4000000000 is above 2147483647, so a signed 32-bit read would report -294967296 instead.
    ASSERT_EQ(written_game::reports(), std::vector<std::string>{"4000000000"});
    std::string expected;
    // The '<' means little-endian without padding, which matches a buffer of alignment 1:
    // 1+2+4+4+8+8 = 27 bytes, then "hi" and its zero byte make 30.
    ASSERT_TRUE(python_run_code("import struct\nprint(struct.pack('<BhIfdQ', 200, -2, 4000000000, 0.5, -1.25, "
                                "1099511627779).hex() + b'hi\\0'.hex())\n",
                                {}, expected));
    const std::string file = saved("typed.bin");
    std::string hexed;
    // The unsigned type keeps bytes from 128 up from becoming negative indexes; 200 gives 12 and
    // 8, so "c8".
    for (unsigned char ch : file) hexed += "0123456789abcdef"[ch >> 4], hexed += "0123456789abcdef"[ch & 15];
    // Python's print ends its output with a newline, so one is added here.
    EXPECT_EQ(hexed + "\n", expected);
}

}  // namespace
