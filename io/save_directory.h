// io/save_directory.h: where a game's per-user save folder lies: the XDG base folders and the game's name.
#pragma once

#include <string>

/// The per-user save folder of the game named `game_name`, ending with '/'. The base is
/// `$XDG_DATA_HOME` (`$XDG_CONFIG_HOME` when `roaming`), or when that is unset, empty or not
/// absolute its XDG fallback `$HOME/.local/share` (`$HOME/.config`), `$HOME` coming from the
/// password database when unset. The name becomes exactly one folder name: '/' and '\' turn
/// into '_', and "." and ".." into "_" and "__". Empty when the name is empty or longer than a
/// folder name may be (255 bytes), or when no base folder is known.
std::string save_directory_compute(const char* game_name, bool roaming);

/// The folder name `save_directory_compute` uses for `game_name`; empty when it cannot be one.
std::string save_directory_component(const char* game_name);
