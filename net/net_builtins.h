// net/net_builtins.h: the networking built-ins.
#pragma once
#include <cstdint>

/// A new socket of the kind in the lowest free slot (64 KB receive area); datagram kinds (and,
/// with `bind_port`, every kind but 3) get their descriptor now, bound to any local address at
/// `port` when asked. The slot id, or -1 (kind 2 and a full table raise a runtime error). The
/// socket-creation built-ins and the debugger link's announcement socket use it.
int32_t net_socket_create(int32_t kind, bool bind_port, int32_t port);

/// Clears the socket table and registers the fifteen networking built-ins (the "networking"
/// family).
void net_builtins_register();
