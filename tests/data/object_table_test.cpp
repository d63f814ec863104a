// tests/data/object_table_test.cpp: objects from a written file: inherited and spread handlers, parent cycles, the object built-ins and the asset built-in registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/asset_builtins.h"
#include "data/object_builtins.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/post_load.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/run_state.h"
#include "runtime/value.h"
#include "vm/code_object.h"
#include "tests/data/asset_fixture.h"
#include "world/events/event_perform.h"

using asset_fixture::Game;

namespace {

constexpr int32_t TYPES = 15;
constexpr int32_t COLLISION = 4;

// The hierarchy under test (index: name, parent, own events {type, number}):
//   0 A            step 0, create 0, draw 0, collision with D (3), other 10
//   1 B  <- A      step 0 (overrides A), alarm 0
//   2 C  <- B      create 0 (overrides A), collision with E (4)
//   3 D            (a collision target with descendants)
//   4 E  <- D
//   5 F  <- E
//   6 (empty slot)
//   7 H            collision with D, collision with F (its own for that subtree), step 1
struct ObjectLayout {
    const char* name;
    int32_t parent;
    std::vector<std::pair<int32_t, int32_t>> events;
};
const std::vector<ObjectLayout> OBJECTS = {
    {"A", -1, {{3, 0}, {0, 0}, {8, 0}, {COLLISION, 3}, {7, 10}}},
    {"B", 0, {{3, 0}, {2, 0}}},
    {"C", 1, {{0, 0}, {COLLISION, 4}}},
    {"D", -1, {}},
    {"E", 3, {}},
    {"F", 4, {}},
    {"", -2, {}},
    {"H", -1, {{COLLISION, 3}, {COLLISION, 5}, {3, 1}}},
};

// One code per own handler: it stores a tag number in global "last". The game also has
// global-init and game-end code, a script with two arguments and a timeline.
Game make_game()
{
    Game g;
    g.code(R"(
.global last init_count end_count arg_sum moment
.code glob_init
    push.d 1
    pop.v.d global.init_count
.code game_end
    push.v global.end_count
    push.d 1
    add.d.v
    pop.v.v global.end_count
.code scr_add
.args 2
    push.v arg.0
    push.v arg.1
    add.v.v
    pop.v.v global.arg_sum
.code moment_3
    push.d 3
    pop.v.d global.moment
)");
    g.desc.global_init_codes = {g.index_of("glob_init")};
    g.desc.game_end_codes = {g.index_of("game_end")};
    g.assets.scripts = {{false, "scr_add", g.index_of("scr_add")}};
    g.assets.timelines = {{false, "tl", {{3, g.index_of("moment_3")}}}};
    int tag = 1;
    for (size_t o = 0; o < OBJECTS.size(); ++o) {
        datafile::ObjectDesc d;
        if (OBJECTS[o].parent == -2) {
            d.empty = true;
            g.assets.objects.push_back(d);
            continue;
        }
        d.name = OBJECTS[o].name;
        d.parent = OBJECTS[o].parent;
        d.sprite_word = uint32_t(o) + 10;
        for (auto [type, number] : OBJECTS[o].events) {
            const std::string name = "ev_" + std::to_string(tag);
            g.code(".code " + name + "\n push.d " + std::to_string(tag) + "\n pop.v.d global.last\n");
            d.events.push_back({type, number, g.index_of(name)});
            ++tag;
        }
        g.assets.objects.push_back(d);
    }
    return g;
}

// The handler the rules give: for a key the nearest object of the owner chain (the object,
// then its ancestors) that defines it; for a collision with T, the first object X of T's
// chain (T, then its ancestors) for which the object has such a handler for X.
EventCode* expected_handler(int32_t object, int32_t type, int32_t number)
{
    auto own = [](int32_t o, int32_t t, int32_t n) -> EventCode* {
        for (auto [et, en] : OBJECTS[size_t(o)].events)
            if (et == t && en == n) return object_event_get(object_get(o), t, n);
        return nullptr;
    };
    auto base = [&](int32_t t, int32_t n) -> EventCode* {
        for (int32_t o = object; o >= 0; o = OBJECTS[size_t(o)].parent)
            if (EventCode* h = own(o, t, n)) return h;
        return nullptr;
    };
    if (type != COLLISION) return base(type, number);
    if (number < 0 || number >= int32_t(OBJECTS.size())) return base(type, number);
    for (int32_t x = number; x >= 0; x = OBJECTS[size_t(x)].parent)
        if (EventCode* h = base(COLLISION, x)) return h;
    return nullptr;
}

class ObjectTable : public ::testing::Test {
protected:
    Game game = make_game();
    void SetUp() override { ASSERT_TRUE(game.load()) << load_error_text(); }
    void TearDown() override { asset_fixture::world_reset(); }
};

// The whole written game, run headless: post-load (global code), a script call, a timeline
// moment, events, and the end of the game twice.
TEST_F(ObjectTable, HeadlessRunOfTheWholeGame)
{
    game.set_global("init_count", 0);
    game.set_global("end_count", 0);
    ASSERT_TRUE(data_file_post_load());
    EXPECT_EQ(game.global("init_count"), 1);

    std::vector<ScriptValue> args = {asset_fixture::real(20), asset_fixture::real(22)};
    ScriptValue result;
    value_set_released(&result);
    EXPECT_EQ(script_call(script_find("scr_add"), g_global_object, g_global_object, 2, &result, args.data()), 1);
    EXPECT_EQ(game.global("arg_sum"), 42);
    value_clear(&result);

    Instance* c = instance_init(0, 0, 100001, 2, false);
    timeline_moment_run(c, c, timeline_find("tl"), 0);
    EXPECT_EQ(game.global("moment"), 3);
    EXPECT_TRUE(event_perform(c, c, 3, 0));
    EXPECT_NE(game.global("last"), -12345);
    instance_delete(c);

    game_end_code_run();
    game_end_code_run();
    EXPECT_EQ(game.global("end_count"), 1);
    EXPECT_EQ(game.global("init_count"), 1);
    EXPECT_EQ(g_room_request, ROOM_REQUEST_END_GAME);
}

TEST_F(ObjectTable, EveryHandlerFollowsTheInheritanceAndCollisionRules)
{
    ASSERT_EQ(object_count(), 8);
    EXPECT_FALSE(object_exists(6));
    EXPECT_STREQ(object_name(6), "");
    EXPECT_STREQ(object_name(2), "C");
    EXPECT_EQ(object_find("H"), 7);
    EXPECT_EQ(object_find("h"), -1);
    EXPECT_EQ(object_get(2)->parent, object_get(1));
    EXPECT_EQ(object_get(5)->sprite, 15);

    std::vector<int32_t> numbers = {0, 1, 2, 10, 99};
    for (int32_t i = 0; i < 8; ++i) numbers.push_back(i);
    int checked = 0, present = 0;
    for (int32_t o = 0; o < 8; ++o) {
        if (!object_exists(o)) continue;
        for (int32_t type = 0; type < TYPES; ++type)
            for (int32_t number : numbers) {
                EventCode* want = expected_handler(o, type, number);
                EXPECT_EQ(object_event_get(object_get(o), type, number), want)
                    << OBJECTS[size_t(o)].name << " type " << type << " number " << number;
                EXPECT_EQ(object_has_event(object_get(o), type, number), want != nullptr);
                ++checked;
                present += want != nullptr;
            }
    }
    EXPECT_GT(present, 20);
    // Spot checks of the rules the table encodes.
    EXPECT_EQ(object_event_get(object_get(2), 3, 0)->owner, 1);           // C runs B's step
    EXPECT_EQ(object_event_get(object_get(2), COLLISION, 5)->owner, 2);   // F is under C's own E handler
    EXPECT_EQ(object_event_get(object_get(2), COLLISION, 3)->owner, 0);   // D itself keeps A's
    EXPECT_EQ(object_event_get(object_get(7), COLLISION, 4),
              object_event_get(object_get(7), COLLISION, 3));             // H's D handler covers E
    EXPECT_NE(object_event_get(object_get(7), COLLISION, 5),
              object_event_get(object_get(7), COLLISION, 3));             // but F has its own
}

TEST_F(ObjectTable, PerformingAnEventRunsTheRightCode)
{
    Instance* c = instance_init(0, 0, 100001, 2, false);
    EventCode* owner_probe = nullptr;
    struct Case {
        int32_t type, number;
        EventCode* handler;
    };
    const Case cases[] = {
        {3, 0, object_event_get(object_get(1), 3, 0)},
        {0, 0, object_event_get(object_get(2), 0, 0)},
        {COLLISION, 5, object_event_get(object_get(2), COLLISION, 4)},
    };
    for (const Case& k : cases) {
        game.set_global("last", 0);
        ASSERT_NE(k.handler, nullptr);
        EXPECT_TRUE(event_perform(c, c, k.type, k.number));
        // The handler's code stored its tag: the tag of the handler the table holds.
        const int32_t code_index = k.handler->code->index;
        EXPECT_EQ(game.global("last"), std::stod(game.module.codes[size_t(code_index)].name.substr(3)));
    }
    int32_t owner = 0;
    owner_probe = event_handler_find(2, 3, 0, &owner);
    EXPECT_EQ(owner_probe, object_event_get(object_get(1), 3, 0));
    EXPECT_EQ(owner, 1);
    EXPECT_EQ(event_handler_find(2, 6, 0, &owner), nullptr);
    EXPECT_EQ(owner, 2);
    EXPECT_FALSE(event_perform(c, c, 6, 0));
    EXPECT_FALSE(event_perform(nullptr, c, 3, 0));
    instance_delete(c);
}

TEST(ObjectParents, ACycleInTheFileIsALoadError)
{
    struct Case {
        const char* what;
        std::vector<int32_t> parents;
    };
    const Case cases[] = {
        {"its own parent", {0}},
        {"two objects", {1, 0}},
        {"a loop below a chain", {-1, 0, 3, 4, 2}},
    };
    for (const Case& k : cases) {
        Game g;
        for (int32_t p : k.parents) {
            datafile::ObjectDesc d;
            d.name = "o";
            d.parent = p;
            d.events = {{3, 0, -1}};
            g.assets.objects.push_back(d);
        }
        EXPECT_FALSE(g.load()) << k.what;
        EXPECT_NE(load_error_text().find("cycle"), std::string::npos) << k.what << ": " << load_error_text();
        asset_fixture::world_reset();
    }
    // A parent index that names nothing (or lies outside the accepted range) is no parent.
    Game g;
    for (int32_t p : {7, 100000, -1}) {
        datafile::ObjectDesc d;
        d.name = "o";
        d.parent = p;
        g.assets.objects.push_back(d);
    }
    ASSERT_TRUE(g.load()) << load_error_text();
    EXPECT_EQ(object_get(0)->parent, nullptr);
    EXPECT_EQ(object_get(1)->parent, nullptr);
    asset_fixture::world_reset();
}

TEST(ObjectRecord, PhysicsBlockAndSpriteWordByFormatVersion)
{
    for (int version : {5, 8, 17}) {
        Game g;
        g.desc.header->format_version = uint8_t(version);
        datafile::ObjectDesc d;
        d.name = "phys";
        d.sprite_word = 0x80000005u;  // bit 31 is a marker: the sprite is 5
        d.uses_physics = true;
        d.density = 2.5f;
        d.friction = 0.75f;
        d.awake = false;
        d.points = {{1, 2}, {3, 4}};
        d.solid = true;
        d.persistent = true;
        d.depth = -7;
        d.mask = 9;
        d.events = {{3, 2, -1}};
        g.assets.objects.push_back(d);
        datafile::ObjectDesc plain;
        plain.name = "plain";
        g.assets.objects.push_back(plain);
        ASSERT_TRUE(g.load()) << version << ": " << load_error_text();
        const ObjectDefinition* o = object_get(0);
        SCOPED_TRACE(version);
        EXPECT_EQ(o->sprite, 5);
        EXPECT_EQ(o->flags, OBJECT_VISIBLE | OBJECT_SOLID | OBJECT_PERSISTENT | OBJECT_FLAG16 | OBJECT_COLLISIONS_SPREAD);
        EXPECT_EQ(o->depth, -7);
        EXPECT_EQ(o->mask_sprite, 9);
        EXPECT_TRUE(object_has_event(o, 3, 2));
        EXPECT_EQ(object_get(1)->sprite, -1);
        if (version >= 6) {
            EXPECT_EQ(o->uses_physics, 1);
            EXPECT_FLOAT_EQ(o->density, 2.5f);
            ASSERT_EQ(o->point_count, 2);
            EXPECT_FLOAT_EQ(o->physics_points[1].y, 4.0f);
        }
        EXPECT_FLOAT_EQ(o->friction, version >= 9 ? 0.75f : 0.2f);
        EXPECT_EQ(o->awake, version >= 9 ? 0 : 1);
        asset_fixture::world_reset();
    }
}

TEST(ObjectRecord, EventListsOutsideTheFileAreALoadError)
{
    Game g;
    datafile::ObjectDesc d;
    d.name = "o";
    d.events = {{3, 0, -1}};
    g.assets.objects.push_back(d);
    datafile::Manifest m;
    g.bytes = datafile::build_with_assets(g.desc, g.assets, &m);
    uint32_t objt = 0;
    for (auto& c : m.chunks)
        if (c.tag == "OBJT") objt = c.offset;
    const uint32_t record = datafile::peek_u32(g.bytes, objt + 4);
    // The type count of the event lists (after the 80-byte record of the newest layout).
    datafile::poke_u32(g.bytes, record + 80, 0x40000000u);
    g_link_resolver_test_seam = link_resolver_default();
    EXPECT_FALSE(load_fixture::load(g.bytes));
    EXPECT_NE(load_error_text().find("outside the file"), std::string::npos) << load_error_text();
    asset_fixture::world_reset();
}

// --- Built-ins ---------------------------------------------------------------------------

double call(BuiltinFunction f, std::vector<ScriptValue> args)
{
    ScriptValue result = asset_fixture::real(-99);
    f(&result, nullptr, nullptr, int32_t(args.size()), args.data());
    const double d = value_kind(&result) == VALUE_REAL ? result.real : -1000;
    value_clear(&result);
    return d;
}

TEST_F(ObjectTable, BuiltinsQueryAndChangeDefinitions)
{
    using asset_fixture::real;
    EXPECT_EQ(call(builtin_object_get_sprite, {real(2)}), 12);
    EXPECT_EQ(call(builtin_object_get_sprite, {real(6)}), -1);
    EXPECT_EQ(call(builtin_object_get_parent, {real(2)}), 1);
    EXPECT_EQ(call(builtin_object_exists, {real(6)}), 0);
    EXPECT_EQ(call(builtin_object_get_flag2, {real(0)}), 1);
    call(builtin_object_set_flag2, {real(0), real(0)});
    EXPECT_EQ(call(builtin_object_get_flag2, {real(0)}), 0);
    // Ancestors: the object itself is not compared.
    EXPECT_EQ(call(builtin_object_is_ancestor, {real(2), real(0)}), 1);
    EXPECT_EQ(call(builtin_object_is_ancestor, {real(2), real(1)}), 1);
    EXPECT_EQ(call(builtin_object_is_ancestor, {real(2), real(2)}), 0);
    EXPECT_EQ(call(builtin_object_is_ancestor, {real(0), real(2)}), 0);

    // Setting A's parent to its grandchild C is refused, but the handlers are re-derived.
    g_errors_trapped = 0;
    call(builtin_object_set_parent, {real(0), real(2)});
    EXPECT_EQ(object_get(0)->parent_index, -1);
    EXPECT_TRUE(object_has_event(object_get(0), 3, 0));
    EXPECT_EQ(object_event_get(object_get(0), 3, 0)->owner, 0);

    // Re-parenting C under D: B's and A's handlers leave, C's own stay.
    call(builtin_object_set_parent, {real(2), real(3)});
    EXPECT_EQ(object_get(2)->parent_index, 3);
    EXPECT_FALSE(object_has_event(object_get(2), 3, 0));
    EXPECT_EQ(object_event_get(object_get(2), 0, 0)->owner, 2);
    call(builtin_object_set_parent, {real(2), real(-1)});
    EXPECT_EQ(object_get(2)->parent_index, -1);

    // Deleting an object: lookups answer the missing fallbacks; the count stays; nothing
    // keeps pointing at it, and the handlers its children inherited stay usable.
    Instance* e = instance_init(0, 0, 100002, 4, false);  // E: a child of D
    EXPECT_EQ(call(builtin_object_delete, {real(3)}), 1);
    EXPECT_EQ(object_get(4)->parent, nullptr);
    EXPECT_EQ(object_get(4)->parent_index, 3);
    instance_delete(e);
    EXPECT_EQ(call(builtin_object_delete, {real(0)}), 1);
    EXPECT_EQ(child_map_find(object_get(1)->children, 2), object_get(2));
    EXPECT_EQ(object_get(1)->parent, nullptr);
    Instance* b = instance_init(0, 0, 100003, 1, false);
    EXPECT_TRUE(event_perform(b, b, 8, 0));  // A's draw handler, inherited by B, outlives A
    instance_delete(b);
    EXPECT_EQ(call(builtin_object_delete, {real(1)}), 1);
    EXPECT_EQ(call(builtin_object_get_sprite, {real(1)}), -1);
    EXPECT_EQ(call(builtin_object_delete, {real(1)}), 0);
    EXPECT_EQ(object_count(), 8);
    const double added = call(builtin_object_add, {});
    EXPECT_EQ(added, 8);
    EXPECT_EQ(object_count(), 9);
    EXPECT_EQ(std::string(object_name(8)).rfind("__newobject", 0), 0u);
}

TEST(AssetBuiltins, RegisterInTheirOrderWithTheirCounts)
{
    const bool saved = g_format.new_systems;
    struct Case {
        bool newer;
        int32_t total;
        int32_t timelines_at;  // first registration of the timeline block
        int32_t objects_at;
    };
    for (const Case& k : {Case{false, 198, 140, 151}, Case{true, 210, 151, 162}}) {
        SCOPED_TRACE(k.newer);
        builtins_free();
        g_format.new_systems = k.newer;
        builtins_register_assets();
        ASSERT_EQ(g_builtins.count, k.total);
        const BuiltinEntry* e = g_builtins.entries;
        EXPECT_STREQ(e[0].name, "sprite_get_name");
        EXPECT_STREQ(e[k.timelines_at].name, "timeline_get_name");
        EXPECT_EQ(e[k.timelines_at + 2].function, e[k.timelines_at].function);
        EXPECT_STREQ(e[k.objects_at].name, "object_get_name");
        EXPECT_EQ(e[k.objects_at].function, builtin_object_get_name);
        EXPECT_EQ(e[k.objects_at + 2].function, builtin_object_get_name);
        EXPECT_EQ(e[k.objects_at + 6].function, k.newer ? builtin_object_get_flag4 : builtin_object_get_depth);
        EXPECT_STREQ(e[k.total - 1].name, "asset_get_type");
        EXPECT_EQ(builtin_find("room_set_view") >= 0, !k.newer);
        EXPECT_EQ(builtin_find("texture_is_ready") >= 0, k.newer);
        EXPECT_EQ(e[builtin_find("script_execute")].argc, BUILTIN_ARGC_ANY);
        // Order 21 of the sprite block answers 0 and reports nothing.
        ASSERT_STREQ(e[20].name, "sprite_stub_zero");
        ScriptValue result, args[2];
        value_set_real(&result, -1);
        value_set_real(&args[0], 3);
        value_set_real(&args[1], 4);
        const uint8_t shown = g_error_shown;
        g_error_shown = 0;
        e[20].function(&result, nullptr, nullptr, 2, args);
        EXPECT_EQ(value_kind(&result), uint32_t(VALUE_REAL));
        EXPECT_EQ(result.real, 0.0);
        EXPECT_EQ(g_error_shown, 0);
        g_error_shown = shown;
        std::set<std::string> names;
        for (int32_t i = 0; i < g_builtins.count; ++i) names.insert(e[i].name);
        EXPECT_EQ(int32_t(names.size()), k.total) << "every registration has its own name";
    }
    builtins_free();
    g_format.new_systems = saved;
}

// Random hierarchies (forests, deep chains, combs, parents that name nothing) with random own
// handlers: after the link pass every object's handler for every key is the one a plain walk up
// the parent indices gives (nearest first; collisions with an object through that object's own
// chain), and a parent cycle is always the load error.
struct RandomHierarchy {
    std::vector<int32_t> parents;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> events;
};

RandomHierarchy random_hierarchy(std::mt19937& rng, int shape)
{
    RandomHierarchy h;
    // Chains are long; the other shapes stay small enough to check every pair of objects.
    const int32_t count = shape == 1 ? 300 + int32_t(rng() % 700) : 2 + int32_t(rng() % 80);
    h.parents.resize(size_t(count));
    h.events.resize(size_t(count));
    for (int32_t o = 0; o < count; ++o) {
        switch (shape) {
        case 0: h.parents[size_t(o)] = o == 0 ? -1 : int32_t(rng() % uint32_t(o)); break;                 // forest
        case 1: h.parents[size_t(o)] = o + 1 < count ? o + 1 : -1; break;                                  // a chain upward
        case 2: h.parents[size_t(o)] = o == 0 ? -1 : (o % 2 ? o - 1 : int32_t(rng() % uint32_t(o))); break;  // comb
        default: h.parents[size_t(o)] = int32_t(rng() % uint32_t(count + 20)) - 10; break;                  // anything
        }
        const int own = int(rng() % 3);
        for (int k = 0; k < own; ++k) {
            const int kind = int(rng() % 4);
            if (kind == 0) h.events[size_t(o)].push_back({0, 0});
            if (kind == 1) h.events[size_t(o)].push_back({3, int32_t(rng() % 3)});
            if (kind == 2) h.events[size_t(o)].push_back({7, 10 + int32_t(rng() % 4)});
            if (kind == 3) h.events[size_t(o)].push_back({COLLISION, int32_t(rng() % uint32_t(count))});
        }
    }
    return h;
}

// Four shards of ten rounds each, so each CTest case stays short under the sanitizers.
class ObjectHierarchyFuzz : public ::testing::TestWithParam<int> {};

TEST_P(ObjectHierarchyFuzz, HandlersFollowTheParentWalkAndCyclesAreRefused)
{
    std::mt19937 rng(2024u + unsigned(GetParam()));
    int loaded = 0, refused = 0;
    for (int round = 0; round < 10; ++round) {
        const RandomHierarchy h = random_hierarchy(rng, round % 4);
        const int32_t count = int32_t(h.parents.size());
        auto parent = [&](int32_t o) { return h.parents[size_t(o)] >= 0 && h.parents[size_t(o)] < count ? h.parents[size_t(o)] : -1; };
        // A cycle: some walk meets an object twice.
        bool cycle = false;
        for (int32_t o = 0; o < count && !cycle; ++o) {
            int32_t steps = 0;
            for (int32_t a = o; a >= 0 && !cycle; a = parent(a)) cycle = ++steps > count;
        }
        Game g;
        g.code(".code shared\n exit.i\n");
        const int32_t code = g.index_of("shared");
        for (int32_t o = 0; o < count; ++o) {
            datafile::ObjectDesc d;
            d.name = "o" + std::to_string(o);
            d.parent = h.parents[size_t(o)];
            // Each own handler is told apart by the code object the load makes for it.
            for (auto [type, number] : h.events[size_t(o)]) d.events.push_back({type, number, code});
            g.assets.objects.push_back(d);
        }
        const bool ok = g.load();
        ASSERT_EQ(ok, !cycle) << "round " << round << ": " << load_error_text();
        if (!ok) {
            EXPECT_NE(load_error_text().find("cycle"), std::string::npos) << load_error_text();
            ++refused;
            asset_fixture::world_reset();
            continue;
        }
        ++loaded;
        auto owns = [&](int32_t o, int32_t type, int32_t number) {
            for (auto [t, n] : h.events[size_t(o)])
                if (t == type && n == number) return true;
            return false;
        };
        // The nearest object of o's chain that owns the key (-1 none), remembered per key.
        std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> known;
        auto owner = [&](int32_t o, int32_t type, int32_t number) {
            std::vector<int32_t>& memo = known.try_emplace({type, number}, size_t(count), -2).first->second;
            std::vector<int32_t> walk;
            int32_t a = o;
            while (a >= 0 && memo[size_t(a)] == -2 && !owns(a, type, number)) {
                walk.push_back(a);
                a = parent(a);
            }
            const int32_t found = a < 0 ? -1 : (memo[size_t(a)] != -2 ? memo[size_t(a)] : a);
            if (a >= 0) memo[size_t(a)] = found;
            for (int32_t w : walk) memo[size_t(w)] = found;
            return found;
        };
        int mismatches = 0;
        std::string first;
        auto expect = [&](EventCode* got, EventCode* want, const std::string& what) {
            if (got == want) return;
            if (mismatches++ == 0) first = what;
        };
        const std::vector<std::pair<int32_t, int32_t>> keys = {{0, 0}, {3, 0}, {3, 1}, {3, 2}, {7, 10}, {7, 11}, {7, 12}, {7, 13}};
        for (int32_t o = 0; o < count; ++o)
            for (auto [type, number] : keys) {
                const int32_t from = owner(o, type, number);
                expect(object_event_get(object_get(o), type, number),
                       from < 0 ? nullptr : object_event_get(object_get(from), type, number),
                       "object " + std::to_string(o) + " key " + std::to_string(type) + "," + std::to_string(number));
            }
        // Collisions: every pair in small files, 20 objects against 20 targets in long chains.
        const bool all_pairs = count <= 100;
        for (int32_t i = 0; i < (all_pairs ? count : 20); ++i) {
            const int32_t o = all_pairs ? i : int32_t(rng() % uint32_t(count));
            for (int32_t j = 0; j < (all_pairs ? count : 20); ++j) {
                const int32_t target = all_pairs ? j : int32_t(rng() % uint32_t(count));
                int32_t from = -1, via = -1;
                for (int32_t x = target; x >= 0 && from < 0; x = parent(x)) {
                    from = owner(o, COLLISION, x);
                    via = x;
                }
                expect(object_event_get(object_get(o), COLLISION, target),
                       from < 0 ? nullptr : object_event_get(object_get(from), COLLISION, via),
                       "object " + std::to_string(o) + " collision with " + std::to_string(target));
            }
        }
        EXPECT_EQ(mismatches, 0) << "round " << round << ", first: " << first;
        asset_fixture::world_reset();
    }
    EXPECT_GT(loaded, 2);
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Shards, ObjectHierarchyFuzz, ::testing::Range(0, 4));

// A quit request during a load stops it between chunks and inside the link pass; the stop is
// told apart from a refused file.
TEST(ObjectLoadQuit, AQuitRequestStopsTheLoad)
{
    static int calls_before_quit;
    bool (*saved)() = g_run_state_hooks.quit_requested;
    g_run_state_hooks.quit_requested = [] { return calls_before_quit-- <= 0; };
    for (int allowed : {0, 3}) {
        Game g;
        // 5000 objects in one chain: the link pass looks at the request as well.
        for (int32_t o = 0; o < 5000; ++o) {
            datafile::ObjectDesc d;
            d.name = "o" + std::to_string(o);
            d.parent = o + 1 < 5000 ? o + 1 : -1;
            g.assets.objects.push_back(d);
        }
        calls_before_quit = allowed;
        EXPECT_FALSE(g.load()) << allowed;
        EXPECT_TRUE(load_stopped_by_quit()) << allowed;
        EXPECT_NE(load_error_text().find("asked to quit"), std::string::npos) << load_error_text();
        asset_fixture::world_reset();
        load_error_clear();
        EXPECT_FALSE(load_stopped_by_quit());
    }
    g_run_state_hooks.quit_requested = saved;
}

}  // namespace

