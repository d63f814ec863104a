// tests/world/room_layers_test.cpp: the per-step layer animation (layer offsets, the frame rule of
// background and sprite elements, tile animation, the stop at deactivated instances) and an
// instance recorded on a layer of a room that is not current, bound when that room is entered.
#include <gtest/gtest.h>

#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/layer_manager.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_layers.h"
#include "data/room_store.h"
#include "draw/room_contents.h"
#include "draw/room_draw.h"
#include "runtime/builtin_registry.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/room_writer.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/layer_builtin_support.h"
#include "world/rooms/layer_builtins.h"
#include "world/rooms/room_change.h"
#include "world/rooms/room_layers.h"
#include "tests/support/hook_table_scope.h"

namespace {

// Calls the per-step layer animation by hand on a small room built in memory and checks the
// offsets and frame positions it leaves. The fixture supplies one room, one layer and three
// assets; each test takes elements from the pool, puts them on the layer and steps the room. The
// test of another room's layer works without the fixture: it loads a built data file and goes
// through real room changes. The script test swaps a drawing hook for a recorder and puts it back.
// Order within a layer matters, since the animation walks the elements from the head.
class LayerAnimation : public ::testing::Test {
protected:
    void SetUp() override
    {
        room_init(&room);
        sprite_store_clear();
        four = sprite_add_empty();
        sprite_get(four)->frame_count = 4;
        skeleton = sprite_add_empty();
        // Nine frames are set although a skeleton sprite is expected to wrap after one, so a rule
        // that used this count would give a different result.
        sprite_get(skeleton)->frame_count = 9;
        sprite_get(skeleton)->kind = SPRITE_SKELETON;
        background_store_clear();
        tileset = background_add_empty();
        background_get(tileset)->frames_per_tile = 3;
        background_get(tileset)->frame_length = 500000;  // 2 frames a second
        layer = layer_create(&room, 0, "l");
    }
    void TearDown() override
    {
        room_destroy(&room);
        sprite_store_clear();
        background_store_clear();
    }
    // Type 1 takes the speed as frames per step and type 0 as frames per second. The element goes
    // behind those already on the layer, and the returned pointer serves to read its index and to
    // remove it later.
    SpriteElement* sprite_element(int32_t sprite, float index, float speed, int32_t type)
    {
        auto* s = static_cast<SpriteElement*>(element_pool_take(LAYER_ELEMENT_SPRITE));
        s->sprite = sprite;
        s->image_index = index;
        s->image_speed = speed;
        s->speed_type = type;
        layer_element_add(&room, layer, s, true);
        return s;
    }
    Room room;
    Layer* layer = nullptr;
    int32_t four = -1, skeleton = -1, tileset = -1;
};

}  // namespace

TEST_F(LayerAnimation, FrameRulesOfSpriteAndBackgroundElements)
{
    struct Case {
        const char* what;
        int32_t sprite;  // -2: the 4-frame sprite, -3: the skeleton sprite
        float index, speed;
        int32_t type;
        double rate;
        std::vector<float> frames;  // after each step
    };
    // An index past the end is corrected by one frame count, not by a full modulo: 3 + 10 = 13
    // gives 13 - 4 = 9, then 9 + 10 - 4 = 15. Below zero the count is added once: 0.5 - 1 + 4 =
    // 3.5. Per-second speeds are divided by the rate, 15 / 30 = 0.5, and a rate of 0 leaves the
    // index alone.
    const Case cases[] = {
        {"half a frame a step on 4 frames", -2, 0, 0.5f, 1, 60, {0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 0}},
        {"10 frames a step, one correction", -2, 3, 10, 1, 60, {9, 15}},
        {"backwards wraps once", -2, 0.5f, -1, 1, 60, {3.5f, 2.5f}},
        {"per second at 30 steps a second", -2, 0, 15, 0, 30, {0.5f, 1}},
        {"per second at a rate of 0 holds", -2, 2, 15, 0, 0, {2, 2}},
        {"a missing sprite never wraps", 77, 3, 1, 1, 60, {4, 5}},
        {"a skeleton sprite counts one frame", -3, 0, 0.5f, 1, 60, {0.5f, 0}},
    };
    for (const Case& k : cases) {
        const int32_t sprite = k.sprite == -2 ? four : k.sprite == -3 ? skeleton : k.sprite;
        SpriteElement* s = sprite_element(sprite, k.index, k.speed, k.type);
        // A background element with the same values runs beside the sprite element, so one list of
        // expected frames checks both kinds.
        auto* bg = static_cast<BackgroundElement*>(element_pool_take(LAYER_ELEMENT_BACKGROUND));
        // A background keeps its animation fields in a separate data object, which the element
        // from the pool already has.
        bg->data->sprite = sprite;
        bg->data->image_index = k.index;
        bg->data->image_speed = k.speed;
        bg->data->speed_type = k.type;
        layer_element_add(&room, layer, bg, true);
        for (float expected : k.frames) {
            room_layers_animate(&room, k.rate);
            EXPECT_FLOAT_EQ(s->image_index, expected) << k.what;
            EXPECT_FLOAT_EQ(bg->data->image_index, expected) << k.what << " (background)";
        }
        // Both elements leave before the next case, so each case steps only its own pair.
        layer_element_remove(&room, layer, s, false);
        layer_element_remove(&room, layer, bg, false);
    }
}

TEST_F(LayerAnimation, OffsetsTilemapsAndTheStopAtDeactivatedInstances)
{
    // Layer speeds are per step and do not depend on the rate: four steps give 4 * 1.5 = 6 and 4 *
    // -2 = -8, although the rate passed is 10.
    layer->hspeed = 1.5f;
    layer->vspeed = -2.0f;
    auto* map = static_cast<TilemapElement*>(element_pool_take(LAYER_ELEMENT_TILEMAP));
    map->tileset = tileset;
    layer_element_add(&room, layer, map, true);
    auto* orphan = static_cast<TilemapElement*>(element_pool_take(LAYER_ELEMENT_TILEMAP));
    orphan->tileset = 99;  // no such tile set: no animation
    orphan->frame = 0.25f;
    layer_element_add(&room, layer, orphan, true);
    for (int step = 0; step < 4; ++step) room_layers_animate(&room, 10.0);  // 0.2 frames a step
    EXPECT_FLOAT_EQ(layer->x, 6.0f);
    EXPECT_FLOAT_EQ(layer->y, -8.0f);
    // 0.2 has no exact binary form and the error adds up with each step, hence a tolerance here
    // and a wider one after 16 steps.
    EXPECT_NEAR(map->frame, 0.8f, 1e-5);
    for (int step = 0; step < 12; ++step) room_layers_animate(&room, 10.0);
    EXPECT_NEAR(map->frame, 0.2f, 1e-4);  // 3.2 wraps at 3 frames per tile
    EXPECT_FLOAT_EQ(orphan->frame, 0.25f);
    // A deactivated instance's element ends the walk: elements after it do not animate.
    Instance* inst = instance_init(0, 0, 100001, 0, false);
    inst->flags |= INSTANCE_DEACTIVATED;
    // The element is bound to its instance by hand, including an id from the shared counter,
    // because no room entry does it in this test.
    auto* ie = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
    ie->instance_id = inst->id;
    ie->instance = inst;
    ie->bound = 1;
    ie->id = g_layer_element_id_next++;
    // The place matters: behind the tilemap, the element would be reached only after the tilemap
    // had already moved on.
    layer_element_link(&room, layer, ie, false);  // at the head
    const float before = map->frame;
    room_layers_animate(&room, 10.0);
    // An exact comparison is right here, since the frame must not be touched at all.
    EXPECT_EQ(map->frame, before);
    // The element holds a pointer to the instance, so it leaves the layer before the instance is
    // deleted.
    layer_element_remove(&room, layer, ie, false);
    instance_delete(inst);
}

TEST_F(LayerAnimation, ElementsBesideLiveInstancesAnimateAndInstanceOnlyLayersStillMove)
{
    // Live instance elements at the head (set up by hand), a sprite element after them.
    layer->hspeed = 2.0f;
    Instance* a = instance_init(0, 0, 100001, 0, false);
    Instance* b = instance_init(0, 0, 100002, 0, false);
    InstanceElement* elements[2] = {};
    Instance* instances[2] = {a, b};
    // Each element is linked at the head, so the layer ends up with b before a. The sprite element
    // added next goes behind both.
    for (int k = 0; k < 2; ++k) {
        auto* ie = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
        ie->instance_id = instances[k]->id;
        ie->instance = instances[k];
        ie->bound = 1;
        ie->id = g_layer_element_id_next++;
        layer_element_link(&room, layer, ie, false);
        elements[k] = ie;
    }
    SpriteElement* s = sprite_element(four, 0, 1, 1);
    room_layers_animate(&room, 60);
    EXPECT_FLOAT_EQ(s->image_index, 1);
    // One instance leaves: the sprite still animates.
    layer_element_remove(&room, layer, elements[0], false);
    // With a's element gone, the walk still has to pass b and reach the sprite: 1 + 1 = 2.
    room_layers_animate(&room, 60);
    EXPECT_FLOAT_EQ(s->image_index, 2);
    // Without the sprite the layer holds instances only: its offset still moves.
    layer_element_remove(&room, layer, s, false);
    room_layers_animate(&room, 60);
    // Three calls so far at 2 per step make 6, so the last one counted even with no element left
    // to animate.
    EXPECT_FLOAT_EQ(layer->x, 6.0f);
    // A sprite added again behind the instance animates again.
    SpriteElement* again = sprite_element(four, 3, 2, 1);
    room_layers_animate(&room, 60);
    // 3 + 2 = 5 passes the end of four frames and wraps to 1.
    EXPECT_FLOAT_EQ(again->image_index, 1);
    // The remaining instance element goes before its instance is deleted; a's element was removed
    // earlier.
    layer_element_remove(&room, layer, elements[1], false);
    layer_element_remove(&room, layer, again, false);
    instance_delete(a);
    instance_delete(b);
}

TEST(LayerTargetRoom, AnInstanceRecordedOnAnotherRoomsLayerIsBoundThere)
{
    // The first room holds instance 100001 and describes no layers; the second has layer 5 and no
    // instances. A layer id of 5 on the instance can therefore only come from the element recorded
    // by the script call.
    datafile::GameDesc desc;
    datafile::AssetsDesc assets;
    datafile::ObjectDesc o;
    o.name = "keeper";
    // Persistence carries the instance over the room change; without it there would be nothing to
    // bind in the second room.
    o.persistent = true;
    assets.objects = {o};
    datafile::RoomDesc first, second;
    first.name = "first";
    first.version = second.version = 2;
    datafile::RoomInstanceDesc i;
    // An index into assets.objects, so it refers to the object described above.
    i.object = 0;
    i.id = 100001;
    first.instances = {i};
    second.name = "second";
    datafile::RoomLayerDesc actors;
    actors.name = "actors";
    actors.id = 5;
    actors.depth = 10;
    second.layers = {actors};
    std::vector<uint8_t> bytes = datafile::build_with_rooms(desc, {first, second}, nullptr,
        [&](const datafile::GameDesc& d, datafile::Manifest* m) { return datafile::build_with_assets(d, assets, m); });
    HookTableScope resolver_scope(g_link_resolver_test_seam);
    g_link_resolver_test_seam = load_fixture::fixed_resolver();
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    // The table is emptied and then filled with the layer functions, which the call helper looks
    // up by name.
    builtins_free();
    layer_builtins_register();
    hooks_install();
    g_rooms_in_play.assign(2, nullptr);
    room_enter(0, false);
    ASSERT_NE(instance_find_by_id(100001), nullptr);

    // Runs a built-in without a self or other object. It releases its arguments after the call, so
    // a value handed in must not be used again, and the result is left to the caller. The name has
    // to be registered, as the lookup is used unchecked.
    auto call = [](const char* name, std::vector<ScriptValue> args) {
        BuiltinFunction f = nullptr;
        builtin_entry_get(builtin_find(name), nullptr, &f, nullptr);
        ScriptValue r;
        value_set_released(&r);
        f(&r, nullptr, nullptr, int32_t(args.size()), args.data());
        for (ScriptValue& v : args) value_release(&v);
        return r;
    };
    auto real = [](double d) {
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, d);
        return v;
    };
    ScriptValue name;
    value_set_released(&name);
    value_set_string(&name, "actors");
    // From here until the reset, layer names are looked up in room 1 while room 0 stays current.
    // The name used next exists only in room 1.
    call("layer_set_target_room", {real(1)});
    call("layer_add_instance", {name, real(100001)});
    // Recorded on the template's layer, unbound; the instance itself is untouched.
    const InstanceElement* recorded = instance_map_find(room_get(1), 100001);
    ASSERT_NE(recorded, nullptr);
    // Layer 5 is the id from the room description, which shows that the name was found in the
    // second room.
    EXPECT_EQ(recorded->layer->id, 5);
    EXPECT_FALSE(recorded->bound);
    EXPECT_NE(instance_find_by_id(100001)->layer_id, 5);
    // The target is cleared before the rooms change, so it no longer redirects layer calls.
    call("layer_reset_target_room", {});

    room_leave(false);
    // Entering the room finds the carried instance by its id and ties the recorded element to it,
    // which sets the layer id and flag checked below.
    room_enter(1, false);
    Instance* kept = instance_find_by_id(100001);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->flags & INSTANCE_ON_LAYER);
    EXPECT_EQ(kept->layer_id, 5);
    // Looks in the live room rather than the template that was examined before the change.
    EXPECT_EQ(instance_map_find(g_current_room_ptr, 100001)->instance, kept);

    // No fixture cleans up after this test, so it leaves the room and empties the global tables it
    // filled.
    room_leave(true);
    carry_over_free();
    rooms_in_play_free();
    room_store_clear();
    code_table_clear();
    vm_strings_clear();  // the code's strings go with it, as at shut-down
    object_instances_clear_all();
    builtins_free();
}

namespace {

// One record per script call. The state is judged during the call, because it is undone when the
// call returns.
struct ScriptSeen {
    int32_t script, layer_id;
    Instance* self;
    bool self_on_layer;
};
// Global because the recording lambda captures nothing.
std::vector<ScriptSeen> g_scripts_seen;

}  // namespace

TEST_F(LayerAnimation, LayerScriptsRunWithTheCurrentLayerSet)
{
    // Two different numbers tell the calls apart. The recorder only notes them, so no such scripts
    // need to exist.
    layer->begin_script = 4;
    layer->end_script = 6;
    // Makes the shared instance that serves as self for layer scripts; both calls below have to
    // use this same one.
    layer_script_instance_ensure();
    Instance* script_instance = g_layer_script_instance;
    ASSERT_NE(script_instance, nullptr);
    g_scripts_seen.clear();
    const auto saved_hook = g_room_draw_hooks.run_script;
    // Mechanism test: the layer scripts run through a fake that records the layer each one runs on.
    g_room_draw_hooks.run_script = [](int32_t script, ScriptObject* object) {
        Instance* self = static_cast<Instance*>(object);
        g_scripts_seen.push_back({script, g_current_layer_id, self, self && (self->flags & INSTANCE_ON_LAYER) != 0 &&
                                                                        self->layer_id == g_current_layer_id});
    };
    // A value that differs from the layer's id, so the check at the end can tell whether the
    // earlier one was put back.
    g_current_layer_id = -1;
    layer_script_run(layer, layer->begin_script, 8, 0);
    layer_script_run(layer, layer->end_script, 8, 0);
    // Put back before the first assertion, because a failing ASSERT returns at once and would
    // leave the recorder installed.
    g_room_draw_hooks.run_script = saved_hook;
    ASSERT_EQ(g_scripts_seen.size(), 2u);
    for (const ScriptSeen& s : g_scripts_seen) {
        EXPECT_EQ(s.layer_id, layer->id);
        EXPECT_EQ(s.self, script_instance);
        EXPECT_TRUE(s.self_on_layer);
    }
    EXPECT_EQ(g_scripts_seen[1].script, 6);
    // Restored after the call.
    EXPECT_EQ(g_current_layer_id, -1);
    // The instance is on the layer only for the length of a script call: its flag and layer id are
    // undone as well as the global id.
    EXPECT_FALSE(script_instance->flags & INSTANCE_ON_LAYER);
    EXPECT_EQ(script_instance->layer_id, -1);
    // Unbinding the room's layers also drops the shared script instance, so the local pointer must
    // not be used after this.
    room_layers_unbind_all(&room);
    EXPECT_EQ(g_layer_script_instance, nullptr);
}
