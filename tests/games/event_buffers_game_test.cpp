// tests/games/event_buffers_game_test.cpp: a game that deletes what an event handed it (the data
// event's buffer and map, a save event's map), as careless code does, and makes its own in its
// place keeps its own: they take the freed indices, and the player's clean-up after the event
// must not delete them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

// The game talks to itself: a raw server and a client connected to it, which sends "hello".
// The server's data event reads the text, deletes the event's buffer and map and makes its own
// buffer and map, then saves a buffer; the save's event (other 72) deletes its map and makes
// another. The step after both reports what the game's own buffer and maps hold.
std::string event_buffers_game(int port)
{
    const std::string p = std::to_string(port);
    return game_listing::GameText("name=eventbuffers systems=1 width=64 height=48")
        .builtins("async_map")
        .constant("network_socket_tcp", 0)
        .constant("network_type_data", 3)
        .constant("buffer_grow", 1)
        .constant("buffer_string", 11)
        .constant("buffer_seek_start", 0)
        .constant("ds_type_map", 1)
        .code("start", "global.steps = 0;\n"
                       "global.mine = -1;\n"
                       "global.net_map = -1;\n"
                       "global.save_map = -1;\n"
                       "global.server = network_create_server_raw(network_socket_tcp, " + p + ", 4);\n"
                       "global.client = network_create_socket(network_socket_tcp);\n"
                       "network_connect_raw(global.client, '127.0.0.1', " + p + ");\n"
                       "global.out = buffer_create(16, buffer_grow, 1);\n"
                       "buffer_write(global.out, buffer_string, 'hello');\n"
                       "network_send_raw(global.client, global.out, buffer_tell(global.out));\n")
        .code("net", R"(if (ds_map_find_value(async_map, 'type') == network_type_data) {
    var event_buffer = ds_map_find_value(async_map, 'buffer');
    var event_map = async_map;
    var got = buffer_read(event_buffer, buffer_string);
    buffer_delete(event_buffer);
    global.mine = buffer_create(32, buffer_grow, 1);
    buffer_write(global.mine, buffer_string, 'kept ' + got);
    ds_map_destroy(event_map);
    global.net_map = ds_map_create();
    ds_map_add(global.net_map, 'note', 'net map');
    debug_message('buffer reused ' + string(global.mine == event_buffer));
    buffer_save_async(global.out, 'out.bin', 0, 6);
}
)")
        .code("saved", R"(var event_map = async_map;
ds_map_destroy(event_map);
global.save_map = ds_map_create();
ds_map_add(global.save_map, 'note', 'save map');
debug_message('map reused ' + string(global.save_map == event_map));
)")
        .code("tick", R"(global.steps += 1;
if (global.mine >= 0 && global.save_map >= 0) {
    if (buffer_exists(global.mine)) {
        buffer_seek(global.mine, buffer_seek_start, 0);
        debug_message('own buffer ' + buffer_read(global.mine, buffer_string));
    } else {
        debug_message('own buffer gone');
    }
    if (ds_exists(global.net_map, ds_type_map)) debug_message('own map ' + ds_map_find_value(global.net_map, 'note'));
    else debug_message('own map gone');
    if (ds_exists(global.save_map, ds_type_map)) debug_message('own map ' + ds_map_find_value(global.save_map, 'note'));
    else debug_message('own map gone');
    game_end();
}
if (global.steps == 300) game_end();
)")
        .lines(R"(object host
event create 0 start
event other 68 net
event other 72 saved
event step 0 tick
room lobby width=64 height=48 speed=30
instance 0 0 host
)")
        .text();
}

TEST(EventBuffersGame, ABufferAndMapsTheGameMakesInPlaceOfAnEventsOwnSurviveTheEvent)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const int port = free_tcp_port();
    ASSERT_GT(port, 0);
    const GameResult r = game_play("event_buffers", event_buffers_game(port));
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    // The game's buffer and the save's map took the indices of the event's own (else the case
    // shows nothing); the networking event's map may have a free index below its own.
    EXPECT_EQ(r.lines_after("buffer reused "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_EQ(r.lines_after("map reused "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_EQ(r.lines_after("own buffer "), std::vector<std::string>{"kept hello"}) << r.describe();
    EXPECT_EQ(r.lines_after("own map "), (std::vector<std::string>{"net map", "save map"})) << r.describe();
}

}  // namespace
