// assets/sprite_state.h: the sprite store, sprite records and collision masks read back from a saved
// state (a BinaryStream, io/binary_stream.h).
//
// Store: version 400 (entries inline) or 800 (each entry a compressed block), the sprite count, then
// per entry an exists word and, when set, the name (length-prefixed text) and the sprite record.
// Record 542: size, box (left, right, bottom, top), transparent, smooth, preload, box mode, precise,
// origin and frame count, then one saved bitmap per frame. Record 800: origin and frame count, one
// saved bitmap per frame (the sprite takes their size), the one-mask-per-frame flag and, with
// frames, that many masks or one. A saved bitmap is the bitmap's own record (Bitmap::init_from_stream,
// gfx/bitmap.h); one that gives no pixels fails its sprite record. Every read is checked against
// what the stream holds: a short or malformed state fails, never reading past its end.
#pragma once
#include <cstdint>

struct BinaryStream;
struct Sprite;

/// Versions of the saved store, of a sprite record and of a mask.
constexpr int32_t SPRITE_STORE_STATE_COMPRESSED = 800;
constexpr int32_t SPRITE_STORE_STATE_INLINE = 400;
constexpr int32_t SPRITE_RECORD_STATE = 800;
constexpr int32_t SPRITE_RECORD_STATE_OLD = 542;
constexpr int32_t SPRITE_MASK_STATE = 800;

/// Replaces the store by the saved one. False for an unknown store or record version, or a record
/// that does not read whole; the store then holds the sprites read whole before it (the one that
/// failed is deleted again).
bool sprite_store_read_state(BinaryStream& in);
/// Reads saved mask `index` of the sprite. A version word other than 800 ends the read at once,
/// successfully, with nothing more read and the mask left as it was. Version 800: width, height,
/// four words that are skipped, then width x height int32 values read as booleans, row by row;
/// the sprite's masks count as built. False for an index outside the sprite's masks, a mask of
/// another size than the sprite's frames, or a stream too short for it.
bool sprite_read_mask_state(Sprite& s, int32_t index, BinaryStream& in);
