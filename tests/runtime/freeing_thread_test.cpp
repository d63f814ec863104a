// tests/runtime/freeing_thread_test.cpp: the object-freeing thread: batch hand-over, and sleeping instead of polling.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "runtime/address_poison.h"
#include "runtime/freeing_thread.h"
#include "runtime/gc.h"
#include "runtime/runtime_globals.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/text.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"
#include "runtime/worker_thread.h"

namespace {

int64_t thread_cpu_ns(pthread_t thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) != 0) return -1;
    timespec ts;
    clock_gettime(clock, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int32_t list_length(ScriptValue* head)
{
    int32_t n = 0;
    for (ScriptValue* s = head; s; s = *reinterpret_cast<ScriptValue**>(s)) ++n;
    return n;
}

class FreeingThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        runtime_globals_init();
        variable_tables_reset(0, 0);
        gc_free_thread_start();
        ASSERT_NE(g_gc_free_thread, nullptr);
        while (!g_gc_free_thread->started.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override
    {
        gc_free_thread_stop();
        gc_return_free_batches();
        object_free_list_clear();
    }
    // A dead object as the collector hands it over: out of the live table, slots still full.
    static ScriptObject* dead_object(int32_t slots)
    {
        ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
        for (int32_t i = 0; i < slots; ++i) value_make_string(object_slot_for_id(o, i), "payload");
        live_object_remove(o);
        return o;
    }
};

TEST_F(FreeingThread, StartingTwiceKeepsOneThread)
{
    WorkerThread* first = g_gc_free_thread;
    gc_free_thread_start();
    EXPECT_EQ(g_gc_free_thread, first);
}

TEST_F(FreeingThread, EmptyBatchIsCountedFinished)
{
    const int32_t queued = g_gc_queued_batches.load();
    gc_free_batch_publish();
    gc_thread_wait();
    EXPECT_EQ(g_gc_finished_batches.load(), queued + 1);
    EXPECT_EQ(g_gc_queued_batches.load(), queued + 1);
}

TEST_F(FreeingThread, BatchRecordsAndSlotsComeBack)
{
    ScriptObject* a = dead_object(3);
    ScriptObject* b = dead_object(2);
    const int32_t slots_before = list_length(g_returned_slots);
    gc_free_queue_push(a);
    gc_free_queue_push(nullptr);  // ignored: the thread never sees it
    gc_free_queue_push(b);
    EXPECT_EQ(gc_free_queue_count(), 2);
    gc_free_batch_publish();
    gc_thread_wait();
    gc_return_free_batches();
    EXPECT_EQ(gc_free_queue_count(), 0);
    EXPECT_EQ(list_length(g_returned_slots) - slots_before, 5);
    int found = 0;
    for (ScriptObject* o = g_object_free_list; o; o = o->next_free) found += (o == a) + (o == b);
    EXPECT_EQ(found, 2);
    // The records wait poisoned in the sanitizer build; read by hand, their maps are gone.
    EXPECT_EQ(memory_is_poisoned(&a->map), ADDRESS_SANITIZER_BUILD);
    object_record_unpoison(a);
    EXPECT_EQ(a->map, nullptr);
    object_record_poison(a);
}

TEST_F(FreeingThread, IdleThreadUsesNoCpu)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t before = thread_cpu_ns(g_gc_free_thread->native);
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int64_t used = thread_cpu_ns(g_gc_free_thread->native) - before;
    EXPECT_LT(used, 5'000'000) << "the idle freeing thread used " << used << " ns of CPU in one second";
}

TEST_F(FreeingThread, WaitingForABatchSleeps)
{
    // A batch counted as queued but not yet taken up (the thread was not woken): whoever waits
    // for it meanwhile must sleep, not spin, and so must the thread.
    ScriptObject* o = dead_object(1);
    gc_free_queue_push(o);
    g_gc_queued_batches.fetch_add(1, std::memory_order_release);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        gc_thread_wait();
        done = true;
    });
    // The thread's handle is known from its start, however late it first runs.
    const pthread_t waiter_id = waiter.native_handle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int64_t waiter_before = thread_cpu_ns(waiter_id);
    const int64_t worker_before = thread_cpu_ns(g_gc_free_thread->native);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t waiter_used = thread_cpu_ns(waiter_id) - waiter_before;
    const int64_t worker_used = thread_cpu_ns(g_gc_free_thread->native) - worker_before;
    EXPECT_FALSE(done.load());
    worker_thread_wake(g_gc_free_thread);
    waiter.join();
    EXPECT_TRUE(done.load());
    EXPECT_LT(waiter_used, 5'000'000);
    EXPECT_LT(worker_used, 5'000'000);
    gc_return_free_batches();
}

// Dead objects hold copies of a text and of nested arrays that live values share, while the main
// thread keeps copying and releasing the same values: the thread hands every reference back, so
// the counts come out exact (and a ThreadSanitizer run sees no race).
TEST_F(FreeingThread, SharedTextsAndArraysComeBackToTheMainThread)
{
    auto undefined = [] {
        ScriptValue v;
        value_set_released(&v);
        return v;
    };
    ScriptValue text = undefined(), inner = undefined(), outer = undefined();
    value_set_string(&text, "shared with dead objects");
    value_array_set(&inner, &text, 0);
    value_array_set(&outer, &inner, 0);
    value_array_set(&outer, &text, 1);
    for (int batch = 0; batch < 100; ++batch) {
        for (int i = 0; i < 20; ++i) {
            ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
            value_copy(object_slot_for_id(o, 0), &text);
            value_copy(object_slot_for_id(o, 1), &inner);
            value_copy_deep(object_slot_for_id(o, 2), &outer);  // a fresh array sharing inner and text
            live_object_remove(o);
            gc_free_queue_push(o);
        }
        gc_free_batch_publish();
        ScriptValue local = undefined();
        for (int i = 0; i < 50; ++i) {  // main-thread churn on the same counts while the batch runs
            value_copy(&local, i % 2 ? &text : &inner);
            value_clear(&local);
        }
        gc_thread_wait();
        gc_return_free_batches();
    }
    EXPECT_EQ(text.text->ref_count, 3);    // text, inner[0], outer[1]
    EXPECT_EQ(inner.array->ref_count, 2);  // inner, outer[0]
    EXPECT_EQ(outer.array->ref_count, 1);
    value_clear(&outer);
    value_clear(&inner);
    value_clear(&text);
}

TEST_F(FreeingThread, StoppedThreadLeavesNoBatchBehind)
{
    ScriptObject* o = dead_object(2);
    gc_free_thread_stop();
    gc_free_queue_push(o);
    gc_free_batch_publish();  // nobody to hand it to
    gc_thread_wait();         // released here instead
    gc_return_free_batches();
    EXPECT_EQ(g_gc_finished_batches.load(), g_gc_queued_batches.load());
    EXPECT_EQ(g_object_free_list, o);
}

}  // namespace
