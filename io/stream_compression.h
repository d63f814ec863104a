// io/stream_compression.h: deflating and inflating BinaryStreams, and the compressed blocks stored in them.
//
// A compressed block is an int32 length L followed by L bytes that begin with a zlib stream
// (RFC 1950). This writer stores exactly the deflated bytes; blocks written by others may carry
// filler after the zlib stream, which readers skip. L = 0 means the block is the whole stream
// that holds it, from its first byte.
#pragma once

#include <memory>

#include "io/binary_stream.h"

struct Image;

/// Deflates the source from its position to its end into `dest` at dest's position, at zlib
/// `level` (-1: zlib's default). Answers 0, zlib's error from initialisation, or -1 when `dest`
/// cannot take the output.
int stream_deflate(BinaryStream& source, BinaryStream& dest, int level);
/// Inflates one zlib stream from the source's position into `dest` at dest's position; the
/// source's position ends just after the zlib stream. Answers 0 when the zlib stream ended, -3
/// for bad data (a dictionary request and input that stops early included), -4 when zlib runs
/// out of memory, zlib's error from initialisation, or -1 when `dest` cannot take the output.
int stream_inflate(BinaryStream& source, BinaryStream& dest);

/// Appends a compressed block holding the whole storage of `source` (its position is kept).
/// False, with nothing written, when the block cannot be made or stored.
bool stream_write_compressed(BinaryStream& s, BinaryStream& source);
/// Reads a compressed block and answers a stream of exactly the inflated bytes (position 0), or
/// null when inflating fails.
std::unique_ptr<BinaryStream> stream_read_compressed(BinaryStream& s);

/// Makes an image and, given an inflated stream, lets it read itself from it (null stream: the
/// image stays empty). Installed by the graphics layer; null until then.
extern Image* (*g_stream_image_reader)(BinaryStream* inflated);
/// Reads an int32 presence word (0: null) and a compressed block, and answers the image made
/// from it by `g_stream_image_reader` (null when none is installed).
Image* stream_read_image(BinaryStream& s);
