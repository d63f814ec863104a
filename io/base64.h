// io/base64.h: standard base64 (RFC 4648 alphabet, '=' padding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Bytes `base64_encode` writes for `count` input bytes, the terminating zero included.
constexpr size_t base64_encoded_size(size_t count) { return (count + 2) / 3 * 4 + 1; }

/// Writes 4 characters per 3 bytes ('=' padding for a last group of 1 or 2 bytes) and a zero
/// into `output`, which holds base64_encoded_size(count) bytes.
void base64_encode(const void* bytes, size_t count, char* output);
std::string base64_encode(const void* bytes, size_t count);

/// Decodes `text` into `output` and answers the bytes written. Decoding stops at the first '='
/// or the first character outside the alphabet; a last group of 2 or 3 characters gives 1 or 2
/// bytes (a lone character gives none). At most `capacity` bytes are written; with `terminate`
/// one of them is kept for a zero that ends the output.
size_t base64_decode(const char* text, size_t capacity, uint8_t* output, bool terminate);

/// The bytes a text decodes to, from its length alone: with n the length rounded up to a
/// multiple of 4, 3 per group before the last, plus the valid characters of the last group
/// from its second one on, up to its first '=' or invalid character.
size_t base64_decoded_length(const char* text);
