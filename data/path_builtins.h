// data/path_builtins.h: the script built-ins over the path store and paths.
#pragma once

/// What the real-valued path getters answer for a path that does not exist.
inline constexpr double PATH_MISSING_VALUE = -1.0;

/// Registers the path block of the asset built-ins (34 registrations in their fixed order;
/// byte code links built-ins by table index).
void builtins_register_paths();
