// net/net_constants.cpp: the named constants of networking and native library calls: socket
// kinds, the kinds of networking events, the settings of the network configuration built-in,
// and the value kinds of native function arguments and results.
#include "net/net_constants.h"

#include "net/net_events.h"
#include "net/net_socket.h"
#include "runtime/constants.h"

namespace {

constexpr NamedConstant NETWORKING[] = {
    {"socket_tcp", NET_SOCKET_TCP},
    {"socket_udp", NET_SOCKET_UDP},
    {"socket_websocket", NET_SOCKET_WEBSOCKET},
    {"network_event_connect", NET_EVENT_CONNECT},
    {"network_event_disconnect", NET_EVENT_DISCONNECT},
    {"network_event_data", NET_EVENT_DATA},
    {"network_event_non_blocking_connect", NET_EVENT_NONBLOCKING},
    {"network_config_connect_timeout", 0},
    {"network_config_non_blocking_connect", 1},
    {"network_config_reliable_udp", 2},
    {"network_config_unreliable_udp", 3},
    {"network_config_avoid_time_wait", 4},
    // A native argument or result of kind 1 is a text, of any other kind a real.
    {"native_real", 0},
    {"native_text", 1},
};

}  // namespace

void constants_register_networking() { constants_add_table(NETWORKING); }
