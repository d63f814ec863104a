// tests/net/service_game_test.cpp: a written game with a development application id runs against
// the fake library: its byte code writes and reads a cloud file and subscribes to an item, and
// the online-service event reaches the object's other event 69 with the fake's answer.
#include <gtest/gtest.h>

#include "runtime/builtin_variables.h"
#include "world/builtins/builtin_variables.h"
#include "tests/net/service_fixture.h"
#include "tests/world/written_game.h"
#include "world/hooks/hook_install.h"

namespace {

using namespace service_test;

// Arguments are pushed last first.
const char* const GAME = R"(
header name=onlinegame systems=1 rooms=0 service=-4321
function test_report
function test_game_end
function service_is_ready
function service_cloud_file_write
function service_cloud_file_read
function service_item_subscribe
function ds_map_find_value
asm
.code create
call.i service_is_ready 0
call.i test_report 1
discard.v
push.d 5
conv.d.v
push.s "hello"
conv.s.v
push.s "g.txt"
conv.s.v
call.i service_cloud_file_write 3
call.i test_report 1
discard.v
push.s "g.txt"
conv.s.v
call.i service_cloud_file_read 1
call.i test_report 1
discard.v
push.d 4294967298
conv.d.v
call.i service_item_subscribe 1
call.i test_report 1
discard.v
exit.i
.code answer
push.s "event_type"
conv.s.v
push.v self.async_map
call.i ds_map_find_value 2
call.i test_report 1
discard.v
push.s "result"
conv.s.v
push.v self.async_map
call.i ds_map_find_value 2
call.i test_report 1
discard.v
push.s "item_id"
conv.s.v
push.v self.async_map
call.i ds_map_find_value 2
call.i test_report 1
discard.v
push.s "id"
conv.s.v
push.v self.async_map
call.i ds_map_find_value 2
call.i test_report 1
discard.v
call.i test_game_end 0
discard.v
exit.i
end
object player
event create 0 create
event other 69 answer
room only speed=30
instance 0 0 player
)";

class ServiceGame : public ServiceTest {
protected:
    void TearDown() override
    {
        written_game::unload();
        ServiceTest::TearDown();
    }
};

TEST_F(ServiceGame, ByteCodeReachesTheFakeAndItsAnswerArrivesAsEvent69)
{
    builtins_free();
    hooks_install();  // the world's own dispatcher runs the object's event, as at start-up
    std::string game = GAME;
    if (g_builtin_variable_count == 0) builtin_variables_register_all();
    for (int32_t i = 0; i < g_builtin_variable_count; ++i)
        if (std::string(builtin_variable_name(i)) == "async_map")
            game.replace(game.find("asm\n"), 4, "asm\n.builtin async_map " + std::to_string(i) + "\n");
    ASSERT_NE(game.find(".builtin"), std::string::npos);
    ASSERT_TRUE(written_game::load(game)) << load_error_text();
    ASSERT_TRUE(service_is_ready());
    written_game::run(10);
    const std::vector<std::string>& got = written_game::reports();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got, (std::vector<std::string>{"1", "1", "hello", got[3], "item_subscribed", "1", "4294967298", got[3]}));
    EXPECT_NE(got[3], "-1");
    EXPECT_EQ(state->cloud["g.txt"], "hello");
}

}  // namespace
