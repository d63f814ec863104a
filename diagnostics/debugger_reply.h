// diagnostics/debugger_reply.h: the little-endian field writers of the debugger's replies, over a
// growing `Buffer` of alignment 1.
#pragma once
#include <cstddef>
#include <cstdint>

class Buffer;

void reply_u8(Buffer* reply, uint8_t v);
void reply_u16(Buffer* reply, uint16_t v);
void reply_u32(Buffer* reply, uint32_t v);
void reply_s32(Buffer* reply, int32_t v);
void reply_u64(Buffer* reply, uint64_t v);
void reply_f32(Buffer* reply, float v);
void reply_f64(Buffer* reply, double v);
/// Raw bytes as they stand.
void reply_bytes(Buffer* reply, const void* bytes, size_t n);
/// A text: u32 byte length + 1, the bytes and a NUL (null is the empty text).
void reply_text(Buffer* reply, const char* text);
/// A byte block: u32 n, the bytes, zero bytes up to a multiple of 4.
void reply_block(Buffer* reply, const void* bytes, uint32_t n);
/// Writes a u32 0 and answers its offset, for `reply_patch` once the final count is known.
int32_t reply_patch_slot(Buffer* reply);
/// Overwrites the u32 at `offset` without moving the write position.
void reply_patch(Buffer* reply, int32_t offset, uint32_t v);
