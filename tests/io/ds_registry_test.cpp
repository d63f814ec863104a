// tests/io/ds_registry_test.cpp: container ids handed out and reused per kind, table growth and
// the table readers, the existence test, live counts, the missing-list error and the re-entrant
// lock across threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"
#include "runtime/error.h"
#include "runtime/text.h"

namespace {

// Slots are filled with stand-in addresses: the registry never looks inside a container.
template <typename T>
T* token(int n) { return reinterpret_cast<T*>(static_cast<uintptr_t>(0x1000 + 16 * n)); }

template <typename T>
void empty(DsSlotTable<T>& table)
{
    delete[] table.slots;
    table = DsSlotTable<T>{};
}

class DsRegistry : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        empty(g_ds_maps); empty(g_ds_lists); empty(g_ds_stacks);
        empty(g_ds_queues); empty(g_ds_grids); empty(g_ds_priorities);
    }
    static int32_t new_list(int n)
    {
        const int32_t id = ds_list_slot_alloc();
        g_ds_lists.slots[id] = token<DsList>(n);
        return id;
    }
};

}  // namespace

TEST_F(DsRegistry, IdsArePerKindAndTheLowestFreeSlotIsReused)
{
    EXPECT_EQ(new_list(0), 0);
    EXPECT_EQ(new_list(1), 1);
    EXPECT_EQ(new_list(2), 2);
    ds_slot_free(g_ds_lists, 1);
    EXPECT_EQ(new_list(3), 1);
    const int32_t map = ds_map_slot_alloc();
    EXPECT_EQ(map, 0);
    g_ds_maps.slots[map] = token<DsMap>(9);
    ds_slot_free(g_ds_lists, 0);
    ds_slot_free(g_ds_lists, 2);
    EXPECT_EQ(new_list(4), 0);
    EXPECT_EQ(new_list(5), 2);
    EXPECT_EQ(new_list(6), 3);
    EXPECT_EQ(ds_list_live_count(), 4);
    EXPECT_EQ(ds_map_live_count(), 1);
    EXPECT_EQ(ds_stack_live_count(), 0);
    // The stack table hands out its own ids, lowest free first.
    EXPECT_EQ(ds_stack_slot_alloc(), 0);
    g_ds_stacks.slots[0] = token<DsStack>(1);
    EXPECT_EQ(ds_stack_slot_alloc(), 1);
    EXPECT_EQ(ds_stack_slot_alloc(), 1);  // slot 1 still free: nothing was stored there
}

// The table readers give each table's own slot array and handed-out count, free slots included.
TEST_F(DsRegistry, TableReadersGiveTheSlotsAndTheCount)
{
    for (int i = 0; i < 3; ++i) {
        const int32_t id = ds_stack_slot_alloc();
        g_ds_stacks.slots[id] = token<DsStack>(i);
    }
    for (int i = 0; i < 2; ++i) {
        const int32_t id = ds_slot_alloc(g_ds_queues);
        g_ds_queues.slots[id] = token<DsQueue>(10 + i);
    }
    const int32_t priority = ds_slot_alloc(g_ds_priorities);
    g_ds_priorities.slots[priority] = token<DsPriorityQueue>(20);
    ds_slot_free(g_ds_stacks, 1);
    int32_t count = -1;
    DsStack** stacks = ds_stack_table(&count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(stacks[0], token<DsStack>(0));
    EXPECT_EQ(stacks[1], nullptr);
    EXPECT_EQ(stacks[2], token<DsStack>(2));
    DsQueue** queues = ds_queue_table(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(queues[1], token<DsQueue>(11));
    DsPriorityQueue** priorities = ds_priority_table(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(priorities[0], token<DsPriorityQueue>(20));
}

TEST_F(DsRegistry, TheSeventeenthSlotGrowsTheArrayBySixteen)
{
    for (int i = 0; i < 16; ++i) new_list(i);
    EXPECT_EQ(g_ds_lists.capacity, 16);
    EXPECT_EQ(new_list(16), 16);
    EXPECT_EQ(g_ds_lists.capacity, 32);
    EXPECT_EQ(g_ds_lists.count, 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(g_ds_lists.slots[i], token<DsList>(i)) << i;
}

TEST_F(DsRegistry, ExistenceTest)
{
    new_list(0);
    const int32_t grid = ds_slot_alloc(g_ds_grids);
    g_ds_grids.slots[grid] = token<DsGrid>(1);
    ds_slot_alloc(g_ds_queues);  // handed out but still free
    struct Case { int64_t id; int32_t kind; bool live; };
    const Case cases[] = {
        {0, DS_KIND_LIST, true},  {0, DS_KIND_GRID, true},  {0, DS_KIND_MAP, false},
        {5, DS_KIND_LIST, false}, {-1, DS_KIND_LIST, false}, {0, DS_KIND_QUEUE, false},
        {0, 7, false},            {0, 0, false},            {1LL << 40, DS_KIND_LIST, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ds_exists(c.id, c.kind), c.live) << c.id << " kind " << c.kind;
    int32_t count = -1;
    EXPECT_EQ(ds_grid_table(&count)[0], token<DsGrid>(1));
    EXPECT_EQ(count, 1);
}

TEST_F(DsRegistry, MissingListRaisesTheOneErrorText)
{
    g_no_dialogs = true;
    new_list(0);
    ds_slot_free(g_ds_lists, 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (int64_t id : {int64_t{-1}, int64_t{0}, int64_t{3}}) {
        EXPECT_EQ(ds_list_get_checked(id), nullptr);
        ASSERT_NE(g_last_error_text, nullptr);
        EXPECT_NE(std::strstr(g_last_error_text->text, DS_MISSING_TEXT), nullptr) << g_last_error_text->text;
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ds_map_get(0), nullptr);  // maps answer null without an error
}

TEST_F(DsRegistry, LockIsReentrantAndExcludesOtherThreads)
{
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                DsLockGuard outer;
                DsLockGuard inner;  // the same thread enters again
                const int32_t id = ds_map_slot_alloc();
                g_ds_maps.slots[id] = token<DsMap>(id);
                ++shared;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(shared, 4000);
    EXPECT_EQ(g_ds_maps.count, 4000);
    EXPECT_EQ(ds_map_live_count(), 4000);
}

TEST(DsDestroyAll, EveryKindGoesAndIdsStartAgain)
{
    // Containers an earlier case left go first, as at the end of a game, so ids 0 and 1 are free.
    ds_destroy_all();
    const int32_t map = ds_map_slot_alloc();
    g_ds_maps.slots[map] = ds_map_new_detached();
    const int32_t list = ds_list_slot_alloc();
    g_ds_lists.slots[list] = ds_list_new_detached();
    const int32_t nested = ds_list_slot_alloc();
    g_ds_lists.slots[nested] = ds_list_new_detached();
    ScriptValue marker;
    value_set_released(&marker);
    value_set_real(&marker, nested);
    marker.kind |= VALUE_MARK_LIST;
    ds_list_add(g_ds_lists.slots[list], &marker);  // destroyed with its holder, and only once
    const int32_t stack = ds_stack_slot_alloc();
    g_ds_stacks.slots[stack] = ds_stack_new_detached();
    const int32_t queue = ds_slot_alloc(g_ds_queues);
    g_ds_queues.slots[queue] = ds_queue_new_detached();
    const int32_t priority = ds_slot_alloc(g_ds_priorities);
    g_ds_priorities.slots[priority] = ds_priority_new_detached();

    EXPECT_EQ(ds_grid_create(3, 2), 0);
    int32_t network_map = 0;
    g_ds_network_event_map_id = &network_map;
    g_async_map = 1;
    ds_destroy_all();
    g_ds_network_event_map_id = nullptr;
    EXPECT_EQ(g_async_map, -1);
    EXPECT_EQ(network_map, -1);
    for (int32_t kind : {DS_KIND_MAP, DS_KIND_LIST, DS_KIND_STACK, DS_KIND_QUEUE, DS_KIND_GRID, DS_KIND_PRIORITY})
        for (int64_t id : {0, 1}) EXPECT_FALSE(ds_exists(id, kind)) << kind << " " << id;
    // The table keeps its slots (an earlier case may have made it longer); the first is free again.
    EXPECT_GE(g_ds_lists.count, 2);
    EXPECT_EQ(ds_list_slot_alloc(), 0);
}
