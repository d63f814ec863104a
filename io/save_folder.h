// io/save_folder.h: where the per-user save folder of a game lies.
#pragma once
#include <string>

/// The per-user folder under which games keep their saves: `$XDG_DATA_HOME` (local), or with
/// `roaming` `$XDG_CONFIG_HOME`, each falling back to its standard place under `$HOME`
/// (`.local/share`, `.config`) when unset, empty or not absolute. Empty when neither the
/// variable nor `$HOME` gives an absolute folder.
std::string save_root_folder(bool roaming);

/// The save folder of a game: the root folder of `roaming`, then `game_name` as its last part
/// (the root alone when the name is empty). No trailing separator. The folder is not created.
/// Seam: the name is appended as it stands; the file sandbox makes it one path component.
std::string save_folder_path(bool roaming, const std::string& game_name);
