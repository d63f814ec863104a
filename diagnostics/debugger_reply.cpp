// diagnostics/debugger_reply.cpp: the debugger reply field writers.
#include "diagnostics/debugger_reply.h"

#include <cstring>

#include "io/buffer.h"

namespace {
/// Doubles the storage ahead of a write so that a long reply is not copied on every field.
void room_for(Buffer* reply, size_t n)
{
    int64_t needed = int64_t(reply->position) + int64_t(n);
    if (needed <= reply->size) return;
    int64_t size = reply->size > 0 ? reply->size : 256;
    while (size < needed) size *= 2;
    if (size > BUFFER_SIZE_LIMIT) size = needed;
    reply->resize(int32_t(size));
}

template <typename T> void put(Buffer* reply, T v)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));  // the host is little-endian, as the protocol is
    room_for(reply, sizeof(T));
    reply->write_bytes(bytes, 1, int32_t(sizeof(T)));
}
}  // namespace

// Part of the reply writers; no reply of this version holds a single byte.
void reply_u8(Buffer* reply, uint8_t v) { put(reply, v); }
void reply_u16(Buffer* reply, uint16_t v) { put(reply, v); }
void reply_u32(Buffer* reply, uint32_t v) { put(reply, v); }
void reply_s32(Buffer* reply, int32_t v) { put(reply, v); }
void reply_u64(Buffer* reply, uint64_t v) { put(reply, v); }
void reply_f32(Buffer* reply, float v) { put(reply, v); }
void reply_f64(Buffer* reply, double v) { put(reply, v); }

void reply_bytes(Buffer* reply, const void* bytes, size_t n)
{
    if (n == 0) return;
    room_for(reply, n);
    reply->write_bytes(bytes, 1, int32_t(n));
}

void reply_text(Buffer* reply, const char* text)
{
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    reply_u32(reply, uint32_t(n + 1));
    reply_bytes(reply, text, n + 1);
}

void reply_block(Buffer* reply, const void* bytes, uint32_t n)
{
    reply_u32(reply, n);
    reply_bytes(reply, bytes, n);
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    if (n % 4) reply_bytes(reply, zeros, 4 - n % 4);
}

int32_t reply_patch_slot(Buffer* reply)
{
    int32_t at = reply->position;
    reply_u32(reply, 0);
    return at;
}

void reply_patch(Buffer* reply, int32_t offset, uint32_t v)
{
    if (offset < 0 || int64_t(offset) + 4 > reply->size) return;
    std::memcpy(reply->data + offset, &v, 4);
}
