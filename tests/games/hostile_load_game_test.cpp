// tests/games/hostile_load_game_test.cpp: heavy and lying input the player reads.
//
// A data file whose objects form one parent chain 20,000 deep loads in well under a second and the
// deepest object runs the create handler it inherits from the root. An archive whose entry claims
// almost 2 GiB while holding a few bytes is unpacked by the game under a memory ceiling the claim
// would pass: the lying entries write nothing, the good one is written, and the game goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/games/hostile_child.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/game_listing/game_text.h"

namespace {

constexpr int DEPTH = 20000;

TEST(HostileLoad, ADeepParentChainLoadsInUnderASecond)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    std::string world = "object o0\nevent create 0 root_create\n";
    for (int i = 1; i < DEPTH; ++i) world += "object o" + std::to_string(i) + " parent=o" + std::to_string(i - 1) + "\n";
    world += "room only speed=60 width=64 height=64\ninstance 0 0 o" + std::to_string(DEPTH - 1) + "\n";
    const std::string d = game_listing::GameText("name=hostile_chain")
                              .code("root_create", "debug_message('root create');\ngame_end();\n")
                              .lines(world)
                              .text();
    GameOptions options;
    options.timeout_s = 60;
    const GameResult r = game_play("hostile_chain", d, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("root create").size(), 1u) << r.describe();
    const std::vector<std::string> linked = r.lines_after("Object events linked in ");
    ASSERT_EQ(linked.size(), 1u) << r.describe();
    // "<n> microseconds"; the sanitizers included, the pass takes a fraction of the second.
    EXPECT_LT(std::stol(linked[0]), 1000000L) << linked[0];
}

// A small entry that claims almost 2 GiB, one that claims less than it holds, and a good one.
const char* const MAKE_LYING_ZIP = R"PY(
import struct, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big_claim.txt', b'only a few real bytes\n')
    z.writestr('small_claim.txt', b'x' * 5000)
    z.writestr('good.txt', b'good\n')
data = bytearray(open(path, 'rb').read())
with zipfile.ZipFile(path) as z:
    infos = {i.filename: i for i in z.infolist()}
for name, size in (('big_claim.txt', 0x7FFFFF00), ('small_claim.txt', 10)):
    # The uncompressed size in the local header (+22) and the central header (+24).
    struct.pack_into('<I', data, infos[name].header_offset + 22, size)
    cd = data.find(b'PK\x01\x02')
    while cd >= 0:
        n = struct.unpack_from('<H', data, cd + 28)[0]
        if data[cd + 46:cd + 46 + n].decode() == name:
            struct.pack_into('<I', data, cd + 24, size)
        cd = data.find(b'PK\x01\x02', cd + 4)
open(path, 'wb').write(bytes(data))
)PY";

TEST(HostileLoad, ALyingZipWritesOnlyItsGoodEntry)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string folder = make_temp_dir("lying-zip");
    std::string ignored;
    ASSERT_TRUE(python_run_code(MAKE_LYING_ZIP, {folder + "/lying.zip"}, ignored)) << ignored;
    const std::vector<unsigned char> zip = read_file_bytes(folder + "/lying.zip");
    ASSERT_FALSE(zip.empty());
    const std::string d =
        game_listing::GameText("name=hostile_zip")
            .code("create", "debug_message('entries ' + string(zip_unzip('lying.zip', 'out')));\n"
                            "debug_message('good ' + string(file_exists('out/good.txt')));\n"
                            "debug_message('big claim ' + string(file_exists('out/big_claim.txt')));\n"
                            "debug_message('small claim ' + string(file_exists('out/small_claim.txt')));\n"
                            "game_end();\n")
            .lines("object o\nevent create 0 create\nroom only speed=60 width=64 height=64\ninstance 0 0 o\n")
            .text();
    GameOptions options;
    options.files["lying.zip"] = std::string(zip.begin(), zip.end());
    // Believing the claim would take 2 GiB; the player's own needs stay far below the ceiling.
    options.env = {{"ASAN_OPTIONS", hostile::asan_options_with("hard_rss_limit_mb=1536")}};
    options.timeout_s = 60;
    const GameResult r = game_play("hostile_zip", d, options);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.lines_after("entries "), std::vector<std::string>{"3"}) << r.describe();
    EXPECT_EQ(r.lines_after("good "), std::vector<std::string>{"1"}) << r.describe();
    EXPECT_EQ(r.lines_after("big claim "), std::vector<std::string>{"0"}) << r.describe();
    EXPECT_EQ(r.lines_after("small claim "), std::vector<std::string>{"0"}) << r.describe();
}

}  // namespace
