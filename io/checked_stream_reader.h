// io/checked_stream_reader.h: CheckedStreamReader, reads of a saved record that fail where the
// stream ends instead of answering zeros.
//
// Once a read comes short, `ok` stays false and every later read answers 0 (or nothing) without
// moving, so a reader can read a whole record and test `ok` once, and nothing is sized from a
// count the stream cannot back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/binary_stream.h"

struct CheckedStreamReader {
    BinaryStream& in;
    bool ok = true;

    int64_t left() const { return stream_bytes_left(in); }
    int32_t i32();
    bool flag() { return i32() != 0; }
    /// A length-prefixed text; a length of 0 or less is the empty text.
    std::string text();
    /// The next length-prefixed block, inflated when `compressed`, else copied; null (and `ok`
    /// false) when its length runs past the stream or it does not inflate.
    std::unique_ptr<BinaryStream> block(bool compressed);
    std::unique_ptr<BinaryStream> compressed() { return block(true); }
};
