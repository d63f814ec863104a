// draw/drawing_builtins_register.h: the drawing family's registration, in its fixed order.
#pragma once
#include <cstdint>

/// The number of registrations the family makes, the tile block included.
inline constexpr int32_t DRAWING_BUILTIN_COUNT = 325;
/// The tile block's size and its first position (0-based) within the family.
inline constexpr int32_t DRAWING_TILE_BLOCK_COUNT = 35;
inline constexpr int32_t DRAWING_TILE_BLOCK_FIRST = 213;

/// Registers the 325 entries of the drawing family in order. Byte code links built-ins by table
/// index, so the order, the names and the argument counts must not change. `tile_block` registers
/// the 35 tile built-ins that sit inside the family (they belong to the room layer above); null
/// keeps their places with placeholders that report the built-in as "not available".
void drawing_builtins_register(void (*tile_block)());
