// assets/sprite_state.h: reading the sprite store back from saved state (a BinaryStream, io/binary_stream.h).
#pragma once
#include <cstdint>

struct BinaryStream;
struct Sprite;

/// Version words of the saved state.
constexpr int32_t SPRITE_STORE_STATE_COMPRESSED = 800;
constexpr int32_t SPRITE_STORE_STATE_INLINE = 400;
constexpr int32_t SPRITE_RECORD_STATE = 800;
constexpr int32_t SPRITE_RECORD_STATE_OLD = 542;
constexpr int32_t SPRITE_MASK_STATE = 800;

/// Replaces the store by the saved one; false (the store then holds what was read so far) for an
/// unknown store or record version, a record that does not read whole, or a mask that does not fit.
bool sprite_store_read_state(BinaryStream& in);
/// One sprite record (versions 542 and 800).
bool sprite_read_state(Sprite& s, BinaryStream& in);
/// Saved mask `index` of the sprite: version 800 only, and only of the frame's size.
bool sprite_read_mask_state(Sprite& s, int32_t index, BinaryStream& in);
