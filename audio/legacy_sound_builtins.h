// audio/legacy_sound_builtins.h: the asset family's sound block: the older sound path's store
// built-ins (delete, discard, exists, kind, name, add, preload, replace, making a new playback
// entry), the same table whichever engine the game uses.
#pragma once

/// Registers the block's 11 entries in their fixed order (two functions under two names each).
void legacy_sound_builtins_register();
