// tests/world/event_perform_test.cpp: running events: nesting limit, the room-change gate, the running event's context and passes over the room.
#include <gtest/gtest.h>

#include <vector>

#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "vm/code_object.h"
#include "runtime/event_context.h"
#include "world/events/event_perform.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"

namespace {

constexpr int32_t STEP = EVENT_STEP, CREATE = EVENT_CREATE, DRAW = EVENT_DRAW, CLEAN_UP = EVENT_CLEAN_UP,
                  ALARM = EVENT_ALARM;

// What the native handlers saw.
struct Seen {
    int runs = 0;
    int deepest = 0;
    std::vector<EventContext> contexts;
    std::vector<int32_t> instance_ids;
    int32_t request_after = -1000;  // a room request the handler makes on its first run
} g_seen;

void record(ScriptObject* self, ScriptObject*)
{
    ++g_seen.runs;
    g_seen.contexts.push_back(g_event_context);
    g_seen.instance_ids.push_back(static_cast<Instance*>(self)->id);
    if (g_seen.request_after != -1000 && g_seen.runs == 1) g_room_request = g_seen.request_after;
}

// Performs its own event again: the recursion ends at the nesting limit.
void recurse(ScriptObject* self, ScriptObject* other)
{
    ++g_seen.runs;
    if (g_event_depth > g_seen.deepest) g_seen.deepest = g_event_depth;
    event_perform(static_cast<Instance*>(self), other, STEP, 0);
}

const NativeCodeEntry RECORD{"record", record};
const NativeCodeEntry RECURSE{"recurse", recurse};

EventCode* native_handler(int32_t owner, const NativeCodeEntry* entry)
{
    EventCode* h = new EventCode(owner);
    h->code = new CodeObject();
    h->code->native_entry = entry;
    return h;
}

// Objects: 0 "base" with step, create, draw, alarm 0 and clean-up handlers; 1 "child" of
// base (inherits them); 2 "looper" whose step performs itself.
//
// Mechanism test: the object table and the current room are set up by hand (native handlers, the
// fixture's own instances linked into the room's active list), to drive the event runner alone;
// events_game_test runs games loaded the way the player loads them.
class EventPerform : public ::testing::Test {
protected:
    std::vector<Instance*> room;
    Room current;

    void SetUp() override
    {
        g_seen = Seen{};
        object_table_clear();
        ObjectDefinition* base = object_init(0);
        for (int32_t type : {STEP, CREATE, DRAW, ALARM, CLEAN_UP})
            event_map_insert(base->events, event_key(type, 0), native_handler(0, &RECORD));
        object_table_insert(0, base);
        ObjectDefinition* child = object_init(1);
        child->parent_index = 0;
        object_table_insert(1, child);
        ObjectDefinition* looper = object_init(2);
        event_map_insert(looper->events, event_key(STEP, 0), native_handler(2, &RECURSE));
        object_table_insert(2, looper);
        g_objects.count = 3;
        ASSERT_TRUE(object_link_all());
        room_init(&current);
        room_set_current(&current);
        g_room_request = ROOM_REQUEST_NONE;
        g_error_happened = 0;
    }
    void TearDown() override
    {
        room_set_current(nullptr);
        current.active = RoomInstanceList{};
        room_destroy(&current);
        for (Instance* i : room) instance_delete(i);
        object_table_free();
        g_room_request = ROOM_REQUEST_NONE;
        g_error_happened = 0;
        g_error_abort_pending = 0;
        g_event_depth = 0;
    }
    Instance* add(int32_t id, int32_t object)
    {
        Instance* i = instance_init(0, 0, id, object, false);
        if (!room.empty()) {
            room.back()->room_next = i;
            i->room_prev = room.back();
        }
        room.push_back(i);
        current.active.head = room.front();
        current.active.tail = i;
        current.active.count = int32_t(room.size());
        return i;
    }
};

TEST_F(EventPerform, AnInheritedHandlerRunsWithItsOwnerInTheContext)
{
    Instance* c = add(100001, 1);
    const EventContext before = g_event_context;
    EXPECT_TRUE(event_perform(c, c, STEP, 0));
    ASSERT_EQ(g_seen.runs, 1);
    EXPECT_EQ(g_seen.contexts[0].owner, 0);
    EXPECT_EQ(g_seen.contexts[0].type, STEP);
    EXPECT_EQ(g_event_context.owner, before.owner);
    EXPECT_EQ(g_event_context.type, before.type);
    EXPECT_EQ(g_event_depth, 0);
}

TEST_F(EventPerform, NestingStopsAtThirtyTwoWithAnError)
{
    Instance* l = add(100001, 2);
    event_perform(l, l, STEP, 0);
    EXPECT_EQ(g_seen.runs, EVENT_DEPTH_MAX);
    EXPECT_EQ(g_seen.deepest, EVENT_DEPTH_MAX);
    EXPECT_EQ(g_event_depth, 0);
    EXPECT_EQ(g_error_abort_pending, 1);  // the nesting error aborts
}

TEST_F(EventPerform, RoomChangeGate)
{
    struct Case {
        bool instance_persistent;
        bool room_persistent;
        int32_t type;
        bool runs;
    };
    const Case cases[] = {
        {false, false, STEP, false}, {true, false, STEP, false},  {true, true, DRAW, false},
        {false, false, CREATE, false}, {true, false, CREATE, true}, {false, true, CREATE, true},
        {false, true, ALARM, true},
    };
    Instance* i = add(100001, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.instance_persistent << k.room_persistent << " type " << k.type);
        g_seen = Seen{};
        i->flags = k.instance_persistent ? uint32_t(INSTANCE_PERSISTENT) : 0u;
        current.persistent = k.room_persistent;
        g_room_request = 4;
        event_perform(i, i, k.type, 0);
        EXPECT_EQ(g_seen.runs, k.runs ? 1 : 0);
    }
    g_room_request = ROOM_REQUEST_NONE;
    // Clean-up handlers do not run once an error has happened.
    g_seen = Seen{};
    g_error_happened = 1;
    event_perform(i, i, CLEAN_UP, 0);
    EXPECT_EQ(g_seen.runs, 0);
    g_error_happened = 0;
    event_perform(i, i, CLEAN_UP, 0);
    EXPECT_EQ(g_seen.runs, 1);
}

TEST_F(EventPerform, PassOverTheRoomStopsOrGatesAfterARoomRequest)
{
    Instance* a = add(100001, 0);
    Instance* b = add(100002, 1);
    Instance* c = add(100003, 0);
    Instance* d = add(100004, 2);  // no create handler
    b->flags |= INSTANCE_DEACTIVATED;
    event_perform_all(CREATE, 0);
    EXPECT_EQ(g_seen.instance_ids, (std::vector<int32_t>{100001, 100003}));

    // A step handler requests a room change: no further step handler runs.
    g_seen = Seen{};
    g_seen.request_after = 2;
    event_perform_all(STEP, 0);
    EXPECT_EQ(g_seen.instance_ids, (std::vector<int32_t>{100001}));
    // A create pass goes on for persistent instances only.
    g_room_request = ROOM_REQUEST_NONE;
    g_seen = Seen{};
    g_seen.request_after = 2;
    c->flags |= INSTANCE_PERSISTENT;
    event_perform_all(CREATE, 0);
    EXPECT_EQ(g_seen.instance_ids, (std::vector<int32_t>{100001, 100003}));
    // Nothing at all runs while a request is pending on entry.
    g_seen = Seen{};
    event_perform_all(CREATE, 0);
    EXPECT_EQ(g_seen.runs, 0);
    (void)a;
    (void)d;
}

}  // namespace
