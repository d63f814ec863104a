// net/net_poll.h: the per-step network poll and online-service update, and the extensions' init and final calls.
#pragma once

/// Polls sockets and the online service once per step. Seam: only the sockets so far.
void net_poll();
/// Calls every extension's init function; false when one fails. Seam: there are no
/// extensions yet, so it answers true.
bool extensions_init_all();
/// Calls every extension's final function; false when one fails. Seam: answers true.
bool extensions_final_all();
