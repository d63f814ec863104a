// tests/io/ds_sequence_test.cpp: stacks, queues (with their lazy compaction) and priority queues
// (linear selection, ties, last-entry moves), each through a scripted sequence of operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_stack.h"
#include "io/value_compare.h"
#include "runtime/text.h"
#include "tests/support/script_values.h"

namespace {

using script_values::real;
using script_values::text;

std::string text_of(const ScriptValue* v) { return v && v->text && v->text->text ? v->text->text : "?"; }

// Saves the global comparison tolerance, sets it to 0 for the test and puts the old value back
// afterwards. The priority test raises it to 0.1 halfway through, and without TearDown that
// setting would carry over into later tests.
struct EpsilonZero : testing::Test {
    void SetUp() override { saved = g_value_epsilon; value_epsilon_set(0); }
    void TearDown() override { value_epsilon_set(saved); }
    double saved = 0;
};

using DsStackTest = EpsilonZero;
using DsQueueTest = EpsilonZero;
using DsPriorityTest = EpsilonZero;

}  // namespace

TEST_F(DsStackTest, LastInFirstOutAndEmptyPops)
{
    DsStack* s = ds_stack_new_detached();
    ScriptValue out = real(-1);
    EXPECT_FALSE(ds_stack_pop(s, &out));
    EXPECT_EQ(ds_stack_top(s), nullptr);
    EXPECT_EQ(s->count, 0);
    for (const char* t : {"a", "b", "c"}) {
        ScriptValue v = text(t);
        ds_stack_push(s, &v);
        value_clear(&v);
    }
    EXPECT_EQ(text_of(ds_stack_top(s)), "c");
    ASSERT_TRUE(ds_stack_pop(s, &out));
    EXPECT_EQ(text_of(&out), "c");
    EXPECT_EQ(value_kind(&s->items[2]), VALUE_UNDEFINED);  // the slot kept no reference
    // The copy is taken while s still holds a and b, and s is cleared before the copy is read, so
    // the copy must hold its own elements.
    DsStack* copy = ds_stack_new_detached();
    ds_stack_copy(copy, s);
    ds_stack_clear(s);
    EXPECT_EQ(ds_stack_size(copy), 2);
    EXPECT_EQ(text_of(ds_stack_top(copy)), "b");
    value_clear(&out);
    ds_stack_free(s);
    ds_stack_free(copy);
}

TEST_F(DsQueueTest, CompactsOncePastSixteenAndHalfTheTail)
{
    DsQueue* q = ds_queue_new_detached();
    EXPECT_EQ(ds_queue_dequeue(q), nullptr);
    EXPECT_EQ(ds_queue_head(q), nullptr);
    EXPECT_EQ(ds_queue_tail(q), nullptr);
    for (int i = 0; i < 40; ++i) {
        ScriptValue v = real(i);
        ds_queue_enqueue(q, &v);
    }
    struct Step { int dequeues; int head, tail; double next; };
    // Compaction needs the head past 16 and past half the tail. With 40 values, head 20 stays put
    // because it is not above 40 / 2; the next dequeue reaches 21, the 19 remaining values move to
    // the front, and head and tail become 0 and 19.
    const Step steps[] = {{16, 16, 40, 16}, {1, 17, 40, 17}, {3, 20, 40, 20}, {1, 0, 19, 21}};
    for (const Step& s : steps) {
        double last = -1;
        // In the last step this dequeue also compacts, and the pointer it returns must still show
        // 20.
        for (int i = 0; i < s.dequeues; ++i) last = ds_queue_dequeue(q)->real;
        EXPECT_EQ(last, s.next - 1);
        EXPECT_EQ(q->head, s.head);
        EXPECT_EQ(q->tail, s.tail);
        EXPECT_EQ(ds_queue_head(q)->real, s.next);
    }
    EXPECT_EQ(ds_queue_size(q), 19);
    EXPECT_EQ(ds_queue_tail(q)->real, 39);
    while (ds_queue_dequeue(q)) {
    }
    EXPECT_EQ(ds_queue_size(q), 0);
    EXPECT_TRUE(ds_queue_empty(q));
    ds_queue_clear(q);
    ScriptValue v = text("again");
    ds_queue_enqueue(q, &v);
    value_clear(&v);
    EXPECT_EQ(text_of(ds_queue_head(q)), "again");
    ds_queue_free(q);
}

TEST_F(DsPriorityTest, SelectionTiesAndRemovals)
{
    DsPriorityQueue* pq = ds_priority_new_detached();
    ScriptValue out = real(-1);
    // On an empty queue the call still writes a result: the -1 is replaced by a real 0.
    ds_priority_delete_max(pq, &out);
    EXPECT_EQ(value_kind(&out), VALUE_REAL);
    EXPECT_EQ(out.real, 0);
    EXPECT_EQ(ds_priority_find_max(pq), nullptr);

    const ScriptValue five = real(5);
    for (const char* t : {"a", "b", "c"}) {
        ScriptValue v = text(t);
        ds_priority_add(pq, &v, &five);
        value_clear(&v);
    }
    // All three priorities tie, and the first of equals wins. Removing a at index 0 moves the last
    // entry, c, into its place, so c comes out before b.
    std::vector<std::string> order;
    while (!ds_priority_empty(pq)) {
        ds_priority_delete_max(pq, &out);
        order.push_back(text_of(&out));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "b"}));

    // With a tolerance of 0.1 the priorities 1.0 and 1.05 count as equal, so the earlier entry
    // stays the maximum although the later number is larger.
    value_epsilon_set(0.1);
    ScriptValue first = text("first"), second = text("second");
    const ScriptValue p1 = real(1.0), p2 = real(1.05), p0 = real(0.5);
    ds_priority_add(pq, &first, &p1);
    ds_priority_add(pq, &second, &p2);
    EXPECT_EQ(text_of(ds_priority_find_max(pq)), "first");
    ds_priority_change_priority(pq, &second, &p0);
    EXPECT_EQ(text_of(ds_priority_find_min(pq)), "second");
    EXPECT_EQ(ds_priority_find_priority(pq, &second)->real, 0.5);
    ds_priority_delete_value(pq, &first);
    EXPECT_EQ(ds_priority_size(pq), 1);
    // Deleting first from index 0 moves the last entry, second, from index 1 into the gap.
    EXPECT_EQ(text_of(&pq->values[0]), "second");
    value_clear(&first);
    value_clear(&second);
    value_clear(&out);
    ds_priority_free(pq);
}
