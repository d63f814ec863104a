// skeleton/skeleton_json_internal.h: what the text and binary readers share inside the runtime.
#pragma once
#include <cstdint>

#include "skeleton/colour.h"

#include "skeleton/attachment.h"

struct JsonNode;
struct Skin;
struct SkeletonDefinition;
struct SkeletonReader;

/// Reads `channels` hexadecimal pairs of `text` into the colour's first channels (/ 255); a
/// missing or malformed pair reads as 0. The result is clamped.
void skeleton_colour_from_text(const char* text, int32_t channels, RgbaColor* colour);

void skeleton_reader_add_linked(SkeletonReader* reader, const char* parent, const char* skin, int32_t slot_index,
                                MeshAttachment* mesh);
void skeleton_reader_clear_linked(SkeletonReader* reader);
/// Destroys the factory when the reader owns it.
void skeleton_reader_release_factory(SkeletonReader* reader);

/// Fills a vertex attachment from a vertex list of `count` floats for `length` world floats:
/// unweighted when count equals length, else weighted groups, every bone index below
/// `bones_count` and exactly length / 2 vertices. False with the error set otherwise.
bool skeleton_reader_set_vertices(SkeletonReader* reader, VertexAttachment* attachment, const float* values,
                                  int32_t count, int32_t length, const char* name, int32_t bones_count, float scale);
/// The attachment of that kind for the skin; null with `*failed` set when the read must fail,
/// null without it when the entry is skipped.
Attachment* skeleton_reader_make_attachment(SkeletonReader* reader, Skin* skin, AttachmentKind kind, const char* name,
                                            const char* path, bool* failed);
void skeleton_reader_configure_attachment(SkeletonReader* reader, Attachment* attachment);
/// Gives each recorded linked mesh its parent's shared arrays.
bool skeleton_reader_resolve_linked(SkeletonReader* reader, SkeletonDefinition* definition);
const char* skeleton_default_skin_name();

/// The skins and animations sections (skeleton/skeleton_json_skins.cpp, skeleton_json_animation.cpp).
bool skeleton_json_read_skins(SkeletonReader* reader, SkeletonDefinition* definition, const JsonNode* root);
bool skeleton_json_read_animations(SkeletonReader* reader, SkeletonDefinition* definition, const JsonNode* root);
