// skeleton/skeleton_json_internal.h: what the text and binary readers share inside the runtime.
#pragma once
#include <cstdint>

#include "skeleton/colour.h"

#include "skeleton/animation.h"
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

/// Timelines of one animation being read: disposed unless handed to an animation.
struct TimelineCollector {
    int32_t count, capacity;
    AnimationTimeline** items;
    float duration;
};
void timeline_collector_add(TimelineCollector* collector, AnimationTimeline* timeline, float last_time);
/// An animation holding the collected timelines (the collector is emptied).
Animation* timeline_collector_finish(TimelineCollector* collector, const char* name);
void timeline_collector_dispose(TimelineCollector* collector);

/// Builds a draw order of `slot_count` slot indices from `count` (slot, offset) pairs; false with
/// the error set when a slot is listed out of order or twice, or moves outside the slots.
bool skeleton_draw_order(SkeletonReader* reader, const int32_t* slots, const int32_t* offsets, int32_t count,
                         int32_t slot_count, int32_t* order);
/// The vertex count of a deform key for the attachment: 2 per 3 weighted floats, else its floats.
int32_t skeleton_deform_length(const VertexAttachment* attachment);
/// Fills a deform key of `length` floats: `count` values (x scale) from `offset`, zeros around
/// them, plus the setup vertices when unweighted (values null: the setup vertices or zeros).
/// False with the error set when the values reach outside the key.
bool skeleton_deform_key(SkeletonReader* reader, const VertexAttachment* attachment, const float* values, int32_t count,
                         int32_t offset, float scale, float* key, int32_t length);

/// The skins and animations sections (skeleton/skeleton_json_skins.cpp, skeleton_json_animation.cpp).
bool skeleton_json_read_skins(SkeletonReader* reader, SkeletonDefinition* definition, const JsonNode* root);
bool skeleton_json_read_animations(SkeletonReader* reader, SkeletonDefinition* definition, const JsonNode* root);
