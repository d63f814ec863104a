// tests/draw/particle_builtins_test.cpp: the particle family through byte code (registrations in
// order, argument conversions, real results), systems on the layers of a layered room across a room
// change, and the ready-made effects (counts per kind and size, the time scale).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/layer_manager.h"
#include "data/room.h"
#include "draw/particle_builtins.h"
#include "draw/particle_effects.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "runtime/random.h"
#include "runtime/world_services.h"
#include "tests/vm/vm_test_util.h"
#include "world/rooms/layer_builtin_support.h"
#include "world/rooms/room_change.h"

namespace {

// Names in the order of registration with layered rooms, paired by position with the argument
// counts below. Positions 45 to 47, the three layer functions, are registered with layered rooms
// alone, so a name inserted before them also moves the bounds that the order test skips.
const char* const EXPECTED_NAMES[64] = {
    "particle_type_create", "particle_type_destroy", "particle_type_exists", "particle_type_reset",
    "particle_type_shape", "particle_type_sprite", "particle_type_size", "particle_type_scale",
    "particle_type_life", "particle_type_step", "particle_type_death", "particle_type_speed",
    "particle_type_direction", "particle_type_orientation", "particle_type_gravity", "particle_type_colour_mix",
    "particle_type_colour_rgb", "particle_type_colour_hsv", "particle_type_colour1", "particle_type_colour2",
    "particle_type_colour3", "particle_type_colour_over_life", "particle_type_color_mix", "particle_type_color_rgb",
    "particle_type_color_hsv", "particle_type_color1", "particle_type_color2", "particle_type_color3",
    "particle_type_color_over_life", "particle_type_alpha1", "particle_type_alpha2", "particle_type_alpha3",
    "particle_type_alpha_over_life", "particle_type_additive", "particle_system_create", "particle_system_destroy",
    "particle_system_exists", "particle_system_clear", "particle_system_draw_order", "particle_system_depth",
    "particle_system_position", "particle_system_auto_update", "particle_system_auto_draw", "particle_system_update",
    "particle_system_draw", "particle_system_create_on_layer", "particle_system_get_layer",
    "particle_system_set_layer", "particles_create", "particles_create_colour", "particles_create_color",
    "particles_clear", "particles_count", "emitter_create", "emitter_destroy", "emitter_destroy_all",
    "emitter_exists", "emitter_clear", "emitter_region", "emitter_burst", "emitter_stream",
    "effect_create_behind", "effect_create_in_front", "effect_clear",
};
// create_on_layer stands at position 45 with 2, yet the layer test also calls it with one argument
// and gets a system: this is the count registration records, not one that each call has to match.
const int32_t EXPECTED_ARGC[64] = {0, 1, 1, 1, 2, 5, 5, 3, 3, 3, 3, 5, 5, 6, 3, 3, 7, 7, 2, 3, 4, 4,
                                   3, 7, 7, 2, 3, 4, 4, 2, 3, 4, 4, 2, 0, 1, 1, 1, 2, 2, 3, 2, 2, 1,
                                   1, 2, 1, 2, 5, 6, 6, 1, 1, 1, 2, 1, 2, 2, 8, 4, 4, 5, 5, 0};

// The cases share process-wide state: the particle stores, the table of built-ins, the current
// room and the room-model flag. Tear-down puts the flag back, so a case may register under either
// room model without leaving its choice to later tests.
class ParticleBuiltins : public testing::Test {
protected:
    void SetUp() override
    {
        saved_new_systems = g_format.new_systems;
        particles_init();
        random_seed(7);
    }
    void TearDown() override
    {
        particles_free_all();
        builtins_free();
        g_current_room_ptr = nullptr;
        g_format.new_systems = saved_new_systems;
    }
    /// Registers the family and gives the assembler its names.
    void register_family(vmtest::World& world, bool layered)
    {
        // The table is emptied first because byte code names a built-in by its position, and
        // entries left from before would shift the family. The flag comes next since it decides
        // whether the three layer functions are registered.
        builtins_free();
        g_format.new_systems = layered;
        builtins_register_particles();
        // Filled after the last registration: from entry 45 on, an index means another function
        // under the other room model.
        for (int32_t i = 0; i < g_builtins.count; ++i) world.symbols.functions[g_builtins.entries[i].name] = i;
    }
    bool saved_new_systems = false;
};

TEST_F(ParticleBuiltins, RegistrationsInOrderForBothRoomModels)
{
    // The pass with layers has to come last, as the pair checks after the loop read the table it
    // leaves.
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered);
        builtins_free();
        g_format.new_systems = layered;
        builtins_register_particles();
        ASSERT_EQ(g_builtins.count, layered ? 64 : 61);
        // k counts registered entries while pos walks the full list. Without layers, position 48
        // (particles_create) is therefore compared with entry 45, and position 63 with entry 60,
        // the last of 61.
        int32_t k = 0;
        for (int32_t pos = 0; pos < 64; ++pos) {
            if (!layered && pos >= 45 && pos <= 47) continue;
            EXPECT_STREQ(g_builtins.entries[k].name, EXPECTED_NAMES[pos]) << pos;
            EXPECT_EQ(g_builtins.entries[k].argc, EXPECTED_ARGC[pos]) << pos;
            ++k;
        }
    }
    // The pairs reach the same functions.
    EXPECT_EQ(g_builtins.entries[20].function, g_builtins.entries[21].function);
    EXPECT_EQ(g_builtins.entries[20].function, g_builtins.entries[27].function);
    EXPECT_EQ(g_builtins.entries[31].function, g_builtins.entries[32].function);
    // Holds for the layered table, where 49 and 50 are the two spellings of
    // particles_create_colour; without the layer functions they would be particles_count and
    // emitter_create.
    EXPECT_EQ(g_builtins.entries[49].function, g_builtins.entries[50].function);
}

// The snippets run in order on one set of stores: make leaves types 0, 1 and 2, destroy_minus_half
// removes type 0, and spawn needs type 2 to be still there.
TEST_F(ParticleBuiltins, ByteCodeConvertsIndicesAndAnswersReals)
{
    vmtest::World world;
    register_family(world, false);
    // Arguments are pushed last first, so spawn pushes the count, the type, y and x, and puts the
    // system on top.
    world.load(R"(
.code make
.local t
    call.i particle_type_create 0
    pop.v.v local.t
    call.i particle_type_create 0
    pop.v.v local.t
    call.i particle_type_create 0
    ret.v
.code exists_2_9
    push.d 2.9
    conv.d.v
    call.i particle_type_exists 1
    ret.v
.code destroy_minus_half
.local t
    push.d -0.5
    conv.d.v
    call.i particle_type_destroy 1
    pop.v.v local.t
    push.d 0
    conv.d.v
    call.i particle_type_exists 1
    ret.v
.code spawn
.local t
    call.i particle_system_create 0
    pop.v.v local.t
    push.d 4
    conv.d.v
    push.d 2.9
    conv.d.v
    push.d 30
    conv.d.v
    push.d 20
    conv.d.v
    pushloc.v local.t
    call.i particles_create 5
    pop.v.v local.t
    push.d 0
    conv.d.v
    call.i particles_count 1
    ret.v
.code system_exists
    push.d 0
    conv.d.v
    call.i particle_system_exists 1
    ret.v
)");
    ScriptValue v = world.run("make");
    EXPECT_EQ(value_kind(&v), uint32_t(VALUE_REAL));
    EXPECT_EQ(v.real, 2);
    // 2.9 is cut to 2, the last type made; rounding to 3 would name a type that does not exist and
    // answer 0.
    v = world.run("exists_2_9");
    EXPECT_EQ(value_kind(&v), uint32_t(VALUE_REAL));
    EXPECT_EQ(v.real, 1);
    // -0.5 is cut towards zero and so destroys type 0, which the existence check then reports as
    // gone. Rounding down would give -1 and leave type 0 in place.
    v = world.run("destroy_minus_half");
    EXPECT_EQ(value_kind(&v), uint32_t(VALUE_REAL));
    EXPECT_EQ(v.real, 0);
    // particles_create(system, 20, 30, type 2.9 -> 2, 4): four particles at (20, 30).
    v = world.run("spawn");
    EXPECT_EQ(v.real, 4);
    ASSERT_EQ(particle_system_count_particles(0), 4);
    EXPECT_EQ(particle_system_get(0)->particles[0].type, 2);
    EXPECT_EQ(particle_system_get(0)->particles[0].x, 20.0f);
    EXPECT_EQ(particle_system_get(0)->particles[0].y, 30.0f);
    v = world.run("system_exists");
    EXPECT_EQ(value_kind(&v), uint32_t(VALUE_REAL));
    EXPECT_EQ(v.real, 1);
}

// The calls at the room change have an order: systems leave their layers while the first room is
// current, the pointer moves to the second, and then they are put on its layers.
TEST_F(ParticleBuiltins, LayeredSystemsAcrossARoomChange)
{
    vmtest::World world;
    register_family(world, true);
    Room first, second;
    room_init(&first);
    room_init(&second);
    g_current_room_ptr = &first;
    g_layer_target_room = -1;
    // The second room has no layer called fx, so the system kept from this one gets a layer of
    // that name only if placing it makes one.
    Layer* fx = layer_create(&first, 10, "fx");
    layer_create(&second, 300, "ground");
    world.load(R"(
.code on_fx_kept
    push.d 1
    conv.d.v
    push.s "fx"
    conv.s.v
    call.i particle_system_create_on_layer 2
    ret.v
.code on_fx
    push.s "fx"
    conv.s.v
    call.i particle_system_create_on_layer 1
    ret.v
.code on_missing
    push.s "nothing"
    conv.s.v
    call.i particle_system_create_on_layer 1
    ret.v
.code move_to_fx
    push.s "fx"
    conv.s.v
    push.d 2
    conv.d.v
    call.i particle_system_set_layer 2
    ret.v
.code layer_of_2
    push.d 2
    conv.d.v
    call.i particle_system_get_layer 1
    ret.v
)");
    // The second argument, 1, marks system 0 to be kept over the room change; system 1 is made
    // without it. The missing layer answers -1 and makes no system, as the count of 2 confirms.
    EXPECT_EQ(world.run("on_fx_kept").real, 0);
    EXPECT_EQ(world.run("on_fx").real, 1);
    EXPECT_EQ(world.run("on_missing").real, -1);
    EXPECT_EQ(particle_system_count(), 2);
    // A plain system goes onto the layer of depth 0; moving it answers -1 even though it moved.
    EXPECT_EQ(particle_system_create(-1, false), 2);
    // Looked at before the move, so that finding the system on fx afterwards can be credited to
    // set_layer, whose own answer of -1 tells nothing.
    EXPECT_NE(particle_system_get_layer(2), fx->id);
    EXPECT_EQ(world.run("move_to_fx").real, -1);
    EXPECT_EQ(world.run("layer_of_2").real, fx->id);
    EXPECT_EQ(particle_system_get(0)->depth, 10.0f);
    effect_create(true, 1, 5, 5, 1, 0xFF);
    const int32_t behind = effect_system(true);
    particles_update_all();
    particle_systems_relayer_queued();
    EXPECT_EQ(particle_system_count_particles(behind), 1);

    // Room end: only the kept ones (and the kept effect systems) survive; room start puts them on a
    // layer of the same name, made at their depth, or at their depth.
    particle_systems_from_layers();
    EXPECT_TRUE(particle_system_exists(0));
    EXPECT_FALSE(particle_system_exists(1));
    EXPECT_FALSE(particle_system_exists(2));
    EXPECT_TRUE(particle_system_exists(behind));
    // Between the rooms a kept system sits on no layer, which -1 marks until it is placed again.
    EXPECT_EQ(particle_system_get(0)->element_id, -1);
    g_current_room_ptr = &second;
    // Removes the effect's particle but not its system, which is still given a layer in the second
    // room.
    effect_clear();
    particle_systems_to_layers();
    Layer* again = layer_find_by_name(&second, "fx");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->depth, 10);
    EXPECT_EQ(particle_system_get_layer(0), again->id);
    Layer* behind_layer = layer_find_by_id(&second, particle_system_get_layer(behind));
    ASSERT_NE(behind_layer, nullptr);
    EXPECT_EQ(behind_layer->depth, int32_t(EFFECT_DEPTH_BEHIND_LAYERED));
    EXPECT_EQ(particle_system_count_particles(behind), 0);

    // Clearing a system takes it off its layer.
    particle_system_clear(0);
    EXPECT_EQ(particle_system_get_layer(0), -1);
    // The systems go before the rooms whose layers they sit on, and the current-room pointer is
    // cleared before the rooms end.
    particles_free_all();
    g_current_room_ptr = nullptr;
    room_destroy(&first);
    room_destroy(&second);
}

TEST_F(ParticleBuiltins, EffectCountsPerKindAndSizeAndTheTimeScale)
{
    g_format.new_systems = false;
    Room room;
    room_init(&room);
    g_current_room_ptr = &room;
    struct Rates {
        double target, measured;
    };
    // Static because the lambdas given to the world services capture nothing: they can reach
    // static storage but not the test's locals.
    static Rates rates{30, 30};
    static Room* rated;
    rated = &room;
    // Copied so that the fakes can be taken out at the end; left in, they would hand later tests a
    // pointer to this test's destroyed room.
    WorldServices saved = g_world_services;
    // Mechanism test: the frame rates are fakes, to drive the rate scaling through chosen values: the
    // target is the room's speed (the older systems), the measured rate the frames counted.
    g_world_services.current_room = []() -> Room* {
        rated->speed = int32_t(rates.target);
        return rated;
    };
    g_world_services.frames_per_second = []() { return int32_t(rates.measured); };
    const int32_t counts[12][3] = {{21, 21, 21}, {1, 1, 1},    {1, 1, 1},    {75, 150, 250},
                                   {6, 11, 16},  {6, 11, 16},  {1, 1, 1},    {1, 1, 1},
                                   {1, 1, 1},    {1, 1, 1},    {2, 5, 9},    {1, 3, 7}};
    // Kind 12 lies past the twelve kinds of the table and has to make nothing; with no row to
    // read, its 0 is written out below.
    for (int32_t kind = 0; kind <= 12; ++kind)
        for (int32_t size = 0; size < 3; ++size) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " size " << size);
            effect_clear();
            // Size 1 goes to the system behind and the other sizes to the one in front, so both
            // have been used by the time their depths are checked.
            effect_create(size == 1, kind, 100, 100, size, 0x00FF00);
            const int32_t s = effect_system(size == 1);
            EXPECT_EQ(particle_system_count_particles(s), kind == 12 ? 0 : counts[kind][size]);
        }
    EXPECT_EQ(particle_system_get(effect_system(true))->depth, EFFECT_DEPTH_BEHIND);
    EXPECT_EQ(particle_system_get(effect_system(false))->depth, EFFECT_DEPTH_FRONT);
    // After 39 calls (13 kinds by 3 sizes) the number of types is still the fixed one: effects
    // share their types instead of making new ones per call.
    EXPECT_EQ(particle_type_count(), EFFECT_TYPE_COUNT);

    // A firework at 60 frames per second: speeds R / 60 of those at 30, lives 60 / R as long.
    auto firework = [](double rate, float& max_speed, int32_t& max_life) {
        rates = {rate, rate};
        effect_clear();
        effect_create(false, 3, 0, 0, 2, 0xFF);
        const ParticleSystem* p = particle_system_get(effect_system(false));
        max_speed = 0, max_life = 0;
        for (int32_t i = 0; i < p->count; ++i) {
            max_speed = std::max(max_speed, p->particles[i].speed);
            max_life = std::max(max_life, p->particles[i].life);
        }
        return particle_type_get(effect_type(3))->speed_max;
    };
    float speed30, speed60;
    int32_t life30, life60;
    const float top30 = firework(30, speed30, life30), top60 = firework(60, speed60, life60);
    EXPECT_FLOAT_EQ(top60, top30 * float(EFFECT_REFERENCE_RATE / 60));
    EXPECT_LE(speed60, top60);
    EXPECT_GT(speed60, top60 * 0.9f);
    EXPECT_NEAR(double(life60), life30 * 60 / EFFECT_REFERENCE_RATE, 1.0);
    rates = {60, 20};  // far below target: the measured rate (30 or lower: no scaling)
    EXPECT_EQ(effect_time_scale(), 1.0);
    // Scaling by the target here would give the reference rate over 120, half of what is expected.
    rates = {120, 60};  // target / measured = 2: the measured rate scales
    EXPECT_DOUBLE_EQ(effect_time_scale(), EFFECT_REFERENCE_RATE / 60);
    // 60 / 55 is about 1.09; scaling by the measured rate would give the reference rate over 55
    // instead of over 60.
    rates = {60, 55};  // near the target: the target rate scales
    EXPECT_DOUBLE_EQ(effect_time_scale(), EFFECT_REFERENCE_RATE / 60);
    g_world_services = saved;
    g_current_room_ptr = nullptr;
    room_destroy(&room);
}

}  // namespace
