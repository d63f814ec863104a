// net/net_events.h: the networking event (other event 68), performed at once with one reused map.
#pragma once
#include <cstdint>

/// The event's type values.
enum NetEventType : int32_t {
    NET_EVENT_CONNECT = 1,
    NET_EVENT_DISCONNECT = 2,
    NET_EVENT_DATA = 3,
    NET_EVENT_NONBLOCKING = 4,
};

/// The networking event: its event type (other) and number. It runs on every instance that has
/// it, through the world's services.
inline constexpr int32_t NET_EVENT_OTHER_TYPE = 7;
inline constexpr int32_t NET_EVENT_NUMBER = 68;

/// The id of the event map (-1 before the first event).
extern int32_t g_net_event_map;

/// Clears the event map, or makes a new one when there is none (or it was destroyed); its id.
int32_t net_event_map_new();
/// Connect (type 1) when `connected`, else disconnect (type 2).
void net_event_connect(int32_t server_slot, int32_t socket_slot, int32_t port, int32_t remote_port,
                       const char* address, bool connected);
void net_event_data(int32_t socket_slot, int32_t buffer, int32_t size);
void net_event_nonblocking(int32_t socket_slot, bool succeeded);
