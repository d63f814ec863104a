// net/net_poll.h: the per-step network poll and online-service update, and the extensions' init and final calls.
#pragma once

/// Polls sockets and the online service once per step. Seam: there is no networking yet.
void net_poll();
/// Calls every extension's init function; false when one fails (net/extensions.h).
bool extensions_init_all();
/// Calls every extension's final function; false when one fails.
bool extensions_final_all();
