// skeleton/attachment_factory.cpp: how the skeleton readers create attachments.
#include "skeleton/attachment_factory.h"

#include <cstdio>

#include "skeleton/atlas.h"
#include "skeleton/runtime_hooks.h"

// Both texts end in a colon and a space so the detail can follow directly. The extern declarations
// in the header give these constants external linkage; otherwise a namespace-level const would be
// local to this file.
const char ATTACHMENT_REGION_NOT_FOUND[] = "Region not found in the atlas: ";
const char ATTACHMENT_UNKNOWN_KIND[] = "Unknown attachment kind: ";

namespace {

// Resets the pointers as well, because this runs repeatedly on one factory and a stale pointer
// would be freed again.
void free_errors(AttachmentFactory* factory)
{
    runtime_free(factory->error);
    runtime_free(factory->error_detail);
    factory->error = nullptr;
    factory->error_detail = nullptr;
}

// Looks images up by path; name only becomes the attachment's name. The skin is not used. Failures
// are found before any record is made, so there is nothing to release on the null return.
Attachment* atlas_create(AttachmentFactory* factory, Skin*, AttachmentKind kind, const char* name, const char* path)
{
    auto* self = static_cast<AtlasAttachmentFactory*>(factory);
    switch (kind) {
    case ATTACHMENT_REGION: {
        // A factory without an atlas reports the same error as a path the atlas does not contain.
        AtlasRegion* region = self->atlas ? atlas_find_region(self->atlas, path) : nullptr;
        if (!region) {
            attachment_factory_set_error(factory, ATTACHMENT_REGION_NOT_FOUND, path);
            return nullptr;
        }
        RegionAttachment* attachment = region_attachment_create(name);
        attachment->renderer_object = region;
        // The texture coordinates are complete at this point, but the corner positions are not:
        // the caller still has to set size, scale and position and run
        // region_attachment_update_offset.
        region_attachment_set_uvs(attachment, region->u, region->v, region->u2, region->v2, region->rotate != 0);
        attachment->region_offset_x = static_cast<float>(region->offset_x);
        attachment->region_offset_y = static_cast<float>(region->offset_y);
        attachment->region_width = static_cast<float>(region->width);
        attachment->region_height = static_cast<float>(region->height);
        attachment->region_untrimmed_width = static_cast<float>(region->untrimmed_width);
        attachment->region_untrimmed_height = static_cast<float>(region->untrimmed_height);
        return attachment;
    }
    case ATTACHMENT_MESH:
    // Both kinds yield a record whose kind is ATTACHMENT_MESH. The parent of a linked mesh is
    // attached later through mesh_attachment_set_parent_mesh.
    case ATTACHMENT_LINKED_MESH: {
        AtlasRegion* region = self->atlas ? atlas_find_region(self->atlas, path) : nullptr;
        if (!region) {
            attachment_factory_set_error(factory, ATTACHMENT_REGION_NOT_FOUND, path);
            return nullptr;
        }
        MeshAttachment* attachment = mesh_attachment_create(name);
        attachment->renderer_object = region;
        // Only the region's bounds are stored. The final uvs need the mesh's region_uvs, so
        // mesh_attachment_update_uvs has to run once those are filled.
        attachment->region_u = region->u;
        attachment->region_v = region->v;
        attachment->region_u2 = region->u2;
        attachment->region_v2 = region->v2;
        attachment->region_rotate = region->rotate;
        attachment->region_offset_x = static_cast<float>(region->offset_x);
        attachment->region_offset_y = static_cast<float>(region->offset_y);
        attachment->region_width = static_cast<float>(region->width);
        attachment->region_height = static_cast<float>(region->height);
        attachment->region_untrimmed_width = static_cast<float>(region->untrimmed_width);
        attachment->region_untrimmed_height = static_cast<float>(region->untrimmed_height);
        return attachment;
    }
    case ATTACHMENT_BOUNDING_POLYGON:
        return bounding_polygon_attachment_create(name);
    case ATTACHMENT_PATH:
        return path_attachment_create(name);
    case ATTACHMENT_POINT:
        return point_attachment_create(name);
    case ATTACHMENT_CLIPPING:
        return clipping_attachment_create(name);
    }
    // Reached only when the value matches no case above, for example a kind of 7, which leaves "7"
    // as the detail.
    attachment_factory_set_unknown_kind_error(factory, kind);
    return nullptr;
}

// The atlas is borrowed, so there is nothing to release, yet attachment_factory_destroy calls this
// entry without a null check.
void atlas_dispose(AttachmentFactory*) {}

const AttachmentFactoryOps ATLAS_FACTORY_OPS = {atlas_create, nullptr, nullptr, atlas_dispose};

} // namespace

// Clearing first means that an error found on the factory after this call comes from this call and
// not an earlier one.
Attachment* attachment_factory_make(AttachmentFactory* factory, Skin* skin, AttachmentKind kind, const char* name,
                                    const char* path)
{
    free_errors(factory);
    return factory->ops->create(factory, skin, kind, name, path);
}

void attachment_factory_configure(AttachmentFactory* factory, Attachment* attachment)
{
    if (factory->ops->configure)
        factory->ops->configure(factory, attachment);
}

void attachment_factory_set_error(AttachmentFactory* factory, const char* error, const char* detail)
{
    // Copies are taken before the old texts are freed, so a caller may pass the factory's current
    // error or detail back in.
    char* error_copy = RT_COPY_TEXT(error);
    char* detail_copy = RT_COPY_TEXT(detail);
    free_errors(factory);
    factory->error = error_copy;
    factory->error_detail = detail_copy;
}

void attachment_factory_set_unknown_kind_error(AttachmentFactory* factory, int32_t kind)
{
    // Room for the longest value, -2147483648, which takes 11 characters plus the terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%d", static_cast<int>(kind));
    attachment_factory_set_error(factory, ATTACHMENT_UNKNOWN_KIND, number);
}

void attachment_factory_destroy(AttachmentFactory* factory)
{
    if (!factory)
        return;
    // The operation runs while the record is still intact; the texts and then the record itself go
    // afterwards.
    factory->ops->dispose(factory);
    free_errors(factory);
    runtime_free(factory);
}

// The atlas must outlive the factory and the attachments made from it, because renderer_object
// points straight at an atlas region.
AtlasAttachmentFactory* atlas_attachment_factory_create(TextureAtlas* atlas)
{
    AtlasAttachmentFactory* factory = RT_NEW(AtlasAttachmentFactory);
    factory->ops = &ATLAS_FACTORY_OPS;
    factory->atlas = atlas;
    return factory;
}
