// skeleton/attachment_factory.h: how the skeleton readers create attachments.
//
// An AttachmentFactory makes an attachment of a kind for a skin; the AtlasAttachmentFactory
// resolves region and mesh images by path in a texture atlas. A failed make leaves an error text
// and detail on the factory for the reader to report.
#pragma once

#include "skeleton/attachment.h"

struct Skin;
struct TextureAtlas;
struct AttachmentFactory;

struct AttachmentFactoryOps {
    Attachment* (*create)(AttachmentFactory* factory, Skin* skin, AttachmentKind kind, const char* name,
                          const char* path);
    /// Optional: called by the readers after filling each attachment.
    void (*configure)(AttachmentFactory* factory, Attachment* attachment);
    /// Optional.
    void (*dispose_attachment)(AttachmentFactory* factory, Attachment* attachment);
    void (*dispose)(AttachmentFactory* factory);
};

struct AttachmentFactory {
    /// The last failure (owned texts or null).
    char* error;
    char* error_detail;
    const AttachmentFactoryOps* ops;
};

struct AtlasAttachmentFactory : AttachmentFactory {
    TextureAtlas* atlas;
};

/// The fixed error texts.
extern const char ATTACHMENT_REGION_NOT_FOUND[];
extern const char ATTACHMENT_UNKNOWN_KIND[];

/// Clears the error texts, then creates the attachment (null on failure, with the error set).
Attachment* attachment_factory_make(AttachmentFactory* factory, Skin* skin, AttachmentKind kind, const char* name,
                                    const char* path);
void attachment_factory_configure(AttachmentFactory* factory, Attachment* attachment);
/// Replaces both error texts with copies.
void attachment_factory_set_error(AttachmentFactory* factory, const char* error, const char* detail);
/// The unknown-kind error with the kind's number as detail.
void attachment_factory_set_unknown_kind_error(AttachmentFactory* factory, int32_t kind);
/// The factory's dispose operation, then the record. Null does nothing.
void attachment_factory_destroy(AttachmentFactory* factory);

/// A factory over atlas (not owned).
AtlasAttachmentFactory* atlas_attachment_factory_create(TextureAtlas* atlas);
