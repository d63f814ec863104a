// io/async_request.h: the asynchronous request list. Work that finishes outside the game step (an
// HTTP request, a dialog, an audio-group load, a buffer save) reports back through a node on one
// list; once per step the dispatcher runs every finished node's process function on the main
// thread, fires the other event it names with its map as the current asynchronous map, and
// destroys the map (a map a handler made in its slot after destroying it is the handler's and
// stays). Before the nodes it runs the script calls queued for the main thread.
//
// Locks: producers change nodes under the asynchronous lock; the dispatcher holds it for its whole
// walk. The container lock is always taken after the asynchronous lock, never before it.
//
// Hooks: the online-service step stays empty on this platform (the online service runs in the
// network poll of the game step); the HTTP poll, firing an event and calling a script are hooks
// the world installs.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/value.h"

struct AsyncNode;

/// Fills the event map into `map_out` and answers the other-event number (below 60: no event).
using AsyncProcess = int32_t (*)(AsyncNode* node, void* user_data, int32_t* map_out);
using AsyncCleanup = void (*)(AsyncNode* node);
using AsyncPoll = void (*)(AsyncNode* node);

/// Node states.
inline constexpr int32_t ASYNC_NODE_BUSY = 1;
inline constexpr int32_t ASYNC_NODE_PROGRESS = 3;
inline constexpr int32_t ASYNC_NODE_DONE = 7;
/// The lowest answer of a process function that fires an event.
inline constexpr int32_t ASYNC_EVENT_FIRST = 60;
/// The progress event.
inline constexpr int32_t ASYNC_EVENT_PROGRESS = 62;
/// The status value the progress map carries.
inline constexpr double ASYNC_PROGRESS_STATUS = 1.0;

struct AsyncNode {
    AsyncNode() = default;
    /// Frees the response buffer and the header map, while the map is the node's own (under the
    /// locks).
    virtual ~AsyncNode();
    AsyncNode(const AsyncNode&) = delete;
    AsyncNode& operator=(const AsyncNode&) = delete;

    AsyncNode* next = nullptr;
    uint8_t active = 1;
    int32_t status = ASYNC_NODE_BUSY;
    AsyncProcess process = nullptr;
    AsyncCleanup cleanup = nullptr;
    AsyncPoll poll = nullptr;
    void* user_data = nullptr;
    std::string url;
    int32_t id = 0;
    int32_t http_status = 200;
    int32_t header_map = -1;
    uint64_t header_map_serial = 0;  ///< tells the header map from one a script made in its slot
    uint8_t* response = nullptr;  ///< new[]-owned
    int32_t buffer_size = 0;
    int32_t bytes_received = 0;
    int32_t total_size = -1;
    /// The dispatch during whose events the node was posted (0: outside any): the dispatcher
    /// leaves such a node for its next run, so a handler that asks again from its own event does
    /// not make the same dispatch go on for ever.
    uint64_t held_for_dispatch = 0;
};

/// What the dispatcher needs of higher layers; empty entries do nothing.
struct AsyncHooks {
    /// Fires other event `number` on every instance whose object has it.
    void (*event_fire)(int32_t number) = nullptr;
    /// Runs script `index` with no self and no other; answers false when the call left an error,
    /// whose text goes to `error`. An index that names no script is no error. The arguments are
    /// released by the callee.
    bool (*script_call)(int32_t index, int32_t argc, ScriptValue* args, std::string& error) = nullptr;
    /// The HTTP poll, run before the walk.
    void (*http_poll)() = nullptr;
    /// Whether the process was asked to end (a signal, the window closed): the dispatcher then
    /// leaves the rest of its list and the deferred calls for a later run.
    bool (*stop_requested)() = nullptr;
};
extern AsyncHooks g_async_hooks;

/// The list head, the next node id and the map the handlers of the firing event see (-1 none).
extern AsyncNode* g_async_list;
extern int32_t g_async_node_counter;
extern int32_t g_async_map;

/// The asynchronous lock (recursive: a process function may post a new node).
std::recursive_mutex& async_lock();

/// Fills a node made by the caller: a 0xFF-filled response buffer when `buffer_size` > 0, busy,
/// active, linked (at the tail when asked and the list is not empty, else at the head), a copy of
/// the url, the next id and a new header map. Answers the node.
AsyncNode* async_node_init(AsyncNode* node, const char* url, int32_t buffer_size, AsyncProcess process,
                           AsyncCleanup cleanup, void* user_data, bool at_tail);
/// Unlinks the node from the list (under the lock); nothing when it is not linked.
void async_node_remove(AsyncNode* node);

/// A done node that fires event `number` with `map`; the node's clean-up destroys the map and, for
/// the buffer form, buffer `buffer` when it is 0 or more, each only while it is the one posted (a
/// script may have deleted it and made its own in the same slot, which stays).
AsyncNode* async_event_post(int32_t map, int32_t number);
AsyncNode* async_event_post_with_buffer(int32_t map, int32_t number, int32_t buffer);
/// A done node with that process function and no clean-up, linked at the head.
AsyncNode* async_node_post(AsyncProcess process, void* user_data);

/// Splits the text into lines at CR and LF; each line holding ": " adds (before → after) to the
/// node's header map unless the key is present (the first value is kept).
void async_node_headers_parse(AsyncNode* node, const char* text);

/// The progress map {id, status, url, total, received}; sets g_async_map; answers 62.
int32_t async_progress_map(AsyncNode* node, void* user_data, int32_t* map_out);

/// The asynchronous phase of the step. Nodes posted by the events it fires wait for the next run.
void async_events_dispatch();

/// Queues a call of script `index` with `argc` arguments (copied) for the main thread, under the
/// deferred-call lock. The queue is a queue container made on first use.
void deferred_script_call_post(double index, int32_t argc, const ScriptValue* args);
/// Runs every queued call in order (the first step of the asynchronous phase). A call whose
/// script index is not a real or is negative is dropped, its count and arguments taken off the
/// queue with it; a call that left an error reports it as a runtime error that does not end the game.
void deferred_script_calls_run();

/// Deletes every node without running it and empties the deferred queue (shut-down and tests).
void async_requests_reset();
/// The next request id back to the first, as every game starts (each pass of the restart loop).
inline void async_request_ids_reset() { g_async_node_counter = 0; }
/// Nodes on the list.
int32_t async_node_count();
