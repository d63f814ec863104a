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
/// With `partial`, the first entry (in chunk order) whose name contains `text`; otherwise the first
/// whose name equals it. Both compare bytes as they are (case counts). Null when none or when
/// `text` is null.
const EmbeddedImage* embedded_image_find(const char* text, bool partial);
int32_t embedded_image_count();
const EmbeddedImage* embedded_image_get(int32_t index);
void embedded_images_free();
