// assets/sprite_state.h: reading the sprite store back from saved state.
//
// Seam: until the files layer's byte stream exists, saved state is read through StateReader, a
// stand-in with the same rules: little-endian int32 words (0 past the end), length-prefixed texts,
// length-prefixed zlib blocks read as nested streams, and saved bitmap records.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Bitmap;
struct Sprite;

struct StateReader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    std::vector<uint8_t> owned;  ///< the inflated bytes of a nested stream

    size_t left() const { return pos < size ? size - pos : 0; }
    /// An int32; 0 (and the position kept) past the end.
    int32_t i32();
    bool boolean() { return i32() != 0; }
    /// An int32 length, then that many bytes (cut to what is left).
    std::string text();
    /// An int32 length, then a zlib block of that many bytes inflated into `out`; false on bad data.
    bool compressed(StateReader& out);
    /// A saved bitmap record; false when it is not whole or valid.
    bool bitmap(Bitmap& out);
};

/// Version words of the saved state.
constexpr int32_t SPRITE_STORE_STATE_COMPRESSED = 800;
constexpr int32_t SPRITE_STORE_STATE_INLINE = 400;
constexpr int32_t SPRITE_RECORD_STATE = 800;
constexpr int32_t SPRITE_RECORD_STATE_OLD = 542;
constexpr int32_t SPRITE_MASK_STATE = 800;

/// Replaces the store by the saved one; false (the store then holds what was read so far) for an
/// unknown store or record version, a record that does not read whole, or a mask that does not fit.
bool sprite_store_read_state(StateReader& in);
/// One sprite record (versions 542 and 800).
bool sprite_read_state(Sprite& s, StateReader& in);
/// Saved mask `index` of the sprite: version 800 only, and only of the frame's size.
bool sprite_read_mask_state(Sprite& s, int32_t index, StateReader& in);
