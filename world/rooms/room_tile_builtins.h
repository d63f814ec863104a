// world/rooms/room_tile_builtins.h: the built-ins over the runtime tiles of the current room (rooms of the older kind).
#pragma once

/// Registers the 35 tile built-ins in their fixed order (byte code links them by table index).
void room_tile_builtins_register();
