// io/async_request.cpp: the asynchronous request list, its dispatcher and the deferred script calls.
#include "io/async_request.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "io/buffer_table.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "runtime/error.h"

AsyncHooks g_async_hooks;
AsyncNode* g_async_list = nullptr;
int32_t g_async_node_counter = 0;
int32_t g_async_map = -1;

namespace {

// Counts the dispatcher's runs; while one fires an event, `g_holding` names that run, and nodes
// posted meanwhile are marked to wait for the next one. Atomic: producers on other threads read
// it when they post.
uint64_t g_dispatch_serial = 0;
std::atomic<uint64_t> g_holding{0};

bool stop_requested() { return g_async_hooks.stop_requested && g_async_hooks.stop_requested(); }

// The deferred-call queue (a queue container, -1 until first used) and its lock.
int32_t g_deferred_queue = -1;
std::recursive_mutex& deferred_lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// The deferred queue, made on first use (and again when shut-down destroyed every container).
DsQueue* deferred_queue()
{
    DsLockGuard guard;
    if (g_deferred_queue < 0 || !ds_slot_get(g_ds_queues, g_deferred_queue)) g_deferred_queue = ds_queue_new();
    return ds_slot_get(g_ds_queues, g_deferred_queue);
}

// The user data of the post helpers: the map, the event number and a buffer (-1 none), with the
// serials that tell them from a map or buffer a script made later in the same slot.
struct PostedEvent {
    int32_t map;
    int32_t number;
    int32_t buffer;
    uint64_t map_serial;
    uint64_t buffer_serial;
};

int32_t posted_event_process(AsyncNode*, void* user_data, int32_t* map_out)
{
    auto* posted = static_cast<PostedEvent*>(user_data);
    *map_out = posted->map;
    return posted->number;
}

// Destroys the map when it still exists (the dispatcher normally already did), then the buffer;
// a map or buffer a script made in their slots meanwhile is the script's and stays.
void posted_event_cleanup(AsyncNode* node)
{
    auto* posted = static_cast<PostedEvent*>(node->user_data);
    if (!posted) return;
    ds_map_destroy_if_serial(posted->map, posted->map_serial);
    buffer_destroy_if_serial(posted->buffer, posted->buffer_serial);
    delete posted;
    node->user_data = nullptr;
}

// Unlinks `node` (the caller holds the asynchronous lock).
void unlink_locked(AsyncNode* node)
{
    AsyncNode* previous = nullptr;
    for (AsyncNode* n = g_async_list; n; previous = n, n = n->next) {
        if (n != node) continue;
        (previous ? previous->next : g_async_list) = n->next;
        n->next = nullptr;
        return;
    }
}

// Fires other event `answer` (when it is one) with `map` as the map the handlers see, then
// destroys that map: only the map itself, not one a handler made after destroying it, which may
// have taken its slot (container lock held by the caller).
void fire(int32_t answer, int32_t map)
{
    g_async_map = map;
    const uint64_t serial = map >= 0 ? ds_map_serial(map) : 0;
    if (answer >= ASYNC_EVENT_FIRST && g_async_hooks.event_fire) {
        const uint64_t outer = g_holding.exchange(g_dispatch_serial);
        g_async_hooks.event_fire(answer);
        g_holding.store(outer);
    }
    ds_map_destroy_if_serial(map, serial);
    g_async_map = -1;
}

}  // namespace

AsyncNode::~AsyncNode()
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    delete[] response;
    response = nullptr;
    if (header_map >= 0) {
        // A script that destroyed the header map during the event may have made its own in its slot.
        ds_map_destroy_if_serial(header_map, header_map_serial);
        header_map = -1;
    }
}

std::recursive_mutex& async_lock()
{
    static std::recursive_mutex mutex;
    return mutex;
}

AsyncNode* async_node_init(AsyncNode* node, const char* url, int32_t buffer_size, AsyncProcess process,
                           AsyncCleanup cleanup, void* user_data, bool at_tail)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    DsLockGuard ds;
    if (buffer_size > 0) {
        node->response = new (std::nothrow) uint8_t[size_t(buffer_size)];
        if (node->response) std::memset(node->response, 0xFF, size_t(buffer_size));
        node->buffer_size = node->response ? buffer_size : 0;
    }
    node->bytes_received = 0;
    node->total_size = -1;
    node->status = ASYNC_NODE_BUSY;
    node->active = 1;
    if (at_tail && g_async_list) {
        AsyncNode* tail = g_async_list;
        while (tail->next) tail = tail->next;
        tail->next = node;
        node->next = nullptr;
    } else {
        node->next = g_async_list;
        g_async_list = node;
    }
    node->process = process;
    node->cleanup = cleanup;
    node->user_data = user_data;
    node->url = url ? url : "";
    node->id = g_async_node_counter++;
    node->http_status = 200;
    node->header_map = ds_map_new();
    node->header_map_serial = ds_map_serial(node->header_map);
    node->held_for_dispatch = g_holding.load();
    return node;
}

void async_node_remove(AsyncNode* node)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    unlink_locked(node);
}

AsyncNode* async_event_post_with_buffer(int32_t map, int32_t number, int32_t buffer)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    auto* node = new AsyncNode;
    auto* posted = new PostedEvent{map, number, buffer, ds_map_serial(map), buffer >= 0 ? buffer_serial(buffer) : 0};
    async_node_init(node, nullptr, 0, posted_event_process, posted_event_cleanup, posted, true);
    node->status = ASYNC_NODE_DONE;
    return node;
}

AsyncNode* async_event_post(int32_t map, int32_t number) { return async_event_post_with_buffer(map, number, -1); }

AsyncNode* async_node_post(AsyncProcess process, void* user_data)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    auto* node = new AsyncNode;
    async_node_init(node, nullptr, 0, process, nullptr, user_data, false);
    node->status = ASYNC_NODE_DONE;
    return node;
}

void async_node_headers_parse(AsyncNode* node, const char* text)
{
    if (!node || !text) return;
    DsLockGuard ds;
    const char* p = text;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        const std::string line(p, size_t(end - p));
        const size_t at = line.find(": ");
        if (at != std::string::npos)
            ds_map_add_text_text(node->header_map, line.substr(0, at).c_str(), line.substr(at + 2).c_str());
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
}

int32_t async_progress_map(AsyncNode* node, void*, int32_t* map_out)
{
    const int32_t map = ds_map_create_from_pairs(5, "id", double(node->id), (const char*)nullptr, "status",
                                                 ASYNC_PROGRESS_STATUS, (const char*)nullptr, "url", 0.0,
                                                 node->url.c_str(), "contentLength", double(node->total_size),
                                                 (const char*)nullptr, "sizeDownloaded", double(node->bytes_received),
                                                 (const char*)nullptr);
    g_async_map = map;
    if (map_out) *map_out = map;
    return ASYNC_EVENT_PROGRESS;
}

void async_events_dispatch()
{
    const uint64_t serial = ++g_dispatch_serial;
    deferred_script_calls_run();
    if (g_async_hooks.http_poll) g_async_hooks.http_poll();

    std::lock_guard<std::recursive_mutex> guard(async_lock());
    DsLockGuard ds;
    AsyncNode* node = g_async_list;
    while (node && !stop_requested()) {
        // Inactive nodes, and nodes the events of this run posted, wait.
        if (!node->active || node->held_for_dispatch == serial) {
            node = node->next;
            continue;
        }
        if (node->poll) node->poll(node);
        if (node->status == ASYNC_NODE_PROGRESS) {
            g_async_map = -1;
            if (node->process) {
                int32_t map = -1;
                const int32_t answer = async_progress_map(node, node->user_data, &map);
                fire(answer, map);
            }
            node = node->next;
        } else if (node->status == ASYNC_NODE_DONE) {
            unlink_locked(node);
            g_async_map = -1;
            if (node->process) {
                int32_t map = -1;
                const int32_t answer = node->process(node, node->user_data, &map);
                fire(answer, map);
            }
            if (node->cleanup) node->cleanup(node);
            delete node;
            node = g_async_list;  // a process function may have posted at the head
        } else {
            node = node->next;
        }
    }
}

void deferred_script_call_post(double index, int32_t argc, const ScriptValue* args)
{
    std::lock_guard<std::recursive_mutex> guard(deferred_lock());
    DsQueue* queue = deferred_queue();
    if (argc < 0 || !args) argc = 0;
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, index);
    ds_queue_enqueue(queue, &v);
    value_set_real(&v, argc);
    ds_queue_enqueue(queue, &v);
    for (int32_t i = 0; i < argc; ++i) ds_queue_enqueue(queue, &args[i]);
}

void deferred_script_calls_run()
{
    std::lock_guard<std::recursive_mutex> guard(deferred_lock());
    if (g_deferred_queue < 0) return;
    while (!stop_requested()) {
        // Shut-down may have destroyed the queue with every other container.
        if (!ds_slot_get(g_ds_queues, g_deferred_queue)) return;
        const int32_t waiting = ds_queue_size_by_index(g_deferred_queue);
        if (waiting == 0) return;
        ScriptValue index, count;
        value_set_released(&index);
        value_set_released(&count);
        ds_queue_dequeue_value(g_deferred_queue, &index);
        ds_queue_dequeue_value(g_deferred_queue, &count);
        // The count and the arguments leave the queue whatever becomes of the call, so the next
        // call reads its own values; a count larger than what is queued takes what there is.
        int32_t argc = 0;
        if (value_kind(&count) == VALUE_REAL && count.real > 0) {
            const int32_t left = ds_queue_size_by_index(g_deferred_queue);
            argc = count.real >= double(left) ? left : int32_t(count.real);
        }
        std::vector<ScriptValue> args(static_cast<size_t>(argc));
        for (ScriptValue& a : args) {
            value_set_released(&a);
            ds_queue_dequeue_value(g_deferred_queue, &a);
        }
        const bool callable = value_kind(&index) == VALUE_REAL && index.real >= 0 && index.real <= double(INT32_MAX);
        if (callable && g_async_hooks.script_call) {
            std::string error;
            if (!g_async_hooks.script_call(int32_t(index.real), argc, args.data(), error) && !error.empty())
                runtime_error(error.c_str(), false);
        } else {
            for (ScriptValue& a : args) value_clear(&a);
        }
        value_clear(&index);
        value_clear(&count);
    }
}

void async_requests_reset()
{
    {
        std::lock_guard<std::recursive_mutex> guard(async_lock());
        while (AsyncNode* node = g_async_list) {
            g_async_list = node->next;
            node->next = nullptr;
            if (node->cleanup) node->cleanup(node);
            delete node;
        }
        g_async_map = -1;
    }
    std::lock_guard<std::recursive_mutex> guard(deferred_lock());
    DsLockGuard ds;
    if (g_deferred_queue >= 0) {
        if (DsQueue* queue = ds_slot_get(g_ds_queues, g_deferred_queue)) {
            ds_queue_free(queue);
            ds_slot_free(g_ds_queues, g_deferred_queue);
        }
        g_deferred_queue = -1;
    }
}

// Inspection for tests: how many async nodes are pending.
int32_t async_node_count()
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    int32_t n = 0;
    for (AsyncNode* node = g_async_list; node; node = node->next) ++n;
    return n;
}
