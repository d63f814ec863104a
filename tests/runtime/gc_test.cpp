// tests/runtime/gc_test.cpp: the generational collector: barrier, roots, finalisers, ageing and a random-graph stress test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <unordered_set>
#include <vector>

#include "runtime/address_poison.h"
#include "runtime/freeing_thread.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/robin_map.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"

namespace {

bool in_live_table(const ScriptObject* o)
{
    for (int32_t i = 0; i < g_live_objects.capacity; ++i)
        if (g_live_objects.objects[i] == o) return true;
    return false;
}

// A function object that tells the test when it is deleted.
struct TrackedFunction : FunctionObject {
    explicit TrackedFunction(bool* deleted) : FunctionObject(0, VALUE_UNSET), deleted(deleted) {}
    ~TrackedFunction() override { *deleted = true; }
    bool* deleted;
};

// Collector on, an empty heap and a global object in generation 3; everything is released after.
class Collector : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 0);
        g_gc_enabled = true;
        g_gc_use_free_thread_requested = GetParam();
        g_gc_use_free_thread = GetParam();
        global = global_object_create(0);
    }
    void TearDown() override
    {
        gc_wait_idle();
        gc_shutdown();
        gc_free_thread_stop();
        gc_return_free_batches();
        object_free_list_clear();
        EXPECT_EQ(g_live_objects.count, 0);
        EXPECT_EQ(gc_root_count(), 0);
        g_gc_enabled = false;
    }

    // Raw slot ids start high so that they never meet the slots of registered names.
    static constexpr int32_t RAW = 1000;
    static void store(ScriptObject* holder, int32_t id, ScriptObject* target)
    {
        ScriptValue* slot = object_slot_for_id(holder, RAW + id);
        value_clear(slot);
        if (!target) return;
        slot->object = target;
        slot->kind = VALUE_OBJECT;
        gc_write_barrier(holder, target);
    }
    // A freed record is not read: the sanitizer build poisons it while it waits for reuse.
    static bool freed(ScriptObject* o) { return !in_live_table(o); }

    ScriptObject* global = nullptr;
};

INSTANTIATE_TEST_SUITE_P(FreeingThread, Collector, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "on_thread" : "on_main"; });

TEST_P(Collector, KeepsReachableAndFreesTheRest)
{
    ScriptObject* kept = object_alloc(0, VALUE_UNSET, false);
    ScriptObject* dropped = object_alloc(0, VALUE_UNSET, false);
    store(global, 0, kept);
    gc_collect_generation(0, 0, true);
    EXPECT_FALSE(freed(kept));
    EXPECT_TRUE(freed(dropped));
}

TEST_P(Collector, BarrierRemembersYoungObjectStoredInOld)
{
    ScriptObject* holder = object_alloc(0, VALUE_UNSET, false);
    gc_object_set_generation(holder, 2);
    store(global, 0, holder);
    ScriptObject* young = object_alloc(0, VALUE_UNSET, false);
    store(holder, 0, young);
    EXPECT_TRUE(gc_generation_remembers(0, young));
    EXPECT_TRUE(gc_generation_remembers(1, holder));
    EXPECT_FALSE(gc_generation_remembers(0, holder));
    // Only the remembered set leads to `young`: the global object is not traversed by a minor collection.
    gc_collect_generation(0, 0, true);
    EXPECT_FALSE(freed(young));
    gc_collect_generation(1, 1, true);
    EXPECT_FALSE(freed(young));
}

TEST_P(Collector, ObjectOnlyInsideNestedArrayElementSurvives)
{
    ScriptObject* inner = object_alloc(0, VALUE_UNSET, false);
    ScriptValue* slot = object_slot_for_id(global, 3);
    ScriptValue nested;
    value_init_unset(&nested);
    ScriptValue obj;
    value_init_unset(&obj);
    obj.object = inner;
    obj.kind = VALUE_OBJECT;
    gc_root_push(global);
    value_array_set(&nested, &obj, 32000 * 2 + 5);  // row 2, column 5
    value_array_set(slot, &nested, 7);
    gc_root_pop();
    value_clear(&nested);
    for (int g = 0; g < GC_GENERATION_COUNT; ++g) {
        gc_collect_generation(g, g, true);
        ASSERT_FALSE(freed(inner)) << "generation " << g;
    }
    value_clear(object_slot_for_id(global, 3));
    gc_collect_generation(3, 10, true);
    EXPECT_TRUE(freed(inner));
}

TEST_P(Collector, ArrayHoldingItselfIsWalkedOnce)
{
    ScriptObject* inner = object_alloc(0, VALUE_UNSET, false);
    ScriptValue* slot = object_slot_for_id(global, 0);
    ScriptValue obj;
    value_init_unset(&obj);
    obj.object = inner;
    obj.kind = VALUE_OBJECT;
    gc_root_push(global);
    value_array_set(slot, &obj, 0);
    value_array_set(slot, slot, 1);  // the array now contains itself
    gc_root_pop();
    gc_collect_generation(3, 0, true);
    EXPECT_FALSE(freed(inner));
    // Break the cycle so the array can be freed.
    ScriptValue real;
    value_init_unset(&real);
    value_set_real(&real, 0.0);
    value_array_set(slot, &real, 1);
    value_clear(slot);
}

// A container's value, as the data-structure containers present theirs to the collector. The
// gatherer is the mechanism under test here, so the test installs its own for the duration.
ScriptValue g_container_value;
void gather_container(int generation) { gc_mark_stack_push_value(&g_container_value, generation); }

TEST_P(Collector, GatheredContainerValuesAreRoots)
{
    ScriptObject* held = object_alloc(0, VALUE_UNSET, false);
    ScriptObject* in_array = object_alloc(0, VALUE_UNSET, false);
    value_init_unset(&g_container_value);
    ScriptValue v;
    value_init_unset(&v);
    v.object = in_array;
    v.kind = VALUE_OBJECT;
    value_array_set(&g_container_value, &v, 0);
    value_array_set(&g_container_value, &g_container_value, 1);  // holds itself
    // Mechanism test: a gatherer of one container stands in for the installed one, to show the collector
    // keeps what a gatherer reports; collector_game_test runs the installed gatherer.
    const GcRootGatherer installed = g_gc_root_gatherer;
    g_gc_root_gatherer = gather_container;
    gc_collect_generation(0, 0, true);
    EXPECT_FALSE(freed(in_array));
    EXPECT_TRUE(freed(held)) << "only what the containers hold is a root";
    value_clear(&v);
    ScriptValue real;
    value_init_unset(&real);
    value_set_real(&real, 0);
    value_array_set(&g_container_value, &real, 1);
    value_clear(&g_container_value);
    gc_collect_generation(0, 1, true);
    g_gc_root_gatherer = installed;
    EXPECT_TRUE(freed(in_array));
}

// Stores into an array that an older object holds, made without naming that object (a built-in
// writes through its argument, a copy sharing the array): the array knows its holders' oldest
// generation, so the stored objects are kept by every collection below it, and freed once nothing
// holds them.
TEST_P(Collector, ObjectsStoredIntoAnArrayAnOlderObjectHoldsSurvive)
{
    auto object_value = [](ScriptObject* o) {
        ScriptValue v;
        value_init_unset(&v);
        v.object = o;
        v.kind = VALUE_OBJECT;
        return v;
    };
    auto array_in = [](ScriptObject* holder, int32_t id) {
        ScriptValue* slot = object_slot_for_id(holder, RAW + id);
        ScriptValue zero;
        value_init_unset(&zero);
        value_set_real(&zero, 0.0);
        gc_root_push(holder);
        value_array_set(slot, &zero, 0);
        gc_root_pop();
        return slot;
    };
    // Through a copy of the variable's value, with no holder on the root stack.
    auto store_through_copy = [](ScriptValue* variable, int32_t index, ScriptValue* value) {
        ScriptValue copy;
        value_init_unset(&copy);
        value_copy(&copy, variable);
        value_array_store(&copy, value, index);
        value_clear(&copy);
    };

    // An array the global object holds.
    ScriptValue* direct = array_in(global, 0);
    ScriptObject* a = object_alloc(0, VALUE_UNSET, false);
    ScriptValue va = object_value(a);
    store_through_copy(direct, 0, &va);
    // An array nested in one the global object holds, stored there before and written after.
    ScriptValue* outer = array_in(global, 1);
    ScriptValue nested;
    value_init_unset(&nested);
    value_array_set(&nested, &va, 0);
    store_through_copy(outer, 1, &nested);
    ScriptValue inner_copy;
    value_init_unset(&inner_copy);
    value_array_get(&inner_copy, outer, 1);
    value_clear(&nested);
    ScriptObject* b = object_alloc(0, VALUE_UNSET, false);
    ScriptValue vb = object_value(b);
    value_array_store(&inner_copy, &vb, 1);
    value_clear(&inner_copy);
    // An array a young struct holds; the struct ages, then a store is made.
    ScriptObject* box = object_alloc(0, VALUE_UNSET, false);
    store(global, 2, box);
    ScriptValue* boxed = array_in(box, 0);
    gc_collect_generation(2, 0, true);
    ASSERT_EQ(box->generation, 1);
    ScriptObject* c = object_alloc(0, VALUE_UNSET, false);
    ScriptValue vc = object_value(c);
    store_through_copy(boxed, 0, &vc);

    for (int g = 0; g < GC_GENERATION_COUNT; ++g) {
        gc_collect_generation(g, 1 + g, true);
        ASSERT_FALSE(freed(a)) << "generation " << g;
        ASSERT_FALSE(freed(b)) << "generation " << g;
        ASSERT_FALSE(freed(c)) << "generation " << g;
    }
    value_clear(object_slot_for_id(global, RAW + 0));
    value_clear(object_slot_for_id(global, RAW + 1));
    store(global, 2, nullptr);
    gc_collect_generation(3, 10, true);
    EXPECT_TRUE(freed(a));
    EXPECT_TRUE(freed(b));
    EXPECT_TRUE(freed(c));
}

// The sanitizer build checks each collection before it sweeps: an older object that holds an
// object the collection did not mark ends the program with a line naming both. The store is made
// by hand past the barrier: it is the fault the check is for.
TEST_P(Collector, TheCheckNamesAnOlderObjectHoldingAnUnmarkedOne)
{
    if (!ADDRESS_SANITIZER_BUILD) GTEST_SKIP() << "the check is part of the sanitizer build";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptObject* young = object_alloc(0, VALUE_UNSET, false);
    ScriptValue* slot = object_slot_for_id(global, RAW);
    slot->object = young;
    slot->kind = VALUE_OBJECT;
    EXPECT_DEATH(gc_collect_generation(0, 0, true),
                 "collector check: an object of generation 3 .* holds in .* an object of generation 0 .* that the "
                 "generation-0 collection did not mark");
    value_clear(slot);
}

// PLAYER_GC_STRESS=N: a young collection is due after every N allocations and runs at the next
// safe point; unset, 0 or not a number turns it off.
TEST_P(Collector, TheStressSettingCollectsAtTheSafePointAfterEveryNAllocations)
{
    for (const char* off : {"0", "none", ""}) {
        setenv(GC_STRESS_VARIABLE, off, 1);
        gc_stress_configure();
        EXPECT_EQ(g_gc_stress_every, 0) << off;
    }
    setenv(GC_STRESS_VARIABLE, "3", 1);
    gc_stress_configure();
    unsetenv(GC_STRESS_VARIABLE);
    ScriptObject* dropped = object_alloc(0, VALUE_UNSET, false);
    object_alloc(0, VALUE_UNSET, false);
    EXPECT_FALSE(g_gc_stress_due);
    gc_safe_point();
    EXPECT_FALSE(freed(dropped)) << "nothing is due yet";
    object_alloc(0, VALUE_UNSET, false);
    EXPECT_TRUE(g_gc_stress_due);
    gc_safe_point();
    EXPECT_FALSE(g_gc_stress_due);
    EXPECT_TRUE(freed(dropped));
    gc_stress_configure();
    EXPECT_EQ(g_gc_stress_every, 0);
}

TEST_P(Collector, GenerationTwoAgesMergesAndCompacts)
{
    ScriptObject* holder = object_alloc(0, VALUE_UNSET, false);
    gc_object_set_generation(holder, 2);
    store(global, 0, holder);
    std::vector<ScriptObject*> kept;
    for (int i = 0; i < 20; ++i) {
        ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
        if (i % 3 == 0) {
            store(holder, i, o);
            kept.push_back(o);
        }
    }
    ASSERT_TRUE(gc_generation_remembers(0, kept[0]));
    gc_collect_generation(2, 0, true);
    EXPECT_EQ(g_gc_generations[0].remembered->count, 0);
    for (ScriptObject* o : kept) {
        EXPECT_TRUE(gc_generation_remembers(1, o));
        EXPECT_EQ(o->generation, 1);
    }
    // No gaps below the last object.
    int32_t last = -1;
    for (int32_t i = 0; i < g_live_objects.capacity; ++i)
        if (g_live_objects.objects[i]) last = i;
    EXPECT_EQ(last + 1, g_live_objects.count);
    for (int32_t i = 0; i <= last; ++i) {
        ASSERT_NE(g_live_objects.objects[i], nullptr);
        EXPECT_EQ(g_live_objects.objects[i]->live_index, i);
    }
}

TEST_P(Collector, LongChainsDoNotExhaustTheStack)
{
    // Marking follows references with its own work stack, not by recursion.
    ScriptObject* head = object_alloc(0, VALUE_UNSET, false);
    store(global, 0, head);
    ScriptObject* tail = head;
    for (int i = 0; i < 100000; ++i) {
        ScriptObject* next = object_alloc(0, VALUE_UNSET, false);
        store(tail, 0, next);
        tail = next;
    }
    gc_collect_generation(3, 0, true);
    EXPECT_FALSE(freed(tail));
    store(global, 0, nullptr);
    gc_collect_generation(3, 1, true);
    EXPECT_TRUE(freed(tail));
    EXPECT_EQ(g_gc_generations[3].freed_count, 100001);
}

TEST_P(Collector, GenerationOutOfRangeDoesNothing)
{
    ScriptObject* dropped = object_alloc(0, VALUE_UNSET, false);
    EXPECT_EQ(gc_collect_generation(4, 0, true), 0);
    EXPECT_EQ(gc_collect_generation(-1, 0, true), 0);
    EXPECT_FALSE(freed(dropped));
}

TEST_P(Collector, FunctionScopeAndBoundSelfAreFollowed)
{
    bool deleted = false;
    auto* f = new TrackedFunction(&deleted);
    ScriptObject* scope = object_alloc(0, VALUE_UNSET, false);
    ScriptObject* self = object_alloc(0, VALUE_UNSET, false);
    store(global, 0, f);
    value_set_object(&f->captured_scope, scope);
    gc_write_barrier(f, scope);
    value_set_object(&f->bound_self, self);
    gc_write_barrier(f, self);
    gc_collect_generation(3, 0, true);
    EXPECT_FALSE(freed(scope));
    EXPECT_FALSE(freed(self));
    store(global, 0, nullptr);
    gc_collect_generation(3, 1, true);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(freed(scope));
}

// Finalisers: counts calls, and can store the finalised object back into the global object.
int g_finalised_calls = 0;
ScriptObject* g_resurrect_into = nullptr;
void test_finaliser(ScriptValue*, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    ++g_finalised_calls;
    if (g_resurrect_into) {
        ScriptValue* slot = object_slot_for_id(g_resurrect_into, 1009);
        slot->object = self;
        slot->kind = VALUE_OBJECT;
        gc_write_barrier(g_resurrect_into, self);
    }
}

class Finalisers : public Collector {
protected:
    void SetUp() override
    {
        Collector::SetUp();
        g_finalised_calls = 0;
        g_resurrect_into = nullptr;
        proto = object_alloc(0, VALUE_UNSET, false);
        store(global, 1, proto);
        FunctionObject* fin = function_object_new(0, VALUE_UNSET);
        fin->native = test_finaliser;
        object_set_object(proto, GC_FINALIZER_NAME, fin, 0);
    }
    ScriptObject* make_finalisable()
    {
        ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
        o->prototype = proto;
        gc_write_barrier(o, proto);
        return o;
    }
    ScriptObject* proto = nullptr;
};

INSTANTIATE_TEST_SUITE_P(FreeingThread, Finalisers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "on_thread" : "on_main"; });

TEST_P(Finalisers, RunOnceThenTheObjectIsFreed)
{
    ScriptObject* o = make_finalisable();
    ScriptObject* child = object_alloc(0, VALUE_UNSET, false);
    store(o, 0, child);
    gc_collect_generation(0, 0, true);
    EXPECT_FALSE(freed(o)) << "kept until its finaliser has run";
    EXPECT_FALSE(freed(child)) << "what a finalisable object reaches is kept with it";
    EXPECT_EQ(gc_pending_finalizer_count(), 1);
    for (int i = 1; i < 6; ++i) gc_collect_generation(i % 4, i, true);
    EXPECT_EQ(g_finalised_calls, 1);
    EXPECT_EQ(gc_pending_finalizer_count(), 0);
    EXPECT_TRUE(freed(o));
}

TEST_P(Finalisers, ObjectMadeReachableAgainIsNotRecycled)
{
    ScriptObject* o = make_finalisable();
    ScriptObject* child = object_alloc(0, VALUE_UNSET, false);
    store(o, 0, child);
    object_set_text(child, "name", "still here", 7);
    g_resurrect_into = global;
    gc_collect_generation(0, 0, true);  // found dead: queued
    gc_collect_generation(0, 1, true);  // finaliser runs first and stores `o` into the global object
    EXPECT_EQ(g_finalised_calls, 1);
    EXPECT_FALSE(freed(o));
    EXPECT_FALSE(freed(child));
    EXPECT_EQ(object_slot_for_id(global, RAW + 9)->object, o);
    ScriptValue* name = object_find_slot(child, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(value_kind(name), VALUE_STRING);
    // Unreachable again: freed without a second finaliser call.
    g_resurrect_into = nullptr;
    value_clear(object_slot_for_id(global, RAW + 9));
    for (int i = 2; i < 6; ++i) gc_collect_generation(3, i, true);
    EXPECT_EQ(g_finalised_calls, 1);
    EXPECT_TRUE(freed(o));
    EXPECT_TRUE(freed(child));
}

TEST_P(Finalisers, ExplicitReleaseOfFinalisableObjectKeepsIt)
{
    ScriptObject* o = make_finalisable();
    g_resurrect_into = global;
    object_release(o, false);
    EXPECT_EQ(g_finalised_calls, 1);
    EXPECT_FALSE(freed(o)) << "made reachable by its finaliser: not recycled";
    EXPECT_EQ(object_free_list_count(), 0);
    g_resurrect_into = nullptr;
}

TEST(CollectorOff, EverythingIsANoOp)
{
    runtime_globals_init();
    ASSERT_FALSE(g_gc_enabled);
    ScriptObject* holder = object_alloc(0, VALUE_UNSET, false);
    holder->generation = 2;
    ScriptObject* young = object_alloc(0, VALUE_UNSET, false);
    gc_write_barrier(holder, young);
    EXPECT_FALSE(gc_generation_remembers(0, young));
    EXPECT_EQ(gc_root_push(young), young);
    EXPECT_EQ(gc_root_count(), 0);
    EXPECT_EQ(gc_root_top(), nullptr);
    EXPECT_EQ(gc_collect_generation(0, 0, true), 0);
    EXPECT_FALSE(gc_collect_full(nullptr));
    EXPECT_GE(young->live_index, 0);
    object_release(holder, false);
    object_release(young, false);
    object_free_list_clear();
}

// ---------------------------------------------------------------------------------------------
// Random object graphs: after every collection nothing reachable was freed, and after every
// generation-3 collection exactly the unreachable objects were freed.

struct Node {
    ScriptObject* object = nullptr;
    bool function = false;
    bool deleted = false;  // set by TrackedFunction's destructor
    bool freed = false;
    int slot[4] = {-1, -1, -1, -1};       // object reference per slot id
    std::vector<int> array[4];            // objects held by an array in the slot (-1: a real)
    int proto = -1;
    int scope = -1;                       // captured scope (function objects)
    int pinned = -1;                      // a reference the mutations never change
    bool finalisable = false;             // its prototype holds a finaliser; never changed
    int finalised = 0;                    // finaliser calls seen for this node
};

class Graph {
public:
    Graph(uint32_t seed, ScriptObject* global) : rng(seed)
    {
        nodes.reserve(20000);
        nodes.push_back({});
        nodes[0].object = global;
    }

    // `table`: the live table's objects (a freed record is not read: it is poisoned while it waits).
    static bool real_freed(const Node& n, const std::unordered_set<const ScriptObject*>& table)
    {
        return n.function ? n.deleted : !table.count(n.object);
    }

    std::vector<char> reachable() const
    {
        std::vector<char> seen(nodes.size(), 0);
        std::vector<int> work{0};
        seen[0] = 1;
        auto visit = [&](int t) {
            if (t >= 0 && !seen[size_t(t)]) {
                seen[size_t(t)] = 1;
                work.push_back(t);
            }
        };
        while (!work.empty()) {
            const Node& n = nodes[size_t(work.back())];
            work.pop_back();
            for (int s = 0; s < 4; ++s) {
                visit(n.slot[s]);
                for (int t : n.array[s]) visit(t);
            }
            visit(n.proto);
            visit(n.scope);
            visit(n.pinned);
        }
        return seen;
    }

    int pick_legal() { return legal[std::uniform_int_distribution<size_t>(0, legal.size() - 1)(rng)]; }

    int make()
    {
        Node n;
        if (finaliser_proto >= 0 && std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
            nodes.push_back(n);
            Node& f = nodes.back();
            f.object = object_alloc(0, VALUE_UNSET, false);
            f.finalisable = true;
            f.proto = finaliser_proto;
            f.object->prototype = nodes[size_t(finaliser_proto)].object;
            gc_write_barrier(f.object, f.object->prototype);
            const int id = int(nodes.size() - 1);
            by_object[f.object] = id;
            legal.push_back(id);
            return id;
        }
        if (std::uniform_int_distribution<int>(0, 4)(rng) == 0) {
            n.function = true;
            nodes.push_back(n);
            auto* f = new TrackedFunction(nullptr);
            nodes.back().object = f;
        } else {
            nodes.push_back(n);
            nodes.back().object = object_alloc(0, VALUE_UNSET, false);
        }
        const int id = int(nodes.size() - 1);
        legal.push_back(id);
        return id;
    }

    // The graph goes away before the collector's tear-down deletes the remaining functions.
    void detach()
    {
        static bool ignored;
        for (Node& n : nodes)
            if (n.function && !n.freed) static_cast<TrackedFunction*>(n.object)->deleted = &ignored;
    }

    void fix_function_pointers()
    {
        for (Node& n : nodes)
            if (n.function && !n.freed) static_cast<TrackedFunction*>(n.object)->deleted = &n.deleted;
    }

    void store_slot(int h, int s, int t)
    {
        Node& holder = nodes[size_t(h)];
        ScriptValue* slot = object_slot_for_id(holder.object, 1000 + s);  // clear of named slots
        value_clear(slot);
        holder.array[s].clear();
        holder.slot[s] = t;
        if (t < 0) return;
        slot->object = nodes[size_t(t)].object;
        slot->kind = VALUE_OBJECT;
        gc_write_barrier(holder.object, slot->object);
    }

    void store_array_element(int h, int s, int index, int t)
    {
        Node& holder = nodes[size_t(h)];
        ScriptValue* slot = object_slot_for_id(holder.object, 1000 + s);  // clear of named slots
        if (holder.slot[s] >= 0 || value_kind(slot) != VALUE_ARRAY) {
            value_clear(slot);
            holder.slot[s] = -1;
            holder.array[s].clear();
        }
        ScriptValue v;
        value_init_unset(&v);
        if (t >= 0) {
            v.object = nodes[size_t(t)].object;
            v.kind = VALUE_OBJECT;
        } else {
            v.real = 1.5;
            v.kind = VALUE_REAL;
        }
        // Array stores name their holder through the root stack.
        gc_root_push(holder.object);
        value_array_set(slot, &v, index);
        gc_root_pop();
        if (int(holder.array[s].size()) <= index) holder.array[s].resize(size_t(index) + 1, -1);
        holder.array[s][size_t(index)] = t;
    }

    void set_proto(int h, int t)
    {
        Node& holder = nodes[size_t(h)];
        holder.proto = t;
        holder.object->prototype = t >= 0 ? nodes[size_t(t)].object : nullptr;
        if (t >= 0) gc_write_barrier(holder.object, holder.object->prototype);
    }

    void set_scope(int h, int t)
    {
        Node& holder = nodes[size_t(h)];
        auto* f = static_cast<FunctionObject*>(holder.object);
        holder.scope = t;
        if (t >= 0) {
            value_set_object(&f->captured_scope, nodes[size_t(t)].object);
            gc_write_barrier(f, nodes[size_t(t)].object);
        } else {
            value_clear(&f->captured_scope);
        }
    }

    // One frame of random mutation between two collections.
    void mutate(int operations)
    {
        std::uniform_int_distribution<int> op(0, 9), slot(0, 3), element(0, 5);
        for (int i = 0; i < operations; ++i) {
            const int h = pick_legal();
            switch (op(rng)) {
            case 0: case 1: case 2: store_slot(h, slot(rng), make()); break;
            case 3: case 4: store_slot(h, slot(rng), pick_legal()); break;
            case 5: store_slot(h, slot(rng), -1); break;
            case 6: store_array_element(h, slot(rng), element(rng), element(rng) == 0 ? -1 : pick_legal()); break;
            case 7: store_array_element(h, slot(rng), element(rng), make()); break;
            case 8:
                // With finalisers, prototypes stay fixed: a new one could pass the finaliser on.
                if (h != 0 && finaliser_proto < 0) set_proto(h, element(rng) == 0 ? -1 : pick_legal());
                break;
            case 9:
                if (nodes[size_t(h)].function) set_scope(h, element(rng) == 0 ? -1 : pick_legal());
                else make();  // garbage from the start
                break;
            }
        }
    }

    // Checks one collection of generation g against the model; answers how many were freed.
    // With finalisers, unreachable objects may be kept a while, so only safety is checked.
    int check(int g)
    {
        const bool exact = finaliser_proto < 0;
        const std::vector<char> live = reachable();
        std::unordered_set<const ScriptObject*> table;
        for (int32_t i = 0; i < g_live_objects.capacity; ++i)
            if (g_live_objects.objects[i]) table.insert(g_live_objects.objects[i]);
        int freed_now = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            Node& n = nodes[i];
            if (n.freed) continue;
            if (real_freed(n, table)) {
                EXPECT_FALSE(live[i]) << "reachable object " << i << " was freed by generation " << g;
                n.freed = true;
                if (n.finalisable) by_object.erase(n.object);
                ++freed_now;
            } else if (g == 3 && exact) {
                EXPECT_TRUE(live[i]) << "unreachable object " << i << " survived a generation-3 collection";
            }
            if (live[i] && !n.freed) {
                const int32_t at = n.object->live_index;
                EXPECT_TRUE(at >= 0 && g_live_objects.objects[at] == n.object) << "object " << i;
            }
        }
        // From now on only what is reachable (and what the next frame makes) may be referenced.
        legal.clear();
        for (size_t i = 0; i < nodes.size(); ++i)
            if (live[i] && !nodes[i].freed) legal.push_back(int(i));
        return freed_now;
    }

    std::mt19937 rng;
    std::vector<Node> nodes;
    std::vector<int> legal{0};
    int finaliser_proto = -1;                  // node whose finaliser property finalisable nodes inherit
    std::map<ScriptObject*, int> by_object;    // finalisable nodes not yet freed
};

Graph* g_graph = nullptr;
void graph_finaliser(ScriptValue*, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    auto it = g_graph->by_object.find(self);
    ASSERT_NE(it, g_graph->by_object.end()) << "finaliser of an object the test does not know";
    ++g_graph->nodes[size_t(it->second)].finalised;
}

TEST_P(Collector, RandomGraphsFreeExactlyTheUnreachable)
{
    const uint32_t seed = std::random_device{}();
    std::printf("random graph seed %u\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Graph graph(seed, global);
    std::uniform_int_distribution<int> generation(0, 9);
    int freed_total = 0;
    for (int frame = 0; frame < 240 && !HasFailure(); ++frame) {
        graph.mutate(60);
        graph.fix_function_pointers();
        int g;
        if (frame % 3 == 0) {
            g = gc_next_generation();
            gc_frame_policy();
        } else {
            const int r = generation(graph.rng);
            g = r < 5 ? 0 : r < 7 ? 1 : r < 9 ? 2 : 3;
            gc_collect_generation(g, frame, true);
        }
        freed_total += graph.check(g);
    }
    gc_collect_generation(3, 1000, true);
    freed_total += graph.check(3);
    graph.detach();
    EXPECT_GT(freed_total, 1000);
}

}  // namespace

namespace {

TEST_P(Collector, RandomGraphsRunEachFinaliserOnce)
{
    const uint32_t seed = std::random_device{}();
    std::printf("random graph seed %u\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Graph graph(seed, global);
    g_graph = &graph;
    // The prototype with the finaliser hangs off the global object where no mutation reaches.
    graph.nodes.push_back({});
    graph.nodes[1].object = object_alloc(0, VALUE_UNSET, false);
    FunctionObject* fin = function_object_new(0, VALUE_UNSET);
    fin->native = graph_finaliser;
    object_set_object(graph.nodes[1].object, GC_FINALIZER_NAME, fin, 0);
    graph.nodes[0].pinned = 1;
    ScriptValue* pin = object_slot_for_id(global, 5000);
    pin->object = graph.nodes[1].object;
    pin->kind = VALUE_OBJECT;
    gc_write_barrier(global, pin->object);
    graph.legal.push_back(1);
    graph.finaliser_proto = 1;
    std::uniform_int_distribution<int> generation(0, 3);
    for (int frame = 0; frame < 150 && !HasFailure(); ++frame) {
        graph.mutate(60);
        graph.fix_function_pointers();
        const int g = generation(graph.rng);
        gc_collect_generation(g, frame, true);
        graph.check(g);
    }
    // Without further changes every pending finaliser runs and its object goes.
    for (int k = 0; k < 3; ++k) {
        gc_collect_generation(3, 1000 + k, true);
        graph.check(3);
    }
    EXPECT_EQ(gc_pending_finalizer_count(), 0);
    const std::vector<char> live = graph.reachable();
    int finalised = 0;
    for (size_t i = 0; i < graph.nodes.size(); ++i) {
        const Node& n = graph.nodes[i];
        if (!n.finalisable) continue;
        EXPECT_EQ(n.finalised, live[i] ? 0 : 1) << "object " << i;
        EXPECT_EQ(n.freed, !live[i]) << "object " << i;
        finalised += n.finalised;
    }
    EXPECT_GT(finalised, 50);
    graph.detach();
    g_graph = nullptr;
}

}  // namespace
