// gfx/builtin_images.cpp: the built-in image table.
#include "gfx/builtin_images.h"

#include "gfx/texture.h"

// Serves encoded pictures straight from one memory block, without copying it. builtin_images_set
// checks the size and offset pairs once and keeps the number of usable ones; the lookups rely on
// that count and read the table directly. The block must therefore outlive its use here, and
// without a table the lookups give null or 0.
extern const uint8_t g_builtin_image_data[];
extern const size_t g_builtin_image_data_size;

namespace {

const uint8_t* g_table = nullptr;
int g_count = 0;
const uint8_t* g_blobs_start = nullptr;
size_t g_blobs_size = 0;

uint32_t read_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

const uint8_t* builtin_images_default(size_t* size)
{
    if (size) *size = g_builtin_image_data_size;
    return g_builtin_image_data;
}

void builtin_images_set(const uint8_t* table, size_t size)
{
    g_table = nullptr;
    g_count = 0;
    g_blobs_start = nullptr;
    g_blobs_size = 0;
    if (!table || size < 4) return;
    uint32_t count = read_u32(table);
    // Dividing avoids an overflow for a huge count: a 20-byte table has room for (20 - 4) / 8 = 2
    // pairs, whatever it claims.
    if (count > (size - 4) / 8) count = uint32_t((size - 4) / 8);
    const size_t blobs = 4 + size_t(count) * 8;
    // Every entry must lie inside the table after the pairs; the count stops at the first that does not.
    uint32_t good = 0;
    size_t total = 0;
    for (; good < count; ++good) {
        const uint32_t n = read_u32(table + 4 + good * 8), off = read_u32(table + 8 + good * 8);
        // The offset is compared with the size first, because the unsigned size - off would wrap
        // for an offset past the end.
        if (off < blobs || off > size || n > size - off) break;
        total += n;
    }
    g_table = table;
    g_count = int(good);
    g_blobs_start = table + blobs;
    g_blobs_size = total;
}

const uint8_t* builtin_image_pointer(int i)
{
    if (!g_table || i < 0 || i >= g_count) return nullptr;
    return g_table + read_u32(g_table + 8 + size_t(i) * 8);
}

size_t builtin_image_size(int i)
{
    if (!g_table || i < 0 || i >= g_count) return 0;
    return read_u32(g_table + 4 + size_t(i) * 8);
}

bool builtin_image_contains(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return g_blobs_start && b >= g_blobs_start && b < g_blobs_start + g_blobs_size;
}

Texture* image_blob_decode(int i)
{
    const uint8_t* blob = builtin_image_pointer(i);
    if (!blob) return nullptr;
    TextureInfo info;
    return gfx_texture_from_blob(blob, builtin_image_size(i), &info, TEXFMT_RGBA8, true);
}
