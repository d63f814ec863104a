// tests/input/os_event_queue_test.cpp: the operating-system event queue: its cap, delivery,
// failure and retry behind later events, undeliverable kinds and the enabled switch; the mirror
// file, written on request and read back before a post.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "input/os_event_queue.h"
#include "io/sandbox.h"
#include "runtime/log.h"
#include "tests/input/builtin_call.h"
#include "tests/support/python_run.h"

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
        g_os_event_deliver_test_seam = record;
    }
    void TearDown() override
    {
        os_event_queue_reset();
        os_event_queue_enable(true);
        g_os_event_deliver_test_seam = nullptr;
    }
};

TEST_F(OsEventQueueTest, CapDropsEventsBeyond2049)
{
    for (int i = 0; i < OS_EVENT_QUEUE_LIMIT + 5; ++i) os_event_post(1, "x", i);
    EXPECT_EQ(os_event_count(), OS_EVENT_QUEUE_LIMIT + 1);
    EXPECT_EQ(os_event_snapshot().back().value.integer, OS_EVENT_QUEUE_LIMIT);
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

namespace {

// The mirror file lives in a save folder under a temporary data home.
struct OsEventFileTest : OsEventQueueTest {
    void SetUp() override
    {
        OsEventQueueTest::SetUp();
        home = make_temp_dir("os_events");
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        sandbox_reset();
        sandbox_set_game("os_event_test", false, false);
        file = path_resolve_save(OS_EVENT_FILE_NAME);
        ASSERT_FALSE(file.empty());
    }
    void TearDown() override
    {
        OsEventQueueTest::TearDown();
        sandbox_reset();
        unsetenv("XDG_DATA_HOME");
    }
    std::string home, file;
};

std::vector<unsigned char> file_record(int32_t kind, const std::string& text, uint32_t value)
{
    std::vector<unsigned char> r;
    for (int i = 0; i < 4; ++i) r.push_back(uint8_t(uint32_t(kind) >> (8 * i)));
    r.insert(r.end(), text.begin(), text.end());
    r.push_back(0);
    for (int i = 0; i < 4; ++i) r.push_back(uint8_t(value >> (8 * i)));
    return r;
}

TEST_F(OsEventFileTest, FileMirrorsTheListAndRestoresIt)
{
    // An empty text takes 9 bytes; a kind-2 value is a float's bits.
    os_event_post(1, "", 7);
    EXPECT_EQ(read_file_bytes(file), file_record(1, "", 7));
    os_event_post(2, "caf\xc3\xa9", 1.5);
    float f = 1.5f;
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    std::vector<unsigned char> two = file_record(1, "", 7);
    const std::vector<unsigned char> second = file_record(2, "caf\xc3\xa9", bits);
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(read_file_bytes(file), two);

    // A three-record file restores in order and is written back identically.
    std::vector<unsigned char> three;
    for (auto r : {file_record(1, "first", 11), file_record(3, "second", bits), file_record(9, "", 0)})
        three.insert(three.end(), r.begin(), r.end());
    os_event_queue_reset();
    ASSERT_TRUE(write_file_bytes(file, three.data(), three.size()));
    os_event_list_restore();
    EXPECT_EQ(order(), "firstsecond");
    ASSERT_EQ(os_event_count(), 3);
    EXPECT_EQ(os_event_snapshot()[0].value.integer, 11);
    EXPECT_EQ(os_event_snapshot()[1].value.real, 1.5f);
    EXPECT_EQ(read_file_bytes(file), three);
    // A list that is not empty is not restored again.
    os_event_list_restore();
    EXPECT_EQ(os_event_count(), 3);

    // A truncated last record is ignored; the file is rewritten without it.
    std::vector<unsigned char> cut = three;
    cut.resize(cut.size() - 2);
    os_event_queue_reset();
    ASSERT_TRUE(write_file_bytes(file, cut.data(), cut.size()));
    os_event_list_restore();
    EXPECT_EQ(os_event_count(), 2);
    EXPECT_EQ(read_file_bytes(file).size(), three.size() - 9);
}

// The mirror written on request (an empty list gives an empty file), and a post that first takes
// back what the file holds.
TEST_F(OsEventFileTest, SyncWritesTheListAndPostOnceRestoresFirst)
{
    os_event_list_sync();
    EXPECT_TRUE(read_file_bytes(file).empty());
    EXPECT_TRUE(std::ifstream(file).good());
    os_event_post(1, "a", 4);
    const std::string junk = "not the list";
    ASSERT_TRUE(write_file_bytes(file, junk.data(), junk.size()));
    os_event_list_sync();
    EXPECT_EQ(read_file_bytes(file), file_record(1, "a", 4));

    // The next run: the list starts empty, the file holds two records.
    std::vector<unsigned char> two = file_record(1, "first", 1);
    const std::vector<unsigned char> second = file_record(1, "second", 2);
    two.insert(two.end(), second.begin(), second.end());
    os_event_queue_reset();
    ASSERT_TRUE(write_file_bytes(file, two.data(), two.size()));
    os_event_post_once(1, "third", 3);
    EXPECT_EQ(order(), "firstsecondthird");
    std::vector<unsigned char> three = two;
    const std::vector<unsigned char> third = file_record(1, "third", 3);
    three.insert(three.end(), third.begin(), third.end());
    EXPECT_EQ(read_file_bytes(file), three);
    // With events already listed the file is not read again: the post only appends.
    os_event_post_once(1, "fourth", 4);
    EXPECT_EQ(order(), "firstsecondthirdfourth");
}

TEST_F(OsEventFileTest, DisabledDeliveryNeverShrinksTheList)
{
    os_event_queue_enable(false);
    os_event_post(1, "a", 1);
    os_event_post(2, "b", 2);
    for (int i = 0; i < 10; ++i) os_async_events_process();
    EXPECT_EQ(os_event_count(), 2);
    EXPECT_EQ(os_event_state(), OS_EVENT_IDLE);
    EXPECT_TRUE(g_delivered.empty());
}

TEST_F(OsEventFileTest, DeactivationGivesTwoLinesOneStepApart)
{
    input_test::LogCapture log(g_log_debug);
    os_async_events_pump();
    EXPECT_EQ(log.text(), "");
    os_deactivation_note();
    EXPECT_FALSE(g_os_deactivated_step);
    os_async_events_pump();
    EXPECT_TRUE(g_os_deactivated_step);
    EXPECT_EQ(log.text(), OS_DEACTIVATED_LINE);
    os_async_events_pump();
    EXPECT_FALSE(g_os_deactivated_step);
    EXPECT_EQ(log.text(), std::string(OS_DEACTIVATED_LINE) + OS_DEACTIVATED_END_LINE);
    os_async_events_pump();
    EXPECT_EQ(log.text(), std::string(OS_DEACTIVATED_LINE) + OS_DEACTIVATED_END_LINE);
}

}  // namespace
