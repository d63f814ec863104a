// tests/world/layer_builtins_test.cpp: the layer family through the built-in registry: its 156
// registrations in order, and the documented cases of the layer, background-element, sprite-element,
// tile-element and tilemap built-ins as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "assets/background.h"
#include "data/layer_manager.h"
#include "data/room.h"
#include "data/room_layers.h"
#include "data/tilemap.h"
#include "draw/room_contents.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "world/frame/game_step.h"
#include "world/rooms/layer_builtin_support.h"
#include "world/instances/instance_state.h"
#include "world/rooms/layer_builtins.h"
#include "world/rooms/room_change.h"

namespace {

using Arg = std::variant<double, std::string>;

// Calls a registered built-in; the result starts as the real -12345.
ScriptValue call(const char* name, std::vector<Arg> args)
{
    // The argument values live in this vector until the built-in has returned, because it is
    // handed a raw pointer to them.
    std::vector<ScriptValue> values;
    for (const Arg& a : args) {
        ScriptValue v{};
        value_set_released(&v);
        // A braced argument list picks the value kind: a double becomes a real and a std::string a
        // string value, so {b, 3.0} passes two reals and {std::string("front"), 12.5} a string and
        // a real.
        if (const double* d = std::get_if<double>(&a)) value_set_real(&v, *d);
        else value_set_string(&v, std::get<std::string>(a).c_str());
        values.push_back(v);
    }
    // An unknown name fails the expectation but does not stop the test. The function pointer
    // starts null, so if no entry fills it in, the call below is skipped.
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    BuiltinFunction f = nullptr;
    builtin_entry_get(i, nullptr, &f, nullptr);
    ScriptValue result{};
    value_set_released(&result);
    // A built-in that never writes its result shows up as -12345, which cannot be mistaken for the
    // 0, 1 or -1 that many of the checks expect.
    value_set_real(&result, -12345);
    if (f) f(&result, nullptr, nullptr, int32_t(values.size()), values.data());
    // The arguments are released here, but the result passes to the caller, who must release it.
    // num, reals and text do that after copying out what they need.
    for (ScriptValue& v : values) value_release(&v);
    return result;
}

// Runs a built-in and reads its result as a number. Reals and bools both come from the real field,
// and any other kind gives -999999, so a string or an array cannot pass for an expected value.
double num(const char* name, std::vector<Arg> args)
{
    ScriptValue r = call(name, std::move(args));
    const double d = value_kind(&r) == VALUE_REAL || value_kind(&r) == VALUE_BOOL ? r.real : -999999;
    value_release(&r);
    return d;
}

// Runs a built-in that returns an array and copies out its first row as doubles. A result that is
// not an array gives the single element -999, while an array without rows gives an empty vector,
// so the two can be told apart. The items are read as reals without a look at their kind.
std::vector<double> reals(const char* name, std::vector<Arg> args)
{
    ScriptValue v = call(name, std::move(args));
    std::vector<double> out;
    if (value_kind(&v) != VALUE_ARRAY || !v.array) return {-999};
    if (v.array->row_count > 0)
        for (int32_t k = 0; k < v.array->rows[0].count; ++k) out.push_back(v.array->rows[0].items[k].real);
    value_release(&v);
    return out;
}

// Runs a built-in that returns a string. The characters are copied into a std::string before the
// value is released, since they are reached through that value, and a result of another kind gives
// a marker text instead of an empty string.
std::string text(const char* name, std::vector<Arg> args)
{
    ScriptValue v = call(name, std::move(args));
    std::string out = value_kind(&v) == VALUE_STRING && v.text && v.text->text ? v.text->text : "<not a string>";
    value_release(&v);
    return out;
}

// Hands over the last error text and clears it, so the next check sees just the errors raised
// after this call. It returns an empty string when there is none, and resetting the pointer
// prevents a second release.
std::string error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    return t;
}

// Gives each test an empty current room, a freshly registered layer family and one known tileset.
// Nearly all of this is process-wide state, so whatever a test may change is put back in TearDown,
// or it would leak into the next test.
class LayerBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registry is emptied first so that the family starts at index 0. The order test
        // relies on this when it looks for row n at index n - 1.
        builtins_free();
        layer_builtins_register();
        saved_new_systems = g_format.new_systems;
        g_format.new_systems = 1;
        room_init(&room);
        g_current_room_ptr = &room;
        // With -1 no target room is chosen, and the layer built-ins work on the current room,
        // which is the fixture's own.
        g_layer_target_room = -1;
        // Clearing the store first makes the added background number 0, the index that the tests
        // pass as tileset.
        background_store_clear();
        background_add_empty();  // background 0: a tileset of 16 x 8 tiles, 10 of them
        Background* b = background_get(0);
        // The tile size decides the pixel arithmetic in the tilemap test: 4 columns cover 64
        // pixels and 3 rows cover 24.
        b->tile_width = 16;
        b->tile_height = 8;
        // With 10 tiles the accepted tile indices are 0 to 9. The tilemap test raises this count
        // for a while and then sets it back.
        b->tile_count = 10;
        b->frames_per_tile = 4;
        b->frame_length = 250000;
        // Drops an error text left over from earlier, so that error checks see what this test
        // caused.
        error_take();
    }
    void TearDown() override
    {
        // The global points into this fixture, so it is cleared before the room it names is
        // destroyed.
        g_current_room_ptr = nullptr;
        room_destroy(&room);
        background_store_clear();
        builtins_free();
        g_format.new_systems = saved_new_systems;
        // The tilemap test changes both masks through tilemap_set_global_mask. These are the same
        // values that layer_pools_init gives them.
        g_tile_data_mask = 0x7FFFFFFFu;
        g_tile_mask = 0xFFFFFFFFu;
        g_layer_depth_forced = false;
        g_layer_forced_depth = 0.0f;
    }
    Room room;
    decltype(g_format.new_systems) saved_new_systems{};
};

}  // namespace

// Checks a sample of rows spread from the first registration to the last. An entry added, dropped
// or swapped shifts the rows behind it, so a sampled name or argument count there no longer
// matches.
TEST_F(LayerBuiltins, TheFamilyRegistersInItsOrder)
{
    // This stops the test on a wrong count, since the lookups below reach up to index 155.
    ASSERT_EQ(g_builtins.count, 156);
    struct Row {
        int32_t row;  // 1-based, as the family lists them
        const char* name;
        int32_t argc;
    };
    // layer_tile_exists takes one or two arguments, so its row has no fixed count and the function
    // has to check the count itself.
    const Row rows[] = {
        {1, "layer_get_id", 1},           {4, "layer_create", 2},
        {27, "layer_get_target_room", 0}, {29, "layer_get_all", 0},
        {38, "layer_get_forced_depth", 0}, {39, "layer_background_get_id", 1},
        {53, "layer_background_set_sprite", 2}, {54, "layer_background_set_sprite_index", 2},
        {65, "layer_background_get_image_speed", 1}, {66, "layer_sprite_get_id", 2},
        {68, "layer_sprite_create", 4},   {89, "layer_sprite_get_y", 1},
        {90, "instance_activate_layer", 1}, {91, "instance_deactivate_layer", 1},
        {92, "tilemap_get_id", 1},        {94, "tilemap_create", 6},
        {100, "tilemap_set_cell_at_pixel", 4}, {101, "tileset_get_texture", 1},
        {102, "tileset_get_uvs", 1},      {103, "tileset_get_name", 1},
        {104, "tilemap_get_tileset", 1},  {117, "tilemap_clear", 2},
        {118, "draw_tilemap", 3},         {119, "draw_tile", 5},
        {120, "tilemap_set_global_mask", 1}, {121, "tilemap_get_global_mask", 0},
        {134, "tile_get_rotate", 1},      {135, "layer_tile_exists", BUILTIN_ARGC_ANY},
        {136, "layer_tile_create", 8},    {155, "layer_tile_get_visible", 1},
        {156, "layer_instance_get_instance", 1},
    };
    for (const Row& r : rows) {
        BuiltinEntry* e = nullptr;
        // The start value is none of the expected counts, so a lookup that leaves argc unwritten
        // is noticed.
        int32_t argc = -100;
        ASSERT_TRUE(builtin_entry_get(r.row - 1, &e, nullptr, &argc));
        EXPECT_STREQ(e->name, r.name) << "row " << r.row;
        EXPECT_EQ(argc, r.argc) << r.name;
    }
    // Rows 53 and 54 are one function under two names.
    BuiltinFunction a = nullptr, b = nullptr;
    // The registry counts from 0, so rows 53 and 54 are indices 52 and 53.
    builtin_entry_get(52, nullptr, &a, nullptr);
    builtin_entry_get(53, nullptr, &b, nullptr);
    EXPECT_EQ(a, b);
}

// Walks one room through naming, lookup, depth, target room and elements. The steps build on each
// other: layers a and b and sprite s are reused to the end, so moving a step changes what later
// ones see.
TEST_F(LayerBuiltins, LayersAndTheTargetRoom)
{
    // Generated names, lookups and depths.
    const double a = num("layer_create", {100.0});
    ASSERT_GE(a, 0);
    const std::string name = text("layer_get_name", {a});
    // A layer created without a name gets a generated one of at most 15 characters, and looking
    // that name up must lead back to the same id.
    EXPECT_LE(name.size(), 15u);
    EXPECT_EQ(num("layer_get_id", {name}), a);
    const double b = num("layer_create", {100.0, std::string("front")});
    EXPECT_EQ(text("layer_get_name", {b}), "front");
    EXPECT_EQ(num("layer_get_depth", {std::string("front")}), 100);
    // Both layers lie at depth 100 and come back in the order they were created.
    EXPECT_EQ(reals("layer_get_id_at_depth", {100.0}), (std::vector<double>{a, b}));
    // Only a dynamic layer at a depth: one element holding -1.
    Layer* dyn = layer_create_dynamic(&room, 500);
    EXPECT_EQ(reals("layer_get_id_at_depth", {500.0}), (std::vector<double>{-1}));
    // The dynamic layer at depth 500 exists in the room but is left out of this list as well.
    EXPECT_EQ(reals("layer_get_all", {}), (std::vector<double>{a, b}));
    EXPECT_EQ(num("layer_get_all", {1.0}), -1);  // any argument is the count error
    EXPECT_NE(error_take().find("layer_get_all"), std::string::npos);
    // Fields: setters by name or id, getters' not-found values.
    num("layer_set_x", {std::string("front"), 12.5});
    // The value was set through the name and is read through the id, so both ways must reach the
    // same layer.
    EXPECT_EQ(num("layer_get_x", {b}), 12.5);
    // A missing layer reads as 0 for position and visibility but as -1 for a script, where 0 could
    // be a real script index.
    EXPECT_EQ(num("layer_get_x", {std::string("nowhere")}), 0);
    EXPECT_EQ(num("layer_get_visible", {9999.0}), 0);
    EXPECT_EQ(num("layer_get_begin_script", {9999.0}), -1);
    EXPECT_EQ(num("layer_exists", {9999.0}), 0);
    EXPECT_EQ(num("layer_exists", {b}), 1);
    EXPECT_EQ(g_layer_script_instance, nullptr);
    num("layer_set_begin_script", {b, 3.0});
    EXPECT_EQ(num("layer_get_begin_script", {b}), 3);
    EXPECT_NE(g_layer_script_instance, nullptr);  // made on first need
    // Unbinding the room's layers also drops the shared script instance.
    room_layers_unbind_all(&room);
    EXPECT_EQ(g_layer_script_instance, nullptr);
    // Depth: unchanged depth queues nothing; a change moves the layer and its instances.
    Instance* inst = instance_init(0, 0, 100001, 0, false);
    layer_add_instance(&room, layer_find_by_id(&room, int32_t(b)), inst);
    // The queue is global, so it is emptied here to leave just the entries that the two depth
    // calls below cause.
    g_depth_changes.clear();
    num("layer_set_depth", {b, 100.0});
    EXPECT_TRUE(g_depth_changes.empty());
    num("layer_set_depth", {b, -50.0});
    // The list runs from the lowest depth up. At -50 layer b goes ahead of a at 100 and the
    // dynamic layer at 500.
    EXPECT_EQ(room.layers.head->id, int32_t(b));
    EXPECT_EQ(inst->depth, -50.0f);
    EXPECT_EQ(g_depth_changes, std::vector<Instance*>{inst});
    // The instance is deleted just below, so the queue must not keep a pointer to it. For the same
    // reason the instance leaves its layer before it is deleted.
    g_depth_changes.clear();
    room_instance_layer_detach(&room, inst);
    instance_delete(inst);
    // Forced depth limits.
    num("layer_force_draw_depth", {1.0, 1e9});
    // The depth is limited to the range -16000 to 16000, so 1e9 reads back as 16000.
    EXPECT_EQ(num("layer_get_forced_depth", {}), 16000.0);
    EXPECT_EQ(num("layer_is_draw_depth_forced", {}), 1);
    // A first argument of 0 turns forcing off, yet the depth is still stored and limited, so the
    // getter gives -16000.
    num("layer_force_draw_depth", {0.0, -1e9});
    EXPECT_EQ(num("layer_get_forced_depth", {}), -16000.0);
    EXPECT_EQ(num("layer_is_draw_depth_forced", {}), 0);
    // Target room: an index without a room addresses the current room.
    num("layer_set_target_room", {42.0});
    // The index is stored as given and reads back as 42, although the lookups fall back to the
    // current room and still find b.
    EXPECT_EQ(num("layer_get_target_room", {}), 42);
    EXPECT_EQ(num("layer_exists", {b}), 1);
    num("layer_reset_target_room", {});
    EXPECT_EQ(num("layer_get_target_room", {}), -1);
    // Elements in general.
    const double s = num("layer_sprite_create", {b, 1.0, 2.0, 3.0});
    EXPECT_EQ(num("layer_get_element_layer", {s}), b);
    EXPECT_EQ(num("layer_get_element_type", {s}), LAYER_ELEMENT_SPRITE);
    // The instance was detached earlier, so the sprite is the one element on b.
    EXPECT_EQ(reals("layer_get_all_elements", {b}), (std::vector<double>{s}));
    num("layer_element_move", {s, a});
    EXPECT_EQ(num("layer_get_element_layer", {s}), a);
    EXPECT_EQ(num("layer_get_element_layer", {99999.0}), -1);
    // Destroying a layer.
    num("layer_destroy", {a});
    EXPECT_EQ(num("layer_exists", {a}), 0);
    // The sprite was moved to a before a was destroyed, so it went with that layer and its id no
    // longer resolves.
    EXPECT_EQ(num("layer_get_element_type", {s}), -1);
    (void)dyn;
}

// Follows three instances through attaching, moving, deactivating and activating by layer. The
// built-ins take instance ids, so each instance must be in the id map before it can be named.
TEST_F(LayerBuiltins, InstancesOnLayers)
{
    const double l = num("layer_create", {10.0, std::string("actors")});
    const double other = num("layer_create", {20.0, std::string("other")});
    instance_id_map_init(g_instance_id_map);
    std::vector<Instance*> made;
    for (int32_t id : {100001, 100002, 100003}) {
        Instance* i = instance_init(0, 0, id, 0, false);
        instance_id_map_insert(g_instance_id_map, id, i);
        made.push_back(i);
    }
    // Adding moves an instance from its old layer (an emptied dynamic one goes).
    room_instance_layer_attach(&room, made[0]);
    // The id is kept rather than the layer pointer, because the layer itself disappears when its
    // last instance moves away.
    const int32_t old_dynamic = made[0]->layer_id;
    num("layer_add_instance", {l, 100001.0});
    EXPECT_EQ(made[0]->layer_id, int32_t(l));
    EXPECT_EQ(layer_find_by_id(&room, old_dynamic), nullptr);
    num("layer_add_instance", {l, 100002.0});
    num("layer_add_instance", {l, 100003.0});
    // No instance has this id, so nothing is added and the error text mentions an instance.
    num("layer_add_instance", {l, 123456.0});
    EXPECT_NE(error_take().find("instance"), std::string::npos);
    EXPECT_EQ(num("layer_has_instance", {l, 100001.0}), 1);
    EXPECT_EQ(num("layer_has_instance", {other, 100001.0}), 0);
    EXPECT_EQ(num("layer_has_instance", {l, 0.0}), 1);  // by object index
    EXPECT_EQ(num("layer_has_instance", {l, 5.0}), 0);
    // A background element first, two active instances, then one deactivated.
    const double bg = num("layer_background_create", {l, 0.0});
    instance_activation_set(made[2], true);
    // The direct deactivation above is not part of what is counted, so the queue is emptied before
    // the built-in runs.
    g_pending_activations.clear();
    num("instance_deactivate_layer", {l});
    EXPECT_TRUE(made[0]->flags & INSTANCE_DEACTIVATED);
    EXPECT_TRUE(made[1]->flags & INSTANCE_DEACTIVATED);
    // The third instance was already inactive and is not queued again, which leaves two entries
    // out of three.
    EXPECT_EQ(g_pending_activations.size(), 2u);
    g_pending_activations.clear();
    num("instance_activate_layer", {l});
    // By now all three are inactive, so activation queues all three. The background element on the
    // same layer is passed over.
    EXPECT_EQ(g_pending_activations.size(), 3u);
    for (Instance* i : made) EXPECT_FALSE(i->flags & INSTANCE_DEACTIVATED);
    g_pending_activations.clear();
    // The argument is the id of the layer element that holds the instance, not the instance's own
    // id, so it is looked up in the room first.
    EXPECT_EQ(num("layer_instance_get_instance", {double(instance_map_find(&room, 100002)->id)}), 100002);
    EXPECT_EQ(num("layer_instance_get_instance", {bg}), -1);
    for (Instance* i : made) {
        // The room and the id map both refer to the instance, so it is taken out of each before it
        // is deleted.
        room_instance_layer_detach(&room, i);
        instance_id_map_remove(g_instance_id_map, i->id);
        instance_delete(i);
    }
}

// Covers defaults, wrong kinds and missing ids for background, sprite and tile elements. The kinds
// share one id sequence, which is why an id of one kind can be passed to a built-in of another.
TEST_F(LayerBuiltins, ElementEdgeCases)
{
    const double l = num("layer_create", {0.0, std::string("things")});
    // Background elements.
    const double bg = num("layer_background_create", {l, 4.0});
    EXPECT_EQ(num("layer_background_get_blend", {bg}), -1);  // all 32 bits set, read as signed
    EXPECT_EQ(num("layer_background_get_sprite", {bg}), 4);
    EXPECT_EQ(num("layer_background_get_id", {l}), -1);      // made at run time: no name
    EXPECT_EQ(num("layer_background_exists", {l, bg}), 1);
    struct Missing {
        const char* name;
        double value;
    };
    // No element has the id 77777. The fallback differs from getter to getter: visible and xscale
    // give 1, alpha and htiled 0, sprite and image index -1.
    for (const Missing& m : {Missing{"layer_background_get_visible", 1}, {"layer_background_get_htiled", 0},
                             {"layer_background_get_sprite", -1}, {"layer_background_get_xscale", 1},
                             {"layer_background_get_alpha", 0}, {"layer_background_get_image_index", -1}})
        EXPECT_EQ(num(m.name, {77777.0}), m.value) << m.name;
    // This is the second name of the layer_background_set_sprite function, so the plain sprite
    // getter sees the change.
    num("layer_background_set_sprite_index", {bg, 9.0});
    EXPECT_EQ(num("layer_background_get_sprite", {bg}), 9);
    // Sprite elements: defaults, ids one above the previous.
    const double s = num("layer_sprite_create", {l, 5.0, 6.0, 2.0});
    EXPECT_EQ(s, bg + 1);
    EXPECT_EQ(num("layer_sprite_get_image_index", {s}), 0);
    EXPECT_EQ(num("layer_sprite_get_image_speed", {s}), 1);
    EXPECT_EQ(num("layer_sprite_get_xscale", {s}), 1);
    EXPECT_EQ(num("layer_sprite_get_angle", {s}), 0);
    // The default blend has all 32 bits set here too, but this getter reads them as unsigned,
    // unlike the background one that gives -1.
    EXPECT_EQ(num("layer_sprite_get_blend", {s}), 4294967295.0);
    EXPECT_EQ(num("layer_sprite_get_alpha", {s}), 1);
    EXPECT_EQ(num("layer_sprite_get_x", {s}), 5);
    // Tile elements.
    const double t = num("layer_tile_create", {l, 10.0, 20.0, 1.0, 16.0, 32.0, 8.0, 8.0});
    // The region is the last four creation arguments: left 16, top 32, width 8 and height 8.
    EXPECT_EQ(reals("layer_tile_get_region", {t}), (std::vector<double>{16, 32, 8, 8}));
    EXPECT_EQ(num("layer_tile_exists", {s}), 1);     // one argument: any kind
    EXPECT_EQ(num("layer_tile_exists", {l, s}), 0);  // two: a tile of that layer
    EXPECT_EQ(num("layer_tile_exists", {l, t}), 1);
    // A third argument is refused by the function itself with a result of 0 and an error that
    // names it.
    EXPECT_EQ(num("layer_tile_exists", {l, t, 1.0}), 0);
    EXPECT_NE(error_take().find("layer_tile_exists"), std::string::npos);
    num("layer_tile_set_visible", {t, 0.0});
    EXPECT_EQ(num("layer_tile_get_visible", {t}), 0);
    // Visibility has no threshold at one half: 0.0001 already counts as visible, and 0 hides the
    // tile.
    num("layer_tile_set_visible", {t, 0.0001});
    EXPECT_EQ(num("layer_tile_get_visible", {t}), 1);
    struct Blend {
        double in, out;
    };
    // A blend loses precision as a float would: 16777217 is 2^24 + 1, one bit more than a float
    // holds, and comes back as 16777216. NaN and infinity become 0, and -1 wraps to all 32 bits
    // set.
    for (const Blend& k : {Blend{16777215, 16777215}, {16777217, 16777216}, {NAN, 0}, {INFINITY, 0}, {-1, 4294967295.0}}) {
        num("layer_tile_set_blend", {t, k.in});
        EXPECT_EQ(num("layer_tile_get_blend", {t}), k.out) << k.in;
    }
    // The exists built-ins check the kind, while the destroy built-ins below act on an element of
    // another kind too.
    EXPECT_EQ(num("layer_sprite_exists", {l, t}), 0);
    num("layer_sprite_destroy", {t});  // removes the tile all the same
    EXPECT_EQ(num("layer_tile_exists", {t}), 0);
    num("layer_background_destroy", {s});  // a sprite element by the background row
    EXPECT_EQ(num("layer_sprite_exists", {l, s}), 0);
    // A dynamic layer emptied by a destroy goes with it.
    Layer* dyn = layer_create_dynamic(&room, 999);
    // The id is copied now because the layer is gone after the destroy below, and dyn must not be
    // read then.
    const int32_t dyn_id = dyn->id;
    const double d = num("layer_sprite_create", {double(dyn_id), 0.0, 0.0, 0.0});
    num("layer_tile_destroy", {d});
    EXPECT_EQ(layer_find_by_id(&room, dyn_id), nullptr);
    EXPECT_EQ(num("layer_sprite_create", {12345.0, 0.0, 0.0, 0.0}), -1);
}

// Takes one tilemap through cell words, masks, resizing and pixel lookup. The expected numbers
// depend on the map's current size, offsets and the tile count, so the order of the blocks
// matters.
TEST_F(LayerBuiltins, TilemapEdgeCases)
{
    const double l = num("layer_create", {0.0, std::string("ground")});
    const double m = num("tilemap_create", {l, 0.0, 0.0, 0.0, 3.0, 2.0});
    ASSERT_GE(m, 0);
    for (double c = 0; c < 3; ++c)
        for (double r = 0; r < 2; ++r) EXPECT_EQ(num("tilemap_get_cell", {m, c, r}), 0);
    // Columns run from 0 to 2 in a map of width 3. A cell outside gives -1, which differs from the
    // 0 of an empty one.
    EXPECT_EQ(num("tilemap_get_cell", {m, 3.0, 0.0}), -1);
    EXPECT_EQ(num("tilemap_get_id", {l}), -1);  // made by script: no name
    EXPECT_EQ(num("tilemap_exists", {l, m}), 1);
    // Setting cells: the index check uses the masks; the cell keeps the word as given.
    EXPECT_EQ(num("tilemap_set_cell", {m, double(0x40000001u), 0.0, 0.0}), 1);
    EXPECT_EQ(num("tilemap_set_cell", {m, 10.0, 1.0, 0.0}), 0);  // index 10 of 10 tiles
    // The index is the low 19 bits, so 0x80000 | 3 is checked as index 3.
    EXPECT_EQ(num("tilemap_set_cell", {m, double(0x80000 | 3), 1.0, 0.0}), 1);  // bit 19 is not index
    // With the global mask 0xFFFF, index 70000 checks as 4464 (below 5000 tiles) and reads back whole.
    background_get(0)->tile_count = 5000;
    // Without the narrower mask 70000 is compared as it is and is past 5000 tiles. With 0xFFFF it
    // counts as 70000 - 65536 = 4464 and is accepted.
    EXPECT_EQ(num("tilemap_set_cell", {m, 70000.0, 2.0, 0.0}), 0);
    num("tilemap_set_global_mask", {65535.0});
    EXPECT_EQ(num("tilemap_get_global_mask", {}), 65535);
    EXPECT_EQ(g_tile_mask, 0xFFFFu);  // the room draw masks with it too
    EXPECT_EQ(num("tilemap_set_cell", {m, 70000.0, 2.0, 0.0}), 1);
    EXPECT_EQ(num("tilemap_get_cell", {m, 2.0, 0.0}), 70000);
    // A restart resets both masks, so the room draw does not keep the old one.
    layer_pools_init();
    EXPECT_EQ(g_tile_data_mask, 0x7FFFFFFFu);
    EXPECT_EQ(g_tile_mask, 0xFFFFFFFFu);
    num("tilemap_set_global_mask", {double(0x7FFFFFFF)});
    background_get(0)->tile_count = 10;
    // Resizing keeps cell (0, 0) anchored.
    num("tilemap_set_width", {m, 5.0});
    num("tilemap_set_height", {m, 1.0});
    EXPECT_EQ(num("tilemap_get_width", {m}), 5);
    EXPECT_EQ(num("tilemap_get_height", {m}), 1);
    EXPECT_EQ(num("tilemap_get_cell", {m, 0.0, 0.0}), double(0x40000001u));
    EXPECT_EQ(num("tilemap_get_cell", {m, 4.0, 0.0}), 0);
    // A width below 1 becomes 1, and creation treats -3 and 0 the same way further down.
    num("tilemap_set_width", {m, -4.0});
    EXPECT_EQ(num("tilemap_get_width", {m}), 1);
    num("tilemap_set_width", {m, 1e9});  // past the cell limit: refused
    EXPECT_EQ(num("tilemap_get_width", {m}), 1);
    // The two sizes ask for 10^10 cells, so creation is refused with -1 instead of being cut down
    // to a size that fits.
    EXPECT_EQ(num("tilemap_create", {l, 0.0, 0.0, 0.0, 100000.0, 100000.0}), -1);
    const double tiny = num("tilemap_create", {l, 0.0, 0.0, 0.0, -3.0, 0.0});
    EXPECT_EQ(num("tilemap_get_width", {tiny}), 1);
    EXPECT_EQ(num("tilemap_get_height", {tiny}), 1);
    // Pixel to cell: the layer offset counts; right and bottom edges are outside.
    num("tilemap_set_width", {m, 4.0});
    num("tilemap_set_height", {m, 3.0});
    num("tilemap_set_x", {m, 10.0});
    num("layer_set_x", {l, 6.0});  // origin x = 16
    struct Point {
        double x, y, column, row;
    };
    // The map covers x from 16 up to but not including 80, and y from 0 up to 24. Point (40, 8)
    // gives (40 - 16) / 16 = 1.5, so column 1, and 8 / 8 = row 1. Leaving the map on one axis
    // gives -1 for both column and row, as (16, 24) shows.
    for (const Point& p : {Point{16, 0, 0, 0}, {16 + 64 - 0.01, 23.99, 3, 2}, {16 + 64, 0, -1, -1}, {15.99, 0, -1, -1},
                           {40, 8, 1, 1}, {16, 24, -1, -1}}) {
        EXPECT_EQ(num("tilemap_get_cell_x_at_pixel", {m, p.x, p.y}), p.column) << p.x << "," << p.y;
        EXPECT_EQ(num("tilemap_get_cell_y_at_pixel", {m, p.x, p.y}), p.row) << p.x << "," << p.y;
    }
    EXPECT_EQ(num("tilemap_set_cell_at_pixel", {m, 7.0, 40.0, 8.0}), 1);
    EXPECT_EQ(num("tilemap_get_cell", {m, 1.0, 1.0}), 7);
    EXPECT_EQ(num("tilemap_get_cell_at_pixel", {m, 40.0, 8.0}), 7);
    // Clearing stores the word without the index check of tilemap_set_cell: -1 becomes all 32 bits
    // set. The cell read back is the last one of the 4 x 3 map, so the fill must reach the end.
    num("tilemap_clear", {m, -1.0});
    EXPECT_EQ(num("tilemap_get_cell", {m, 3.0, 2.0}), 4294967295.0);
    // Masks and frame.
    num("tilemap_set_mask", {m, 255.0});
    EXPECT_EQ(num("tilemap_get_mask", {m}), 255);
    EXPECT_EQ(num("tilemap_get_frame", {m}), 0);
    EXPECT_EQ(num("tilemap_get_tile_width", {m}), 16);
    // The store holds just background 0, so tile width lookups through tileset 5 give -1 and leave
    // an error.
    num("tilemap_set_tileset", {m, 5.0});
    EXPECT_EQ(num("tilemap_get_tile_width", {m}), -1);
    EXPECT_NE(error_take().find("tileset"), std::string::npos);
    // Tile data words: flags by threshold, the index not masked, results signed.
    EXPECT_EQ(num("tile_set_flip", {0.0, 0.5}), 0);
    EXPECT_EQ(num("tile_set_flip", {0.0, 0.51}), double(0x20000000));
    // The index 5 is replaced by 9 while the rotate flag in bit 30 stays.
    EXPECT_EQ(num("tile_set_index", {double(0x40000000 | 5), 9.0}), double(0x40000000 | 9));
    // Bit 19 lies just above the index. The setter lets it through, but the getter reads the low
    // 19 bits and finds 0, which also makes the tile empty.
    EXPECT_EQ(num("tile_set_index", {0.0, double(0x80000)}), double(0x80000));
    EXPECT_EQ(num("tile_get_index", {double(0x80000)}), 0);
    EXPECT_EQ(num("tile_get_empty", {double(0x80000)}), 1);
    // Emptying clears the low 19 bits and keeps the rest: 0xFFFFFFFF becomes 0xFFF80000, which is
    // -524288 as a signed result.
    EXPECT_EQ(num("tile_set_empty", {-1.0}), double(int32_t(0xFFF80000u)));
    EXPECT_EQ(num("tile_get_rotate", {double(0x40000000)}), 1);
    // Destroying; getters of a destroyed tilemap.
    num("tilemap_destroy", {m});
    EXPECT_EQ(num("tilemap_get_width", {m}), -1);
}
