// net/net_poll.h: the per-step network poll and online-service update, and the extensions' init and final calls.
#pragma once

/// Polls the sockets, then updates the online service, once per step.
void net_poll();
/// Calls every extension's init function; false when one fails (net/extensions.h).
bool extensions_init_all();
/// Calls every extension's final function; false when one fails.
bool extensions_final_all();
