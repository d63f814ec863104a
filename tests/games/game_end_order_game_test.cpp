// tests/games/game_end_order_game_test.cpp: what a game sees when it ends, played by the player:
// at game end a persistent instance runs its clean-up event before the game-end event of every
// instance, and a plain instance runs none of them before the game-end event; the display query
// that has no answer on this platform reads 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/game_harness.h"

namespace {

// `keeper` is persistent, `plain` is not; both print from their clean-up (event 12) and
// game-end (other 3) events. The keeper prints the display query's answer in its create event
// and ends the game in its second step.
const char* const GAME = R"(header name=gameend
function debug_message
function game_end
function string
function display_query_stub
asm
.instvar steps
.code keeper_create
push.d 0
conv.d.v
pop.v.v self.steps
push.s "query "
conv.s.v
call.i display_query_stub 0
call.i string 1
add.v.v
call.i debug_message 1
discard.v
exit.i
.code keeper_step
push.v self.steps
push.d 1
conv.d.v
add.v.v
pop.v.v self.steps
push.v self.steps
push.d 2
conv.d.v
cmp.v.v lt
bt more
call.i game_end 0
discard.v
more:
exit.i
.code keeper_cleanup
push.s "cleanup keeper"
conv.s.v
call.i debug_message 1
discard.v
exit.i
.code keeper_gameend
push.s "game end keeper"
conv.s.v
call.i debug_message 1
discard.v
exit.i
.code plain_cleanup
push.s "cleanup plain"
conv.s.v
call.i debug_message 1
discard.v
exit.i
.code plain_gameend
push.s "game end plain"
conv.s.v
call.i debug_message 1
discard.v
exit.i
end
object keeper persistent=1
event create 0 keeper_create
event step 0 keeper_step
event cleanup 0 keeper_cleanup
event other 3 keeper_gameend
object plain
event cleanup 0 plain_cleanup
event other 3 plain_gameend
room only speed=60 width=64 height=64
instance 10 10 keeper
instance 20 20 plain
)";

std::vector<std::string> marked_lines(const GameResult& r)
{
    std::vector<std::string> out;
    for (const std::string& line : r.lines())
        if (line.rfind("cleanup ", 0) == 0 || line.rfind("game end ", 0) == 0 || line.rfind("query ", 0) == 0)
            out.push_back(line);
    return out;
}

TEST(GameEndOrderGame, PersistentCleanUpRunsBeforeTheGameEndEventsAndTheQueryReadsZero)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult r = game_play("gameend", GAME);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    const std::vector<std::string> got = marked_lines(r);
    ASSERT_GE(got.size(), 4u) << r.describe();
    EXPECT_EQ(got[0], "query 0");
    EXPECT_EQ(got[1], "cleanup keeper");
    // The game-end events come next, one per instance (in the room's order); the plain
    // instance's clean-up, if any, comes only after them, when the room is taken down.
    std::vector<std::string> ends(got.begin() + 2, got.begin() + 4);
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"game end keeper", "game end plain"})) << r.describe();
    for (size_t k = 4; k < got.size(); ++k) EXPECT_NE(got[k], "cleanup keeper") << r.describe();
}

}  // namespace
