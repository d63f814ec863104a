// skeleton/skeleton_json_internal.h: what the text and binary readers share inside the runtime.
#pragma once
#include <cstdint>

#include "skeleton/colour.h"

struct JsonNode;
struct MeshAttachment;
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

/// The skins and animations sections (skeleton/skeleton_json_skins.cpp, skeleton_json_animation.cpp).
bool skeleton_json_read_skins(SkeletonReader* reader, SkeletonDefinition* definition, const JsonNode* root);
bool skeleton_json_read_animations(SkeletonReader* reader, SkeletonDefinition* definition, const JsonNode* root);
