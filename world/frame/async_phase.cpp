// world/frame/async_phase.cpp: the game step's asynchronous phase and the calls its dispatcher makes back.
#include "world/frame/async_phase.h"

#include "data/script_store.h"
#include "io/async_request.h"
#include "io/buffer_groups.h"
#include "runtime/error.h"
#include "runtime/text.h"

namespace {

// A buffer-group request becomes a node: its file work runs as the poll step, its map is made by
// the process step.
void group_poll(AsyncNode* node)
{
    auto* request = static_cast<BufferGroupRequest*>(node->user_data);
    buffer_group_work(request);
    node->status = request->status;
}

int32_t group_process(AsyncNode*, void* user_data, int32_t* map_out)
{
    return buffer_group_complete(static_cast<BufferGroupRequest*>(user_data), map_out);
}

void group_cleanup(AsyncNode* node)
{
    delete static_cast<BufferGroupRequest*>(node->user_data);
    node->user_data = nullptr;
}

}  // namespace

void async_buffer_group_post(BufferGroupRequest* request)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    auto* node = new AsyncNode;
    async_node_init(node, nullptr, 0, group_process, group_cleanup, request, true);
    node->poll = group_poll;
    node->id = request->id;
}

bool async_script_call(int32_t index, int32_t argc, ScriptValue* args, std::string& error)
{
    // A call of a script that does not exist is dropped as a bad index is: a failed call leaves
    // a fresh error text, a missing script none (the text there may be an older error's).
    const bool exists = script_get(index) != nullptr;
    ScriptValue result;
    value_set_released(&result);
    const int32_t ok = script_call(index, nullptr, nullptr, argc, &result, args);
    value_clear(&result);
    if (ok || !exists) return true;
    if (g_script_error_text && g_script_error_text->text) error = g_script_error_text->text;
    return false;
}

void async_phase_run() { async_events_dispatch(); }

void async_buffer_saves_finish()
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    for (AsyncNode* node = g_async_list; node; node = node->next) {
        const auto* request = static_cast<const BufferGroupRequest*>(node->user_data);
        if (node->poll == group_poll && request && request->is_save) group_poll(node);
    }
}
