// io/checked_stream_reader.cpp: reads of a saved record that fail where the stream ends.
#include "io/checked_stream_reader.h"

#include "io/stream_compression.h"

int32_t CheckedStreamReader::i32()
{
    if (left() < 4) ok = false;
    return ok ? stream_read_int32(in) : 0;
}

std::string CheckedStreamReader::text()
{
    const int32_t n = i32();
    if (!ok || n <= 0) return {};
    if (n > left()) {
        ok = false;
        return {};
    }
    std::string t(reinterpret_cast<const char*>(in.data + in.position), size_t(n));
    in.position += n;
    return t;
}

std::unique_ptr<BinaryStream> CheckedStreamReader::block(bool compressed)
{
    // The length is checked first, then the block is read from its start by the block reader.
    const int64_t at = in.position;
    const int32_t n = i32();
    if (!ok || n < 0 || n > left()) {
        ok = false;
        return nullptr;
    }
    in.position = at;
    std::unique_ptr<BinaryStream> out = compressed ? stream_read_compressed(in) : stream_read_block(in);
    if (!out) ok = false;
    return out;
}
