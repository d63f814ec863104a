// io/stream_compression.cpp: deflating and inflating BinaryStreams, and the compressed blocks stored in them.
//
// Input goes to zlib in windows of ZLIB_WINDOW bytes, so memory use outside the streams stays
// bounded whatever their size. Inflated bytes go straight into the destination's storage,
// which grows by doubling, so no window is copied twice.
#include "io/stream_compression.h"

#include <algorithm>
#include <cstdint>
#include <zlib.h>

#include "runtime/log.h"
#include "runtime/memory.h"

Image* (*g_stream_image_reader)(BinaryStream* inflated) = nullptr;

namespace {

// Bytes handed to zlib per call, and the deflate output window.
constexpr int64_t ZLIB_WINDOW = 16384;

voidpf zlib_alloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    return mem_alloc_tracked(size_t(items) * size, __FILE__, __LINE__, 0);
}

void zlib_free(voidpf, voidpf block) { mem_free(block); }

}  // namespace

int stream_deflate(BinaryStream& source, BinaryStream& dest, int level)
{
    z_stream z{};
    const int init = deflateInit(&z, level);
    if (init != Z_OK) return init;
    uint8_t window[ZLIB_WINDOW];
    for (;;) {
        const int64_t take = std::min(stream_bytes_left(source), ZLIB_WINDOW);
        z.next_in = take > 0 ? source.data + source.position : nullptr;
        z.avail_in = uInt(take);
        source.position += take;
        const int flush = stream_bytes_left(source) == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = window;
            z.avail_out = uInt(ZLIB_WINDOW);
            deflate(&z, flush);
            const int64_t produced = ZLIB_WINDOW - int64_t(z.avail_out);
            if (produced > 0 && stream_write_bytes(dest, window, produced) != produced) {
                deflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&z);
    return 0;
}

int stream_inflate(BinaryStream& source, BinaryStream& dest)
{
    z_stream z{};
    z.zalloc = zlib_alloc;
    z.zfree = zlib_free;
    const int init = inflateInit(&z);
    if (init != Z_OK) return init;
    int result = Z_DATA_ERROR;  // input that ends before the zlib stream does
    bool ended = false;
    while (!ended) {
        const int64_t take = std::min(stream_bytes_left(source), ZLIB_WINDOW);
        if (take == 0) break;
        z.next_in = source.data + source.position;
        z.avail_in = uInt(take);
        source.position += take;
        do {
            // Room for at least one window at dest's position; zlib writes into it directly.
            if (stream_reserve(dest, ZLIB_WINDOW) == 0) {
                result = -1;
                goto done;
            }
            const int64_t room = std::min<int64_t>(dest.size - dest.position, INT32_MAX);
            z.next_out = dest.data + dest.position;
            z.avail_out = uInt(room);
            const int r = inflate(&z, Z_NO_FLUSH);
            dest.position += room - int64_t(z.avail_out);
            if (r == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR) {
                result = r == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR;
                goto done;
            }
        } while (z.avail_out == 0);
    }
    if (ended) result = 0;
done:
    // Input zlib did not use is left for the caller (filler after the stream, or what follows).
    source.position -= z.avail_in;
    inflateEnd(&z);
    return result;
}

bool stream_write_compressed(BinaryStream& s, BinaryStream& source)
{
    const int64_t saved = source.position;
    source.position = 0;
    BinaryStream deflated;
    const int r = stream_deflate(source, deflated, Z_DEFAULT_COMPRESSION);
    source.position = saved;
    // Only the deflated bytes are stored: the spare room growth left in `deflated` is not.
    const int64_t length = deflated.position;
    if (r != 0 || length > STREAM_SIZE_MAX) return false;
    const int64_t start = s.position;
    stream_write_int32(s, int32_t(length));
    if (s.position != start + 4 || stream_write_bytes(s, deflated.data, length) != length) {
        s.position = start;
        return false;
    }
    return true;
}

std::unique_ptr<BinaryStream> stream_read_compressed(BinaryStream& s)
{
    const int32_t length = stream_read_int32(s);
    BinaryStream block;
    if (length != 0) {
        // A view of the block's bytes, clamped to what the stream holds.
        const int64_t count = std::clamp<int64_t>(length, 0, stream_bytes_left(s));
        block.borrowed = true;
        block.data = count > 0 ? s.data + s.position : nullptr;
        block.size = count;
        s.position += count;
    } else {
        stream_write_bytes(block, s.data, s.size);
        block.position = 0;
        s.position = s.size;
    }
    g_log_debug->print("Compressed block: %d bytes\n", length);
    auto inflated = std::make_unique<BinaryStream>();
    if (stream_inflate(block, *inflated) != 0) return nullptr;
    // Exactly the inflated bytes: growth's spare room is given back.
    inflated->size = inflated->position;
    inflated->data = static_cast<uint8_t*>(mem_realloc_tracked(inflated->data, size_t(inflated->size), __FILE__, __LINE__));
    inflated->position = 0;
    g_log_debug->print("Compressed block inflated to %lld bytes\n", static_cast<long long>(inflated->size));
    return inflated;
}

Image* stream_read_image(BinaryStream& s)
{
    if (stream_read_int32(s) == 0) return nullptr;
    std::unique_ptr<BinaryStream> inflated = stream_read_compressed(s);
    return g_stream_image_reader ? g_stream_image_reader(inflated.get()) : nullptr;
}
