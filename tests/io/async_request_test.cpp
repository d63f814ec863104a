// tests/io/async_request_test.cpp: the asynchronous request list fed by producers on a worker
// thread, its dispatcher, the deferred script calls, and header parsing judged by python3.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/async_request.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "tests/io/python_peer.h"
#include "tests/support/script_values.h"
#include "tests/support/hook_table_scope.h"

namespace {

using script_values::text;

// What a handler saw: the event number, the current asynchronous map and that map's "k" entry.
struct Fired {
    int32_t number;
    int32_t map;
    std::string k;
};
std::vector<Fired> g_fired;

std::string map_text(int32_t map, const char* key)
{
    DsMap* m = ds_map_get(map);
    if (!m) return "<no map>";
    ScriptValue k = text(key);
    const DsMapEntry* e = ds_map_find(m, &k);
    value_clear(&k);
    if (!e) return "<none>";
    if (value_kind(&e->value) == VALUE_STRING) return e->value.text->text ? e->value.text->text : "";
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%g", e->value.real);
    return buffer;
}

// Runs inside the dispatch, while g_async_map names the event's map. The entry is copied as text
// because the map is destroyed after the handler returns.
void record_fire(int32_t number) { g_fired.push_back({number, g_async_map, map_text(g_async_map, "k")}); }

int32_t map_with(const char* value)
{
    return ds_map_create_from_pairs(1, "k", 0.0, value);
}

// Runs `produce` on a worker thread and waits for it.
void on_worker(const std::function<void()>& produce)
{
    // Joined at once, so the nodes come from another thread but are all in the list before the
    // caller goes on. Overlap between threads is left to WorkerPostsWhileMainDispatches.
    std::thread worker(produce);
    worker.join();
}

struct AsyncRequests : testing::Test {
    HookTableScope<AsyncHooks> async_hooks_scope{g_async_hooks};
    void SetUp() override
    {
        g_fired.clear();
        g_async_hooks = AsyncHooks{};
        // Mechanism test: the async event and script hooks are fakes that record the calls, to drive the
        // request queue alone.
        g_async_hooks.event_fire = record_fire;
    }
    void TearDown() override
    {
        // Nodes first: they refer to maps by index and free them on reset, so they must go while
        // those indices still mean their maps.
        async_requests_reset();
        ds_destroy_all();
    }
};

// A process function answering 59 with a map of its own.
int32_t answer_59(AsyncNode*, void* user, int32_t* map_out)
{
    *map_out = *static_cast<int32_t*>(user);
    // 59 makes the dispatcher fire no event, yet the map handed out is still destroyed.
    return 59;
}

// A process function that posts a new node at the head, then fires 70.
int32_t posts_at_head(AsyncNode*, void*, int32_t* map_out)
{
    // Posted from inside the dispatch, so posting has to work while the dispatcher is running this
    // node. The new node still fires in the same dispatch, after this one: 70, then 71.
    async_node_post([](AsyncNode*, void*, int32_t* out) {
        *out = map_with("inner");
        return 71;
    }, nullptr);
    *map_out = map_with("outer");
    return 70;
}

struct Captured {
    int32_t index;
    std::vector<std::string> args;
};
std::vector<Captured> g_calls;

// A fake script call that turns the arguments into text and then clears them, so it releases what
// it is given. Reals are cut to whole numbers.
bool capture_call(int32_t index, int32_t argc, ScriptValue* args, std::string&)
{
    Captured c{index, {}};
    for (int32_t i = 0; i < argc; ++i) {
        c.args.push_back(value_kind(&args[i]) == VALUE_REAL     ? std::to_string(int(args[i].real))
                         : value_kind(&args[i]) == VALUE_STRING ? args[i].text->text
                                                                : "?");
        value_clear(&args[i]);
    }
    g_calls.push_back(c);
    return true;
}

TEST_F(AsyncRequests, DispatchEdgeCases)
{
    struct Case {
        const char* name;
        std::function<std::vector<int32_t>()> produce;  // on the worker; answers the maps it made
        std::vector<std::pair<int32_t, std::string>> expected;  // (event, the handler's map "k")
    };
    // Static, because answer_59 reads it through the user pointer during the dispatch, after the
    // producer has returned.
    static int32_t map_59 = -1;
    const std::vector<Case> cases = {
        {"answer 59: no event, map destroyed",
         [] {
             map_59 = map_with("x");
             async_node_post(answer_59, &map_59);
             return std::vector<int32_t>{map_59};
         },
         {}},
        {"a node posted at the head is seen in the same dispatch",
         [] {
             async_node_post(posts_at_head, nullptr);
             return std::vector<int32_t>{};
         },
         {{70, "outer"}, {71, "inner"}}},
        {"two nodes fire in list order, each with its own map",
         [] {
             const int32_t a = map_with("first"), b = map_with("second");
             async_event_post(a, 72);
             async_event_post(b, 63);
             return std::vector<int32_t>{a, b};
         },
         {{72, "first"}, {63, "second"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fired.clear();
        std::vector<int32_t> maps;
        on_worker([&] { maps = c.produce(); });
        async_events_dispatch();
        ASSERT_EQ(g_fired.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(g_fired[i].number, c.expected[i].first);
            EXPECT_EQ(g_fired[i].k, c.expected[i].second);
        }
        if (g_fired.size() == 2) {
            EXPECT_NE(g_fired[0].map, g_fired[1].map);
        }
        for (int32_t m : maps) EXPECT_EQ(ds_map_get(m), nullptr) << "map " << m << " left behind";
        EXPECT_EQ(async_node_count(), 0);
        EXPECT_EQ(g_async_map, -1);
    }
}

TEST_F(AsyncRequests, DeferredCallsRunInOrderAndADroppedCallTakesItsArguments)
{
    g_calls.clear();
    g_async_hooks.script_call = capture_call;
    ScriptValue bad_args[2], good_args[2];
    for (ScriptValue* v : {&bad_args[0], &bad_args[1], &good_args[0], &good_args[1]}) value_set_released(v);
    value_set_real(&bad_args[0], 1);
    value_set_real(&bad_args[1], 2);
    value_set_real(&good_args[0], 7);
    value_set_string(&good_args[1], "eight");
    on_worker([&] {
        deferred_script_call_post(-1, 2, bad_args);  // a negative index: dropped
        deferred_script_call_post(5, 2, good_args);
        deferred_script_call_post(6, 0, nullptr);
    });
    // The caller's string is cleared before the dispatch, yet the call below still gets "eight": a
    // queued call keeps its own hold on its arguments.
    value_clear(&good_args[1]);
    async_events_dispatch();
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].index, 5);
    EXPECT_EQ(g_calls[0].args, (std::vector<std::string>{"7", "eight"}));
    EXPECT_EQ(g_calls[1].index, 6);
    EXPECT_TRUE(g_calls[1].args.empty());
    g_calls.clear();
    async_events_dispatch();
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(AsyncRequests, AFailedDeferredCallIsReportedAndTheQueueGoesOn)
{
    g_calls.clear();
    // Still goes through capture_call, which records the call and clears its arguments, and only
    // then fails for index 1, with a text the error report must contain.
    g_async_hooks.script_call = [](int32_t index, int32_t argc, ScriptValue* args, std::string& error) {
        capture_call(index, argc, args, error);
        if (index == 1) error = "the deferred script failed";
        return index != 1;
    };
    ScriptValue arg;
    value_set_released(&arg);
    value_set_real(&arg, 3);
    deferred_script_call_post(1, 1, &arg);
    deferred_script_call_post(2, 1, &arg);
    g_no_dialogs = true;
    async_events_dispatch();
    ASSERT_NE(g_last_error_text, nullptr);
    EXPECT_NE(std::string(g_last_error_text->text).find("the deferred script failed"), std::string::npos);
    text_release(g_last_error_text);
    g_last_error_text = nullptr;
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].index, 2);
    EXPECT_EQ(g_calls[1].args, (std::vector<std::string>{"3"}));
}

TEST_F(AsyncRequests, ProgressNodeFiresProgressMapAndStays)
{
    // The list owns the node: async_node_init alone puts it there, since the count below is 1
    // without any post call, and the reset in TearDown disposes of it.
    auto* node = new AsyncNode;
    async_node_init(node, "http://example.invalid/a", 16, answer_59, nullptr, nullptr, true);
    node->bytes_received = 5;
    node->total_size = 16;
    // In this state the dispatcher reports progress without running the process function;
    // answer_59 would read through the null user pointer if it did run.
    node->status = ASYNC_NODE_PROGRESS;
    EXPECT_EQ(node->response[15], 0xFF);
    std::vector<std::string> seen;
    static std::vector<std::string>* out = nullptr;
    // The handler captures nothing, so it reaches the test's local list through this static
    // pointer.
    out = &seen;
    g_async_hooks.event_fire = [](int32_t n) {
        out->push_back(std::to_string(n) + " " + map_text(g_async_map, "url") + " " +
                       map_text(g_async_map, "sizeDownloaded") + "/" + map_text(g_async_map, "contentLength"));
    };
    async_events_dispatch();
    ASSERT_EQ(seen, (std::vector<std::string>{"62 http://example.invalid/a 5/16"}));
    EXPECT_EQ(async_node_count(), 1);
    node->status = ASYNC_NODE_BUSY;
    async_events_dispatch();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(async_node_count(), 1);
}

TEST_F(AsyncRequests, PostWithBufferCleanUpDestroysMapAndBuffer)
{
    // A node reset before dispatch still frees its map; the header map of every node goes too.
    const int32_t map = map_with("x");
    // Counted with the event's map already made. If this is 1, the post makes it 2, and the reset,
    // which frees both the event's map and the header map, leaves 0.
    const int32_t before = ds_map_live_count();
    async_event_post(map, 60);
    EXPECT_EQ(ds_map_live_count(), before + 1);  // the node's header map
    async_requests_reset();
    EXPECT_EQ(ds_map_get(map), nullptr);
    EXPECT_EQ(ds_map_live_count(), before - 1);
}

// An event that hands a buffer (audio recording): after the event the queue destroys the event's
// map and buffer, but only those. A handler that deletes them and makes a map and a buffer of its
// own, which take the same indices, keeps its own.
TEST_F(AsyncRequests, AfterAnEventOnlyItsOwnMapAndBufferAreDestroyed)
{
    static bool s_replace = false;
    static int32_t s_event_buffer = -1, s_own_map = -1, s_own_buffer = -1;
    g_async_hooks.event_fire = [](int32_t) {
        if (!s_replace) return;
        // Both are destroyed before the new ones are made, so the new map and buffer can take over
        // the freed indices.
        ds_map_destroy_by_index(g_async_map);
        buffer_destroy(s_event_buffer);
        s_own_map = map_with("mine");
        s_own_buffer = buffer_create(8, BUFFER_GROW, 1);
        buffer_get(s_own_buffer)->write_raw(1, "kept", 4);
    };
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "the handler replaces them" : "the handler leaves them");
        s_replace = replace;
        s_own_map = s_own_buffer = -1;
        const int32_t map = map_with("event");
        s_event_buffer = buffer_create(4, BUFFER_GROW, 1);
        async_event_post_with_buffer(map, 73, s_event_buffer);
        async_events_dispatch();
        if (!replace) {
            EXPECT_EQ(ds_map_get(map), nullptr);
            EXPECT_EQ(buffer_get(s_event_buffer), nullptr);
            continue;
        }
        // Without equal indices the test would prove nothing: a clean-up going by index alone
        // would miss the handler's objects. With them it would destroy those, so the queue has to
        // tell the old object from the new one in the same slot.
        ASSERT_EQ(s_own_map, map) << "the handler's map takes the freed index";
        ASSERT_EQ(s_own_buffer, s_event_buffer) << "the handler's buffer takes the freed index";
        EXPECT_EQ(map_text(s_own_map, "k"), "mine");
        Buffer* own = buffer_get(s_own_buffer);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(own->data), 4), "kept");
        buffer_destroy(s_own_buffer);
    }
}

// The same for a request's header map (an HTTP result's response headers): the node deleted
// after the event leaves the map the handler made in its slot.
TEST_F(AsyncRequests, ARequestsHeaderMapReplacedByTheHandlerStays)
{
    static int32_t s_headers = -1, s_own = -1;
    auto* node = new AsyncNode;
    async_node_init(node, "http://example.invalid/", 0, [](AsyncNode*, void*, int32_t* out) {
        *out = map_with("result");
        return 62;
    }, nullptr, nullptr, true);
    node->status = ASYNC_NODE_DONE;
    // Copied now, because the node is deleted during the dispatch and must not be read afterwards.
    s_headers = node->header_map;
    g_async_hooks.event_fire = [](int32_t) {
        ds_map_destroy_by_index(s_headers);
        s_own = map_with("mine");
    };
    async_events_dispatch();
    ASSERT_EQ(s_own, s_headers) << "the handler's map takes the freed index";
    EXPECT_EQ(map_text(s_own, "k"), "mine");
}

TEST_F(AsyncRequests, HeadersParseLikePython)
{
    // The block mixes a repeated name, colons and equals signs inside values, a value with a comma
    // and an empty one.
    const std::string block =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/html; charset=UTF-8\r\n"
        "Set-Cookie: a=1; Path=/\r\n"
        "Set-Cookie: b=2\r\n"
        "Cache-Control: max-age=0, no-cache\r\n"
        "X-Empty: \r\n"
        "Location: http://example.invalid/x?y=1:2\r\n"
        "Date: Mon, 14 Dec 2026 21:00:00 GMT\r\n"
        "\r\n";
    auto* node = new AsyncNode;
    async_node_init(node, nullptr, 0, nullptr, nullptr, nullptr, true);
    async_node_headers_parse(node, block.c_str());
    // python's parser takes the block after the status line; the first value of each name is kept.
    const std::string out = python_peer::run(
        "import sys, io, http.client\n"
        "raw = sys.stdin.buffer.read().split(b'\\r\\n', 1)[1]\n"
        "msg = http.client.parse_headers(io.BytesIO(raw))\n"
        "seen = []\n"
        "for k, v in msg.items():\n"
        "    if k not in [s[0] for s in seen]: seen.append((k, v))\n"
        "for k, v in seen: print(k + '=' + v)\n",
        block);
    std::string ours;
    std::vector<std::string> keys;
    // Rebuilds python's list from the node's header map. Each line is cut at its first '=', so a
    // value may contain more of them: "Set-Cookie=a=1; Path=/" gives the key Set-Cookie. Only
    // names python found are looked up.
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        const std::string key = line.substr(0, line.find('='));
        ours += key + "=" + map_text(node->header_map, key.c_str()) + "\n";
    }
    EXPECT_EQ(ours, out);
    EXPECT_EQ(map_text(node->header_map, "Set-Cookie"), "a=1; Path=/");
    // Catches extra entries, which the loop above cannot see: seven header lines with Set-Cookie
    // twice make six names, and the status line adds none.
    EXPECT_EQ(ds_map_get(node->header_map)->table->count, 6);
}

TEST_F(AsyncRequests, WorkerPostsWhileMainDispatches)
{
    constexpr int kNodes = 10000;
    static int32_t fired = 0;
    fired = 0;
    // The handler runs inside async_events_dispatch, which this test calls on the main thread
    // only, so the counter needs no lock.
    g_async_hooks.event_fire = [](int32_t) { ++fired; };
    std::thread worker([] {
        // Maps are made here while the main thread destroys others, so the map registry is used
        // from both threads at once, as well as the request list.
        for (int i = 0; i < kNodes; ++i) async_event_post(ds_map_new(), 60 + (i % 2));
    });
    int rounds = 0;
    // The round limit turns a lost node into a failed count instead of an endless loop.
    while (fired < kNodes && rounds < 1000000) {
        async_events_dispatch();
        ++rounds;
        if (fired < kNodes) std::this_thread::yield();
    }
    // Join first: after it no more posts can come, so the last dispatch takes whatever is left and
    // the counts below are final.
    worker.join();
    async_events_dispatch();
    EXPECT_EQ(fired, kNodes);
    EXPECT_EQ(async_node_count(), 0);
    EXPECT_EQ(ds_map_live_count(), 0);
}

}  // namespace
