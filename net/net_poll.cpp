// net/net_poll.cpp: the per-step network poll and online-service update, and the extensions' init and final calls.
#include "net/net_poll.h"

#include "net/extensions.h"
#include "net/net_socket.h"
#include "net/service_core.h"

void net_poll()
{
    net_sockets_poll();
    service_update();  // the online service answers after the sockets
}
bool extensions_init_all() { return extension_init_all(); }
bool extensions_final_all() { return extension_final_all(); }
