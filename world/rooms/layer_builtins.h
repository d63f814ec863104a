// world/rooms/layer_builtins.h: the layer family of built-ins (156 registrations in a fixed order, since
// byte code links built-ins by table index) and the built-ins on layers, instances on layers,
// elements in general, the target room, forced draw depth and tile and tilemap drawing.
#pragma once

#include <cstdint>

/// Forced draw depths are raised to the minimum; above the maximum they become the maximum.
inline constexpr float LAYER_FORCED_DEPTH_MIN = -16000.0f;
inline constexpr float LAYER_FORCED_DEPTH_MAX = 16000.0f;
/// Names given to layers made without one: the format with the layer's id.
inline constexpr const char* LAYER_GENERATED_NAME_FORMAT = "layer_%08x";

/// Registers the whole family, rows 1 to 156.
void layer_builtins_register();

// The blocks of the family that live beside their element kinds, called in row order by
// layer_builtins_register.
void layer_background_builtins_register();  ///< rows 39-65
void layer_sprite_builtins_register();      ///< rows 66-89
/// part 0: rows 92-100; part 1: rows 104-117; part 2: rows 120-134.
void tilemap_builtins_register(int32_t part);
void layer_tile_builtins_register();        ///< rows 135-155
