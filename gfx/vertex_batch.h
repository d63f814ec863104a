// gfx/vertex_batch.h: the one open vertex batch, the ring of streaming vertex buffers and draw submission.
#pragma once
#include <cstddef>
#include <cstdint>

struct Texture;

enum Primitive : int {
    PRIM_POINT_LIST = 1, PRIM_LINE_LIST = 2, PRIM_LINE_STRIP = 3,
    PRIM_TRIANGLE_LIST = 4, PRIM_TRIANGLE_STRIP = 5, PRIM_TRIANGLE_FAN = 6,
};

// Built-in vertex formats; the id equals the stride in bytes.
constexpr int VERTEX_FORMAT_COLOUR = 16;    ///< x, y, z, colour
constexpr int VERTEX_FORMAT_TEXTURED = 24;  ///< u, v, colour, x, y, z
constexpr int VERTEX_FORMAT_3D = 36;        ///< x, y, z, nx, ny, nz, colour, u, v
constexpr int VERTEX_FORMAT_SCRIPT_BIT = 0x1000000;

constexpr int BATCH_MAX_VERTICES = 16384;
constexpr int BATCH_MAX_BYTES = 0x90000;  // 589,824: also the smallest ring buffer

struct VertexColour { float x, y, z; uint32_t colour; };
struct VertexTextured { float u, v; uint32_t colour; float x, y, z; };
struct Vertex3d { float x, y, z, nx, ny, nz; uint32_t colour; float u, v; };
static_assert(sizeof(VertexColour) == 16 && sizeof(VertexTextured) == 24 && sizeof(Vertex3d) == 36);

/// One streaming (or caller-owned static) vertex buffer.
struct VertexBufferNode {
    VertexBufferNode* next = nullptr;
    uint32_t flags = 0;          ///< bit 1 (0x2): dynamic
    uint32_t buffer = 0;         ///< OpenGL buffer name
    int format = 0;
    int stride = 0;
    size_t write_offset = 0;     ///< bytes
    size_t capacity = 0;         ///< bytes
    uint64_t last_used_frame = 0;

    bool create_buffer(int format_id, int vertices, uint32_t node_flags);
    /// Copies min(length, capacity) bytes to the start of the buffer.
    void upload(const void* data, size_t length);
    void release_buffer();
};

/// The open batch: a (primitive, texture, format) key and the vertices reserved under it.
struct VertexBatch {
    int primitive = -1;
    Texture* texture = nullptr;
    int format = 0;
    int stride = 0;
    int count = 0;
    uint8_t* store = nullptr;
    size_t store_bytes = 0;
    int store_vertices = 0;
    bool non_mergeable = true;
};

struct BatchStats {
    uint64_t frame = 0;             ///< ended frames
    uint64_t reservations = 0;
    uint64_t draw_calls = 0;
    uint64_t texture_binds = 0;
    uint64_t vertices_this_frame = 0;
    int largest_batch = 0;
    uint64_t largest_frame = 0;
    int longest_probe[2] = {0, 0};
    int ring_nodes = 0;
    uint64_t failed_maps = 0;
};

extern VertexBatch g_batch;
extern BatchStats g_batch_stats;
/// Texture stage the batch's texture is bound to (0 with the built-in shaders; -1 binds none).
extern int g_batch_base_stage;
/// Test hook: the next N buffer maps fail as a driver's would.
extern int g_batch_test_fail_maps;

/// Room for `n` vertices of `format` drawn as `primitive` with `texture`; the caller writes all n.
void* gfx_batch_begin(int primitive, Texture* texture, int format, int n);
/// Draws the open batch (if any), then sends dirty render states to the device.
void gfx_batch_flush();
inline void gpu_flush() { gfx_batch_flush(); }
/// Gives back the last `n` reserved vertices.
void gfx_batch_unreserve(int n);
inline int gfx_batch_max_vertices() { return BATCH_MAX_VERTICES; }
inline int gfx_batch_max_bytes() { return BATCH_MAX_BYTES; }
/// Forgets `t` as the batch texture (flushing first) when it is.
void gfx_batch_forget_texture(Texture* t);

/// Binds and draws `count` vertices from `byte_offset` of the OpenGL buffer `buffer`.
void gfx_draw(int primitive, int count, size_t byte_offset, int format, uint32_t buffer);
/// Draws from a caller-owned static buffer with `texture` on the base stage.
void gfx_draw_buffer(int primitive, int count, size_t byte_offset, int format, Texture* texture, VertexBufferNode* node);

/// Creates the built-in programs and vertex arrays (after the old ones are released).
bool gfx_builtin_shaders();
/// Releases the ring, the built-in programs and the vertex arrays.
void gfx_release_vertex_buffers();
void gfx_frame_stats_end();
/// Stride of a format id: 16, 24, 36; 1 (logged) for unknown script formats.
int gfx_format_stride(int format);
inline bool gfx_format_has_pos_colour(uint32_t usage) { return (usage & 0x6) == 0x6; }
inline bool gfx_prim_drawable_direct(int primitive) { return primitive != PRIM_TRIANGLE_FAN; }
inline bool gfx_static_buffers_persist() { return true; }
