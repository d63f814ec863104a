// gfx/vertex_buffer.h: script vertex buffers: vertices written attribute by attribute against a script
// vertex format, drawn through the batch or frozen into a device vertex buffer.
#pragma once
#include <cstddef>
#include <cstdint>

struct VertexFormat;
struct VertexBufferNode;
struct Texture;

inline constexpr int64_t VBUFFER_DEFAULT_BYTES = 32768;
inline constexpr int64_t VBUFFER_MIN_BYTES = 256;
/// The largest data block a vertex buffer may have (creation and growth above it are refused).
inline constexpr int64_t VBUFFER_SIZE_LIMIT = 0x40000000;

struct VertexBuffer {
    uint8_t* data = nullptr;      ///< the written vertices; kept after freezing so a lost device can be rebuilt
    int64_t capacity = 0;         ///< bytes
    int64_t length = 0;           ///< bytes written
    int32_t fast_elements = 0;    ///< elements written in the current vertex (fast set)
    int32_t elements_per_vertex = 0;
    uint32_t mask = 0;            ///< element bits written in the current vertex (checked set)
    int32_t vertex_count = 0;
    bool frozen = false;
    int32_t writing_format = -1;  ///< set between begin and end
    int32_t content_format = -1;  ///< the format of the finished content; -1 when none
    const VertexFormat* format = nullptr;  ///< the writing format's record (fast set)
    VertexBufferNode* node = nullptr;      ///< device buffer of a frozen buffer
};

/// Turns a texture value into a device texture (slots and texture-page entries); the program
/// installs it. Without it only texture slots are understood.
extern Texture* (*g_vbuffer_texture_hook)(int32_t value);

/// A new buffer with a data block of `capacity` bytes in the lowest free index; -1 when the block
/// cannot be had.
int32_t vbuffer_create(int64_t capacity);
/// The record, or null (out of range or freed).
VertexBuffer* vbuffer_get(int32_t index);
/// Destroys the buffer of the index and frees the index.
void vbuffer_delete(int32_t index);
/// Makes sure `extra` more bytes fit: capacity grows to capacity + capacity / 2 + extra (in 64
/// bits); false when that passes the size limit or memory runs out.
bool vbuffer_reserve(VertexBuffer& b, int64_t extra);
/// Moves the content into a device vertex buffer; false (the buffer stays unfrozen) on failure.
bool vbuffer_freeze(VertexBuffer& b);
/// Draws the buffer (see the submit built-in); the caller has checked it.
void vbuffer_draw(VertexBuffer& b, int32_t kind, Texture* texture);
/// Destroys every buffer and empties the table (shut-down).
void vbuffers_free_all();
/// Releases the device buffers of frozen buffers (the context is going away); their bytes stay.
void vbuffer_release_device_buffers();
/// Rebuilds the device buffers of frozen buffers from their kept bytes (a new context).
void vbuffer_restore_device_buffers();

/// Registers the 23 vertex-buffer built-ins (the checked writers bound).
void vbuffer_builtins_register();
/// Binds the 14 writer built-ins (position to freeze) to the checked set (true) or the fast set.
void vbuffer_builtins_rebind(bool checked);
