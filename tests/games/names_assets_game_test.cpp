// tests/games/names_assets_game_test.cpp: the object of asset names that a game under the
// collector finds on its global object, read by the game's byte code: fonts and shaders name
// themselves there like every other kind, and a name two kinds share holds the later kind's index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_harness.h"

namespace {

// The names object is read from the global object, then each name as a member of it.
const char* const GAME = R"(header name=asset_names flags=0x8000 systems=2
function debug_message
function game_end
function string
asm
.instvar @@asset_names@@ caption badge tint glow hero main only
.code create
.local names
push.v globalchain.#100000
pop.v.v local.names
@READS@
call.i game_end 0
discard.v
exit.i
end
object main
event create 0 create
object hero
room only
instance 0 0 main
font caption
font badge size=8
font tint
font hero
shader glow
shader tint
)";

TEST(NamesAssetsGame, FontsAndShadersNameThemselvesAndTheLaterKindWins)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::vector<std::string> names = {"caption", "badge", "tint", "glow", "hero", "main", "only"};
    std::string reads;
    for (size_t i = 0; i < names.size(); ++i)
        reads += "push.s \"" + names[i] + " \"\nconv.s.v\npush.v local.names\npush.v member.#" + std::to_string(100001 + i) +
                 "\ncall.i string 1\nadd.v.v\ncall.i debug_message 1\ndiscard.v\n";
    std::string game = GAME;
    game.replace(game.find("@READS@"), 7, reads);
    const GameResult r = game_play("names_assets", game);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    std::vector<std::string> got;
    for (const std::string& n : names)
        for (const std::string& line : r.lines_after(n + " ")) got.push_back(n + " " + line);
    // Fonts caption 0, badge 1, tint 2, hero 3; shaders glow 0, tint 1. Fonts come after objects
    // (hero is object 1) and shaders after fonts, so hero is font 3 and tint shader 1.
    EXPECT_EQ(got, (std::vector<std::string>{"caption 0", "badge 1", "tint 1", "glow 0", "hero 3", "main 0", "only 0"}))
        << r.describe();
}

}  // namespace
