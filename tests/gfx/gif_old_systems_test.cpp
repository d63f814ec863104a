// tests/gfx/gif_old_systems_test.cpp: a data file of the older systems has no GIF recording
// built-ins. The families are registered once per process, at the first load: the case ends as
// the player's shut-down does, with the table and the header's constants freed, so that the next
// load registers the families of its own systems.
#include <gtest/gtest.h>

#include "data/room_store.h"
#include "runtime/builtin_registry.h"
#include "runtime/constants.h"
#include "tests/world/written_game.h"

namespace {

TEST(GifOldSystems, NoRecordingBuiltins)
{
    // As after the shut-down of a game of the newer systems, which registered the GIF family.
    constants_free();
    builtins_free();
    ASSERT_TRUE(written_game::load("header name=Old systems=1 rooms=0\nroom only speed=30\n")) << load_error_text();
    EXPECT_GE(builtin_find("buffer_create"), 0);
    for (const char* name : {"gif_open", "gif_add_frame", "gif_save", "gif_save_buffer"})
        EXPECT_LT(builtin_find(name), 0) << name;
    room_store_clear();
    constants_free();
    builtins_free();
}

}  // namespace
