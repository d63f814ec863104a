// gfx/vertex_format.h: vertex layouts that scripts describe element by element, kept in a registry by
// id. The batch, the game shaders and the script vertex buffers read them.
#pragma once
#include <cstddef>
#include <cstdint>

/// Element types: the value kind and its size.
enum VertexElementType : int32_t {
    VTYPE_FLOAT1 = 1, VTYPE_FLOAT2 = 2, VTYPE_FLOAT3 = 3, VTYPE_FLOAT4 = 4,
    VTYPE_COLOUR = 5,  ///< four unsigned bytes read as normalised reals
    VTYPE_UBYTE4 = 6,  ///< four unsigned bytes read as integers
};
/// Element usages; 5 to 14 are accepted from scripts for custom elements (5 and 6 are stored as 4).
enum VertexUsage : int32_t { VUSAGE_POSITION = 1, VUSAGE_COLOUR = 2, VUSAGE_NORMAL = 3, VUSAGE_TEXCOORD = 4 };
inline constexpr int32_t VFORMAT_MAX_ELEMENTS = 32;
inline constexpr int32_t VFORMAT_ID_BIT = 0x1000000;

/// Bytes of an element type; 0 for an unknown type.
int32_t vertex_type_size(int32_t type);

struct VertexElement {
    int32_t offset = 0;
    int32_t type = 0;
    int32_t usage = 0;
    uint32_t bit = 0;
};

/// How the device reads one element: its type, offset, usage and the running index among the
/// format's elements of that usage.
struct VertexInputElement {
    int32_t type = 0;
    int32_t offset = 0;
    int32_t usage = 0;
    int32_t usage_index = 0;
};

struct VertexFormat {
    int32_t id = 0;
    int32_t element_count = 0;
    VertexElement elements[VFORMAT_MAX_ELEMENTS];
    VertexInputElement* inputs = nullptr;  ///< element_count descriptions; null until the format is finished
    uint32_t bits = 0;                     ///< OR of the element bits
    int32_t stride = 0;
    uint32_t usages = 0;                   ///< bit 1 << usage for each element
    VertexFormat* next = nullptr;          ///< registry chain

    /// Appends an element after the others (an unknown type counts as size 0).
    void add_element(int32_t type, int32_t usage, uint32_t bit);
};

/// The finished format of an id, or null; the last answer is cached.
VertexFormat* vformat_find(int32_t id);
bool vformat_exists(int32_t id);
/// Finishes and registers a format made with new (the registry owns it from then on): assigns the
/// next id and builds its input descriptions. Answers the id.
int32_t vformat_register(VertexFormat* format);
/// Flushes the batch and frees the format of the id (nothing when unknown).
void vformat_delete(int32_t id);
/// Flushes the batch and frees every format (shut-down). Ids are not reused afterwards.
void vformat_free_all();
/// Format ids count from the first again, as every game starts (each pass of the restart loop).
void vformat_ids_reset();
/// Builds the input descriptions of a format (one per element).
void gfx_input_layout(VertexFormat& format);

/// Reverses the byte order of every 4-byte component of `count` vertices of the format from byte
/// `offset` of a `size`-byte buffer (a colour or four-byte element is one component), for vertex
/// data of the other byte order. Without wrap the count is cut to what fits and an offset outside
/// the buffer does nothing; with wrap positions wrap modulo the size and the count is cut to
/// size / stride. A null buffer, a null format or a size of 0 or less does nothing.
void vformat_swap_endian(const VertexFormat* format, uint8_t* buffer, int64_t count, int64_t offset, int64_t size,
                         bool wrap);

/// Registers the vertex-format built-ins.
void vformat_builtins_register();
/// The builder's state, for tests: the format being built (null when none).
VertexFormat* vformat_building();
/// Drops a format that was begun and never ended.
void vformat_builder_reset();
