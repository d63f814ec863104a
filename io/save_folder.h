// io/save_folder.h: where the per-user save folder of a game lies.
#pragma once
#include <string>

/// The per-user folder under which games keep their saves: `$XDG_DATA_HOME` (local), or with
/// `roaming` `$XDG_CONFIG_HOME`, each falling back to its standard place under the home folder
/// (`.local/share`, `.config`) when unset, empty or not absolute. The home folder is `$HOME`,
/// or the password database's entry when that is not absolute. Normalised, no trailing
/// separator; empty when no absolute folder is known.
std::string save_root_folder(bool roaming);

/// The folder name a game's name gives: exactly one path component. '/' and '\' become '_', and
/// the names "." and ".." become "_" and "__"; empty for an empty name or one longer than a
/// folder name may be (255 bytes).
std::string save_folder_component(const std::string& game_name);

/// The save folder of a game: the root folder of `roaming`, then the game's name as one
/// component (`save_folder_component`). The root alone when the name is empty; empty when the
/// name cannot be a folder name or there is no root. No trailing separator. Not created here.
std::string save_folder_path(bool roaming, const std::string& game_name);
