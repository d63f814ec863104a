// tests/assets/sprite_builtins_test.cpp: the sprite built-ins: their registration order and counts, and one table
// of their answers for missing, bitmap and vector sprites, with the runtime errors and debug lines they give.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/format_flags.h"
#include "assets/asset_web.h"
#include "assets/sprite.h"
#include "assets/sprite_builtins.h"
#include "assets/sprite_mask.h"
#include "assets/sprite_store.h"
#include "data/data_file.h"
#include "runtime/log.h"
#include "tests/assets/picture_fixture.h"
#include "gfx/device.h"
#include "gfx/surface.h"
#include "tests/gfx/gfx_fixture.h"
#include "tests/support/hook_table_scope.h"

using picture_fixture::builtin_call;
using picture_fixture::script_real;
using picture_fixture::script_text;

namespace {

// Names in registration order: a name's position here is the index builtin_find must give back.
// The three speed built-ins stand last, at 45 to 47, so a run without the newer systems checks the
// first 45 entries and stops there.
const char* const SPRITE_BUILTINS[] = {
    "sprite_get_name",       "sprite_exists",           "sprite_name",
    "sprite_get_number",     "sprite_get_width",        "sprite_get_height",
    "sprite_get_transparent", "sprite_get_smooth",      "sprite_get_preload",
    "sprite_get_xoffset",    "sprite_get_yoffset",      "sprite_get_bbox_mode",
    "sprite_get_bbox_left",  "sprite_get_bbox_right",   "sprite_get_bbox_top",
    "sprite_get_bbox_bottom", "sprite_get_precise",     "sprite_collision_mask",
    "sprite_ignored_a",      "sprite_ignored_b",        "sprite_stub_zero",
    "sprite_ignored_d",      "sprite_set_offset",       "sprite_set_bbox_mode",
    "sprite_set_bbox",       "sprite_set_precise",      "sprite_set_alpha_from_sprite",
    "sprite_add",            "sprite_create_from_screen", "sprite_add_from_screen",
    "sprite_create_from_surface", "sprite_add_from_surface", "sprite_replace",
    "sprite_obsolete_a",     "sprite_obsolete_b",       "sprite_save_strip",
    "sprite_delete",         "sprite_duplicate",        "sprite_assign",
    "sprite_merge",          "sprite_save",             "sprite_prefetch",
    "sprite_prefetch_multi", "sprite_flush",            "sprite_flush_multi",
    "sprite_set_speed",      "sprite_get_speed_type",   "sprite_get_speed",
};
// Argument counts parallel to SPRITE_BUILTINS: position 17 holds 9 for sprite_collision_mask,
// position 45 holds 3 for sprite_set_speed. A name put in or taken out there needs the same change
// here, or the counts after it shift onto the wrong names.
const int32_t SPRITE_BUILTIN_ARGS[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9, 2, 3, 2, 2, 3, 2,
                                       5, 2, 2, 6, 8, 7, 9, 8, 7, 1, 2, 2, 1, 1, 2, 2, 3, 1, 1, 1, 1, 3, 1, 1};

TEST(SpriteBuiltinTable, RegisterInOrderWithTheirCountsAndTheSpeedsOnlyWithTheNewerSystems)
{
    // The loop below reads both arrays with one index, so unequal lengths would pair names with
    // wrong counts or read past an end.
    static_assert(std::size(SPRITE_BUILTINS) == 48 && std::size(SPRITE_BUILTIN_ARGS) == 48);
    for (bool newer : {false, true}) {
        SCOPED_TRACE(newer);
        // The table is emptied first so that indices start at 0 in both passes. The flag is set
        // before registering, because it decides whether the speed built-ins go in.
        builtins_free();
        g_format.new_systems = newer;
        builtins_register_sprites();
        // The block, then the adding built-in with fixed flags after it.
        const int32_t block = newer ? 48 : 45;
        ASSERT_EQ(g_builtins.count, block + 1);
        for (int32_t i = 0; i < block; ++i) {
            EXPECT_EQ(builtin_find(SPRITE_BUILTINS[i]), i) << SPRITE_BUILTINS[i];
            int32_t argc = -1;
            builtin_entry_get(i, nullptr, nullptr, &argc);
            EXPECT_EQ(argc, SPRITE_BUILTIN_ARGS[i]) << SPRITE_BUILTINS[i];
        }
        // This built-in follows the block directly, so its index moves with it: 45 without the
        // newer systems, 48 with them.
        EXPECT_EQ(builtin_find("sprite_add_ext"), block);
        int32_t argc = -1;
        builtin_entry_get(block, nullptr, nullptr, &argc);
        EXPECT_EQ(argc, 6);
        // Entries 0 and 2, sprite_get_name and sprite_name, are two names for one function, which
        // the equal pointers show.
        BuiltinFunction name_a = nullptr, name_b = nullptr;
        builtin_entry_get(0, nullptr, &name_a, nullptr);
        builtin_entry_get(2, nullptr, &name_b, nullptr);
        EXPECT_EQ(name_a, name_b);
    }
    builtins_free();
    g_format.new_systems = false;
}

// The store: 0 a 3-frame 4 x 4 bitmap sprite (pixel i of every frame has alpha i * 17, so pixel 0 is clear and
// pixel 1 has alpha 17), 1 an empty slot, 2 a vector sprite without masks.
class SpriteBuiltins : public ::testing::Test {
protected:
    // SetUp overwrites instances_touch and TearDown does not put it back by hand; the hook table
    // is left to this member, which lives as long as one test's fixture object.
    HookTableScope<SpriteWorldHooks> sprite_world_scope{g_sprite_world};
    void SetUp() override
    {
        std::vector<uint32_t> px(16 * 3);
        // i % 16 starts the alphas over in each frame, so the three frames are alike. The highest
        // is 15 * 17 = 255 and just fits the top byte; pixel 1 becomes 0x11336699.
        for (size_t i = 0; i < px.size(); ++i) px[i] = 0x00336699u | uint32_t((i % 16) * 17) << 24;
        sprite_store_resize(3);
        Sprite& a = *sprite_store_fill(0, "frames");
        // The 1 and 2 near the end are the origin, read back later through sprite_get_xoffset and
        // sprite_get_yoffset.
        ASSERT_TRUE(sprite_set_from_pixels(a, px.data(), 4, 4, 3, 1, false, false, false, 1, 2, true));
        a.index = 0;
        Sprite& v = *sprite_store_fill(2, "shape");
        v.index = 2;
        // This sprite is made from plain fields with no vector block behind it, which is enough
        // for built-ins that look at the kind and refuse.
        v.kind = SPRITE_VECTOR;
        v.width = v.height = 8;
        v.frame_count = 1;
        builtins_free();
        // Without the flag at this point the speed rows of the table would call names that are not
        // registered.
        g_format.new_systems = true;
        builtins_register_sprites();
        touched.clear();
        // Mechanism test: the sprite world's instance refresh is a fake that records the sprites it is told
        // about.
        g_sprite_world.instances_touch = [](int32_t sprite) { touched.push_back(sprite); };
        saved_debug = g_log_debug;
        g_log_debug = &debug;
        // Takes and drops an error left by earlier work, so the first check of a test sees its
        // own.
        picture_fixture::last_error_take();
    }
    void TearDown() override
    {
        // The buffer is a member and dies with the fixture, so the global must stop pointing at it
        // before that.
        g_log_debug = saved_debug;
        builtins_free();
        g_format.new_systems = false;
        picture_fixture::stores_reset();
        sprite_store_clear();
        texture_slots_free_all();
    }
    // Gives the debug text written since the last call and empties the buffer, so a line is not
    // counted twice. The text is copied out before the length and the terminator are reset; a null
    // text counts as empty.
    std::string debug_take()
    {
        std::string t = debug.text ? std::string(debug.text, debug.length) : "";
        debug.length = 0;
        if (debug.text) debug.text[0] = 0;
        return t;
    }
    // Static, so that the lambda given to the sprite world needs no capture to reach it. It
    // therefore outlives a test, and SetUp has to clear it.
    static inline std::vector<int32_t> touched;
    TextBufferChannel debug;
    OutputChannel* saved_debug = nullptr;
};

// The rows run from top to bottom on one store and share its state: the speed and type that the
// first sprite_set_speed row stores are what the next two rows read. A new row must leave sprites
// 0 and 2 as the later rows expect them.
TEST_F(SpriteBuiltins, AnswersErrorsAndLogLinesFollowTheTable)
{
    struct Row {
        const char* builtin;
        std::vector<double> args;
        double result;
        const char* error;  ///< part of the runtime error's text, or "" for none
        const char* debug;  ///< part of the debug line, or "" for none
    };
    const Row rows[] = {
        // Properties: -1 for a missing sprite (index -1, past the end, an empty slot).
        {"sprite_get_width", {-1}, -1, "", ""},
        {"sprite_get_width", {0}, 4, "", ""},
        {"sprite_get_width", {0.9}, 4, "", ""},  // reals truncate toward zero
        {"sprite_get_height", {7}, -1, "", ""},
        {"sprite_get_number", {1}, -1, "", ""},
        {"sprite_get_number", {0}, 3, "", ""},
        {"sprite_exists", {1}, 0, "", ""},
        {"sprite_exists", {2}, 1, "", ""},
        {"sprite_get_xoffset", {0}, 1, "", ""},
        {"sprite_get_yoffset", {0}, 2, "", ""},
        {"sprite_get_precise", {0}, 0, "", ""},
        {"sprite_get_bbox_mode", {0}, BBOX_AUTOMATIC, "", ""},
        {"sprite_ignored_a", {0, 0}, 0, "", ""},
        {"sprite_stub_zero", {0, 0}, 0, "", ""},
        {"sprite_obsolete_b", {0, 0}, SPRITE_BUILTIN_DEFAULT, "", "no longer supported"},
        // Vector sprites refuse what needs bitmaps.
        {"sprite_collision_mask", {2, 0, 0, 0, 0, 0, 0, 0, 0}, -1, "vector and skeleton", ""},
        {"sprite_collision_mask", {1, 0, 0, 0, 0, 0, 0, 0, 0}, -1, "", ""},
        {"sprite_set_precise", {2, 1}, -1, "no collision masks", ""},
        {"sprite_set_precise", {2, 0}, -1, "", ""},
        {"sprite_set_alpha_from_sprite", {0, 2}, -1, "vector and skeleton", ""},
        {"sprite_set_alpha_from_sprite", {0, 1}, -1, "", ""},
        {"sprite_add_from_surface", {2, 0, 0, 0, 4, 4, 0, 0}, -1, "made at run time", ""},
        {"sprite_save_strip", {2}, -1, "vector and skeleton", ""},
        {"sprite_duplicate", {2}, -1, "cannot be duplicated", ""},
        {"sprite_duplicate", {1}, -1, "", ""},
        {"sprite_assign", {0, 1}, -1, "does not exist", ""},
        {"sprite_assign", {2, 0}, -1, "cannot be assigned", ""},
        {"sprite_merge", {0, 2}, -1, "cannot be merged", ""},
        {"sprite_merge", {5, 0}, -1, "does not exist", ""},
        {"sprite_delete", {1}, -1, "", ""},
        {"sprite_replace", {1}, -1, "", ""},
        // Texture loading and release log what they cannot do.
        {"sprite_prefetch", {2}, -1, "", "is a vector sprite"},
        {"sprite_prefetch", {9}, -1, "", "sprite 9 does not exist"},
        {"sprite_flush", {9}, -1, "", "sprite 9 does not exist"},
        {"sprite_prefetch_multi", {3}, 0, "", "expects an array"},
        // Speeds: stored as given; a missing sprite logs and leaves the default real.
        {"sprite_set_speed", {0, 2.5, 1}, -1, "", ""},
        {"sprite_get_speed", {0}, 2.5, "", ""},
        {"sprite_get_speed_type", {0}, 1, "", ""},
        {"sprite_get_speed", {9}, SPRITE_BUILTIN_DEFAULT, "", "sprite 9 does not exist"},
        {"sprite_set_speed", {9, 1, 0}, -1, "", "sprite 9 does not exist"},
    };
    for (const Row& row : rows) {
        // The trace shows the first argument alone, so sprite_set_precise(2, 1) and
        // sprite_set_precise(2, 0) print the same text.
        SCOPED_TRACE(std::string(row.builtin) + "(" + std::to_string(row.args.empty() ? 0 : row.args[0]) + ")");
        std::vector<ScriptValue> args;
        for (double d : row.args) args.push_back(script_real(d));
        // Row arguments are reals, so the file name that sprite_save_strip takes second is added
        // here instead of in the table.
        if (std::string(row.builtin) == "sprite_save_strip") args.push_back(script_text("strip.png"));
        ScriptValue r = builtin_call(row.builtin, args);
        EXPECT_EQ(r.real, row.result);
        // Taken for every row, even where none is expected: an error left standing would be
        // charged to the next row.
        const std::string error = picture_fixture::last_error_take();
        // An empty string in the row is a check too: no error text at all may be there. The debug
        // line below is held to the same rule.
        if (*row.error) EXPECT_NE(error.find(row.error), std::string::npos) << error;
        else EXPECT_EQ(error, "");
        const std::string line = debug_take();
        if (*row.debug) EXPECT_NE(line.find(row.debug), std::string::npos) << line;
        else EXPECT_EQ(line, "");
    }
    // Nothing in the table changed the vector sprite.
    EXPECT_FALSE(sprite_get(2)->precise);
    EXPECT_EQ(sprite_get(2)->kind, SPRITE_VECTOR);
}

TEST_F(SpriteBuiltins, NamesAndWebAddressesAreAnsweredWithoutLoading)
{
    // Index 0 goes through sprite_get_name and the missing sprites through sprite_name, so both
    // names are called. A missing sprite's name is an empty string.
    for (const auto& [index, want] : {std::pair{0, "frames"}, std::pair{-1, ""}, std::pair{1, ""}}) {
        ScriptValue name = builtin_call(index == 0 ? "sprite_get_name" : "sprite_name", {script_real(index)});
        ASSERT_EQ(value_kind(&name), VALUE_STRING);
        EXPECT_STREQ(name.text && name.text->text ? name.text->text : "", want) << index;
        // Released after the comparison, which reads the characters through name.text.
        value_release(&name);
    }
    // Without an HTTP client, web addresses are refused with a debug line, no slot reserved.
    const AssetWebHooks web = g_asset_web;
    g_asset_web = AssetWebHooks{};
    ScriptValue added = builtin_call("sprite_add", {script_text("https://example.invalid/a.png"), script_real(1),
                                                    script_real(0), script_real(0), script_real(0), script_real(0)});
    EXPECT_EQ(added.real, -1);
    // The store keeps its three slots, and the empty slot 1 is not counted out of them.
    EXPECT_EQ(sprite_count(), 3);
    EXPECT_NE(debug_take().find("web addresses"), std::string::npos);
    ScriptValue replaced = builtin_call("sprite_replace", {script_real(0), script_text("http://example.invalid/a.png"),
                                                           script_real(1), script_real(0), script_real(0), script_real(0),
                                                           script_real(0)});
    // A refused sprite_replace answers 0, unlike the -1 of a refused sprite_add, and the sprite
    // keeps its three old frames.
    EXPECT_EQ(replaced.real, 0);
    EXPECT_EQ(sprite_get(0)->frame_count, 3);
    EXPECT_NE(debug_take().find("web addresses"), std::string::npos);
    // Put back by hand. The checks since the swap are EXPECTs, which do not leave the test early,
    // so a failing one still reaches this line.
    g_asset_web = web;
}

TEST_F(SpriteBuiltins, BoxOffsetAndPrecisionChangesMarkTheInstancesStale)
{
    // A copy, not a reference, so it still holds the old box after the call.
    const SpriteBox before = sprite_get(0)->box;
    // A manual box in automatic mode changes nothing, but the instances are still marked.
    EXPECT_EQ(builtin_call("sprite_set_bbox", {script_real(0), script_real(0), script_real(0), script_real(1),
                                               script_real(1)})
                  .real,
              -1);
    EXPECT_EQ(sprite_get(0)->box, before);
    // The same box call takes effect only once the mode is manual, so the mode has to change
    // first.
    builtin_call("sprite_set_bbox_mode", {script_real(0), script_real(BBOX_MANUAL)});
    builtin_call("sprite_set_bbox", {script_real(0), script_real(0), script_real(0), script_real(1), script_real(1)});
    EXPECT_EQ(sprite_get(0)->box, (SpriteBox{0, 0, 1, 1}));
    builtin_call("sprite_set_offset", {script_real(0), script_real(3), script_real(-2)});
    EXPECT_EQ(sprite_get(0)->origin_x, 3);
    EXPECT_EQ(sprite_get(0)->origin_y, -2);
    builtin_call("sprite_set_precise", {script_real(0), script_real(1)});
    EXPECT_TRUE(sprite_get(0)->precise);
    builtin_call("sprite_set_offset", {script_real(1), script_real(3), script_real(-2)});  // missing: not marked
    // Five marks for sprite 0: the box in automatic mode, the mode, the box again, the offset and
    // the precision. The last offset call named the empty slot 1 and added none.
    EXPECT_EQ(touched, (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

TEST_F(SpriteBuiltins, CollisionMaskShiftsTheToleranceIntoTheAlphaByte)
{
    // Tolerance t keeps pixels whose alpha is above t; tolerance 0 keeps every pixel with alpha 1 or more.
    for (int tolerance : {0, 17, 100, 255, 300}) {
        SCOPED_TRACE(tolerance);
        // The last argument is the tolerance. The calls follow one another on one sprite, so each
        // must replace the masks of the one before; 15, 14, 10, 0 and 0 of the 16 pixels are kept
        // in turn.
        builtin_call("sprite_collision_mask", {script_real(0), script_real(0), script_real(0), script_real(0),
                                               script_real(0), script_real(3), script_real(3), script_real(0),
                                               script_real(tolerance)});
        const Sprite& s = *sprite_get(0);
        EXPECT_TRUE(s.precise);
        ASSERT_EQ(s.masks.size(), 3u);  // one per frame; the frames are alike
        ASSERT_EQ(s.masks[0].bytes.size(), 16u);
        // The comparison is strict: pixel 1, with alpha 17, is kept at tolerance 0 but not at 17.
        // A tolerance of 300 counts as 255, and the highest alpha, 255, is not above that. The
        // mask bytes are compared with a bool, so they must be exactly 0 or 1.
        for (int i = 0; i < 16; ++i) EXPECT_EQ(s.masks[0].bytes[size_t(i)], i * 17 > std::min(tolerance, 255)) << i;
    }
}

// A surface's pixels make a new sprite and further frames of it: the built-ins read the rectangle
// back from the device.
class SpriteFromSurface : public GfxFixture {};

TEST_F(SpriteFromSurface, ReadsTheRectangleBackFromTheDevice)
{
    // The built-ins called here lie below index 45 and are registered with or without the newer
    // systems, so g_format needs no setting.
    builtins_free();
    builtins_register_sprites();
    const int32_t surface = surface_create(8, 4, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(surface_set_target(0, surface));
    gfx_clear(0xFF0000FFu, 1.0f, 0, CLEAR_COLOUR);
    surface_reset_target();
    // The 6 x 3 rectangle is smaller than the 8 x 4 surface, so the size checks tell the rectangle
    // from the whole surface. The last two arguments are the origin.
    ScriptValue made = builtin_call("sprite_create_from_surface",
                                    {script_real(surface), script_real(0), script_real(0), script_real(6), script_real(3),
                                     script_real(0), script_real(0), script_real(1), script_real(2)});
    ASSERT_EQ(value_kind(&made), VALUE_REAL);
    const Sprite* s = sprite_get(int32_t(made.real));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 6);
    EXPECT_EQ(s->height, 3);
    EXPECT_EQ(s->origin_x, 1);
    EXPECT_EQ(s->frame_count, 1);
    // Appends the same rectangle as a second frame to the sprite made above, which is then looked
    // up by its index again and not through s.
    builtin_call("sprite_add_from_surface", {script_real(made.real), script_real(surface), script_real(0), script_real(0),
                                             script_real(6), script_real(3), script_real(0), script_real(0)});
    EXPECT_EQ(sprite_get(int32_t(made.real))->frame_count, 2);
    // An unknown surface still adds a sprite, an empty one.
    ScriptValue none = builtin_call("sprite_create_from_surface",
                                    {script_real(surface + 7), script_real(0), script_real(0), script_real(6), script_real(3),
                                     script_real(0), script_real(0), script_real(0), script_real(0)});
    // The answer is the index of a real sprite and not -1, so a script learns of the lost surface
    // from the frame count of 0.
    ASSERT_NE(sprite_get(int32_t(none.real)), nullptr);
    EXPECT_NE(none.real, made.real);
    EXPECT_EQ(sprite_get(int32_t(none.real))->frame_count, 0);
    surface_free(surface, false);
    builtins_free();
    sprite_store_clear();
    texture_slots_free_all();
}

}  // namespace
