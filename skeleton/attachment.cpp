// skeleton/attachment.cpp: attachment records, their constructors and per-kind dispose.
#include "skeleton/attachment.h"

#include <type_traits>

#include "skeleton/runtime_hooks.h"

namespace {

// Ids of vertex attachments: a 16-bit counter, shifted so that deform property ids keep room
// for the slot index below it.
uint16_t g_next_vertex_id;

int32_t next_vertex_attachment_id()
{
    return static_cast<int32_t>(static_cast<uint32_t>(g_next_vertex_id++) << 11);
}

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

void dispose_vertex(Attachment* attachment)
{
    dispose_vertex_arrays(static_cast<VertexAttachment*>(attachment));
    dispose_base(attachment);
}

template <typename T>
T* make(const char* name, AttachmentKind kind, void (*dispose)(Attachment*))
{
    T* attachment = RT_NEW(T);
    attachment->name = RT_COPY_TEXT(name ? name : "");
    attachment->kind = kind;
    attachment->dispose = dispose;
    if constexpr (std::is_base_of_v<VertexAttachment, T>)
        attachment->id = next_vertex_attachment_id();
    return attachment;
}

} // namespace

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

bool attachment_has_vertices(const Attachment* attachment)
{
    return attachment && attachment->kind != ATTACHMENT_REGION;
}
