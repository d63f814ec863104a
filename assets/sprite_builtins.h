// assets/sprite_builtins.h: the sprite family of the asset built-ins.
#pragma once
#include <cstdint>

/// Registers the sprite block: 45 built-ins, then 3 more with the newer systems (byte code links them
/// by table index, so the order and the counts must not change).
void builtins_register_sprites();

/// The value every built-in that "returns the default real" starts with.
constexpr double SPRITE_BUILTIN_DEFAULT = -1.0;
