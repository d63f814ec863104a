// io/ds_destroy_all.h: destroying every data-structure container at shut-down.
#pragma once

#include <cstdint>

/// The network-event map id lives with the network events, in a folder above this one; its owner
/// hands its address here at start-up so the shut-down can clear it (null: nothing to clear).
extern int32_t* g_ds_network_event_map_id;

/// Under the container lock: every map and list (with what they own), then every stack, queue and
/// priority queue through its operations table, then every grid; every slot ends null. Tables keep count and capacity.
/// The current asynchronous-event map id and the network-event map id end at -1.
void ds_destroy_all();
