// world/async_phase.cpp: the asynchronous phase of the game step and the wiring of its hooks.
#include "world/async_phase.h"

#include "data/script_store.h"
#include "io/async_request.h"
#include "io/buffer_groups.h"
#include "net/http_client.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "world/app_shell.h"
#include "world/event_phases.h"

namespace {

bool call_script(int32_t index, int32_t argc, ScriptValue* args, std::string& error)
{
    ScriptValue result;
    value_init_unset(&result);
    value_set_undefined(&result);
    const int32_t ok = script_call(index, nullptr, nullptr, argc, &result, args);
    value_clear(&result);
    if (ok) return true;
    if (g_script_error_text && g_script_error_text->text) error = g_script_error_text->text;
    return false;
}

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

void group_post(BufferGroupRequest* request)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    auto* node = new AsyncNode;
    async_node_init(node, nullptr, 0, group_process, group_cleanup, request, true);
    node->poll = group_poll;
    node->id = request->id;
}

}  // namespace

void async_phase_install()
{
    g_async_hooks.event_fire = async_event_fire;
    g_async_hooks.script_call = call_script;
    g_buffer_group_post = group_post;
    g_async_hooks.http_poll = http_poll;
    g_async_hooks.stop_requested = quit_pending;
}

void async_phase_run() { async_events_dispatch(); }
