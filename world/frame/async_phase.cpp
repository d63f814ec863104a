// world/frame/async_phase.cpp: the game step's asynchronous phase and the calls its dispatcher makes back.
#include "world/frame/async_phase.h"

#include "io/async_request.h"
#include "io/buffer_groups.h"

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

void async_phase_run() { async_events_dispatch(); }
