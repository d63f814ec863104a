// tests/games/error_texts_game_test.cpp: the player's error reports, as a game author reads them:
// a variable read before it is set is named as the listing wrote it, without the player's own
// numbers for it, and call-stack lines of code without a line table carry no line number.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

TEST(ErrorTextsGame, AnUnsetVariableIsNamedAsWrittenAndLinesWithoutNumbersAreLeftOut)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string room = "object counter\nevent step 0 tick\nroom only speed=30\ninstance 0 0 counter\n";
    const struct {
        const char* name;
        std::string game;
        const char* says;
    } cases[] = {
        {"plain", game_listing::GameText("name=error_texts").code("tick", "debug_message(string(global.lives));").lines(room).text(),
         "Variable global.lives not set before reading it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GameResult r = game_play(std::string("error_texts_") + c.name, c.game);
        EXPECT_NE(r.exit_code, 0) << r.describe();
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.describe();
        EXPECT_EQ(r.output.find("(id "), std::string::npos) << r.describe();
        EXPECT_EQ(r.output.find("(line -1)"), std::string::npos) << r.describe();
        EXPECT_NE(r.output.find("    tick\n"), std::string::npos) << r.describe();
    }
}

}  // namespace
