// skeleton/attachment.cpp: attachment records, their constructors and per-kind dispose.
#include "skeleton/attachment.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"

namespace {

// Ids of vertex attachments: a 16-bit counter, shifted so that deform property ids keep room
// for the slot index below it.
uint16_t g_next_vertex_id;

// Each call steps the counter by one; the third id is 2 << 11 = 4096. The largest, 65535 << 11 =
// 134215680, still fits in int32_t, so an id is never negative. The low 11 bits stay zero for the
// slot index.
int32_t next_vertex_attachment_id()
{
    return static_cast<int32_t>(static_cast<uint32_t>(g_next_vertex_id++) << 11);
}

// Frees the record itself, so every per-kind dispose must call this last, after it has read its
// own pointers out of the record.
void dispose_base(Attachment* attachment)
{
    runtime_free(attachment->name);
    runtime_free(attachment);
}

void dispose_vertex_arrays(VertexAttachment* attachment)
{
    runtime_free(attachment->bones);
    runtime_free(attachment->vertices);
}

void dispose_region(Attachment* attachment)
{
    runtime_free(static_cast<RegionAttachment*>(attachment)->path);
    dispose_base(attachment);
}

// A mesh with a parent holds borrowed pointers from mesh_attachment_set_parent_mesh, so freeing
// them here as well would free the parent's arrays twice. The parent is only tested against null
// and not read, so parent and linked mesh may be disposed in either order.
void dispose_mesh(Attachment* attachment)
{
    auto* mesh = static_cast<MeshAttachment*>(attachment);
    runtime_free(mesh->path);
    runtime_free(mesh->uvs);
    if (!mesh->parent_mesh) {
        runtime_free(mesh->region_uvs);
        runtime_free(mesh->triangles);
        runtime_free(mesh->edges);
        dispose_vertex_arrays(mesh);
    }
    dispose_base(attachment);
}

void dispose_path(Attachment* attachment)
{
    auto* path = static_cast<PathAttachment*>(attachment);
    runtime_free(path->lengths);
    dispose_vertex_arrays(path);
    dispose_base(attachment);
}

// Serves the kinds that own nothing beyond the vertex arrays: bounding polygons, points and
// clipping polygons. A clipping polygon's end_slot is only a reference and is left alone.
void dispose_vertex(Attachment* attachment)
{
    dispose_vertex_arrays(static_cast<VertexAttachment*>(attachment));
    dispose_base(attachment);
}

// Shared constructor: allocates the record, then sets its name, kind and dispose operation. A null
// name is stored as an empty text. The dispose function must match T, because it casts the base
// pointer back to that type without checking the kind.
template <typename T>
T* make(const char* name, AttachmentKind kind, void (*dispose)(Attachment*))
{
    T* attachment = RT_NEW(T);
    attachment->name = RT_COPY_TEXT(name ? name : "");
    attachment->kind = kind;
    attachment->dispose = dispose;
    // Resolved at compile time because RegionAttachment has no id field. Regions therefore use up
    // no ids.
    if constexpr (std::is_base_of_v<VertexAttachment, T>)
        attachment->id = next_vertex_attachment_id();
    return attachment;
}

} // namespace

// The sizes and trim fields stay zero here. They must be filled before
// region_attachment_update_offset, which divides by the untrimmed width and height.
RegionAttachment* region_attachment_create(const char* name)
{
    auto* region = make<RegionAttachment>(name, ATTACHMENT_REGION, dispose_region);
    region->scale_x = region->scale_y = 1;
    region->color = {1, 1, 1, 1};
    return region;
}

MeshAttachment* mesh_attachment_create(const char* name)
{
    auto* mesh = make<MeshAttachment>(name, ATTACHMENT_MESH, dispose_mesh);
    mesh->color = {1, 1, 1, 1};
    return mesh;
}

BoundingPolygonAttachment* bounding_polygon_attachment_create(const char* name)
{
    return make<BoundingPolygonAttachment>(name, ATTACHMENT_BOUNDING_POLYGON, dispose_vertex);
}

PathAttachment* path_attachment_create(const char* name)
{
    return make<PathAttachment>(name, ATTACHMENT_PATH, dispose_path);
}

PointAttachment* point_attachment_create(const char* name)
{
    return make<PointAttachment>(name, ATTACHMENT_POINT, dispose_vertex);
}

ClippingAttachment* clipping_attachment_create(const char* name)
{
    return make<ClippingAttachment>(name, ATTACHMENT_CLIPPING, dispose_vertex);
}

void attachment_release(Attachment* attachment)
{
    if (attachment)
        attachment->dispose(attachment);
}

// Check this before casting to VertexAttachment: a region lacks the bones, vertices and id fields.
// Null gives false.
bool attachment_has_vertices(const Attachment* attachment)
{
    return attachment && attachment->kind != ATTACHMENT_REGION;
}

// ---- geometry ----

namespace {
constexpr float PI_FLOAT = 3.14159265358979323846f;
constexpr float DEG_RAD = PI_FLOAT / 180.0f;
} // namespace

void vertex_attachment_compute_world_vertices(const VertexAttachment* attachment, const Slot* slot, int32_t start,
                                              int32_t count, float* out, int32_t offset, int32_t stride)
{
    // From here count is the end position in out, not a number of floats. With offset 2, stride 5
    // and 8 floats it becomes 2 + 4 * 5 = 22, so points are written at 2, 7, 12 and 17.
    count = offset + (count >> 1) * stride;
    const Skeleton* skeleton = slot->bone->skeleton;
    const float* deform = slot->deform_count > 0 ? slot->deform : nullptr;

    // Unweighted vertices follow the slot's bone alone. Here the deform replaces the stored
    // vertices, so it holds complete positions, whereas in the weighted branch below it holds
    // amounts to add.
    if (!attachment->bones) {
        const float* source = deform ? deform : attachment->vertices;
        const Bone* bone = slot->bone;
        const float x = bone->world_x, y = bone->world_y;
        const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
        for (int32_t v = start, w = offset; w < count; v += 2, w += stride) {
            const float vx = source[v], vy = source[v + 1];
            out[w] = vx * a + vy * b + x;
            out[w + 1] = vx * c + vy * d + y;
        }
        return;
    }

    // Skip the first start / 2 vertices: their bone lists, their (x, y, weight) triples and
    // their deform pairs.
    const int32_t* bones = attachment->bones;
    // Lists have different lengths, so the starting place can only be found by walking them. With
    // bones {1, 4, 2, 4, 7, ...} and start 4, two vertices are passed: v ends at 5 and skip at 3,
    // which puts b at 9 and f at 6.
    int32_t v = 0, skip = 0;
    for (int32_t i = 0; i < start; i += 2) {
        const int32_t n = bones[v];
        v += n + 1;
        skip += n;
    }
    const float* vertices = attachment->vertices;
    Bone* const* skeleton_bones = skeleton->bones;
    const int32_t bone_count = skeleton->bones_count;
    int32_t b = skip * 3, f = skip << 1;
    for (int32_t w = offset; w < count; w += stride) {
        float wx = 0, wy = 0;
        int32_t n = bones[v++];
        // Turns the bone count into the end index of this vertex's list in bones.
        n += v;
        for (; v < n; v++, b += 3, f += 2) {
            const int32_t index = bones[v];
            // The loop header still advances b and f on continue, so the weights and deform pairs
            // stay in step with the bone list.
            if (index < 0 || index >= bone_count)
                continue;
            const Bone* bone = skeleton_bones[index];
            float vx = vertices[b], vy = vertices[b + 1];
            const float weight = vertices[b + 2];
            // Each (vertex, bone) pair has its own deform pair, in that bone's local space, so it
            // is added before the bone's matrix is applied.
            if (deform) {
                vx += deform[f];
                vy += deform[f + 1];
            }
            wx += (vx * bone->a + vy * bone->b + bone->world_x) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->world_y) * weight;
        }
        out[w] = wx;
        out[w + 1] = wy;
    }
}

// Places the packed pixels inside the untrimmed rectangle, which is centred on the origin, then
// rotates and moves the corners. With width 100, untrimmed width 50 and scale 1, one pixel is 2
// units; a trim offset of 5 and packed width of 40 give lx = -50 + 10 = -40 and lx2 = -40 + 80 =
// 40. Call it again after changing any of these inputs, as the corners are stored.
void region_attachment_update_offset(RegionAttachment* region)
{
    const float rsx = region->width / region->region_untrimmed_width * region->scale_x;
    const float rsy = region->height / region->region_untrimmed_height * region->scale_y;
    const float lx = -region->width / 2 * region->scale_x + region->region_offset_x * rsx;
    const float ly = -region->height / 2 * region->scale_y + region->region_offset_y * rsy;
    const float lx2 = lx + region->region_width * rsx;
    const float ly2 = ly + region->region_height * rsy;
    const float k = std::cos(region->rotation * DEG_RAD), s = std::sin(region->rotation * DEG_RAD);
    const float corners[8] = {lx, ly, lx, ly2, lx2, ly2, lx2, ly};
    for (int i = 0; i < 8; i += 2) {
        const float px = corners[i], py = corners[i + 1];
        region->offset[i] = px * k - py * s + region->x;
        region->offset[i + 1] = py * k + px * s + region->y;
    }
}

// Pair j belongs to the j-th vertex written by region_attachment_compute_world_vertices, which
// starts at the corner (lx2, ly). Unrotated, that corner gets (u2, v2). When the image is stored
// turned, moving along local x changes v instead of u, so the same corner gets (u2, v).
void region_attachment_set_uvs(RegionAttachment* region, float u, float v, float u2, float v2, bool rotate)
{
    float* uvs = region->uvs;
    if (rotate) {
        const float r[8] = {u2, v, u2, v2, u, v2, u, v};
        std::memcpy(uvs, r, sizeof r);
    } else {
        const float r[8] = {u2, v2, u, v2, u, v, u2, v};
        std::memcpy(uvs, r, sizeof r);
    }
}

void region_attachment_compute_world_vertices(const RegionAttachment* region, const Bone* bone, float* out,
                                              int32_t offset, int32_t stride)
{
    // Starts at corner 3 so that the written vertices line up with the pairs in uvs: vertex 1 is
    // (lx, ly) and takes (u, v2) in the unrotated case.
    static const int corner_order[4] = {3, 0, 1, 2};
    for (int j = 0; j < 4; j++) {
        const float px = region->offset[corner_order[j] * 2], py = region->offset[corner_order[j] * 2 + 1];
        float* w = out + offset + j * stride;
        w[0] = px * bone->a + py * bone->b + bone->world_x;
        w[1] = px * bone->c + py * bone->d + bone->world_y;
    }
}

// Needs world_vertices_length, region_uvs and the region fields to be set first. Each mesh has its
// own uvs, linked ones included, because a linked mesh can draw another atlas region with the same
// unit coordinates. Without region_uvs the new array is left zero-filled.
void mesh_attachment_update_uvs(MeshAttachment* mesh)
{
    const int32_t n = mesh->world_vertices_length;
    runtime_free(mesh->uvs);
    mesh->uvs = RT_CALLOC(static_cast<size_t>(n > 0 ? n : 0), float);
    if (!mesh->region_uvs)
        return;
    const float u = mesh->region_u, v = mesh->region_v;
    const float width = mesh->region_u2 - u, height = mesh->region_v2 - v;
    const float* region_uvs = mesh->region_uvs;
    for (int32_t i = 0; i + 1 < n; i += 2) {
        // A turned image swaps the axes and flips one. For u from 0.25 to 0.75 and v from 0 to
        // 0.5, the unit point (0.5, 1) maps to (0.5, 0.5) unrotated and to (0.75, 0.25) rotated.
        if (mesh->region_rotate) {
            mesh->uvs[i] = u + region_uvs[i + 1] * width;
            mesh->uvs[i + 1] = v + height - region_uvs[i] * height;
        } else {
            mesh->uvs[i] = u + region_uvs[i] * width;
            mesh->uvs[i + 1] = v + region_uvs[i + 1] * height;
        }
    }
}

// Copies pointers and counts as they are now, so the parent must be fully read beforehand and must
// outlive the mesh's use. The mesh should not yet own arrays, since the old pointers are
// overwritten without being freed. Its uvs are not touched; run mesh_attachment_update_uvs
// afterwards.
void mesh_attachment_set_parent_mesh(MeshAttachment* mesh, MeshAttachment* parent)
{
    mesh->parent_mesh = parent;
    if (!parent)
        return;
    mesh->bones = parent->bones;
    mesh->bones_count = parent->bones_count;
    mesh->vertices = parent->vertices;
    mesh->vertices_count = parent->vertices_count;
    mesh->region_uvs = parent->region_uvs;
    mesh->triangles = parent->triangles;
    mesh->triangles_count = parent->triangles_count;
    mesh->hull_length = parent->hull_length;
    mesh->world_vertices_length = parent->world_vertices_length;
    mesh->edges = parent->edges;
    mesh->edges_count = parent->edges_count;
    mesh->width = parent->width;
    mesh->height = parent->height;
}

void point_attachment_compute_world_position(const PointAttachment* point, const Bone* bone, float* x, float* y)
{
    *x = point->x * bone->a + point->y * bone->b + bone->world_x;
    *y = point->x * bone->c + point->y * bone->d + bone->world_y;
}

// Sends the point's direction through the bone's matrix without the translation and measures the
// resulting angle, so scale, shear and flips count. With a = 1, d = -1, b = c = 0, a rotation of
// 30 gives -30. The result lies within -180 to 180.
float point_attachment_compute_world_rotation(const PointAttachment* point, const Bone* bone)
{
    const float k = std::cos(point->rotation * DEG_RAD), s = std::sin(point->rotation * DEG_RAD);
    return std::atan2(bone->c * k + bone->d * s, bone->a * k + bone->b * s) / DEG_RAD;
}

// ---- vertex effects ----

namespace {

// Empty operations fill the table so that begin and end can be called without a null check.
void effect_nothing_begin(VertexEffect*, Skeleton*) {}
void effect_nothing_end(VertexEffect*) {}

// Draws new random amounts on every call, so passing the same vertex twice moves it differently.
// Texture coordinates and colours are left unchanged.
void jitter_transform(VertexEffect* effect, float* x, float* y, float*, float*, RgbaColor*, RgbaColor*)
{
    const auto* jitter = static_cast<JitterVertexEffect*>(effect);
    *x += runtime_random_triangular(-jitter->jitter_x, jitter->jitter_x);
    *y += runtime_random_triangular(-jitter->jitter_y, jitter->jitter_y);
}

// Fixes the centre in world space for the vertices that follow. swirl_transform reads world_x and
// world_y, so begin must run first, and again once the skeleton has moved.
void swirl_begin(VertexEffect* effect, Skeleton* skeleton)
{
    auto* swirl = static_cast<SwirlVertexEffect*>(effect);
    swirl->world_x = skeleton->x + swirl->center_x;
    swirl->world_y = skeleton->y + swirl->center_y;
}

void swirl_transform(VertexEffect* effect, float* x, float* y, float*, float*, RgbaColor*, RgbaColor*)
{
    const auto* swirl = static_cast<SwirlVertexEffect*>(effect);
    const float dx = *x - swirl->world_x, dy = *y - swirl->world_y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that a NaN distance also leaves the vertex alone. A
    // radius of 0 always returns here, before the division by it below.
    if (!(dist < swirl->radius))
        return;
    // The fraction runs from 0 at the rim to 1 at the centre, so there is no jump where the effect
    // stops. With radius 100 and distance 25 it is 0.75 before easing.
    const float theta = runtime_interpolate(runtime_ease_pow_in_out, 0, swirl->angle * DEG_RAD,
                                            (swirl->radius - dist) / swirl->radius);
    const float k = std::cos(theta), s = std::sin(theta);
    *x = k * dx - s * dy + swirl->world_x;
    *y = s * dx + k * dy + swirl->world_y;
}

} // namespace

// Vertex effects of the skeleton runtime.
JitterVertexEffect* jitter_vertex_effect_create(float jitter_x, float jitter_y)
{
    JitterVertexEffect* effect = RT_NEW(JitterVertexEffect);
    effect->begin = effect_nothing_begin;
    effect->transform = jitter_transform;
    effect->end = effect_nothing_end;
    effect->jitter_x = jitter_x;
    effect->jitter_y = jitter_y;
    return effect;
}

void jitter_vertex_effect_dispose(JitterVertexEffect* effect) { runtime_free(effect); }

// The centre and angle start at zero and are set directly on the record; until the angle is set
// the effect turns nothing.
SwirlVertexEffect* swirl_vertex_effect_create(float radius)
{
    SwirlVertexEffect* effect = RT_NEW(SwirlVertexEffect);
    effect->begin = swirl_begin;
    effect->transform = swirl_transform;
    effect->end = effect_nothing_end;
    effect->radius = radius;
    return effect;
}

void swirl_vertex_effect_dispose(SwirlVertexEffect* effect) { runtime_free(effect); }
