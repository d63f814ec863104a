// net/net_poll.cpp: the per-step network poll and online-service update, and the extensions' init and final calls.
#include "net/net_poll.h"

#include "net/net_socket.h"

// Seam: the online service is not updated here yet; only the sockets are polled.
void net_poll() { net_sockets_poll(); }
bool extensions_init_all() { return true; }
bool extensions_final_all() { return true; }
