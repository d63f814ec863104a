// tests/diagnostics/profiler_test.cpp: the profiler's call tree under a stepped clock, its debugger block
// (parsed field by field), its history links, and the file report of a written game that calls
// one script from two others.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "io/buffer.h"
#include "diagnostics/profiler.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"
#include "runtime/profiler_samples.h"
#include "tests/world/written_game.h"
#include "world/start/command_line.h"
#include "world/frame/frame.h"
#include "world/hooks/hook_install.h"

namespace {

int64_t g_now = 0;

struct SteppedClock : ::testing::Test {
    void SetUp() override
    {
        g_now = 1000;
        g_time_now_test_seam = [] { return g_now; };
        hooks_install();  // the player's start-up installs the profiler's sample hooks
        g_format.new_systems = false;
    }
    void TearDown() override
    {
        profiler_destroy();
        g_time_now_test_seam = nullptr;
    }
};

// Reads the debugger block back in the order it is written.
struct BlockReader {
    const uint8_t* p;
    const uint8_t* end;
    template <typename T> T get()
    {
        T v{};
        EXPECT_LE(p + sizeof(T), end);
        if (p + sizeof(T) <= end) std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        return v;
    }
};

struct SentNode {
    uint32_t code, calls, time;
    int32_t child, sibling;
};

// One sampled frame: code 5 runs 100 us, inside it built-in 3 runs 30 us twice, then code 7 runs
// 50 us and calls code 5 for 20 us (a second node of the same key under another parent).
void sample_frame()
{
    profiler_frame_begin();
    profiler_sample_begin(1, 5);
    g_now += 20;
    for (int i = 0; i < 2; ++i) {
        profiler_sample_begin(0, 3);
        g_now += 30;
        profiler_sample_end();
    }
    g_now += 20;
    profiler_sample_end();
    profiler_sample_begin(1, 7);
    g_now += 30;
    profiler_sample_begin(1, 5);
    g_now += 20;
    profiler_sample_end();
    profiler_sample_end();
    profiler_frame_end();
}

TEST_F(SteppedClock, DebuggerBlockHoldsTheTreeWithChildrenWithinTheirParents)
{
    profiler_init(nullptr, 0);
    EXPECT_FALSE(g_profiler.file_mode);
    EXPECT_TRUE(g_profiler.history_kept);  // older systems, no report name
    profiler_set_enabled(true);
    sample_frame();
    sample_frame();

    Buffer reply;
    profiler_send(&reply);
    BlockReader r{reply.data, reply.data + reply.position};
    EXPECT_EQ(r.get<int32_t>(), 2);                   // frames
    EXPECT_FLOAT_EQ(r.get<float>(), 2 * 150 / 1000.0f);  // frame time, milliseconds
    EXPECT_FLOAT_EQ(r.get<float>(), 0.0f);            // no game step
    EXPECT_FLOAT_EQ(r.get<float>(), 150 / 1000.0f);   // one period between the two frame starts
    int32_t count = r.get<int32_t>();
    ASSERT_EQ(count, 5);  // root, code 5, built-in 3, code 7, code 5 under code 7
    std::vector<SentNode> nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back({r.get<uint32_t>(), r.get<uint32_t>(), r.get<uint32_t>(), r.get<int32_t>(), r.get<int32_t>()});
    const std::vector<std::vector<uint32_t>> want = {
        // code, calls, time, child, sibling
        {0, 0, 0, 1, uint32_t(-1)},
        {100005, 2, 200, 2, 3},
        {3, 4, 120, uint32_t(-1), uint32_t(-1)},
        {100007, 2, 100, 4, uint32_t(-1)},
        {100005, 2, 40, uint32_t(-1), uint32_t(-1)},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i].code, want[i][0]);
        EXPECT_EQ(nodes[i].calls, want[i][1]);
        EXPECT_EQ(nodes[i].time, want[i][2]);
        EXPECT_EQ(uint32_t(nodes[i].child), want[i][3]);
        EXPECT_EQ(uint32_t(nodes[i].sibling), want[i][4]);
    }
    // Each parent's time covers its children's.
    for (size_t i = 1; i < nodes.size(); ++i) {
        uint32_t children = 0;
        for (int32_t c = nodes[i].child; c >= 0; c = nodes[size_t(c)].sibling) children += nodes[size_t(c)].time;
        EXPECT_LE(children, nodes[i].time) << i;
    }
    // The history: two frames of {frame time, step time, node count, 3 words per node}.
    EXPECT_EQ(r.get<uint32_t>(), 1u);
    uint32_t entries = r.get<uint32_t>();
    EXPECT_EQ(entries, 2u * (3 + 3 * 5));
    EXPECT_EQ(r.get<int32_t>(), 150);
    EXPECT_EQ(r.get<int32_t>(), 0);
    EXPECT_EQ(r.get<int32_t>(), 5);
    EXPECT_EQ(r.get<int32_t>(), 0);                          // root key
    EXPECT_EQ(r.get<int32_t>(), 0);                          // root time this frame
    EXPECT_EQ(uint32_t(r.get<int32_t>()), 0xFFFF0001u);      // no sibling, first child 1
    EXPECT_EQ(r.get<int32_t>(), 100005);
    EXPECT_EQ(r.get<int32_t>(), 100);
    EXPECT_EQ(uint32_t(r.get<int32_t>()), 0x00030002u);
    // The send restarted the totals.
    EXPECT_EQ(g_profiler.frame_count, 0);
    EXPECT_EQ(g_profiler.nodes.size(), 1u);
    EXPECT_TRUE(g_profiler.history.empty());
}

TEST_F(SteppedClock, SamplingStatesTable)
{
    struct Case {
        const char* name;
        bool enabled, paused;
        bool send_mid_frame;
        size_t nodes_after;  // nodes after the frame (and the send, if any)
        int32_t first_word;  // first word of a send, -1: no send
    };
    const Case cases[] = {
        {"disabled: nothing sampled", false, false, false, 1, 0},
        {"paused: nothing sampled", true, true, false, 1, 0},
        {"enabled: the tree grows and a send resets it", true, false, false, 1, 1},
        {"a send during a sampled frame answers 0 and keeps the tree", true, false, true, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profiler_init(nullptr, 0);
        profiler_set_enabled(c.enabled);
        profiler_set_paused(c.paused);
        profiler_frame_begin();
        EXPECT_EQ(g_profiler_samples.on, c.enabled && !c.paused);
        profiler_sample_begin(1, 2);
        g_now += 10;
        profiler_sample_end();
        Buffer reply;
        if (c.send_mid_frame) {
            profiler_send(&reply);
        } else {
            profiler_frame_end();
            profiler_send(&reply);
        }
        int32_t first = -1;
        std::memcpy(&first, reply.data, 4);
        EXPECT_EQ(first, c.first_word);
        EXPECT_EQ(g_profiler.nodes.size(), c.nodes_after);
    }
    // Pausing switches sampling off at once; the next frame begin brings it back.
    profiler_init(nullptr, 0);
    profiler_set_enabled(true);
    profiler_frame_begin();
    profiler_set_paused(true);
    EXPECT_FALSE(g_profiler_samples.on);
    profiler_set_paused(false);
    EXPECT_FALSE(g_profiler_samples.on);
    profiler_frame_begin();
    EXPECT_TRUE(g_profiler_samples.on);
}

TEST(ProfilerLinks, PackedUnsignedWithFarIndicesAsNone)
{
    struct Case {
        int32_t sibling, child;
        uint32_t packed;
    };
    const Case cases[] = {
        {-1, -1, 0xFFFFFFFFu},    {0, 1, 0x00000001u},      {32767, 32768, 0x7FFF8000u},
        {40000, 1, 0x9C400001u},  {0xFFFE, 0, 0xFFFE0000u}, {0xFFFF, 70000, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(profiler_links_pack(c.sibling, c.child), c.packed) << c.sibling << "," << c.child;
}

// A written game whose step event calls `left` and `right`, each of which calls `leaf`.
const char* const GAME = R"(
header name=profiled systems=0 rooms=0
function leaf
function left
function right
function test_game_end
asm
.code leaf_code
push.i 1
conv.i.v
ret.v
.code left_code
call.i leaf 0
ret.v
.code right_code
call.i leaf 0
ret.v
.code tick
call.i left 0
discard.v
call.i right 0
discard.v
exit.i
end
script leaf leaf_code
script left left_code
script right right_code
object runner
event step 0 tick
room only speed=30
instance 0 0 runner
)";

// name -> calls (calls per frame x frames) from a report's lines.
std::map<std::string, double> report_calls(const std::string& path, int64_t& frames)
{
    std::ifstream in(path);
    std::string line;
    std::map<std::string, double> calls;
    bool rows = false;
    frames = -1;
    while (std::getline(in, line)) {
        if (line.rfind("Frames: ", 0) == 0) frames = std::stoll(line.substr(8));
        if (rows) {
            std::istringstream fields(line);
            std::string name;
            double per_frame, per_call, per_frame_calls;
            std::getline(fields, name, '\t');
            fields >> per_frame >> per_call >> per_frame_calls;
            if (calls.count(name)) ADD_FAILURE() << "two lines for " << name;
            calls[name] = per_frame_calls * double(frames);
        }
        if (line.rfind("Name\t", 0) == 0) rows = true;
    }
    return calls;
}

TEST(ProfilerGame, FileReportMergesOneScriptCalledFromTwo)
{
    char dir[] = "/tmp/profiler_test_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/profile.txt";
    g_now = 1000000;
    g_time_now_test_seam = [] { return g_now; };
    g_frame_clock_test_seam.now_us = [] { return g_now; };
    g_frame_clock_test_seam.wait_us = [](int64_t us) { return g_now += us; };
    ASSERT_TRUE(written_game::load(GAME));

    struct Case {
        int32_t interval;
        bool report_before_flush;
    };
    for (Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.interval);
        std::remove(path.c_str());
        g_command_line_settings.profile_file = path;
        g_command_line_settings.profile_interval = c.interval;
        constexpr int FRAMES = 40;  // 40 frames at 30 per second: past one second
        written_game::run(FRAMES);
        EXPECT_EQ(access(path.c_str(), F_OK) == 0, c.report_before_flush);
        g_run_flag = 0;
        g_room_request = ROOM_REQUEST_NONE;
        profiler_flush();
        int64_t frames = 0;
        std::map<std::string, double> calls = report_calls(path, frames);
        EXPECT_EQ(frames, FRAMES);
        EXPECT_NEAR(calls["leaf_code"], 2.0 * FRAMES, 1e-6);
        EXPECT_NEAR(calls["left_code"], double(FRAMES), 1e-6);
        EXPECT_NEAR(calls["right_code"], double(FRAMES), 1e-6);
        EXPECT_NEAR(calls["Game step"], double(FRAMES), 1e-6);
        profiler_destroy();
        game_end_run();
    }
    g_command_line_settings.profile_file.clear();
    written_game::unload();
    // The game ends as the player's shut-down ends it: its scripts and objects free their codes,
    // and the pass's end releases its global container.
    asset_stores_free();
    run_state_free();
    g_time_now_test_seam = nullptr;
    g_frame_clock_test_seam = {};
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
