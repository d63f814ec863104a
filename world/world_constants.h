// world/world_constants.h: the named constants of the game world: event types and numbers, paths,
// tile data bits and layer element kinds.
#pragma once

/// The constants every game gets (called through the constant table's family hook).
void constants_register_world();
/// The constants only games of the newer systems get: gesture event numbers and layer element kinds.
void constants_register_world_groups();
