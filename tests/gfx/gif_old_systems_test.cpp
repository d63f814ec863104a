// tests/gfx/gif_old_systems_test.cpp: a data file of the older systems has no GIF recording
// built-ins (the families are registered once per process, so this needs its own program).
#include <gtest/gtest.h>

#include "data/room_store.h"
#include "runtime/builtin_registry.h"
#include "tests/world/written_game.h"

namespace {

TEST(GifOldSystems, NoRecordingBuiltins)
{
    ASSERT_TRUE(written_game::load("header name=Old systems=1 rooms=0\nroom only speed=30\n")) << load_error_text();
    EXPECT_GE(builtin_find("buffer_create"), 0);
    for (const char* name : {"gif_open", "gif_add_frame", "gif_save", "gif_save_buffer"})
        EXPECT_LT(builtin_find(name), 0) << name;
    room_store_clear();
}

}  // namespace
