// gfx/builtin_images.h: the table of encoded pictures built into the program (particle shapes, splash).
// The index of each picture is listed in docs/format.md.
#pragma once
#include <cstddef>
#include <cstdint>

struct Texture;
struct TextureInfo;

/// Indices of the built-in image table.
enum BuiltinImage : int {
    BUILTIN_IMAGE_WHITE = 0,
    BUILTIN_IMAGE_SHAPE_FIRST = 1,   ///< 1..14: the particle shapes pixel, disk, square, line, star, circle,
    BUILTIN_IMAGE_SHAPE_LAST = 14,   ///< ring, sphere, flare, spark, explosion, cloud, smoke, snow
    BUILTIN_IMAGE_CHECKER = 15,
    BUILTIN_IMAGE_GLOW = 16,
    BUILTIN_IMAGE_SPLASH = 17,
};

/// The table the program is built with: {count, count pairs {size, offset}, blobs}, little-endian.
const uint8_t* builtin_images_default(size_t* size);
/// Keeps `table` (of `size` bytes) and the sum of its blob sizes; entries that do not fit are dropped.
void builtin_images_set(const uint8_t* table, size_t size);
/// Pointer and size of entry i; null and 0 outside 0..count-1.
const uint8_t* builtin_image_pointer(int i);
size_t builtin_image_size(int i);
/// True when `p` lies inside the table's blobs: textures never free such a source.
bool builtin_image_contains(const void* p);
/// A texture made from entry i (null outside the table).
Texture* image_blob_decode(int i);
