// tests/io/ds_native_test.cpp: the native container routines: event maps built on worker threads
// while the main thread changes maps, queue pairs, nested marks and missing ids.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "io/ds_destroy_all.h"
#include "io/ds_gc_visit.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/error.h"
#include "runtime/freeing_thread.h"
#include "runtime/gc.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "runtime/variable_registry.h"
#include "tests/support/script_values.h"

namespace {

using script_values::text;

// Runs the native routines that take container ids, first on one thread and then with worker
// threads adding to maps while the main thread changes or collects them. Results are read straight
// from the registry; this helper returns a pointer into the stored entry, or null when the key is
// absent, so the pointer is good only while that entry stays. Where threads are involved, the main
// thread takes the container lock around its own direct access. Containers are destroyed before
// and after each test, which lets the threaded tests check exact live counts.
const ScriptValue* lookup(int32_t map, const char* key)
{
    ScriptValue k = text(key);
    const DsMapEntry* e = ds_map_find(g_ds_maps.slots[map], &k);
    value_clear(&k);
    return e ? &e->value : nullptr;
}

struct DsNative : testing::Test {
    // The counts the cases check are of this case's containers alone: the shut-down path clears
    // what an earlier case left, before and after.
    void SetUp() override { ds_destroy_all(); }
    void TearDown() override { ds_destroy_all(); }
};

}  // namespace

TEST_F(DsNative, PairsTakeTheTextOrTheRealAndKeepTheFirstKey)
{
    // After the count come groups of three: key, real, text. A null text means the real is stored;
    // otherwise the text is, and the real is ignored.
    const int32_t id = ds_map_create_from_pairs(3, "status", 200.0, static_cast<const char*>(nullptr),
                                                "url", 0.0, "http://x", "status", 404.0,
                                                static_cast<const char*>(nullptr));
    ASSERT_TRUE(ds_exists(id, DS_KIND_MAP));
    // Three groups give two entries, because "status" comes twice. The second one, 404, is
    // dropped.
    EXPECT_EQ(ds_map_size(g_ds_maps.slots[id]), 2);
    EXPECT_EQ(lookup(id, "status")->real, 200);
    EXPECT_STREQ(lookup(id, "url")->text->text, "http://x");
    ds_map_add_text_real(id, "status", 1);
    ds_map_put_int64(id, "big", int64_t{1} << 60);
    EXPECT_EQ(lookup(id, "status")->real, 200);
    EXPECT_EQ(lookup(id, "big")->i64, int64_t{1} << 60);
    ds_map_put_real_int(id, "count", -7);
    EXPECT_EQ(value_kind(lookup(id, "count")), VALUE_REAL);
    EXPECT_EQ(lookup(id, "count")->real, -7);
    EXPECT_FALSE(ds_map_add_real_variadic(id + 100, "k", 1));
    EXPECT_FALSE(ds_map_add_real_variadic(-1, "k", 1));
    EXPECT_FALSE(ds_map_add_real_variadic(id, nullptr, 1));
    EXPECT_TRUE(ds_map_add_real_variadic(id, "k", 1));
    // The result tells that the map and key were usable, not that something was added: it is true
    // here although the value stays 1.
    EXPECT_TRUE(ds_map_add_real_variadic(id, "k", 2));  // present: the first value stays
    EXPECT_EQ(lookup(id, "k")->real, 1);
}

TEST_F(DsNative, QueuePairsAndMissingIds)
{
    const int32_t q = ds_queue_new();
    ds_queue_enqueue_values(q, 2, 1.5, static_cast<const char*>(nullptr), 0.0, "two");
    ds_queue_enqueue_values(-1, 1, 1.0, static_cast<const char*>(nullptr));
    EXPECT_EQ(ds_queue_size_by_index(q), 2);
    EXPECT_EQ(ds_queue_size_by_index(-1), 0);
    ScriptValue out;
    // Gives the local value a defined state before the first dequeue writes to it.
    value_set_released(&out);
    ds_queue_dequeue_value(q, &out);
    EXPECT_EQ(out.real, 1.5);
    ds_queue_dequeue_value(q, &out);
    EXPECT_STREQ(out.text->text, "two");
    // Both values are out by now, and an empty queue gives undefined.
    ds_queue_dequeue_value(q, &out);
    EXPECT_EQ(value_kind(&out), VALUE_UNDEFINED);
    ds_queue_dequeue_value(-1, &out);
    EXPECT_EQ(value_kind(&out), VALUE_UNDEFINED);

    // A queue id that names no queue is the queue built-ins' missing-container error.
    g_no_dialogs = true;
    // Id -1 was passed over quietly above, while q + 5 has to raise the error from each of the
    // three routines.
    for (int step = 0; step < 3; ++step) {
        if (step == 0) ds_queue_enqueue_values(q + 5, 1, 1.0, static_cast<const char*>(nullptr));
        if (step == 1) ds_queue_dequeue_value(q + 5, &out);
        if (step == 2) {
            EXPECT_EQ(ds_queue_size_by_index(q + 5), 0);
        }
        ASSERT_NE(g_last_error_text, nullptr) << step;
        EXPECT_NE(std::string(g_last_error_text->text).find(DS_MISSING_TEXT), std::string::npos) << step;
        // Released and set to null after each step, so that the next step can pass only on an
        // error of its own.
        text_release(g_last_error_text);
        g_last_error_text = nullptr;
    }
    value_clear(&out);
}

TEST_F(DsNative, NestedMarksAreOwnedByTheHolder)
{
    const int32_t list = ds_list_new();
    const int32_t map = ds_map_new();
    ds_list_add_map(list, map);
    EXPECT_EQ(g_ds_lists.slots[list]->items[0].kind, VALUE_REAL | VALUE_MARK_MAP);
    const int32_t holder = ds_map_new();
    const int32_t inner = ds_list_new();
    ds_map_put_list(holder, "items", inner);
    // The list was put in with an ownership mark, so destroying the holder takes the list with it.
    ds_map_destroy_by_index(holder);
    EXPECT_FALSE(ds_exists(holder, DS_KIND_MAP));
    EXPECT_FALSE(ds_exists(inner, DS_KIND_LIST));
    ds_list_clear_by_index(list);
    EXPECT_FALSE(ds_exists(map, DS_KIND_MAP));
}

TEST_F(DsNative, WorkerThreadsBuildEventMapsWhileTheMainThreadChangesMaps)
{
    const int32_t shared = ds_map_new();
    std::vector<std::thread> workers;
    // Sized before the threads start and not resized later. Each worker appends only to its own
    // inner vector, so these need no lock.
    std::vector<std::vector<int32_t>> made(3);
    // The lambda copies t, because the loop goes on changing it while the threads already run.
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                made[t].push_back(ds_map_create_from_pairs(2, "id", double(i), static_cast<const char*>(nullptr),
                                                           "kind", 0.0, "event"));
                // The worker number is part of the key, for example w1_7, so no two threads add
                // the same one.
                ds_map_add_text_real(shared, ("w" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i);
            }
        });
    int changes = 0;
    while (changes < 2000) {
        // Taken anew in each round and dropped at its end, which gives the workers their turns
        // between changes.
        DsLockGuard guard;
        ScriptValue k = text("main");
        ScriptValue v;
        value_set_released(&v);
        value_set_real(&v, changes++);
        ds_map_set(g_ds_maps.slots[shared], &k, &v);
        value_clear(&k);
        if (changes % 100 == 0) ds_all_gather_roots(0);  // the collector's visit, racing the workers
    }
    // Joined before the lock is taken below; a worker still waiting for that lock could never
    // finish.
    for (auto& w : workers) w.join();
    DsLockGuard guard;
    // 3 workers with 200 keys each make 600, and "main", which is set again and again, adds one.
    EXPECT_EQ(ds_map_size(g_ds_maps.slots[shared]), 601);
    for (const auto& ids : made)
        for (int32_t id : ids) EXPECT_EQ(ds_map_size(g_ds_maps.slots[id]), 2);
    // 600 event maps and the shared one.
    EXPECT_EQ(ds_map_live_count(), 601);
}

// The main thread keeps objects in a map and runs both kinds of collection while worker threads
// build event maps and add to a shared map: the visits take the container lock, so the workers'
// changes and the collector's walk never overlap, and the held objects survive every pass.
TEST_F(DsNative, WorkersBuildEventMapsWhileTheMainThreadCollects)
{
    runtime_globals_init();
    variable_tables_reset(0, 0);
    g_gc_enabled = true;
    g_gc_use_free_thread_requested = false;
    g_gc_use_free_thread = false;
    global_object_create(0);

    const int32_t holder = ds_map_new();
    const int32_t shared = ds_map_new();
    std::vector<ScriptObject*> held;
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t)
        workers.emplace_back([t, shared] {
            for (int i = 0; i < 150; ++i) {
                ds_map_create_from_pairs(2, "id", double(i), static_cast<const char*>(nullptr), "kind", 0.0, "event");
                ds_map_add_text_real(shared, ("w" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i);
                ds_map_add_text_text(shared, ("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(), "x");
            }
        });
    for (int step = 0; step < 60; ++step) {
        {
            DsLockGuard guard;
            ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
            // This vector only remembers the pointers for the check at the end. The entry in the
            // holder map is what has to keep the object alive.
            held.push_back(o);
            ScriptValue k, v;
            value_set_released(&k);
            value_set_real(&k, step);
            value_init_unset(&v);
            v.object = o;
            v.kind = VALUE_OBJECT;
            ds_map_set(g_ds_maps.slots[holder], &k, &v);
        }
        object_alloc(0, VALUE_UNSET, false);  // garbage for the collector to free
        // Odd steps collect one generation and even steps do a full collection, so both kinds meet
        // the workers' changes.
        if (step % 2) gc_collect_generation(0, step, true);
        else gc_collect_full(nullptr);
    }
    for (auto& w : workers) w.join();
    // One more full pass with no worker running, so the check below also covers the object added
    // last.
    gc_collect_full(nullptr);
    for (ScriptObject* o : held) EXPECT_GE(o->live_index, 0);
    {
        DsLockGuard guard;
        // 3 workers, 150 rounds and two keys per round, one starting with w and one with t, make
        // 900.
        EXPECT_EQ(ds_map_size(g_ds_maps.slots[shared]), 900);
        EXPECT_EQ(ds_map_size(g_ds_maps.slots[holder]), 60);
        // 450 event maps, the holder and the shared map.
        EXPECT_EQ(ds_map_live_count(), 452);
    }

    // The maps go first, so nothing in a container still holds the objects when the collector
    // shuts down. The lock from the block above has been released by then. The live count is read
    // only after every step and must be 0.
    ds_destroy_all();
    gc_wait_idle();
    gc_shutdown();
    gc_free_thread_stop();
    gc_return_free_batches();
    object_free_list_clear();
    EXPECT_EQ(g_live_objects.count, 0);
    // The flag is global, so it is switched off again for whatever runs next in this process.
    g_gc_enabled = false;
}
