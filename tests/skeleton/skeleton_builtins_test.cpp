// tests/skeleton/skeleton_builtins_test.cpp: the skeleton-sprite built-ins on an instance of a
// skeleton sprite: animation, track, skin, slot and bounds rows, the listings and their errors,
// custom attachments made from sprite frames and their copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_skeleton.h"
#include "assets/sprite_store.h"
#include "io/ds_destroy_all.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_builtins.h"
#include "skeleton/skeleton_collision.h"
#include "skeleton/skeleton_sprite_slots.h"
#include "skeleton/skeleton_state.h"
#include "assets/texture_page.h"
#include "gfx/texture_slots.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "world/instances/instance_state.h"
#include "world/hooks/hook_install.h"
#include "tests/support/hook_table_scope.h"

namespace {

using Builtin = void (*)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);

// Hands over the pending error text and resets both the text and the abort flag, so the next take
// sees just what was raised in between. The text is copied before its release, and no pending
// error reads as an empty string.
std::string error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    g_error_abort_pending = 0;
    return t;
}

// A result as text: reals printed plainly, texts quoted, arrays as [..].
std::string shown(const ScriptValue& v)
{
    switch (value_kind(&v)) {
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_STRING: return "'" + std::string(v.text->text ? v.text->text : "") + "'";
    case VALUE_ARRAY: {
        std::string out = "[";
        // The count of row 0 bounds the loop and a null element ends it early; further rows are
        // not printed. Elements go back through shown, so a text inside an array keeps its quotes,
        // as in [0 ''], and an empty array prints as [].
        for (int32_t k = 0;; ++k) {
            const ScriptValue* e = value_array_element(&v, k);
            if (!e || k >= v.array->rows[0].count) break;
            out += (k ? " " : "") + shown(*e);
        }
        return out + "]";
    }
    default: {
        char buf[32];
        // Ten significant digits keep a packed colour such as 4294967295 whole; plain %g would
        // round it to 4.29497e+09 and the comparisons would fail.
        std::snprintf(buf, sizeof buf, "%.10g", value_as_real(&v));
        return buf;
    }
    }
}

// Gives the tests two instances: one showing a skeleton sprite built from fixture files, and a
// plain one whose sprite index is never set, for the answers given without a skeleton. The tests
// run built-ins through call and compare the printed result, so one table can mix reals, texts and
// arrays.
class SkeletonBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("skbuiltins");
        std::string out;
        ASSERT_TRUE(python_run(std::string(std::getenv("PLAYER_SOURCE_DIR") ? std::getenv("PLAYER_SOURCE_DIR") : ".") +
                                   "/tools/skeleton_fixture/sprite_fixture.py",
                               {"write", dir, "2"}, out))
            << out;
        auto* asset = new SkeletonAsset;
        ASSERT_TRUE(skeleton_asset_read_files(*asset, "puppet", (dir + "/").c_str()));
        // The hooks go in before the first sprite and instance are made, since the later steps
        // reach the skeleton code through them.
        hooks_install();  // sprites and instances reach skeletons through the hooks the player installs
        sprite = sprite_add_empty();
        Sprite* s = sprite_get(sprite);
        // The sprite is turned into a skeleton sprite by hand: kind, frame count and asset are set
        // together, and the asset is left with the sprite, as no test deletes it directly.
        s->kind = SPRITE_SKELETON;
        s->frame_count = SPRITE_SKELETON_FRAMES;
        s->skeleton = asset;
        instance = instance_init(0, 0, 100003, -1, false);
        instance->sprite_index = sprite;
        plain = instance_init(0, 0, 100004, -1, false);
        // Drops whatever setup may have raised, so a test that expects an empty error text starts
        // from none.
        error_take();
    }
    // Instances go before the sprites they show. A test that deletes `instance` itself must put a
    // new one in its place, because this deletes whatever the member holds.
    void TearDown() override
    {
        instance_delete(instance);
        instance_delete(plain);
        sprite_store_clear();
    }
    // Runs one built-in as `instance`, or as `self` when given, and returns its result as text.
    // The argument list is this function's own vector and its values are cleared once the built-in
    // has returned.
    std::string call(Builtin f, std::vector<ScriptValue> args, Instance* self = nullptr)
    {
        ScriptValue result;
        // The result is put in a set state first, since shown reads it even when a built-in writes
        // nothing to it.
        value_set_released(&result);
        f(&result, reinterpret_cast<ScriptObject*>(self ? self : instance), nullptr, int32_t(args.size()), args.data());
        // The text is taken before the clear, which may release the string or array that the
        // result holds.
        const std::string text = shown(result);
        value_clear(&result);
        for (ScriptValue& a : args) value_clear(&a);
        return text;
    }
    static ScriptValue t(const char* s) { return script_values::text(s); }
    static ScriptValue r(double d) { return script_values::real(d); }
    std::string dir;
    int32_t sprite = -1;
    Instance* instance = nullptr;
    Instance* plain = nullptr;
};

// The rows form one sequence on one instance, not separate cases: most getters read what a row
// above them set, so inserting or moving a row can change the results further down.
TEST_F(SkeletonBuiltins, StateRowsAndTheirEdges)
{
    // A nonzero start value, so that the 0 expected after the table proves that setting the
    // animation wrote it.
    instance->image_index = 7;
    struct Case {
        const char* what;
        Builtin f;
        std::vector<ScriptValue> args;
        const char* result;
    };
    // Results worth tracing: idle lasts 2 seconds, which at room speed 30 makes 60 frames. The
    // colour 0x0080FF comes back as 0xFF0080FF = 4278223103, with a full top byte although alpha
    // was set to 0.25; alpha has its own getter. Unknown slots read as white and alpha 1, not as
    // an error. Setting an unknown attachment still returns 1 but leaves the slot as it was, so
    // the return value alone does not show that anything changed.
    const Case cases[] = {
        {"first animation plays", builtin_skeleton_get_track_animation, {}, "'walk'"},
        {"set animation", builtin_skeleton_set_animation, {t("idle")}, "1"},
        {"0-argument form reads track 0", builtin_skeleton_get_track_animation, {}, "'idle'"},
        {"track 1 empty", builtin_skeleton_get_track_animation, {r(1)}, "''"},
        {"track animation", builtin_skeleton_set_track_animation, {t("walk"), r(1)}, "1"},
        {"track 1", builtin_skeleton_get_track_animation, {r(1)}, "'walk'"},
        {"clear track", builtin_skeleton_clear_track, {r(1)}, "0"},
        {"track 1 cleared", builtin_skeleton_get_track_animation, {r(1)}, "''"},
        {"seconds", builtin_skeleton_animation_seconds, {t("idle")}, "2"},
        {"frames at room speed 30", builtin_skeleton_animation_frame_count, {t("idle")}, "60"},
        {"unknown animation", builtin_skeleton_animation_frame_count, {t("fly")}, "0"},
        {"skin", builtin_skeleton_get_skin, {r(0)}, "'default'"},
        {"slot attachment", builtin_skeleton_get_slot_attachment, {t("head"), r(0)}, "'face'"},
        {"set slot attachment", builtin_skeleton_set_slot_attachment, {t("head"), t("hat")}, "1"},
        {"slot shows it", builtin_skeleton_get_slot_attachment, {t("head"), r(0)}, "'hat'"},
        {"unknown attachment keeps it", builtin_skeleton_set_slot_attachment, {t("head"), t("cap")}, "1"},
        {"still", builtin_skeleton_get_slot_attachment, {t("head"), r(0)}, "'hat'"},
        {"white slot", builtin_skeleton_get_slot_colour, {t("body")}, "4294967295"},
        {"set colour", builtin_skeleton_set_slot_colour, {t("body"), r(0x0080FF), r(0.25)}, "1"},
        {"colour back: 0xFF0080FF", builtin_skeleton_get_slot_colour, {t("body")}, "4278223103"},
        {"alpha back", builtin_skeleton_get_slot_alpha, {t("body")}, "0.25"},
        {"unknown slot colour", builtin_skeleton_get_slot_colour, {t("tail")}, "4294967295"},
        {"unknown slot alpha", builtin_skeleton_get_slot_alpha, {t("tail")}, "1"},
        {"track frame set", builtin_skeleton_set_track_frame, {r(0), r(45)}, "0"},
        {"track frame", builtin_skeleton_get_track_frame, {r(0)}, "45"},
        {"no polygons", builtin_skeleton_hit_count, {}, "0"},
        {"empty box", builtin_skeleton_hit_box, {}, "[0 0 0 0]"},
        {"no polygon", builtin_skeleton_hit_polygon, {r(0)}, "[0 '']"},
        {"show bounds", builtin_skeleton_show_bounds, {r(1)}, "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.f, c.args), c.result) << c.what;
    // Setting the animation started it over at frame 0.
    EXPECT_EQ(instance->image_index, 0.0f);
    EXPECT_TRUE(instance->skeleton_state->show_bounds);

    // An instance without a skeleton sprite: the -1 (or 0, or empty) results, nothing else.
    const Case none[] = {
        {"colour", builtin_skeleton_get_slot_colour, {t("body")}, "-1"},
        {"set animation", builtin_skeleton_set_animation, {t("idle")}, "0"},
        {"animation", builtin_skeleton_get_track_animation, {}, "''"},
        {"count", builtin_skeleton_hit_count, {}, "0"},
    };
    // With no skeleton at all the colour is -1, unlike the white that an unknown slot gives on a
    // real skeleton.
    for (const Case& c : none) EXPECT_EQ(call(c.f, c.args, plain), c.result) << c.what;
    // Drawing like an instance that does not exist, or has no skeleton state: nothing drawn, -1.
    for (const int32_t id : {999999, plain->id}) {
        // The id 999999 names no instance, while the plain one exists but has no skeleton state;
        // both must end in the same result.
        std::vector<ScriptValue> args = {r(id), t("walk"), t("default"), r(0), r(0), r(0), r(1), r(1), r(0), r(0xFFFFFF), r(1)};
        EXPECT_EQ(call(builtin_skeleton_draw_like_instance, args), "-1") << id;
    }
}

TEST_F(SkeletonBuiltins, ListingsFillListsAndReportBadArguments)
{
    const int32_t list = ds_list_new();
    // Each listing appends to what the list already holds, so the four calls build one sequence: 2
    // animations, 3 bones, 2 slots and 1 skin, 8 entries in all.
    EXPECT_EQ(call(builtin_skeleton_list_animations, {r(sprite), r(list)}), "1");
    EXPECT_EQ(call(builtin_skeleton_list_bones, {r(sprite), r(list)}), "1");
    EXPECT_EQ(call(builtin_skeleton_list_slots, {r(sprite), r(list)}), "1");
    EXPECT_EQ(call(builtin_skeleton_list_skins, {r(sprite), r(list)}), "1");
    DsList* l = ds_list_get_checked(list);
    ASSERT_NE(l, nullptr);
    std::string names;
    for (int64_t k = 0; k < l->count; ++k) names += shown(l->items[k]) + " ";
    // "body" and "head" appear twice because the fixture uses the same names for bones and slots.
    EXPECT_EQ(names, "'walk' 'idle' 'root' 'body' 'head' 'body' 'head' 'default' ");
    EXPECT_EQ(error_take(), "");

    const int32_t other = sprite_add_empty();
    EXPECT_EQ(call(builtin_skeleton_list_bones, {r(other), r(list)}), "-1");
    // The sprite exists but was never made a skeleton sprite, so the error names its kind. Taking
    // it here also clears it, so the next check sees only the error for the bad list id.
    EXPECT_NE(error_take().find("not a skeleton sprite"), std::string::npos);
    EXPECT_EQ(call(builtin_skeleton_list_bones, {r(sprite), r(9999)}), "-1");
    EXPECT_NE(error_take(), "");
    // Both refused calls leave the list untouched, with its 8 entries.
    EXPECT_EQ(l->count, 8);

    // Slots under a point: the torso at its bone's world position, nothing far away.
    HookTableScope skeleton_hooks_scope(g_sprite_skeleton);
    // Swaps in a hit query that poses from the instance's own position, scale and angle. The hook
    // receives const pointers while skeleton_slots_at_point takes mutable ones, hence the casts.
    g_sprite_skeleton.slots_at_point = [](const SkeletonAsset* asset, const Instance* instance, float frame, float x,
                                          float y, int32_t list) {
        auto* i = const_cast<Instance*>(instance);
        return skeleton_slots_at_point(*const_cast<SkeletonAsset*>(asset), i, nullptr, nullptr,
                                       SkeletonPose{frame, i->x, i->y, i->scale_x, i->scale_y, i->angle}, x, y, list);
    };
    instance->x = 50;
    instance->y = 50;
    EXPECT_EQ(call(builtin_skeleton_slots_under_point, {r(500), r(500), r(list)}), "undefined");
    // The list held 8 names before this call, so a count of 0 shows that the query empties it even
    // when nothing is hit. The built-in itself returns no value; the list is its only output.
    EXPECT_EQ(l->count, 0);
    // The target point comes from the bone's world position rather than from fixed numbers, so the
    // check holds wherever the fixture places the body.
    const Bone* body = skeleton_find_bone(instance->skeleton_state->skeleton, "body");
    call(builtin_skeleton_slots_under_point, {r(body->world_x + 0.5), r(body->world_y + 0.5), r(list)});
    ASSERT_EQ(l->count, 1);
    EXPECT_EQ(shown(l->items[0]), "'body'");
    ds_destroy_all();
}

// The text of a map's entries, in the given key order.
std::string map_text(int64_t map, const std::vector<const char*>& keys)
{
    // A wrong id gives "no map" and an absent key "missing", so either shows up as a text mismatch
    // instead of a null access. Each entry ends in a space, which is why the expected strings do
    // too.
    std::string out;
    DsMap* m = ds_map_get(map);
    if (!m) return "no map";
    for (const char* key : keys) {
        ScriptValue k = script_values::text(key);
        const DsMapEntry* e = ds_map_find(m, &k);
        // The key text was made for the lookup alone and is released once the search is done; the
        // entry found belongs to the map and stays.
        value_release(&k);
        out += std::string(key) + "=" + (e ? shown(e->value) : "missing") + " ";
    }
    return out;
}

// Tells apart two levels of bone values: bone data belongs to the sprite and is shared by its
// instances, while bone state belongs to one instance's pose.
TEST_F(SkeletonBuiltins, BoneMapsAndSlotListings)
{
    namespace key = skeleton_bone_key;
    const int64_t map = ds_map_new();
    EXPECT_EQ(call(builtin_skeleton_read_bone_data, {t("head"), r(double(map))}), "1");
    EXPECT_EQ(map_text(map, {key::LENGTH, key::X, key::Y, key::ANGLE, key::X_SCALE, key::Y_SCALE, key::PARENT}),
              "length=10 x=20 y=0 angle=0 xscale=1 yscale=1 parent='body' ");
    // An unknown bone is a quiet 0 with no error text, unlike an unknown map id, which also
    // returns 0 but raises an error.
    EXPECT_EQ(call(builtin_skeleton_read_bone_data, {t("tail"), r(double(map))}), "0");
    EXPECT_EQ(error_take(), "");
    // A map id naming no map answers 0 with the shared container error, for all four rows.
    for (Builtin row : {builtin_skeleton_read_bone_data, builtin_skeleton_write_bone_data,
                        builtin_skeleton_read_bone_state, builtin_skeleton_write_bone_state}) {
        EXPECT_EQ(call(row, {t("head"), r(9999)}), "0");
        EXPECT_NE(error_take().find(DS_MISSING_TEXT), std::string::npos);
    }

    // A bone-data change through one instance shows in a second instance of the sprite.
    Instance* second = instance_init(0, 0, 100006, -1, false);
    second->sprite_index = sprite;
    // The map still holds the values read from "head". Clearing it leaves X as the one key to
    // write, so the row also shows that keys left out of the map keep their old values.
    ds_map_clear_by_index(map);
    ds_map_put_real(map, key::X, 7);
    EXPECT_EQ(call(builtin_skeleton_write_bone_data, {t("head"), r(double(map))}), "1");
    EXPECT_EQ(call(builtin_skeleton_read_bone_data, {t("head"), r(double(map))}, second), "1");
    // LENGTH was cleared from the map and never put back, so the 10 can only come from the read
    // through the second instance, next to the x = 7 written through the first.
    EXPECT_EQ(map_text(map, {key::LENGTH, key::X}), "length=10 x=7 ");

    // Bone state: the local values written, read back with the world values after a pose.
    ds_map_clear_by_index(map);
    ds_map_put_real(map, key::ANGLE, 45);
    EXPECT_EQ(call(builtin_skeleton_write_bone_state, {t("root"), r(double(map))}), "1");
    EXPECT_EQ(call(builtin_skeleton_read_bone_state, {t("root"), r(double(map))}), "1");
    // Only the angle was put in the map; the scale and the empty parent of the root bone were
    // added by the read.
    EXPECT_EQ(map_text(map, {key::ANGLE, key::X_SCALE, key::PARENT}), "angle=45 xscale=1 parent='' ");

    // Slot listings: a nested map per slot, the setup attachments, then the posed ones.
    const int32_t list = ds_list_new();
    // Changes the shown attachment before either listing, so that the setup rows ("face") and the
    // posed rows ("hat") differ for the head.
    EXPECT_EQ(call(builtin_skeleton_set_slot_attachment, {t("head"), t("hat")}), "1");
    // The data listing is given a sprite and reports its setup; the state listing takes no sprite
    // and reports the calling instance. Both append, two slots each, which gives 4 rows.
    EXPECT_EQ(call(builtin_skeleton_list_slot_data, {r(sprite), r(list)}), "1");
    EXPECT_EQ(call(builtin_skeleton_list_slot_state, {r(list)}), "1");
    DsList* l = ds_list_get_checked(list);
    ASSERT_EQ(l->count, 4);
    std::string rows;
    // The list items are map ids held as reals, so each is turned back into an integer before the
    // lookup.
    for (int64_t k = 0; k < l->count; ++k)
        rows += map_text(int64_t(value_as_real(&l->items[k])), {SKELETON_SLOT_KEY_NAME, SKELETON_SLOT_KEY_BONE,
                                                                SKELETON_SLOT_KEY_ATTACHMENT}) + "| ";
    EXPECT_EQ(rows, "name='body' bone='body' attachment='torso' | name='head' bone='head' attachment='face' | "
                    "name='body' bone='body' attachment='torso' | name='head' bone='head' attachment='hat' | ");
    instance_delete(second);
    ds_destroy_all();
}

// The hit rows over a bounding square: its attachment name and points, and a bone moved by writing
// its state shows in the box and in the polygon alike before any pose (y points down).
TEST_F(SkeletonBuiltins, HitRowsReadThePolygonsAfterABoneMoves)
{
    const std::string json = R"({"bones":[{"name":"root"}],"slots":[{"name":"hit","bone":"root","attachment":"square"}],)"
                             R"("skins":{"default":{"hit":{"square":{"type":"bounding_polygon","vertex_count":4,)"
                             R"("vertices":[-10,-10,10,-10,10,10,-10,10]}}}}})";
    // The asset is read by one base name, so the puppet atlas is copied under "square" to sit
    // beside the new JSON. The polygon itself uses no atlas region.
    const std::vector<unsigned char> atlas = read_file_bytes(dir + "/puppet.atlas");
    ASSERT_TRUE(write_file_bytes(dir + "/square.json", json.data(), json.size()));
    ASSERT_TRUE(write_file_bytes(dir + "/square.atlas", atlas.data(), atlas.size()));
    auto* asset = new SkeletonAsset;
    ASSERT_TRUE(skeleton_asset_read_files(*asset, "square", (dir + "/").c_str()));
    const int32_t square = sprite_add_empty();
    Sprite* s = sprite_get(square);
    s->kind = SPRITE_SKELETON;
    s->frame_count = SPRITE_SKELETON_FRAMES;
    s->skeleton = asset;
    Instance* boxed = instance_init(0, 0, 100008, -1, false);
    boxed->sprite_index = square;
    // Posed at the origin with scale 1 and no turn, so the points read below equal the JSON
    // numbers except for the sign of y.
    skeleton_pose(*instance_skeleton_get(boxed), 0, 0, 0, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(call(builtin_skeleton_hit_count, {}, boxed), "1");
    EXPECT_EQ(call(builtin_skeleton_hit_box, {}, boxed), "[-10 -10 10 10]");
    // The array is the point count, the attachment name, then x, y pairs in the order of the JSON.
    // With y pointing down its first point (-10, -10) reads as (-10, 10). The box hides this,
    // because the square is symmetric about 0.
    EXPECT_EQ(call(builtin_skeleton_hit_polygon, {r(0)}, boxed), "[4 'square' -10 10 10 10 10 -10 -10 -10]");
    // An index past the last polygon gives a count of 0 and an empty name, the same as having no
    // polygon at all.
    EXPECT_EQ(call(builtin_skeleton_hit_polygon, {r(1)}, boxed), "[0 '']");
    const int64_t map = ds_map_new();
    ds_map_put_real(map, skeleton_bone_key::X, 100);
    EXPECT_EQ(call(builtin_skeleton_write_bone_state, {t("root"), r(double(map))}, boxed), "1");
    // Moving the root to x = 100 shifts every x by 100, -10 to 90 and 10 to 110. No pose call
    // stands between the write and this read, so the hit rows have to pick up the change
    // themselves.
    EXPECT_EQ(call(builtin_skeleton_hit_polygon, {r(0)}, boxed), "[4 'square' 90 10 110 10 110 -10 90 -10]");
    EXPECT_EQ(call(builtin_skeleton_hit_box, {}, boxed), "[90 -10 110 10]");
    instance_delete(boxed);
    ds_destroy_all();
}

// Reading the image index has a side effect: when the animation's frame count differs from the one
// remembered, the index and the state's frame are rescaled by new / old. Each read below therefore
// depends on the count left by the one before.
TEST_F(SkeletonBuiltins, ImageIndexAndFrameFollowTheTrackAnimationLength)
{
    SkeletonSpriteState* state = instance_skeleton_get(instance);
    ASSERT_NE(state, nullptr);
    instance->image_index = 10;
    state->frame = 10.7f;
    // First read: the walk's 30 frames are remembered, nothing is rescaled.
    EXPECT_EQ(instance_image_index_get(instance), 10.0f);
    EXPECT_EQ(instance->last_frame_count, 30.0f);
    // The fraction survives, so the first read does not even truncate the frame; it only records
    // the count.
    EXPECT_EQ(state->frame, 10.7f);
    // The 60-frame idle doubles the image index and the frame, the frame as a whole one toward zero.
    skeleton_animation_set(*state, "idle");
    // The factor is 60 / 30 = 2: the index goes from 10 to 20, and the frame from 10.7 to 21.4,
    // cut to 21.
    EXPECT_EQ(instance_image_index_get(instance), 20.0f);
    EXPECT_EQ(state->frame, 21.0f);
    EXPECT_EQ(instance->last_frame_count, 60.0f);
    // Unchanged length: nothing moves; a cleared track (no length) or a missing sprite leaves both alone.
    state->frame = 21.5f;
    EXPECT_EQ(instance_image_index_get(instance), 20.0f);
    EXPECT_EQ(state->frame, 21.5f);
    skeleton_track_clear(*state, 0);
    EXPECT_EQ(instance_image_index_get(instance), 20.0f);
    instance->sprite_index = 12345;
    EXPECT_EQ(instance_image_index_get(instance), 20.0f);
    EXPECT_EQ(state->frame, 21.5f);
    // The remembered count outlives both the cleared track and the missing sprite, so a later
    // length is still compared with 60.
    EXPECT_EQ(instance->last_frame_count, 60.0f);
    // Puts the real sprite back before the fixture tears down.
    instance->sprite_index = sprite;
}

TEST_F(SkeletonBuiltins, SpriteFrameCoordsAndTexture)
{
    // A two-frame bitmap sprite on a 64 x 32 page: frame 0 has no entry, frame 1 a 16 x 8 cut of a
    // 32 x 16 frame, from (8, 4) on the page, offset (2, 3).
    const std::vector<uint8_t> pixels(64 * 32 * 4, 255);
    const int32_t page = texture_create(64, 32, pixels.data(), pixels.size());
    ASSERT_GE(page, 0);
    // Static, because the sprite and the texture value lookup both keep its address rather than a
    // copy. The assignment below resets it in case the test runs more than once in a process.
    static TexturePageEntry entry;
    entry = TexturePageEntry{};
    // These numbers give the expected array: u from 8 / 64 = 0.125 to 24 / 64 = 0.375, v from 4 /
    // 32 = 0.125 to 12 / 32 = 0.375, then the offset (2, 3), then the kept share of the frame, 16
    // / 32 and 8 / 16, both 0.5.
    entry.source_x = 8, entry.source_y = 4, entry.source_width = 16, entry.source_height = 8;
    entry.target_x = 2, entry.target_y = 3, entry.target_width = 16, entry.target_height = 8;
    entry.bounding_width = 32, entry.bounding_height = 16, entry.texture = int16_t(page);
    const int32_t bitmap = sprite_add_empty();
    Sprite* b = sprite_get(bitmap);
    b->frame_count = 2;
    b->page_entries = {nullptr, &entry};
    instance->image_index = 1.7f;
    const struct {
        double frame;
        const char* result;
    } cases[] = {{1, "[0.125 0.125 0.375 0.375 2 3 0.5 0.5]"},
                 {3, "[0.125 0.125 0.375 0.375 2 3 0.5 0.5]"},   // modulo the frame count
                 {-1, "[0.125 0.125 0.375 0.375 2 3 0.5 0.5]"},  // the image index 1.7, floored
                 {0, "[0 0 1 1 0 0 1 1]"}};                      // no entry: the default array
    for (const auto& c : cases) EXPECT_EQ(call(builtin_sprite_frame_coords, {r(bitmap), r(c.frame)}), c.result) << c.frame;
    // The frame without an entry got the default array silently; only wrong sprites raise an
    // error.
    EXPECT_EQ(error_take(), "");
    // The result is parsed back from its printed form. It is an opaque number that must lead both
    // to the page entry and to the texture slot; frame -1 again means image index 1.7, so frame 1
    // and its entry.
    const int32_t value = std::stoi(call(builtin_sprite_frame_texture, {r(bitmap), r(-1)}));
    EXPECT_EQ(texture_entry_from_value(value), &entry);
    EXPECT_EQ(texture_value_slot(value), page);
    // Other kinds and missing sprites: -1 with a runtime error naming the case.
    EXPECT_EQ(call(builtin_sprite_frame_texture, {r(sprite), r(0)}), "-1");
    // Each error is taken right after its call, so the next check cannot pass on a text left by
    // the one before.
    EXPECT_NE(error_take().find("is a skeleton sprite"), std::string::npos);
    EXPECT_EQ(call(builtin_sprite_frame_coords, {r(sprite), r(0)}), "-1");
    EXPECT_NE(error_take().find("not a bitmap sprite"), std::string::npos);
    EXPECT_EQ(call(builtin_sprite_frame_coords, {r(4321), r(0)}), "-1");
    EXPECT_NE(error_take().find("does not exist"), std::string::npos);
    // Cleanup drops the references to the entry first, from the value lookup and then from the
    // sprite, and frees the textures last.
    texture_entry_forget(&entry);
    b->page_entries.clear();
    texture_slots_free_all();
}

// A four-frame bitmap sprite on a 64 x 32 page, origin (5, 6): frame k cut from (8 + 16k, 4), 16 x 8
// of a 32 x 16 frame (cropped), offset (2, 3) — frame 3 has no entry.
struct FrameSprite {
    // Needs the fixture's SetUp to have run, as it adds to the same sprite store. The page is
    // filled with 255, since the tests compare coordinates and never look at pixels.
    FrameSprite()
    {
        const std::vector<uint8_t> pixels(64 * 32 * 4, 255);
        page = texture_create(64, 32, pixels.data(), pixels.size());
        index = sprite_add_empty();
        Sprite* b = sprite_get(index);
        b->frame_count = 4;
        b->origin_x = 5, b->origin_y = 6;
        for (int k = 0; k < 3; ++k) {
            TexturePageEntry& e = entries[k];
            // The cuts lie side by side and end at 24, 40 and 56, inside the 64-wide page, so each
            // frame has its own u range: 0.125, 0.375 and 0.625 are the left edges.
            e.source_x = int16_t(8 + 16 * k), e.source_y = 4, e.source_width = 16, e.source_height = 8;
            e.target_x = 2, e.target_y = 3, e.target_width = 16, e.target_height = 8;
            e.bounding_width = 32, e.bounding_height = 16, e.texture = int16_t(page);
            b->page_entries.push_back(&e);
        }
        b->page_entries.push_back(nullptr);
    }
    // Runs at the end of the test body, before TearDown clears the sprite store, so the sprite
    // lets go of the entries while they still exist. The lookup is checked because the sprite may
    // already be gone.
    ~FrameSprite()
    {
        if (Sprite* b = sprite_get(index)) b->page_entries.clear();
        texture_slots_free_all();
    }
    // The sprite stores the addresses of these elements, so a FrameSprite must stay where it was
    // built; a copy or move would leave the sprite pointing at the old object.
    TexturePageEntry entries[3];
    int32_t page = -1, index = -1;
};

// A custom attachment's values: name, page (name, texture slot, size), texture coordinates, size,
// position, scale, rotation and colour.
std::string custom_text(const RegionAttachment* a)
{
    // The attachment reaches its texture through the atlas region kept in renderer_object, whose
    // page carries the slot and size. Printing it all as one text lets a copy be compared with its
    // source in a single check.
    const auto* region = static_cast<const AtlasRegion*>(a->renderer_object);
    char text[400];
    std::snprintf(text, sizeof text, "%s page %s slot %d %dx%d uv %g %g %g %g size %gx%g at %g %g scale %g %g rot %g "
                  "rgba %.4g %.4g %.4g %.4g", a->name, region->page->name, int(skeleton_page_slot(region->page)),
                  int(region->page->width), int(region->page->height), double(region->u), double(region->v),
                  double(region->u2), double(region->v2), double(a->width), double(a->height), double(a->x),
                  double(a->y), double(a->scale_x), double(a->scale_y), double(a->rotation), double(a->color.r),
                  double(a->color.g), double(a->color.b), double(a->color.a));
    return text;
}

// Builds custom attachments on one state through a sequence of calls. The custom count is compared
// after each row, so a refused call that still left an attachment behind would be caught.
TEST_F(SkeletonBuiltins, AttachmentsMadeFromSpriteFrames)
{
    FrameSprite frames;
    const std::string page = std::to_string(frames.page), sname = sprite_name(frames.index);
    // Kept as a named variable because a table row stores its c_str(), which must stay valid until
    // the loop is done.
    const std::string quoted = "'" + sname + "'";
    SkeletonSpriteState* state = instance_skeleton_get(instance);
    ASSERT_NE(state, nullptr);
    struct Case {
        const char* what;
        Builtin f;
        std::vector<ScriptValue> args;
        const char* result;
        int32_t custom_count;
    };
    const double f = frames.index;
    // Order matters: "badge" has to exist before it is shown, and the count only grows. Setting a
    // slot by sprite index adds one attachment the first time, and later uses, on either slot,
    // find it by name and leave the count at 4. A missing sprite index is not refused by the slot
    // setter: it returns 1 and empties the slot.
    const Case cases[] = {
        // Frame 5 of four is frame 1; the position less the frame's offset.
        {"from frame 5", builtin_skeleton_attachment_from_sprite,
         {t("badge"), r(f), r(5), r(10), r(20), r(2), r(0.5), r(30)}, "1", 1},
        {"tinted", builtin_skeleton_attachment_from_sprite_tinted,
         {t("patch"), r(f), r(0), r(0), r(0), r(1), r(1), r(0), r(0x0080FF), r(0.5)}, "1", 2},
        {"negative frame", builtin_skeleton_attachment_from_sprite, {t("x"), r(f), r(-1), r(0), r(0), r(1), r(1), r(0)}, "-1", 2},
        {"missing sprite", builtin_skeleton_attachment_from_sprite, {t("x"), r(9999), r(0), r(0), r(0), r(1), r(1), r(0)}, "-1", 2},
        {"skeleton sprite", builtin_skeleton_attachment_from_sprite, {t("x"), r(sprite), r(0), r(0), r(0), r(1), r(1), r(0)}, "-1", 2},
        {"frame without entry", builtin_skeleton_attachment_from_sprite, {t("x"), r(f), r(3), r(0), r(0), r(1), r(1), r(0)}, "-1", 2},
        {"no state", builtin_skeleton_attachment_from_sprite, {t("x"), r(f), r(0), r(0), r(0), r(1), r(1), r(0)}, "-1", 2},
        // A custom attachment shows on a slot by name; one named like a skin's yields to the skin's.
        {"show custom", builtin_skeleton_set_slot_attachment, {t("head"), t("badge")}, "1", 2},
        {"slot shows it", builtin_skeleton_get_slot_attachment, {t("head"), r(0)}, "'badge'", 2},
        {"named like the skin's", builtin_skeleton_attachment_from_sprite, {t("hat"), r(f), r(2), r(0), r(0), r(1), r(1), r(0)}, "1", 3},
        {"show hat", builtin_skeleton_set_slot_attachment, {t("head"), t("hat")}, "1", 3},
        // A sprite index: frame 0 at the origin made once, then found by the sprite's name.
        {"sprite on body", builtin_skeleton_set_slot_attachment, {t("body"), r(f)}, "1", 4},
        {"again", builtin_skeleton_set_slot_attachment, {t("body"), r(f)}, "1", 4},
        {"on head too", builtin_skeleton_set_slot_attachment, {t("head"), r(f)}, "1", 4},
        {"unknown slot: nothing more made", builtin_skeleton_set_slot_attachment, {t("tail"), r(f)}, "1", 4},
        {"body shows the sprite", builtin_skeleton_get_slot_attachment, {t("body"), r(0)}, quoted.c_str(), 4},
        {"missing sprite clears", builtin_skeleton_set_slot_attachment, {t("body"), r(9999)}, "1", 4},
        {"cleared", builtin_skeleton_get_slot_attachment, {t("body"), r(0)}, "''", 4},
    };
    for (const Case& c : cases) {
        // Picks the instance by the row's label, so renaming "no state" would run that row on the
        // skeleton instance, where it would succeed.
        Instance* self = std::string(c.what) == "no state" ? plain : instance;
        EXPECT_EQ(call(c.f, c.args, self), c.result) << c.what;
        // The count is read from the skeleton instance even for the row run on the plain one,
        // which shows that the call did not reach the wrong state.
        EXPECT_EQ(state->custom_count, c.custom_count) << c.what;
    }
    // Stops here on a wrong count, before the indexes up to 3 below are used.
    ASSERT_EQ(state->custom_count, 4);
    // Frame 5 % 4 = 1 starts at x 24, so u runs from 24 / 64 = 0.375 to 40 / 64 = 0.625. The
    // position is (10, 20) less the offset (2, 3), which gives (8, 17).
    EXPECT_EQ(custom_text(state->custom[0]), "badge page " + sname + " slot " + page +
                                                 " 64x32 uv 0.375 0.125 0.625 0.375 size 16x8 at 8 17 scale 2 0.5 "
                                                 "rot 30 rgba 1 1 1 1");
    // The tint's low byte is red: 0x0080FF gives r = 255 / 255 = 1, g = 128 / 255 = 0.502, b = 0,
    // and alpha comes from its own argument.
    EXPECT_EQ(custom_text(state->custom[1]), "patch page " + sname + " slot " + page +
                                                 " 64x32 uv 0.125 0.125 0.375 0.375 size 16x8 at -2 -3 scale 1 1 "
                                                 "rot 0 rgba 1 0.502 0 0.5");
    // Made from a sprite index, so it is named after the sprite and placed by the sprite's origin:
    // (5, 6) less the offset (2, 3) is (3, 3).
    EXPECT_EQ(custom_text(state->custom[3]), sname + " page " + sname + " slot " + page +
                                                 " 64x32 uv 0.125 0.125 0.375 0.375 size 16x8 at 3 3 scale 1 1 "
                                                 "rot 0 rgba 1 1 1 1");
    // The skin's hat is shown, not the custom one of that name.
    const Slot* head = skeleton_find_slot(state->skeleton, "head");
    EXPECT_NE(head->attachment, static_cast<Attachment*>(state->custom[2]));
    // The lookup answers with a name when the slot can show the attachment and with null
    // otherwise; "cap" is neither in the skin nor among the custom ones.
    EXPECT_STREQ(skeleton_attachment_find(*state, "head", "hat"), "hat");
    EXPECT_EQ(skeleton_attachment_find(*state, "head", "cap"), nullptr);
    // The corners draw the frame's rectangle.
    const float* uv = state->custom[1]->uvs;
    // The uvs are four u, v pairs, so even places hold u and odd ones v. Taking the smallest and
    // largest avoids relying on which corner comes first.
    EXPECT_EQ(std::min({uv[0], uv[2], uv[4], uv[6]}), 0.125f);
    EXPECT_EQ(std::max({uv[1], uv[3], uv[5], uv[7]}), 0.375f);
    error_take();
}

// Copying an instance has to duplicate its custom attachments and their atlases and also point the
// copied slots at the duplicates. Otherwise deleting the source would leave the copy with freed
// memory.
TEST_F(SkeletonBuiltins, CopiesMakeTheirOwnCustomAttachments)
{
    FrameSprite frames;
    const double f = frames.index;
    // Every value differs from its default, so a field skipped by the copy shows in the comparison
    // of texts.
    EXPECT_EQ(call(builtin_skeleton_attachment_from_sprite_tinted,
                   {t("badge"), r(f), r(1), r(4), r(5), r(2), r(3), r(45), r(0x102030), r(0.75)}), "1");
    EXPECT_EQ(call(builtin_skeleton_set_slot_attachment, {t("head"), t("badge")}), "1");
    EXPECT_EQ(call(builtin_skeleton_set_slot_attachment, {t("body"), r(f)}), "1");
    SkeletonSpriteState* source = instance->skeleton_state;
    ASSERT_EQ(source->custom_count, 2);
    // Stored as text, since the source state is gone by the time the later comparisons run.
    const std::string values[2] = {custom_text(source->custom[0]), custom_text(source->custom[1])};

    Instance* second = instance_init(0, 0, 100007, -1, false);
    instance_copy(second, instance, false);
    SkeletonSpriteState* copy = second->skeleton_state;
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->custom_count, 2);
    for (int k = 0; k < 2; ++k) {
        // Different pointers with equal text: the copy is separate but carries the same values.
        EXPECT_NE(copy->custom[k], source->custom[k]);
        EXPECT_NE(copy->custom_atlases[k], source->custom_atlases[k]);
        EXPECT_EQ(custom_text(copy->custom[k]), values[k]);
    }
    // The copy's slots show the copy's own attachments.
    EXPECT_EQ(skeleton_find_slot(copy->skeleton, "head")->attachment, static_cast<Attachment*>(copy->custom[0]));
    EXPECT_EQ(skeleton_find_slot(copy->skeleton, "body")->attachment, static_cast<Attachment*>(copy->custom[1]));

    // The source goes; the copy still poses, draws from and copies its own (clean under ASan).
    instance_delete(instance);
    // The fixture deletes `instance` at teardown, so a fresh one replaces it. `source` is dangling
    // from here on and is not used again.
    instance = instance_init(0, 0, 100003, -1, false);
    skeleton_pose(*copy, 3, 10, 10, 1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(custom_text(copy->custom[0]), values[0]);
    auto* again = new SkeletonSpriteState;
    // Copies a copy whose own source no longer exists, which works only if the first copy kept
    // nothing of it.
    skeleton_state_copy(*again, *copy);
    EXPECT_EQ(again->custom_count, 2);
    EXPECT_EQ(custom_text(again->custom[1]), values[1]);
    // This state was made without an instance, so the test destroys it itself. The second instance
    // is likewise unknown to the fixture and is deleted here, while the sprite frames still exist.
    skeleton_state_destroy(again);
    instance_delete(second);
}

}  // namespace
