// io/ds_builtins.h: the script built-ins of the data-structure containers.
#pragma once

/// Registers the 130 container built-ins in their fixed order: the precision setter, the
/// existence test, then the stack, queue, list, map, priority-queue and grid families. The grid's
/// cell get and set start in their checked forms (ds_builtins_rebind_checked switches them).
void ds_builtins_register();

// Each family's part of the order.
void ds_stack_builtins_register();
void ds_queue_builtins_register();
void ds_list_builtins_register();
void ds_map_builtins_register();
void ds_priority_builtins_register();
void ds_grid_builtins_register();
