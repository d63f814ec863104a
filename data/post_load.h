// data/post_load.h: the post-load chain after the main chunk pass, the global-init code, the game-end code and the asset chunks' place in the main pass.
#pragma once
#include <cstdint>

#include "data/data_image.h"

/// Empties the object, script and timeline stores (start of every main pass) and forgets
/// that the game-end code ran.
void asset_stores_clear();
/// Reads an OBJT, SCPT, TMLN or PATH chunk: answers true when `tag` is one of them, with `ok`
/// telling whether the reader succeeded; false (ok untouched) for any other tag.
bool asset_chunk_load(uint32_t tag, const ImageRegion& chunk, bool& ok);
/// Frees the three stores (shut-down).
void asset_stores_free();
/// Stores that live above the reader (sprites, texture pages): `clear` runs first in
/// asset_stores_clear (sprites come first in the clearing order) and `free` in asset_stores_free.
void asset_store_hooks_add(void (*clear)(), void (*free)());

/// The sound step's opening of the sound output (the audio folder's, filled by the hook
/// installer); empty, the step opens nothing.
extern void (*g_post_load_sound_open)();
/// The first post-load step: binds every declared extension function to its native library (the
/// net folder's, filled by the hook installer); empty, nothing is bound.
extern bool (*g_post_load_extensions_bind)();

/// Links what the main pass filled, in a fixed order (extensions, named constants,
/// scripts with the global-init code, timelines, objects, rooms, sounds), stopping at the
/// first failing step after showing its message box. True when every step succeeded.
bool data_file_post_load();

/// Runs every code unit listed by GLOB, in order, with the global container as self and
/// other. False (message shown) when one of them cannot be made into a code object.
bool global_init_code_run();

/// Runs the GMEN code units once (a second call does nothing), then requests the end of
/// the game. Nothing while the game-end code is already running.
void game_end_code_run();
/// True once the game-end code has run in this load.
bool game_end_code_done();
