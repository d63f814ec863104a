// io/buffer_groups.cpp: asynchronous buffer saves and loads, groups, their requests and options.
#include "io/buffer_groups.h"

#include <algorithm>
#include <cstring>

#include "io/async_request.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_native.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/value.h"

// Queues buffer saves and loads, bundles them into requests, and carries each request out in a
// work step and a completion step. The two built-ins push entries onto a pending list; outside a
// group the entry becomes a request at once, while inside one the entries gather until the group
// ends. Making a request moves the list into it and passes it to the poster or to the waiting
// list. The work step has to come before the completion step, because it sets the success flag
// that the event map reports.
void (*g_buffer_group_post)(BufferGroupRequest* request) = nullptr;

namespace {

// Both lists grow at the head, so a request handles its entries in the reverse of the order they
// were queued.
BufferAsyncEntry* g_buffer_save_list = nullptr;
BufferAsyncEntry* g_buffer_load_list = nullptr;
bool g_group_open = false;
std::string g_buffer_group_name;
std::vector<BufferGroupRequest*> g_waiting;

// The group settings: only the allow-list option has an effect.
struct GroupSettings {
    std::string texts[2];
    bool flag = false;
    // Options 4 to 7 land here at their number minus 4; the last one goes back to -1 whenever a
    // group ends.
    int32_t integers[4] = {0, 0, 0, -1};
} g_settings;

// The option names, in the order of the settings they set.
const char* const OPTION_NAMES[8] = {"title",    "subtitle",   "show_dialog", "allow_write_folder",
                                     "slot",     "slot_count", "max_size",    "user_id"};

// Takes the head by reference so that the caller's list is null afterwards and cannot be walked or
// freed a second time.
void free_list(BufferAsyncEntry*& list)
{
    while (list) {
        BufferAsyncEntry* next = list->next;
        delete list;
        list = next;
    }
}

// True when the resolved path lies inside the save folder.
bool inside_save_folder(const std::string& resolved)
{
    const std::string save = save_directory_get();
    // The added slash lets the save folder itself pass: with a save folder of "/s/", the path "/s"
    // is compared as "/s/" and matches, while "/s2" does not.
    return !resolved.empty() && !save.empty() &&
           (resolved + "/").compare(0, save.size(), save) == 0;
}

// Turns the pending list of one kind into a request and answers its id. The caller's entries
// change owner here, from the global list to the request.
int32_t make_request(bool is_save, const std::string& name, int32_t from_group)
{
    auto* r = new BufferGroupRequest;
    r->is_save = is_save;
    BufferAsyncEntry*& list = is_save ? g_buffer_save_list : g_buffer_load_list;
    r->entries = list;
    // The request now owns the entries; clearing the head keeps a later free_list from deleting
    // them too.
    list = nullptr;
    // Both pending lists are emptied; loads dropped with the other list no longer hold their buffers.
    if (is_save) {
        for (BufferAsyncEntry* e = g_buffer_load_list; e; e = e->next) {
            Buffer* b = buffer_get(e->index);
            if (b && b->pending_operations > 0) --b->pending_operations;
        }
    }
    free_list(is_save ? g_buffer_load_list : g_buffer_save_list);
    r->group_name = name;
    r->from_group = from_group;
    // The id is the one the request's node takes from the running id counter of asynchronous
    // requests (shared with HTTP and the other requests); without a list the counter advances here.
    r->id = g_async_node_counter;
    // Kept in a local because the request belongs to the receiver once it is posted, and is not
    // touched here after that.
    const int32_t id = r->id;
    if (g_buffer_group_post) {
        g_buffer_group_post(r);
    } else {
        ++g_async_node_counter;
        g_waiting.push_back(r);
    }
    return id;
}

}  // namespace

// The entries go with their request, including the bytes copied for a save.
BufferGroupRequest::~BufferGroupRequest() { free_list(entries); }

// Takes the requests made while no poster is installed (a test seam: the player installs one).
std::vector<BufferGroupRequest*> buffer_group_requests_take()
{
    std::vector<BufferGroupRequest*> out;
    // The swap leaves the waiting list empty, so a request is handed out once and
    // buffer_groups_reset will not delete it as well.
    out.swap(g_waiting);
    return out;
}

void buffer_group_work(BufferGroupRequest* r)
{
    // A finished request is left alone, so polling it again does not repeat its file work.
    if (!r || r->status == ASYNC_STATUS_DONE) return;
    if (r->is_save) {
        char folder[1024];
        path_resolve_save(folder, sizeof folder, r->group_name.c_str());
        for (BufferAsyncEntry* e = r->entries; e; e = e->next) {
            const std::string path = std::string(folder) + BUFFER_GROUP_SEPARATOR + e->name;
            // An unresolved folder comes back as an empty string and counts as a failure without
            // trying to write. One failed entry clears the success flag for the whole request, but
            // the remaining entries are still written.
            if (!folder[0] || !file_write_all_save(path.c_str(), e->data.data(), e->data.size())) r->success = 0;
        }
    } else {
        for (BufferAsyncEntry* e = r->entries; e; e = e->next) {
            size_t length = 0;
            // The file is looked for under the group first and then by its bare name: for group
            // "default" and file "a.bin", "default/a.bin" and then "a.bin".
            uint8_t* bytes = file_read_all_save_or_game((r->group_name + BUFFER_GROUP_SEPARATOR + e->name).c_str(), length);
            if (!bytes) bytes = file_read_all_save_or_game(e->name.c_str(), length);
            if (!bytes) {
                r->success = 0;
                continue;
            }
            // The buffer may have been deleted since the load was queued, so it is looked up again
            // by index. When it is gone the bytes are dropped and the success flag stays as it
            // was.
            if (Buffer* b = buffer_get(e->index)) {
                buffer_copy_from_memory(b, bytes, int64_t(length), 0, e->size, e->offset, true, false, false);
            }
            mem_free(bytes);
        }
    }
    // Done means only that the work has ended; whether it succeeded is told by the success flag.
    r->status = ASYNC_STATUS_DONE;
}

int32_t buffer_group_complete(BufferGroupRequest* r, int32_t* map_out)
{
    // Only loads raised a pending count when they were queued, so a save has nothing to lower. The
    // request itself is not deleted here.
    if (!r->is_save) {
        for (BufferAsyncEntry* e = r->entries; e; e = e->next) {
            Buffer* b = buffer_get(e->index);
            if (!b) {
                g_log_debug->print("Buffer load finished for buffer %d, which no longer exists\n", e->index);
            } else if (b->pending_operations <= 0) {
                g_log_debug->print("Buffer %d: no pending load left to finish\n", e->index);
            } else {
                --b->pending_operations;
            }
        }
    }
    *map_out = ds_map_create_from_pairs(3, "id", double(r->id), nullptr, "status", double(r->success), nullptr,
                                        "error", double(r->third), nullptr);
    return BUFFER_ASYNC_EVENT;
}

void builtin_buffer_save_async(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, -1);
    // Entries of the two kinds do not share a request.
    if (g_buffer_load_list) runtime_error_fmt("buffer_save_async: a load group is being collected");
    const int32_t index = arg_int(args, 0);
    Buffer* b = buffer_get(index);
    if (!b) {
        buffer_index_error(index);
        return;
    }
    auto* e = new BufferAsyncEntry;
    e->index = index;
    e->name = arg_string(args, 1);
    const BufferRegion r = buffer_region(b->size, arg_int64(args, 2), arg_int64(args, 3), false);
    // The region is copied now, so the file gets the bytes as they were at this call even if the
    // buffer is changed or deleted before the work step runs.
    e->data.assign(b->data + r.offset, b->data + r.offset + r.size);
    e->offset = r.offset;
    e->size = r.size;
    e->next = g_buffer_save_list;
    g_buffer_save_list = e;
    // Inside a group the result stays -1; the id comes from buffer_group_end instead.
    if (!g_group_open) value_set_real(result, make_request(true, BUFFER_DEFAULT_GROUP, 0));
}

void builtin_buffer_load_async(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, -1);
    // A save entry can still be pending here only while a group is open, since a single save
    // empties its list at once.
    if (g_buffer_save_list) {
        runtime_error_fmt("buffer_load_async: a save group is being collected");
        return;
    }
    const int32_t index = arg_int(args, 0);
    Buffer* b = buffer_get(index);
    if (!b) {
        buffer_index_error(index);
        return;
    }
    // Raised only after the index check, and lowered again by buffer_group_complete, or by
    // make_request when the load is dropped.
    ++b->pending_operations;
    auto* e = new BufferAsyncEntry;
    e->index = index;
    e->name = arg_string(args, 1);
    // Offset and size are kept as given and first used in the work step, when the length of the
    // file is known.
    e->offset = arg_int64(args, 2);
    e->size = arg_int64(args, 3);
    e->next = g_buffer_load_list;
    g_buffer_load_list = e;
    if (!g_group_open) value_set_real(result, make_request(false, BUFFER_DEFAULT_GROUP, 0));
}

void builtin_buffer_group_begin(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    if (g_group_open) {
        runtime_error_fmt("buffer_group_begin: a group is already open");
        return;
    }
    const char* name = arg_string(args, 0);
    // The name becomes the folder part of "group/file", so a separator in it would change the
    // path: "a/b" and "my group" are both refused.
    if (std::strpbrk(name, " \t\r\n\\/")) {
        runtime_error_fmt("buffer_group_begin: the group name \"%s\" holds a blank or a path separator", name);
        return;
    }
    g_buffer_group_name = name;
    g_group_open = true;
}

void builtin_buffer_group_end(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, -1);
    if (!g_group_open) {
        runtime_error_fmt("buffer_group_end: no group is open");
        return;
    }
    // A group holds loads or saves, and this picks the kind from whichever list has entries.
    if (g_buffer_load_list) {
        value_set_real(result, make_request(false, g_buffer_group_name, 1));
    } else if (g_buffer_save_list) {
        value_set_real(result, make_request(true, g_buffer_group_name, 1));
    } else {
        runtime_error_fmt("buffer_group_end: the group \"%s\" is empty", g_buffer_group_name.c_str());
    }
    g_settings.integers[3] = -1;
    // Cleared only after make_request has copied the name into the request.
    g_buffer_group_name.clear();
    g_group_open = false;
}

void builtin_buffer_group_option(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0);
    const char* name = arg_string(args, 0);
    int option = 0;
    while (option < 8 && std::strcmp(name, OPTION_NAMES[option]) != 0) ++option;
    // The number is the name's place in OPTION_NAMES, and 8 means that no name matched. For
    // example, "slot_count" is 5 and sets integers[1].
    switch (option) {
    case 0:
    case 1:
        g_settings.texts[option] = arg_string(args, 1);
        value_set_real(result, 1);
        break;
    case 2:
        g_settings.flag = arg_bool(args, 1);
        value_set_real(result, 1);
        break;
    case 3: {
        // Only folders inside the save folder may join the write allow-list.
        const char* text = arg_string(args, 1);
        // The check and the allow-list both use the resolved path, so the text given by the script
        // is not what gets compared.
        const std::string resolved = path_resolve_save(text);
        if (inside_save_folder(resolved)) {
            path_pattern_list_add(g_write_allow_list, resolved.c_str(), true);
        } else {
            g_log_debug->print("Buffer group option %s: refused %s, which lies outside the save folder\n", name, text);
        }
        break;
    }
    case 8: g_log_debug->print("Unknown buffer group option %s\n", name); break;
    default: g_settings.integers[option - 4] = arg_int(args, 1); break;
    }
}

void buffer_groups_reset()
{
    free_list(g_buffer_save_list);
    free_list(g_buffer_load_list);
    g_group_open = false;
    g_buffer_group_name.clear();
    g_settings = GroupSettings{};
    // Deleting a waiting request also frees its entries through the destructor.
    for (BufferGroupRequest* r : g_waiting) delete r;
    g_waiting.clear();
}
