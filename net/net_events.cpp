// net/net_events.cpp: posting networking events.
//
// Unlike the other asynchronous results these are not queued: each fills the map and runs the
// event on every instance that has it, right away.
#include "net/net_events.h"

#include "io/async_request.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "net/net_socket.h"
#include "runtime/world_services.h"

int32_t g_net_event_map = -1;

namespace {

uint64_t s_map_serial = 0;  // the serial of the map this file made

void perform(int32_t map)
{
    const int32_t previous = g_async_map;
    g_async_map = map;
    g_world_services.event_perform_all(NET_EVENT_OTHER_TYPE, NET_EVENT_NUMBER);
    g_async_map = previous;
}

// The port and address a socket's events carry: its own, or its server's listener's.
const NetSocket* event_socket(int32_t slot)
{
    if (slot < 0 || slot >= NET_SLOT_COUNT) return nullptr;
    return net_socket_for_id(slot);
}

}  // namespace

int32_t net_event_map_new()
{
    // A script may destroy the map and make one of its own that takes the same id: that one is
    // the script's, never cleared here.
    if (g_net_event_map >= 0 && s_map_serial != 0 && ds_map_serial(g_net_event_map) == s_map_serial) {
        ds_map_clear_by_index(g_net_event_map);
        return g_net_event_map;
    }
    g_net_event_map = ds_map_new();
    s_map_serial = ds_map_serial(g_net_event_map);
    return g_net_event_map;
}

void net_event_connect(int32_t server_slot, int32_t socket_slot, int32_t port, int32_t remote_port,
                       const char* address, bool connected)
{
    const int32_t map = net_event_map_new();
    ds_map_add_text_real(map, "type", connected ? NET_EVENT_CONNECT : NET_EVENT_DISCONNECT);
    ds_map_add_text_real(map, "id", server_slot);
    ds_map_add_text_real(map, "socket", socket_slot);
    ds_map_add_text_real(map, "port", port);
    ds_map_add_text_real(map, "remote_port", remote_port);
    ds_map_add_text_text(map, "ip", address ? address : "");
    perform(map);
}

void net_event_data(int32_t socket_slot, int32_t buffer, int32_t size)
{
    const NetSocket* s = event_socket(socket_slot);
    const int32_t map = net_event_map_new();
    ds_map_add_text_real(map, "type", NET_EVENT_DATA);
    ds_map_add_text_real(map, "id", socket_slot);
    ds_map_add_text_real(map, "buffer", buffer);
    ds_map_add_text_real(map, "size", size);
    ds_map_add_text_text(map, "ip", s ? s->address : "");
    ds_map_add_text_real(map, "port", s ? s->port : 0);
    perform(map);
}

void net_event_nonblocking(int32_t socket_slot, bool succeeded)
{
    const NetSocket* s = event_socket(socket_slot);
    const int32_t map = net_event_map_new();
    ds_map_add_text_real(map, "type", NET_EVENT_NONBLOCKING);
    ds_map_add_text_real(map, "socket", socket_slot);
    ds_map_add_text_real(map, "id", socket_slot);
    ds_map_add_text_real(map, "succeeded", succeeded ? 1 : 0);
    ds_map_add_text_text(map, "ip", s ? s->address : "");
    ds_map_add_text_real(map, "port", s ? s->port : 0);
    perform(map);
}
