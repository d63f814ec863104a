// tests/runtime/global_lock_test.cpp: the recursive global lock, named mutexes and threads, and texts and arrays shared between two threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/global_lock.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/thread.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

ScriptValue undefined() { ScriptValue v{}; v.kind = VALUE_UNDEFINED; return v; }

}  // namespace

// One process-wide lock: these run first in this executable, before anything created it.
TEST(GlobalLock, EnterCreatesItAndCreateLaterDoesNothing)
{
    ASSERT_EQ(g_global_lock.load(), nullptr);
    global_lock_enter();
    NamedMutex* lock = g_global_lock.load();
    ASSERT_NE(lock, nullptr);
    global_lock_leave();
    global_lock_create();
    EXPECT_EQ(g_global_lock.load(), lock);
}

TEST(GlobalLock, NestedEntersBlockOtherThreadsUntilTheLastLeave)
{
    std::atomic<bool> entered{false};
    global_lock_enter();
    global_lock_enter();
    std::thread other([&] {
        global_lock_enter();
        entered = true;
        global_lock_leave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered);
    global_lock_leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered);  // still held once
    global_lock_leave();
    other.join();
    EXPECT_TRUE(entered);
}

// Releasing an array releases its elements under the lock again, on the same thread: with the
// lock already held, six nested levels must free everything and leave the hold count as it was.
TEST(GlobalLock, ReleasingDeeplyNestedArraysUnderTheLockFreesThemAndKeepsTheHold)
{
    const int64_t blocks_before = mem_stats().live_blocks;
    ScriptValue leaf = undefined();
    value_set_string(&leaf, "leaf");
    ScriptValue v = undefined();
    for (int depth = 0; depth < 6; ++depth) {
        ScriptValue outer = undefined();
        value_array_set(&outer, &leaf, 0);
        value_array_set(&outer, &v, 1);
        value_copy(&v, &outer);
        value_clear(&outer);
    }
    ASSERT_EQ(leaf.text->ref_count, 7);  // the leaf value and one element of every level
    const int64_t blocks_built = mem_stats().live_blocks;
    ASSERT_GT(blocks_built, blocks_before + 6);

    auto other_thread_gets_the_lock = [] {
        bool got = false;
        std::thread other([&] {
            got = mutex_try_enter(g_global_lock.load());
            if (got) mutex_leave(g_global_lock.load());
        });
        other.join();
        return got;
    };
    global_lock_enter();
    value_clear(&v);
    EXPECT_EQ(leaf.text->ref_count, 1);
    // Every level's nested enters were matched by leaves: this thread still holds exactly one.
    EXPECT_FALSE(other_thread_gets_the_lock());
    global_lock_leave();
    EXPECT_TRUE(other_thread_gets_the_lock());

    value_clear(&leaf);
    EXPECT_EQ(mem_stats().live_blocks, blocks_before);
}

TEST(NamedMutex, RecursiveAndNamed)
{
    NamedMutex* m = mutex_create("test mutex");
    EXPECT_STREQ(m->name(), "test mutex");
    mutex_enter(m);
    EXPECT_TRUE(mutex_try_enter(m));
    std::atomic<bool> got{true};
    std::thread other([&] { got = mutex_try_enter(m); });
    other.join();
    EXPECT_FALSE(got);
    mutex_leave(m);
    mutex_leave(m);
    mutex_destroy(m);
}

TEST(Thread, StartsNamedAndJoins)
{
    struct Arg { char name[32]; std::atomic<int> runs{0}; } arg{};
    ThreadHandle* t = thread_start(
        [](void* p) {
            Arg* a = static_cast<Arg*>(p);
            pthread_getname_np(pthread_self(), a->name, sizeof a->name);
            ++a->runs;
        },
        &arg, "a rather long thread name", THREAD_PRIORITY_HIGH);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(thread_name(t), "a rather long thread name");
    while (thread_is_running(t)) std::this_thread::yield();
    thread_join(t);
    EXPECT_EQ(arg.runs, 1);
    EXPECT_STREQ(arg.name, "a rather long t");  // the system keeps 15 bytes
    EXPECT_EQ(thread_start(nullptr, nullptr, "none", 0), nullptr);
}

// The object-freeing thread releases values while the main thread copies and releases values
// holding the same texts and nested arrays: every count must come out exact.
TEST(GlobalLock, TwoThreadsShareAndReleaseTextsAndNestedArrays)
{
    const int64_t blocks_before = mem_stats().live_blocks;
    constexpr int ROUNDS = 20000;
    ScriptValue text = undefined(), inner = undefined(), outer = undefined();
    value_set_string(&text, "shared between threads");
    value_array_set(&inner, &text, 0);
    value_array_set(&outer, &inner, 0);
    value_array_set(&outer, &text, 1);

    struct Shared {
        ScriptValue* source;
        ScriptValue* copies;
        std::atomic<int> ready{0};
    };
    // The main thread makes copies; the other thread releases them as they become ready.
    ScriptValue* copies = new ScriptValue[ROUNDS];
    Shared shared{&outer, copies};
    ThreadHandle* freer = thread_start(
        [](void* p) {
            Shared* s = static_cast<Shared*>(p);
            for (int i = 0; i < ROUNDS; ++i) {
                while (s->ready.load(std::memory_order_acquire) <= i) std::this_thread::yield();
                value_clear(&s->copies[i]);
            }
        },
        &shared, "value freer", THREAD_PRIORITY_NORMAL);
    ASSERT_NE(freer, nullptr);
    ScriptValue local = undefined();
    for (int i = 0; i < ROUNDS; ++i) {
        ScriptValue& c = copies[i];
        c = undefined();
        if (i % 3 == 0) {
            value_copy(&c, &text);
        } else if (i % 3 == 1) {
            value_copy(&c, &inner);
        } else {
            value_copy_deep(&c, &outer);  // a fresh array sharing the nested array and the text
        }
        shared.ready.store(i + 1, std::memory_order_release);
        value_copy(&local, i % 2 ? &text : &inner);  // main-thread churn on the same counts
        value_clear(&local);
    }
    thread_join(freer);
    delete[] copies;
    EXPECT_EQ(text.text->ref_count, 3);   // text, inner[0], outer[1]
    EXPECT_EQ(inner.array->ref_count, 2); // inner, outer[0]
    EXPECT_EQ(outer.array->ref_count, 1);
    value_clear(&outer);
    value_clear(&inner);
    value_clear(&text);
    EXPECT_EQ(mem_stats().live_blocks, blocks_before);
}
