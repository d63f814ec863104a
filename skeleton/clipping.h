// skeleton/clipping.h: cutting drawn triangles to a clipping polygon on the CPU.
//
// Clip start turns the clipping polygon into convex pieces; clip triangles then cuts each drawn
// triangle against every piece (Sutherland-Hodgman), fans the results into triangles and
// interpolates their texture coordinates barycentrically. Every list is kept between uses.
#pragma once
#include <cstdint>
#include <vector>

#include "skeleton/triangulator.h"

struct SkeletonClipper {
    Triangulator triangulator;
    std::vector<float> clipping_polygon;
    std::vector<float> clip_output;
    std::vector<float> clipped_vertices;   ///< x, y pairs
    std::vector<float> clipped_uvs;        ///< u, v pairs, one per clipped vertex
    std::vector<uint16_t> clipped_triangles;
    std::vector<float> scratch;
    const void* attachment = nullptr;      ///< the current clipping attachment, null when not clipping
    const void* end_slot = nullptr;        ///< the definition of the slot clipping ends after
    const std::vector<std::vector<float>>* pieces = nullptr;  ///< convex, clockwise and closed
};

struct ClippingAttachment;
struct Slot;

/// Starts clipping to the attachment's world polygon on the slot, ending after its end slot.
/// Answers the number of convex pieces (0 when already clipping or the polygon is degenerate).
int32_t clipper_start(SkeletonClipper& c, Slot* slot, ClippingAttachment* clip);
/// Ends clipping when the slot is the current attachment's end slot.
void clipper_end_for_slot(SkeletonClipper& c, const Slot* slot);

/// Starts clipping to the polygon of `count` points (x, y pairs, world space) for `attachment`,
/// ending after the slot whose definition is `end_slot` (null: at clip end only). Answers the
/// number of convex pieces: 0, changing nothing, when clipping is already active or the polygon
/// has fewer than 3 points or more than 65536.
int32_t clipper_start_polygon(SkeletonClipper& c, const void* attachment, const void* end_slot,
                              const float* world_vertices, int32_t count);
/// Ends clipping when the slot whose definition is `slot_definition` is the end slot.
void clipper_end_for_slot_definition(SkeletonClipper& c, const void* slot_definition);
/// Ends clipping: no current attachment or pieces; every output emptied.
void clipper_end(SkeletonClipper& c);
inline bool clipper_is_clipping(const SkeletonClipper& c) { return c.attachment != nullptr; }

/// Cuts `index_count` / 3 triangles (indices into `vertices` and `uvs`, whose entries start at
/// index × `stride` floats) to the pieces. The results are clipped vertices, clipped UVs and
/// clipped triangles; a piece's result that would need vertex numbers beyond 16 bits is dropped.
void clipper_clip_triangles(SkeletonClipper& c, const float* vertices, const uint16_t* triangles,
                            int32_t index_count, const float* uvs, int32_t stride);

/// Cuts one triangle to one convex piece (closed: its first point repeated at its end) into
/// `output` (the cut polygon, not closed; empty when nothing is left). Answers whether anything
/// was cut away.
bool clipper_clip_triangle(SkeletonClipper& c, float x1, float y1, float x2, float y2, float x3, float y3,
                           const std::vector<float>& piece, std::vector<float>& output);
