// tests/world/sample_game_test.cpp: the bundled sample game loads and runs for a bounded number of frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "audio/audio_engine.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_store.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_targets.h"
#include "runtime/variable_registry.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/builtins/builtin_variables.h"
#include "world/events/event_dispatch.h"
#include "world/frame/frame.h"
#include "world/frame/game_run.h"
#include "world/frame/game_step.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "world/start/startup.h"

namespace {

std::string env_or(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double global_number(int32_t slot)
{
    ScriptValue v;
    value_init_unset(&v);
    global_variable_get(VARIABLE_ID_USER_BASE + slot, ARRAY_INDEX_NONE, &v);
    double d = value_kind(&v) == VALUE_REAL || value_kind(&v) == VALUE_INT32 || value_kind(&v) == VALUE_INT64
                   ? value_as_real(&v)
                   : -1;
    value_clear(&v);
    return d;
}

int64_t g_now = 0;

}  // namespace

TEST(SampleGame, RunsItsFirstRoomForABoundedNumberOfFrames)
{
    const std::string folder = env_or("PLAYER_SOURCE_DIR", ".") + "/tools/sample";
    const std::string text = read_text(folder + "/game.txt");
    ASSERT_FALSE(text.empty());
    datafile::WorldDesc world = datafile::parse_world_description(text, folder);
    std::vector<uint8_t> bytes = datafile::build_world(world);
    // The file the build made with the command-line tool is the same game.
    std::ifstream built(env_or("PLAYER_BINARY_DIR", ".") + "/sample/game.dat", std::ios::binary);
    if (built) {
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
        EXPECT_EQ(file, bytes);
    }
    // The built-in variables the game names (x, y, image_speed) are registered as at start-up.
    builtin_variables_register_all();
    g_link_resolver_test_seam = link_resolver_default();
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();

    g_now = 0;
    g_frame_clock_test_seam.now_us = []() { return g_now; };
    g_frame_clock_test_seam.wait_us = [](int64_t us) { return g_now += us; };
    g_run_flag = 0;
    run_start();
    ASSERT_EQ(g_run_flag, 1);
    for (int frame = 0; frame < 90 && g_run_flag == 1; ++frame) frame_run();
    EXPECT_EQ(g_run_flag, 1);
    EXPECT_EQ(g_current_room, 0);
    ASSERT_NE(g_current_room_ptr, nullptr);
    EXPECT_EQ(g_current_room_ptr->active.count, 4);
    EXPECT_TRUE(g_current_room_ptr->tiles.empty());  // the field is drawn, not tiled
    EXPECT_EQ(g_step_count, 90);
    EXPECT_EQ(global_number(0), 0);            // no key pressed: no coin taken
    EXPECT_EQ(global_number(1), 1800 - 90);    // the clock counts the minute down every step
    EXPECT_EQ(g_now, 90 * 33333);      // 90 frames at the header's 30 a second
    g_run_flag = 0;
    game_end_run();
    // The pass ends as the player ends it: shut-down frees the game's sounds, pictures, code and
    // texts before the image they point into goes with this case.
    shutdown_input_audio_profiler();
    runtime_shutdown();
    run_state_free();
    // Its sounds were read with the file although the engine never started here: they go too.
    EXPECT_EQ(g_audio_assets.count, 0);
    builtin_variables_register_all();  // shut-down cleared the table; start-up fills it again
    g_frame_clock_test_seam = FrameClock{};
}
