// io/buffer_surface.cpp: surface pixels into and out of buffers, through the surface hooks.
#include <cstdlib>
#include <cstring>

#include "io/buffer.h"
#include "io/buffer_hooks.h"
#include "runtime/log.h"

// Copies surface pixels into a buffer and back, four bytes to a pixel. Both directions ask the
// hooks for the surface's size and check the buffer's range before any pixel moves, and both
// answer false when a hook is absent or the range does not fit. Only the copy into the buffer can
// leave gaps between rows.
bool Buffer::from_surface(int32_t surface, int64_t offset, int64_t row_gap)
{
    int32_t w = 0, h = 0;
    if (!g_buffer_hooks.surface_size || !g_buffer_hooks.surface_read || !g_buffer_hooks.surface_size(surface, w, h))
        return false;
    const int64_t row = int64_t(w) * 4;
    // Every row must lie inside the buffer, the gaps between them included.
    const int64_t extent = h > 0 ? (h - 1) * (row + row_gap) + row : 0;
    // A 2 x 3 surface with a gap of 4 has rows of 8 bytes and needs 2 * 12 + 8 = 32; no gap
    // follows the last row.
    if (offset < 0 || row_gap < 0 || offset + row * h > size || offset + extent > size) {
        g_log_debug->print("Buffer %d: surface %d (%d x %d) does not fit at offset %lld\n", index, surface, w, h,
                           static_cast<long long>(offset));
        return false;
    }
    uint32_t* pixels = g_buffer_hooks.surface_read(surface);
    if (!pixels) return false;
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(data + offset + y * (row + row_gap), reinterpret_cast<uint8_t*>(pixels) + y * row, size_t(row));
    // The hook hands over a malloc'd block, so it is released with free.
    std::free(pixels);
    mark_used(offset + extent);
    return true;
}

bool Buffer::to_surface(int32_t surface, int64_t offset)
{
    int32_t w = 0, h = 0;
    if (!g_buffer_hooks.surface_size || !g_buffer_hooks.surface_write || !g_buffer_hooks.surface_size(surface, w, h))
        return false;
    if (offset < 0 || offset + int64_t(w) * h * 4 > size) {
        g_log_debug->print("Buffer %d: surface %d (%d x %d) does not fit at offset %lld\n", index, surface, w, h,
                           static_cast<long long>(offset));
        return false;
    }
    // The pixels may sit at any byte offset: hand them over aligned.
    auto* pixels = static_cast<uint32_t*>(std::malloc(size_t(w) * size_t(h) * 4 + 4));
    // The four extra bytes keep the requested size above zero, so null means no memory even for an
    // empty surface.
    if (!pixels) return false;
    std::memcpy(pixels, data + offset, size_t(w) * size_t(h) * 4);
    g_buffer_hooks.surface_write(surface, pixels);
    // The pixel block lives only for the duration of the hook call.
    std::free(pixels);
    return true;
}
