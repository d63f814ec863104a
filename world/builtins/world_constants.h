// world/builtins/world_constants.h: the named constants of the game world: event types and numbers, paths,
// tile data bits, layer element kinds and background slots.
#pragma once

/// The constants every game gets (called through the constant table's family hook).
void constants_register_world();
/// The constants only games of the newer systems get (gesture event numbers and layer element
/// kinds), and the one only games of the older systems get (the count of a room's background slots).
void constants_register_world_groups();
