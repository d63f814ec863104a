// io/ds_destroy_all.h: destroying every data-structure container at shut-down.
#pragma once

/// Under the container lock: every map and list (with what they own), then every stack, queue and
/// priority queue through its operations table, then every grid; every slot ends null. Tables keep count and capacity.
void ds_destroy_all();
