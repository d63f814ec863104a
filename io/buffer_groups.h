// io/buffer_groups.h: asynchronous saves and loads of buffers, alone or in named groups, whose
// completion arrives as an asynchronous event (other event 72) with a map {id, status, error}.
//
// A request is shaped as its node (status, id, a poll step and a process step) and handed to
// `g_buffer_group_post`, which the world fills at start-up to put it on the asynchronous request
// list; while that is null (tests), requests wait in a list that `buffer_group_requests_take`
// empties. The
// work step runs as the node's poll step, on the main thread, so it reads the table and writes
// into buffers without the table lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ScriptValue;

/// One queued save or load.
struct BufferAsyncEntry {
    BufferAsyncEntry* next = nullptr;
    int32_t index = -1;
    std::string name;
    std::vector<uint8_t> data;  ///< a copy of the region (saves only)
    int64_t size = -1;
    int64_t offset = 0;
};

inline constexpr int32_t ASYNC_STATUS_BUSY = 1;
inline constexpr int32_t ASYNC_STATUS_DONE = 7;
/// The other-event number of a finished buffer request.
inline constexpr int32_t BUFFER_ASYNC_EVENT = 72;
/// The group name single saves and loads use, and the separator between a group and a file.
inline constexpr const char* BUFFER_DEFAULT_GROUP = "default";
inline constexpr char BUFFER_GROUP_SEPARATOR = '/';

struct BufferGroupRequest {
    int32_t status = ASYNC_STATUS_BUSY;
    int32_t id = 0;
    BufferAsyncEntry* entries = nullptr;  ///< owned
    std::string group_name;
    bool is_save = false;
    int32_t success = 1;
    int32_t third = 0;
    int32_t from_group = 0;
    ~BufferGroupRequest();
};

/// Where finished requests go; null: the waiting list below.
extern void (*g_buffer_group_post)(BufferGroupRequest* request);
/// The requests made while no poster is installed, oldest first; the caller owns them.
std::vector<BufferGroupRequest*> buffer_group_requests_take();

/// The poll step: does the request's file work and marks it done (nothing once done).
void buffer_group_work(BufferGroupRequest* request);
/// The process step (main thread): lowers the pending loads of the request's buffers, makes the
/// event map into `map_out` and answers BUFFER_ASYNC_EVENT.
int32_t buffer_group_complete(BufferGroupRequest* request, int32_t* map_out);

/// The built-ins of groups and asynchronous saves and loads.
void builtin_buffer_save_async(ScriptValue* result, struct ScriptObject*, struct ScriptObject*, int32_t, const ScriptValue* args);
void builtin_buffer_load_async(ScriptValue* result, struct ScriptObject*, struct ScriptObject*, int32_t, const ScriptValue* args);
void builtin_buffer_group_begin(ScriptValue* result, struct ScriptObject*, struct ScriptObject*, int32_t, const ScriptValue* args);
void builtin_buffer_group_end(ScriptValue* result, struct ScriptObject*, struct ScriptObject*, int32_t, const ScriptValue* args);
void builtin_buffer_group_option(ScriptValue* result, struct ScriptObject*, struct ScriptObject*, int32_t, const ScriptValue* args);

/// Forgets the open group, the pending lists, the settings and the waiting requests (shut-down).
void buffer_groups_reset();
