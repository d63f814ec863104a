// world/builtins/builtin_variables.h: filling the built-in variable table: the instance variables, the
// global game, room and view variables and the operating-system variables, in that fixed order
// (compiled code refers to them by index).
#pragma once

#include <cstdint>

#include "assets/glyph_cache.h"  // g_font_texture_size

/// Indices the table is known by.
inline constexpr int32_t BUILTIN_VARIABLE_INSTANCE_COUNT = 87;
inline constexpr int32_t BUILTIN_VARIABLE_GLOBAL_COUNT = 122;
inline constexpr int32_t BUILTIN_VARIABLE_OS_COUNT = 6;
inline constexpr int32_t BUILTIN_VARIABLE_TOTAL = 215;

/// The fixed result of the indexed instance-id variable for an index outside the room's list.
inline constexpr int32_t INSTANCE_ID_NONE = -4;
/// The two fixed reals of the global table.
inline constexpr double BUILTIN_REAL_CONSTANT_A = 3.141592653589793;
inline constexpr double BUILTIN_REAL_CONSTANT_B = 2.718281828459045;

/// Empties the table and registers all 215 variables; sets the instance/global mark.
void builtin_variables_register_all();

void builtin_variables_register_instance();
void builtin_variables_register_global();
void builtin_variables_register_os();

// The caption settings (score, lives, health) and the game meter are the saved game's:
// g_game_captions, g_caption_changed and g_game_meter in world/save/game_save.h.
/// The frame rate the last frame's work would allow, the header-was-read byte and the glyph
/// texture's edge. (The view being drawn is the room draw's g_view_current, draw/room_draw.h; the
/// application surface's id is g_app_surface.id, gfx/view_ports.h.)
extern int32_t g_frame_capacity;
extern uint8_t g_header_read;
/// The global the reserved variable reads; nothing writes it.
extern int32_t g_reserved_value;
