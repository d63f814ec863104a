// assets/embedded_image.h: the data file's embedded images (EMBI): named pointers into the file image.
#pragma once
#include <cstdint>

struct ImageRegion;

/// One entry; both pointers point into the file image.
struct EmbeddedImage {
    const char* name = nullptr;
    const uint8_t* data = nullptr;
};

/// The EMBI reader: version 1 only (false, load error set, for another version or a malformed chunk).
bool embedded_image_load_chunk(const ImageRegion& chunk);
int32_t embedded_image_count();
const EmbeddedImage* embedded_image_get(int32_t index);
void embedded_images_free();
