// tests/runtime/global_lock_test.cpp: the recursive global lock, named mutexes and threads.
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

// One process-wide lock, never destroyed: the case takes away the one an earlier case may have
// created, by hand, to see a first enter create it, and puts it back at the end.
TEST(GlobalLock, EnterCreatesItAndCreateLaterDoesNothing)
{
    NamedMutex* const earlier = g_global_lock.exchange(nullptr);
    global_lock_enter();
    NamedMutex* lock = g_global_lock.load();
    EXPECT_NE(lock, nullptr);
    if (lock) {
        global_lock_leave();
        global_lock_create();
        EXPECT_EQ(g_global_lock.load(), lock);
    }
    delete g_global_lock.exchange(earlier);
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
