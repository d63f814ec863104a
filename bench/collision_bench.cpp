// bench/collision_bench.cpp: the R-tree against Box2D's b2DynamicTree (insert, move, query on the same boxes), and the collision phase with the collision tree against the pair-table pass.
//
// Each comparison runs both sides interleaved (A B A B ..., five rounds) on the same work, checks
// that they found the same boxes or the same collision events, and prints the ratio of the
// median times on one line with the word "ratio" (below 1: ours is faster). The Google
// Benchmark cases time the same R-tree operations alone.
#include <benchmark/benchmark.h>

#include <box2d/b2_dynamic_tree.h>

#include <cmath>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "assets/sprite.h"
#include "bench/support/timing.h"
#include "assets/sprite_store.h"
#include "data/game_options.h"
#include "data/event_code.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "vm/code_object.h"
#include "world/events/event_dispatch.h"
#include "world/frame/game_run.h"
#include "world/hooks/hook_install.h"
#include "world/instances/instance_collision.h"
#include "world/instances/instance_state.h"
#include "world/instances/instance_tree.h"
#include "world/rooms/room_change.h"
#include "world/instances/rtree.h"

namespace {

// The labels in tree_comparisons spell out 20000, 2000 and the 1000 moved boxes (every twentieth)
// as text, so they need changing along with these constants.
constexpr int BOX_COUNT = 20000;
constexpr int QUERY_COUNT = 2000;
constexpr int ROUNDS = 5;

// moved[i] is boxes[i] after a small shift. The index i is also the item stored in both trees,
// which is how their hits are matched.
struct Boxes {
    std::vector<RTreeRect> boxes, moved, queries;
};

// The fixed seed makes each call return the same boxes, so the comparisons and the Google
// Benchmark cases work on equal data. Boxes have sides of 8 to 40 and shift by at most 3 on each
// axis; queries are 64 by 64.
Boxes make_boxes()
{
    std::mt19937 rng(7);
    auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Boxes b;
    for (int i = 0; i < BOX_COUNT; ++i) {
        const int l = n(0, 4000), t = n(0, 4000);
        b.boxes.push_back({l, t, l + n(8, 40), t + n(8, 40)});
        const int dx = n(-3, 3), dy = n(-3, 3);
        const RTreeRect& r = b.boxes.back();
        b.moved.push_back({r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
    }
    for (int i = 0; i < QUERY_COUNT; ++i) {
        const int l = n(0, 4000), t = n(0, 4000);
        b.queries.push_back({l, t, l + 64, t + 64});
    }
    return b;
}

// The coordinates stay in the low thousands, so the conversion to float is exact.
b2AABB aabb(const RTreeRect& r)
{
    b2AABB a;
    a.lowerBound.Set(float(r.left), float(r.top));
    a.upperBound.Set(float(r.right), float(r.bottom));
    return a;
}

// Edges are inclusive: a box whose right is 10 overlaps a query whose left is 10.
bool overlap(const RTreeRect& e, const RTreeRect& q)
{
    return e.right >= q.left && q.right >= e.left && e.bottom >= q.top && q.bottom >= e.top;
}

// Passed to b2DynamicTree::Query, which calls QueryCallback for each candidate proxy. The user
// data is the box index cast to a pointer, and is turned back into a number here.
struct Collect {
    const b2DynamicTree* tree = nullptr;
    std::vector<intptr_t>* out = nullptr;
    bool QueryCallback(int32 proxy)
    {
        out->push_back(reinterpret_cast<intptr_t>(tree->GetUserData(proxy)));
        // Returning true tells Box2D to go on with the query; false would end it at the first
        // candidate.
        return true;
    }
};

// The R-tree counterpart of Collect: user is the vector that receives the item indices.
bool collect_item(void* item, void* user)
{
    static_cast<std::vector<intptr_t>*>(user)->push_back(reinterpret_cast<intptr_t>(item));
    return true;
}

// The std::function call happens once per sample, outside the measured loops, so its cost does not
// grow with the number of operations.
double seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Both sides of one comparison, interleaved; prints the ratio of the medians.
void compare(const char* what, const std::function<double()>& ours, const std::function<double()>& peer, const char* peer_name)
{
    std::vector<double> a, b;
    for (int r = 0; r < ROUNDS; ++r) {
        // Each callable returns its own time, which lets it do setup and cleanup outside the
        // measured part.
        a.push_back(ours());
        b.push_back(peer());
    }
    // Ours is on top here: 2 ms against 4 ms prints 0.500.
    std::printf("%s: ours / %s time ratio %.3f (medians %.3f ms / %.3f ms)\n", what, peer_name, bench_median(a) / bench_median(b),
                bench_median(a) * 1e3, bench_median(b) * 1e3);
}

// The same exact hits from both trees (Box2D's fattened boxes give more candidates, filtered here).
bool trees_agree(RTree* ours, b2DynamicTree& peer, const Boxes& b, const std::vector<RTreeRect>& current)
{
    for (const RTreeRect& q : b.queries) {
        std::vector<intptr_t> x, y;
        rtree_query_rect(ours, q, nullptr, collect_item, &x);
        Collect c{&peer, &y};
        peer.Query(&c, aabb(q));
        // current must hold where each box stands now, not where it was first inserted, or moved
        // boxes would be filtered wrongly.
        y.erase(std::remove_if(y.begin(), y.end(), [&](intptr_t id) { return !overlap(current[size_t(id)], q); }),
                y.end());
        // The two trees report hits in different orders, so both lists are sorted before they are
        // compared.
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        if (x != y) return false;
    }
    return true;
}

// First checks on a separate pair of trees that both answer the queries alike after some moves,
// and stops without any ratio if they do not. Then it times inserts on fresh trees, and moves and
// queries on one shared pair.
void tree_comparisons()
{
    const Boxes b = make_boxes();
    {
        std::unique_ptr<RTree> ours(rtree_create(1024));
        b2DynamicTree peer;
        std::vector<int32> proxies;
        for (int i = 0; i < BOX_COUNT; ++i) {
            const RTreeRect& r = b.boxes[size_t(i)];
            // The index travels as a pointer value, so box 0 is stored as a null pointer; a
            // callback must not take null to mean no item.
            rtree_insert(ours.get(), r.left, r.top, r.right, r.bottom, reinterpret_cast<void*>(intptr_t(i)));
            proxies.push_back(peer.CreateProxy(aabb(r), reinterpret_cast<void*>(intptr_t(i))));
        }
        std::vector<RTreeRect> current = b.boxes;
        for (int i = 0; i < BOX_COUNT; i += 20) {
            // A move in the R-tree is a removal with the old rectangle followed by an insert with
            // the new one. That is why current is updated only after both trees have moved the
            // box.
            rtree_remove(ours.get(), current[size_t(i)], reinterpret_cast<void*>(intptr_t(i)));
            const RTreeRect& m = b.moved[size_t(i)];
            rtree_insert(ours.get(), m.left, m.top, m.right, m.bottom, reinterpret_cast<void*>(intptr_t(i)));
            // Box2D uses the displacement only to stretch its fattened box, so it can change the
            // candidates but not the exact hits left after filtering.
            peer.MoveProxy(proxies[size_t(i)], aabb(m), b2Vec2(float(m.left - current[size_t(i)].left), 0));
            current[size_t(i)] = m;
        }
        if (!trees_agree(ours.get(), peer, b, current)) {
            std::printf("R-tree and b2DynamicTree disagree: no ratio\n");
            return;
        }
    }
    compare(
        "insert 20000 boxes",
        [&] {
            // The tree is created, filled and destroyed inside the timed part, on both sides.
            return seconds([&] {
                std::unique_ptr<RTree> t(rtree_create(1024));
                for (int i = 0; i < BOX_COUNT; ++i) {
                    const RTreeRect& r = b.boxes[size_t(i)];
                    rtree_insert(t.get(), r.left, r.top, r.right, r.bottom, reinterpret_cast<void*>(intptr_t(i)));
                }
            });
        },
        [&] {
            return seconds([&] {
                b2DynamicTree t;
                for (int i = 0; i < BOX_COUNT; ++i) t.CreateProxy(aabb(b.boxes[size_t(i)]), reinterpret_cast<void*>(intptr_t(i)));
            });
        },
        "b2DynamicTree");
    // Moves: 5% of the boxes move back and forth, 20 times.
    std::unique_ptr<RTree> ours(rtree_create(1024));
    // These two trees serve the move comparison and then the query comparison, so the queries run
    // on trees that have already been through all the moves.
    b2DynamicTree peer;
    std::vector<int32> proxies;
    for (int i = 0; i < BOX_COUNT; ++i) {
        const RTreeRect& r = b.boxes[size_t(i)];
        rtree_insert(ours.get(), r.left, r.top, r.right, r.bottom, reinterpret_cast<void*>(intptr_t(i)));
        proxies.push_back(peer.CreateProxy(aabb(r), reinterpret_cast<void*>(intptr_t(i))));
    }
    compare(
        "move 1000 boxes x 20",
        [&] {
            return seconds([&] {
                // Even passes go from boxes to moved and odd passes go back. The pass count must
                // stay even: after 20 passes every box is at its start again, which is where the
                // next sample's first removal expects it.
                for (int k = 0; k < 20; ++k)
                    for (int i = 0; i < BOX_COUNT; i += 20) {
                        const RTreeRect& from = k % 2 ? b.moved[size_t(i)] : b.boxes[size_t(i)];
                        const RTreeRect& to = k % 2 ? b.boxes[size_t(i)] : b.moved[size_t(i)];
                        rtree_remove(ours.get(), from, reinterpret_cast<void*>(intptr_t(i)));
                        rtree_insert(ours.get(), to.left, to.top, to.right, to.bottom, reinterpret_cast<void*>(intptr_t(i)));
                    }
            });
        },
        [&] {
            return seconds([&] {
                for (int k = 0; k < 20; ++k)
                    for (int i = 0; i < BOX_COUNT; i += 20) {
                        const RTreeRect& from = k % 2 ? b.moved[size_t(i)] : b.boxes[size_t(i)];
                        const RTreeRect& to = k % 2 ? b.boxes[size_t(i)] : b.moved[size_t(i)];
                        peer.MoveProxy(proxies[size_t(i)], aabb(to), b2Vec2(float(to.left - from.left), float(to.top - from.top)));
                    }
            });
        },
        "b2DynamicTree");
    // Running totals over all rounds, kept so the query work has a visible result. They are not
    // compared: Box2D's count includes candidates that only touch a fattened box, while
    // trees_agree has already checked the exact hits.
    int64_t hits_a = 0, hits_b = 0;
    compare(
        "query 2000 rectangles",
        [&] {
            return seconds([&] {
                for (const RTreeRect& q : b.queries) {
                    int32_t n = 0;
                    // The count comes back through n; the callback only accepts each hit.
                    rtree_query_rect(ours.get(), q, &n, [](void*, void*) { return true; }, nullptr);
                    hits_a += n;
                }
            });
        },
        [&] {
            return seconds([&] {
                struct Count {
                    int64_t n = 0;
                    // The comma expression counts the candidate and then returns true to keep the
                    // query going.
                    bool QueryCallback(int32) { return ++n, true; }
                } c;
                for (const RTreeRect& q : b.queries) peer.Query(&c, aabb(q));
                hits_b += c.n;
            });
        },
        "b2DynamicTree");
    benchmark::DoNotOptimize(hits_a + hits_b);
}

// ---- The collision phase ----

int64_t g_events = 0;
// Filled by world_setup and read by the set_object hook when instances are created.
ObjectDefinition* g_defs[2] = {nullptr, nullptr};

// The collision handlers' code: counts the events.
void count_event(ScriptObject*, ScriptObject*) { ++g_events; }
// The handlers' code objects keep a pointer to this entry, so it has to live as long as they do.
const NativeCodeEntry COUNT_EVENT{"count_event", count_event};

// movers points at instances that belong to room, so the pointers are of no use once scene_free
// has run. Each Scene is built, stepped and freed once.
struct Scene {
    Room room;
    std::vector<Instance*> movers;
};

// Two objects with collision events with each other; instances of a 16 x 16 sprite spread so
// about one in ten touches another; every twentieth moves.
void scene_build(Scene& s, int count, uint32_t flags)
{
    // The flags are the only difference between the two sides: phase_comparisons passes the tree
    // options for one and 0 for the other.
    g_option_flags = flags;
    instance_tree_free();
    room_init(&s.room);
    room_set_current(&s.room);
    // Gives each instance ten times its sprite's area. For 2000 instances that is sqrt(2000 *
    // 2560), cut to 2262.
    const int side = int(std::sqrt(double(count) * 16 * 16 * 10));
    // Reseeded for each scene, so both sides of a comparison get the same layout.
    std::mt19937 rng(11);
    for (int k = 0; k < count; ++k) {
        // k % 2 alternates the two objects. Every mover has an even k, so all movers are of object
        // 0 and half of the instances they may meet have the other object.
        Instance* i = room_instance_create(&s.room, float(rng() % unsigned(side)), float(rng() % unsigned(side)), k % 2);
        if (k % 20 == 0) s.movers.push_back(i);
    }
    // Built once, after all the instances are in place; later motion goes through
    // instance_set_position.
    if (collision_tree_on()) instance_tree_rebuild(false);
}

// The scene lives partly in globals (current room, instance lists, tree), so these are cleared
// before another scene is built. The room stops being the current one before it is destroyed.
void scene_free(Scene& s)
{
    room_set_current(nullptr);
    room_destroy(&s.room);
    object_instances_clear_all();
    instance_tree_free();
    g_current_room_ptr = nullptr;
}

// Steps of motion and the collision pass; answers the events fired.
int64_t scene_steps(Scene& s, int steps)
{
    g_events = 0;
    for (int k = 0; k < steps; ++k) {
        // Movers go 2 right on even steps and 2 left on odd ones. With the even step counts used
        // here (4 and 20) they finish where they began.
        for (Instance* i : s.movers) instance_set_position(i, i->x + (k % 2 ? -2.0f : 2.0f), i->y);
        collision_events_step();
    }
    return g_events;
}

// Runs once, before any scene: one 16 by 16 sprite without precise collision, and two objects that
// handle collisions with each other. The scenes then only add instances.
void world_setup()
{
    hooks_install();
    sprite_store_clear();
    sprite_store_resize(1);
    Sprite* sp = sprite_store_fill(0, "block");
    sp->frame_count = 1;
    sp->width = sp->height = 16;
    // The box holds the first and last pixel, so 0 to 15 covers the 16 pixels of the sprite.
    sp->box = {0, 0, 15, 15};
    sp->origin_x = sp->origin_y = 8;
    sp->precise = false;
    // Objects 0 and 1, each with a collision handler for the other whose native code counts.
    object_table_clear();
    for (int o = 0; o < 2; ++o) {
        g_defs[o] = object_init(o);
        g_defs[o]->flags |= OBJECT_TREE_CHECKED;
        g_defs[o]->sprite = 0;
        EventCode* handler = new EventCode(o);
        handler->code = new CodeObject();
        handler->code->native_entry = &COUNT_EVENT;
        // 1 - o is the other object: object 0 gets a handler for object 1, and object 1 one for
        // object 0.
        event_map_insert(g_defs[o]->events, event_key(EVENT_COLLISION, 1 - o), handler);
        object_table_insert(o, g_defs[o]);
    }
    g_objects.count = 2;
    // Set after hooks_install, so scene_build gets these two definitions for its instances. o & 1
    // keeps the index inside g_defs, and the stale flag is raised because the sprite, and with it
    // the bounding box, has just changed.
    g_instance_world.set_object = [](Instance* i, int32_t o, bool) {
        i->object = g_defs[o & 1];
        i->sprite_index = 0;
        i->flags |= INSTANCE_BBOX_STALE;
    };
    // The one entry names objects 0 and 1, the same pair the handlers above are registered for.
    g_collision_pairs = {{0, 1, 1}};
}

// For each instance count, one untimed run per side must fire the same number of events before
// anything is timed.
void phase_comparisons()
{
    world_setup();
    const uint32_t tree = (1u << OPTION_COLLISION_TREE) | (1u << OPTION_BBOX_ROUNDING);
    for (int count : {2000, 20000}) {
        // The larger scene takes fewer steps to keep the run short.
        const int steps = count > 5000 ? 4 : 20;
        {
            Scene a, b;
            scene_build(a, count, tree);
            const int64_t with_tree = scene_steps(a, steps);
            // Scene a has to be gone before b is built, because both use the same global room,
            // tree and option flags.
            scene_free(a);
            scene_build(b, count, 0);
            const int64_t with_pairs = scene_steps(b, steps);
            scene_free(b);
            // Zero events is rejected too: two sides that both found nothing would agree without
            // having tested anything.
            if (with_tree != with_pairs || with_tree == 0) {
                std::printf("collision phase %d: %lld events with the tree, %lld with pairs: no ratio\n", count,
                            static_cast<long long>(with_tree), static_cast<long long>(with_pairs));
                continue;
            }
        }
        char what[96];
        std::snprintf(what, sizeof what, "collision phase, %d instances, 5%% moving, %d steps", count, steps);
        compare(
            what,
            [&] {
                Scene s;
                scene_build(s, count, tree);
                // Only the steps are timed. Each sample builds a new scene and frees it outside
                // the clock, so every round starts from the same positions.
                const double t = seconds([&] { scene_steps(s, steps); });
                scene_free(s);
                return t;
            },
            [&] {
                Scene s;
                scene_build(s, count, 0);
                const double t = seconds([&] { scene_steps(s, steps); });
                scene_free(s);
                return t;
            },
            "pair table");
    }
    g_option_flags = 0;
}

// The boxes are made before the loop, while creating and destroying the tree is part of each timed
// iteration. The item rate is therefore inserts per second with that cost included.
void BM_rtree_insert(benchmark::State& state)
{
    const Boxes b = make_boxes();
    for (auto _ : state) {
        std::unique_ptr<RTree> t(rtree_create(1024));
        for (int i = 0; i < BOX_COUNT; ++i) {
            const RTreeRect& r = b.boxes[size_t(i)];
            rtree_insert(t.get(), r.left, r.top, r.right, r.bottom, reinterpret_cast<void*>(intptr_t(i)));
        }
    }
    state.SetItemsProcessed(state.iterations() * BOX_COUNT);
}
BENCHMARK(BM_rtree_insert)->Unit(benchmark::kMillisecond);

// The tree is filled once outside the loop and only read inside it. One iteration runs all the
// queries, and the item rate counts single queries.
void BM_rtree_query(benchmark::State& state)
{
    const Boxes b = make_boxes();
    std::unique_ptr<RTree> t(rtree_create(1024));
    for (int i = 0; i < BOX_COUNT; ++i) {
        const RTreeRect& r = b.boxes[size_t(i)];
        rtree_insert(t.get(), r.left, r.top, r.right, r.bottom, reinterpret_cast<void*>(intptr_t(i)));
    }
    for (auto _ : state)
        for (const RTreeRect& q : b.queries) {
            int32_t n = 0;
            rtree_query_rect(t.get(), q, &n, [](void*, void*) { return true; }, nullptr);
            // Keeps the compiler from dropping a query whose count is otherwise unused.
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed(state.iterations() * QUERY_COUNT);
}
BENCHMARK(BM_rtree_query)->Unit(benchmark::kMillisecond);

}  // namespace

// The comparisons run after the registered cases and are not registered themselves, so a benchmark
// filter on the command line does not skip them.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tree_comparisons();
    phase_comparisons();
    benchmark::Shutdown();
    return 0;
}
