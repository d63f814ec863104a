// assets/embedded_image.cpp: the EMBI reader and the lookup of embedded images by name.
#include "assets/embedded_image.h"

#include <cstring>
#include <vector>

#include "data/data_image.h"
#include "data/load_error.h"

namespace {

// Reads the embedded-image chunk into a list and answers lookups by text or by index from it. The
// entries own nothing, so the file image must outlive them. Pointers given out by the lookups
// point into this list and end with the next load or free.
std::vector<EmbeddedImage> g_embedded_images;

}  // namespace

bool embedded_image_load_chunk(const ImageRegion& r)
{
    g_embedded_images.clear();
    uint32_t version = 0, count = 0;
    if (!region_u32(r, 0, version) || !region_u32(r, 4, count))
        return load_error_set("the EMBI chunk is too short for its version and count");
    if (version != 1) return load_error_set("the EMBI chunk has version %u; only version 1 is read", version);
    // The product is taken in 64 bits so that a huge count cannot wrap, and it is checked before
    // reserve() uses the count.
    if (!r.has(8, uint64_t(count) * 8))
        return load_error_set("the EMBI chunk lists %u images but holds room for %u", count, (r.length - 8) / 8);
    g_embedded_images.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Entry i starts at 8 + 8 * i: for i = 2 the name offset is at 24 and the data offset at
        // 28.
        const uint32_t name_at = image_load_u32(r.data() + 8 + 8 * uint64_t(i));
        const uint32_t data_at = image_load_u32(r.data() + 12 + 8 * uint64_t(i));
        EmbeddedImage e;
        if (!region_text(r, name_at, e.name)) return load_error_set("embedded image %u: its name lies outside the file", i);
        if (data_at >= r.image_size) return load_error_set("embedded image %u: its data lies outside the file", i);
        // Offsets count from the start of the file image, not of the chunk; 0 stands for no data
        // and gives null.
        e.data = data_at ? r.image + data_at : nullptr;
        g_embedded_images.push_back(e);
    }
    return true;
}

const EmbeddedImage* embedded_image_find(const char* text, bool partial)
{
    if (!text) return nullptr;
    for (const EmbeddedImage& e : g_embedded_images) {
        // An entry without a name can never match, and strcmp must not be given null.
        if (!e.name) continue;
        if (partial ? std::strstr(e.name, text) != nullptr : std::strcmp(e.name, text) == 0) return &e;
    }
    return nullptr;
}

int32_t embedded_image_count() { return int32_t(g_embedded_images.size()); }

const EmbeddedImage* embedded_image_get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_embedded_images.size()) return nullptr;
    return &g_embedded_images[size_t(index)];
}

// Swapping with an empty vector gives the memory back, which clear() need not do.
void embedded_images_free() { std::vector<EmbeddedImage>().swap(g_embedded_images); }
