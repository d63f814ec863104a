// skeleton/attachment.h: what slots show — regions, meshes, bounding polygons, paths, points and
// clipping polygons — with their world geometry and texture coordinates.
//
// Every attachment starts with the Attachment base (name, kind, dispose operation). The kinds
// with vertices derive from VertexAttachment. Records are made zero-filled; each kind's dispose
// frees what it owns (a linked mesh owns only its path, uvs and base; it shares the rest with
// its parent mesh).
#pragma once
#include <cstdint>

#include "skeleton/colour.h"

struct Bone;
struct Skeleton;
struct Slot;
struct SlotDefinition;

enum AttachmentKind : int32_t {
    ATTACHMENT_REGION = 0,
    ATTACHMENT_BOUNDING_POLYGON = 1,
    ATTACHMENT_MESH = 2,
    ATTACHMENT_LINKED_MESH = 3,
    ATTACHMENT_PATH = 4,
    ATTACHMENT_POINT = 5,
    ATTACHMENT_CLIPPING = 6,
};

struct Attachment {
    char* name;
    AttachmentKind kind;
    void (*dispose)(Attachment* attachment);
};

struct VertexAttachment : Attachment {
    /// Null for unweighted vertices; else per vertex: bone count n, then n bone indices.
    int32_t bones_count;
    int32_t* bones;
    /// Unweighted: x, y per vertex; weighted: x, y, weight per (vertex, bone) pair.
    int32_t vertices_count;
    float* vertices;
    /// 2 x the number of vertices.
    int32_t world_vertices_length;
    /// A process-wide 16-bit counter shifted left by 11; deform timelines key on it.
    int32_t id;
};

struct RegionAttachment : Attachment {
    char* path;
    float x, y, scale_x, scale_y, rotation, width, height;
    RgbaColor color;
    /// The atlas region it draws (or the host's own record).
    void* renderer_object;
    float region_offset_x, region_offset_y;
    float region_width, region_height;
    float region_untrimmed_width, region_untrimmed_height;
    /// The four corners' local positions: (lx, ly), (lx, ly2), (lx2, ly2), (lx2, ly).
    float offset[8];
    /// The four corners' texture coordinates in the order of offset.
    float uvs[8];
};

struct MeshAttachment : VertexAttachment {
    void* renderer_object;
    float region_offset_x, region_offset_y;
    float region_width, region_height;
    float region_untrimmed_width, region_untrimmed_height;
    float region_u, region_v, region_u2, region_v2;
    int32_t region_rotate;
    char* path;
    /// 2 per vertex, unit coordinates inside the region.
    float* region_uvs;
    /// 2 per vertex, texture coordinates (mesh_attachment_update_uvs).
    float* uvs;
    int32_t triangles_count;
    uint16_t* triangles;
    RgbaColor color;
    int32_t hull_length;
    int32_t edges_count;
    int32_t* edges;
    /// Set for a linked mesh: then the arrays above (not path or uvs) are the parent's.
    MeshAttachment* parent_mesh;
    int32_t inherit_deform;
    float width, height;
};

struct BoundingPolygonAttachment : VertexAttachment {};

struct PathAttachment : VertexAttachment {
    /// Cumulative length of each curve along the path.
    int32_t lengths_count;
    float* lengths;
    int32_t closed;
    int32_t constant_speed;
};

struct PointAttachment : VertexAttachment {
    float x, y, rotation;
    RgbaColor color;
};

struct ClippingAttachment : VertexAttachment {
    /// Clipping stops after this slot is drawn; null: at the end.
    SlotDefinition* end_slot;
};

/// Scale 1, colour white.
RegionAttachment* region_attachment_create(const char* name);
/// Colour white; kind ATTACHMENT_MESH (a linked mesh is a mesh with a parent).
MeshAttachment* mesh_attachment_create(const char* name);
BoundingPolygonAttachment* bounding_polygon_attachment_create(const char* name);
PathAttachment* path_attachment_create(const char* name);
PointAttachment* point_attachment_create(const char* name);
ClippingAttachment* clipping_attachment_create(const char* name);
/// Calls the attachment's dispose operation; null does nothing.
void attachment_release(Attachment* attachment);
/// True for the kinds that derive from VertexAttachment.
bool attachment_has_vertices(const Attachment* attachment);

/// Writes count / 2 world points of the vertices from start (a float index, 2 per vertex) to
/// out[offset + j * stride], using the slot's bone (or, weighted, the skeleton's bones) and the
/// slot's deform when it has one. Weighted vertices naming a bone the skeleton lacks skip it.
void vertex_attachment_compute_world_vertices(const VertexAttachment* attachment, const Slot* slot, int32_t start,
                                              int32_t count, float* out, int32_t offset, int32_t stride);

/// Computes the four corner positions from position, scale, rotation, size and the trim.
void region_attachment_update_offset(RegionAttachment* region);
/// Texture coordinates of the four corners in the order of offset.
void region_attachment_set_uvs(RegionAttachment* region, float u, float v, float u2, float v2, bool rotate);
/// Writes the corners 4, 1, 2, 3 of offset through the bone's matrix to out[offset + j * stride].
void region_attachment_compute_world_vertices(const RegionAttachment* region, const Bone* bone, float* out,
                                              int32_t offset, int32_t stride);

/// (Re)computes uvs (world-vertex length floats) from the region uvs and the atlas region.
void mesh_attachment_update_uvs(MeshAttachment* mesh);
/// Links a mesh to its parent: it then shares the parent's vertex data (not copies).
void mesh_attachment_set_parent_mesh(MeshAttachment* mesh, MeshAttachment* parent);

void point_attachment_compute_world_position(const PointAttachment* point, const Bone* bone, float* x, float* y);
/// Degrees.
float point_attachment_compute_world_rotation(const PointAttachment* point, const Bone* bone);

/// Per-vertex effects (begin for a skeleton, transform each vertex, end).
struct VertexEffect {
    void (*begin)(VertexEffect* effect, Skeleton* skeleton);
    void (*transform)(VertexEffect* effect, float* x, float* y, float* u, float* v, RgbaColor* light, RgbaColor* dark);
    void (*end)(VertexEffect* effect);
};

/// Moves each vertex by a triangular random amount within +-jitter on each axis.
struct JitterVertexEffect : VertexEffect {
    float jitter_x, jitter_y;
};

/// Turns vertices within radius of the centre (relative to the skeleton's position) by up to
/// angle degrees, most at the centre (in-out power easing).
struct SwirlVertexEffect : VertexEffect {
    float center_x, center_y, radius, angle;
    float world_x, world_y;
};

JitterVertexEffect* jitter_vertex_effect_create(float jitter_x, float jitter_y);
void jitter_vertex_effect_dispose(JitterVertexEffect* effect);
SwirlVertexEffect* swirl_vertex_effect_create(float radius);
void swirl_vertex_effect_dispose(SwirlVertexEffect* effect);
