// assets/vector_sprite.h: vector sprites: items (triangulated shapes and bitmaps), a timeline of frames that
// place them, gradient ramps, run-length collision masks, bounds and the point test against a shape.
//
// The data block (from a sprite record or a vector file) is a run of 32-bit little-endian words; the
// reader checks every count and index against the block and against the mesh it belongs to, so a
// block that loads can be drawn and tested without further checks. See docs/format.md for the layout.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/matrix.h"

struct Sprite;
struct SpriteBox;
struct Texture;

/// Pixels per vector data unit: bounds read from a block are multiplied by it.
constexpr float VECTOR_SCALE = 0.05f;
/// Radial ramps: texel (x, y) of the 64 x 64 ramp takes the colour at distance / R x K.
constexpr float VECTOR_RAMP_RADIUS = 32.0f;
constexpr float VECTOR_RAMP_SCALE = 255.0f;
/// The point test's shapes are moved by this many data units (before scaling) in x and y.
constexpr float VECTOR_POINT_OFFSET = 0.0f;
/// The most vertices of one mesh the point test transforms.
constexpr uint32_t VECTOR_MESH_POINTS_MAX = 65536;

enum VectorItemType : int32_t { VECTOR_ITEM_SHAPE = 1, VECTOR_ITEM_BITMAP = 2 };
enum VectorFillType : int32_t { VECTOR_FILL_SOLID = 1, VECTOR_FILL_GRADIENT = 2, VECTOR_FILL_BITMAP = 3 };

struct VectorGradientPoint {
    int32_t position = 0;  ///< 0 to 255
    uint32_t colour = 0;
};

struct VectorFillStyle {
    int32_t type = 0;                          ///< VectorFillType; another value is an empty style
    uint32_t colour = 0;                       ///< solid
    int32_t gradient_kind = 0;                 ///< 0 linear, 1 radial
    int32_t gradient_extra = -1;               ///< the word of version 8 and later
    Matrix4 matrix{};                          ///< gradient and bitmap fills
    std::vector<VectorGradientPoint> points;
    int32_t ramp_slot = -1;                    ///< the gradient's ramp texture
    Texture* ramp_texture = nullptr;
    int32_t bitmap_kind = 0;
    int32_t bitmap_id = 0;
    int32_t bitmap_item = -1;                  ///< index of the earlier bitmap item with that id, -1 none
};

/// One mesh; index lists hold 16-bit indices. Triangles and list B name `vertices`; lists E, F and H
/// name list G when the block has it (version 5 and later), else `vertices`.
struct VectorMesh {
    uint32_t word0 = 0, word2 = 0;
    int32_t fill_style = -1;
    std::vector<float> vertices;      ///< x, y pairs
    std::vector<uint16_t> list_b;     ///< pairs
    std::vector<uint16_t> triangles;  ///< triples
    std::vector<float> list_d;        ///< pairs
    std::vector<uint16_t> list_e;     ///< triples
    std::vector<uint16_t> list_f;     ///< pairs
    std::vector<float> list_g;        ///< pairs
    std::vector<uint16_t> list_h;     ///< pairs
    std::vector<float> list_i;        ///< pairs
    uint32_t vertex_count() const { return uint32_t(vertices.size() / 2); }
    uint32_t triangle_count() const { return uint32_t(triangles.size() / 3); }
};

struct VectorSubshape {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lines;  ///< one colour per line style
    std::vector<VectorMesh> meshes;
};

struct VectorItem {
    int32_t type = 0;
    int32_t id = 0;
    // Shapes.
    uint32_t kept[4] = {};
    std::vector<VectorSubshape> subshapes;
    // Bitmaps.
    int32_t encoding = 0;
    int32_t width = 0, height = 0;
    int32_t entry_index = -1;  ///< version 8 and later: index into the sprite's page entries
    int32_t slot = -1;
    Texture* texture = nullptr;
};

struct VectorPlacement {
    uint32_t kept[4] = {};
    int32_t multiply[4] = {};  ///< R, G, B, A
    int32_t add[4] = {};
    float bounds[4] = {};      ///< left, right, top, bottom (scaled)
    Matrix4 matrix{};
};

struct VectorFrame {
    float bounds[4] = {};  ///< left, right, top, bottom (scaled)
    std::vector<VectorPlacement> placements;
};

struct VectorTimeline {
    uint32_t word0 = 0;
    int32_t frame_count = 0;
    float bounds[4] = {};  ///< left, right, top, bottom (scaled)
    int32_t mask_count = 0, mask_width = 0, mask_height = 0;
    std::vector<VectorFrame> frames;
};

struct VectorSprite {
    int32_t version = 4;
    std::vector<VectorItem> items;
    VectorTimeline timeline;
};

/// Reads a data block into the sprite and makes it a vector sprite: items, ramps and bitmap textures,
/// frame count, size, masks, box, origin and radius. `from_file`: a vector file loaded at run time.
/// False (with `why`) for a null or malformed block; the sprite is then left without vector data.
bool sprite_load_vector(Sprite& s, const uint8_t* block, size_t size, int32_t origin_x, int32_t origin_y,
                        bool from_file, std::string& why);
/// Reads a vector file from the save folder, else the game folder; false when missing or malformed.
bool sprite_load_vector_file(Sprite& s, const char* path, int32_t origin_x, int32_t origin_y);
void sprite_free_vector(Sprite& s);
/// The item with that id, or null.
const VectorItem* sprite_find_item_by_id(const Sprite& s, int32_t id);

/// Decodes a bitmap item's parts by encoding into its own texture slot (slot -1 when it cannot be decoded).
void vector_bitmap_decode(VectorItem& item, int32_t encoding, int32_t width, int32_t height, const uint32_t lengths[3],
                          const uint8_t* const parts[3], const uint8_t* tables, size_t tables_size);
/// Makes the ramp texture of a gradient fill (linear 256 x 1, radial 64 x 64; other kinds none).
void vector_gradient_texture(VectorFillStyle& fill);
/// The ramp colour at `position` (clamped to 0..255).
uint32_t vector_gradient_colour(const VectorFillStyle& fill, int32_t position);
/// True when (px, py) lies in a filled triangle of shape item `id` placed at (x, y) with that angle
/// (degrees) and scales.
bool sprite_vector_collide_point(const Sprite& s, int32_t id, float x, float y, float angle, float scale_x,
                                 float scale_y, float px, float py);
/// True when (px, py) lies in a filled triangle of a shape that timeline frame `frame` shows, each
/// where its display entry puts it, the sprite placed as above with its origin at (x, y) as drawing
/// places it; false for a frame the timeline does not have and for a sprite that is not a vector sprite.
bool sprite_vector_point_test(const Sprite& s, int32_t frame, float x, float y, float angle, float scale_x,
                              float scale_y, float px, float py);

/// The timeline's bounds as a box (truncated), and a frame's bounds.
SpriteBox vector_sprite_bounds(const VectorSprite& v);
SpriteBox vector_frame_bounds(const VectorSprite& v, int32_t frame);
