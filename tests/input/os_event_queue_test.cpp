// tests/input/os_event_queue_test.cpp: the operating-system event queue: its cap, delivery,
// failure and retry behind later events, undeliverable kinds and the enabled switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/os_event_queue.h"

namespace {

std::vector<std::string> g_delivered;

void record(int32_t kind, const char* text, double value)
{
    g_delivered.push_back(std::to_string(kind) + ":" + text + ":" + std::to_string(int(value * 2)));
}

std::string order()
{
    std::string s;
    for (const OsEvent& e : os_event_snapshot()) s += e.text;
    return s;
}

struct OsEventQueueTest : testing::Test {
    void SetUp() override
    {
        os_event_queue_reset();
        os_event_queue_enable(true);
        g_delivered.clear();
        g_os_event_deliver = record;
    }
    void TearDown() override
    {
        os_event_queue_reset();
        os_event_queue_enable(true);
        g_os_event_deliver = nullptr;
    }
};

TEST_F(OsEventQueueTest, CapDropsEventsBeyond2048)
{
    for (int i = 0; i < OS_EVENT_QUEUE_LIMIT + 5; ++i) os_event_post(1, "x", i);
    EXPECT_EQ(os_event_count(), OS_EVENT_QUEUE_LIMIT);
    EXPECT_EQ(os_event_snapshot().back().value.integer, OS_EVENT_QUEUE_LIMIT - 1);
}

TEST_F(OsEventQueueTest, DeliveryStates)
{
    struct Step {
        int report;               // a delivery report before the step, 0 none
        int32_t state;            // the state after the step
        const char* waiting;      // the texts still queued after the step
        size_t delivered;         // deliveries started so far
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, const char*>> posts;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"delivered then removed", {{1, "a"}, {2, "b"}},
         {{0, OS_EVENT_DELIVERING, "ab", 1}, {0, OS_EVENT_DELIVERING, "ab", 1},
          {OS_EVENT_DELIVERED, OS_EVENT_IDLE, "b", 1}, {0, OS_EVENT_DELIVERING, "b", 2}}},
        {"a failure waits and goes behind later events", {{1, "a"}, {3, "b"}},
         {{0, OS_EVENT_DELIVERING, "ab", 1}, {OS_EVENT_FAILED, OS_EVENT_WAITING, "ba", 1}}},
        {"an undeliverable kind is dropped and the queue waits", {{9, "z"}, {1, "a"}},
         {{0, OS_EVENT_WAITING, "a", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        os_event_queue_reset();
        g_delivered.clear();
        for (const auto& [kind, text] : c.posts) os_event_post(kind, text, 1.5);
        for (const Step& s : c.steps) {
            if (s.report) os_event_delivery_state_set(s.report);
            os_async_events_process();
            EXPECT_EQ(os_event_state(), s.state);
            EXPECT_EQ(order(), s.waiting);
            EXPECT_EQ(g_delivered.size(), s.delivered);
        }
    }
}

TEST_F(OsEventQueueTest, FailedEventIsRetriedAfter600StepsBehindLaterOnes)
{
    os_event_post(1, "a", 4);
    os_event_post(2, "b", 2.5);
    os_async_events_process();
    os_event_delivery_state_set(OS_EVENT_FAILED);
    os_async_events_process();
    ASSERT_EQ(os_event_wait(), OS_EVENT_RETRY_STEPS);
    for (int i = 0; i < OS_EVENT_RETRY_STEPS; ++i) os_async_events_process();
    EXPECT_EQ(os_event_state(), OS_EVENT_WAITING);
    os_async_events_process();
    EXPECT_EQ(os_event_state(), OS_EVENT_IDLE);
    os_async_events_process();
    // b goes first (value as a real), then a when b is done.
    ASSERT_EQ(g_delivered, (std::vector<std::string>{"1:a:8", "2:b:5"}));
    os_event_delivery_state_set(OS_EVENT_DELIVERED);
    os_async_events_process();
    os_async_events_process();
    EXPECT_EQ(g_delivered.back(), "1:a:8");
    EXPECT_EQ(g_delivered.size(), 3u);
}

TEST_F(OsEventQueueTest, DisabledQueueHoldsEvents)
{
    os_event_queue_enable(false);
    os_event_post(1, "a", 1);
    os_async_events_process();
    EXPECT_EQ(os_event_state(), OS_EVENT_IDLE);
    EXPECT_TRUE(g_delivered.empty());
    // A report with nothing being delivered changes nothing.
    os_event_delivery_state_set(OS_EVENT_DELIVERED);
    EXPECT_EQ(os_event_state(), OS_EVENT_IDLE);
}

}  // namespace
