// gfx/vertex_batch.h: the one open vertex batch, the ring of streaming vertex buffers and draw submission.
//
// Vertices are written straight into a mapped range of a ring buffer: a reservation returns a pointer
// there, and a flush only unmaps and draws. Quads have their own reservation (four vertices each, drawn
// as two triangles through one static 16-bit index buffer shared by every quad batch).
#pragma once
#include <cstddef>
#include <cstdint>

struct Texture;

enum Primitive : int {
    PRIM_POINT_LIST = 1, PRIM_LINE_LIST = 2, PRIM_LINE_STRIP = 3,
    PRIM_TRIANGLE_LIST = 4, PRIM_TRIANGLE_STRIP = 5, PRIM_TRIANGLE_FAN = 6,
    /// Quads of four vertices each (only through gfx_batch_begin_quads and gfx_draw); any other kind
    /// outside 1..6 given to gfx_batch_begin is a point list.
    PRIM_QUAD_LIST = 0x100,
};

// Built-in vertex formats; the id equals the stride in bytes.
constexpr int VERTEX_FORMAT_COLOUR = 16;    ///< x, y, z, colour
constexpr int VERTEX_FORMAT_TEXTURED = 24;  ///< u, v, colour, x, y, z
constexpr int VERTEX_FORMAT_3D = 36;        ///< x, y, z, nx, ny, nz, colour, u, v
constexpr int VERTEX_FORMAT_SCRIPT_BIT = 0x1000000;

constexpr int BATCH_MAX_VERTICES = 16384;  ///< the most one reservation may ask for
constexpr int BATCH_MAX_BYTES = 0x90000;   ///< 589,824: likewise, in bytes
/// Quads one draw can index with 16-bit indices (65,536 vertices).
constexpr int BATCH_MAX_QUADS = 16384;
/// Size of a new ring buffer: room for several full quad batches of any built-in format.
constexpr size_t RING_NODE_BYTES = 0x400000;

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
    uint8_t* store = nullptr;          ///< where the batch's vertices go: mapped buffer memory or `scratch`
    int store_vertices = 0;            ///< room at `store`, in vertices
    bool non_mergeable = true;
    VertexBufferNode* node = nullptr;  ///< the ring buffer `store` is mapped from; null when writing to scratch
    bool map_failed = false;           ///< the driver refused the mapping: the vertices go to scratch, undrawn
    uint8_t* scratch = nullptr;        ///< CPU store for batches that cannot be drawn (no device, failed map)
    size_t scratch_bytes = 0;
};

struct BatchStats {
    uint64_t frame = 0;             ///< ended frames
    uint64_t reservations = 0;
    uint64_t draw_calls = 0;
    uint64_t texture_binds = 0;
    uint64_t vertices_this_frame = 0;  ///< as triangle lists: fans (n - 2) x 3, quads 6 each
    int largest_batch = 0;
    uint64_t largest_frame = 0;
    int longest_probe[2] = {0, 0};
    int ring_nodes = 0;
    uint64_t failed_maps = 0;
};

extern VertexBatch g_batch;
extern BatchStats g_batch_stats;
/// A game shader program the batch draws with instead of the built-in ones; 0 for none.
extern uint32_t g_batch_program;
/// Texture stage the batch's texture is bound to (0 with the built-in shaders; -1 binds none).
extern int g_batch_base_stage;
/// Test hook: the next N buffer maps fail as a driver's would.
extern int g_batch_test_fail_maps;
/// Capture hook for tests and tools: when set, it sees every batch's vertices (as reserved, fans still
/// fans) just before the batch is drawn or dropped. Reading mapped buffer memory is slow; leave it null
/// in a running game.
extern void (*g_batch_capture_test_seam)(int primitive, const Texture* texture, int format, const void* vertices, int count);

/// Room for `n` vertices of `format` drawn as `primitive` with `texture`. The caller writes all n before
/// the next batch call: the room is mapped buffer memory, which any flush unmaps.
void* gfx_batch_begin(int primitive, Texture* texture, int format, int n);
/// Room for `quads` quads of four vertices each, in order around the quad (for example top-left,
/// top-right, bottom-right, bottom-left). Each is drawn as the triangles (0, 1, 2) and (2, 3, 0):
/// the same pixels as a six-vertex list of those two triangles, so a list's diagonal is kept by
/// starting at one of its ends. Quads continue a batch only of quads.
void* gfx_batch_begin_quads(Texture* texture, int format, int quads);
/// Draws the open batch (if any), then sends dirty render states to the device.
void gfx_batch_flush();
inline void gpu_flush() { gfx_batch_flush(); }
/// Gives back the last `n` reserved vertices.
void gfx_batch_unreserve(int n);
inline int gfx_batch_max_vertices() { return BATCH_MAX_VERTICES; }
inline int gfx_batch_max_bytes() { return BATCH_MAX_BYTES; }
/// Forgets `t` as the batch texture (flushing first) when it is.
void gfx_batch_forget_texture(Texture* t);

/// Binds and draws `count` vertices from `byte_offset` of the OpenGL buffer `buffer` (a quad list draws
/// count / 4 quads).
void gfx_draw(int primitive, int count, size_t byte_offset, int format, uint32_t buffer);
/// Draws from a caller-owned static buffer with `texture` on the base stage.
void gfx_draw_buffer(int primitive, int count, size_t byte_offset, int format, Texture* texture, VertexBufferNode* node);

/// Creates the vertex arrays and the quad indices (after the old ones and the built-in programs are
/// released; each built-in program is linked when first drawn with).
bool gfx_builtin_shaders();
/// Releases the ring, the built-in programs and the vertex arrays.
void gfx_release_vertex_buffers();
void gfx_frame_stats_end();
/// Stride of a format id: 16, 24, 36, a script format's own; 1 (logged) for unknown ids.
int gfx_format_stride(int format);
/// Drops the cached vertex arrays of a script format (it is being deleted).
void gfx_input_layouts_forget(int format);
/// Drops every cached vertex array of script formats (programs or the context are going away).
void gfx_input_layouts_clear();
/// The attribute name a game shader gives an element of `usage` that is the `index`-th of that
/// usage in its format: "in_Position", "in_Colour", "in_Normal", "in_TextureCoord", "in_Usage<u>",
/// followed by the index when it is above 0. Writes into `out` (at least 32 bytes).
const char* gfx_attribute_name(int usage, int index, char* out);
/// The fixed location of the first element of usages 1 to 4 (position, colour, normal, texture
/// coordinate: 0 to 3); -1 for others.
int gfx_attribute_fixed_location(int usage, int index);
inline bool gfx_format_has_pos_colour(uint32_t usage) { return (usage & 0x6) == 0x6; }
/// Whether a caller-owned buffer of `primitive` may be drawn as it is: every primitive but the
/// triangle fan, which callers turn into a list first.
inline bool gfx_prim_drawable_direct(int primitive) { return primitive != PRIM_TRIANGLE_FAN; }
/// Static vertex buffers keep their contents across a lost context: their owners keep the bytes
/// and the device buffers are made again from them on the next draw.
inline bool gfx_static_buffers_persist() { return true; }
