// skeleton/hit_polygon.h: the world-space polygons of the bounding polygons a posed skeleton shows,
// with their common box, and point and segment queries against them.
#pragma once
#include <cstdint>

struct BoundingPolygonAttachment;
struct Skeleton;

struct HitPolygon {
    float* vertices;   ///< x, y pairs
    int32_t count;     ///< floats in use
    int32_t capacity;  ///< floats allocated
};

struct HitPolygons {
    int32_t count;                               ///< polygons in use
    BoundingPolygonAttachment** attachments;     ///< one per polygon in use
    HitPolygon** polygons;                       ///< kept between refreshes
    float min_x, min_y, max_x, max_y;
    int32_t capacity;                            ///< length of both arrays
};

HitPolygons* hit_polygons_create();
void hit_polygons_destroy(HitPolygons* set);
/// Gathers the bounding polygons the skeleton's slots show (in slot order) in world space;
/// with `update_box` the box is widened to cover them (else it stays reset: empty).
void hit_polygons_refresh(HitPolygons* set, Skeleton* skeleton, bool update_box);
/// Records one polygon of `length` floats at the next position, reusing its storage when large
/// enough, and answers where its vertices go (the caller fills them). Used by refresh.
float* hit_polygons_record(HitPolygons* set, BoundingPolygonAttachment* attachment, int32_t length);
/// Resets the box to empty (min 2147483648, max -2147483648) and the count to 0.
void hit_polygons_reset(HitPolygons* set);
/// Widens the box to the recorded polygons.
void hit_polygons_update_box(HitPolygons* set);

/// The first recorded attachment whose polygon contains the point (even-odd rule), or null.
BoundingPolygonAttachment* hit_polygons_contains_point(const HitPolygons* set, float x, float y);
/// The first recorded attachment whose polygon an edge of the segment crosses, or null.
BoundingPolygonAttachment* hit_polygons_crosses_segment(const HitPolygons* set, float x1, float y1, float x2, float y2);
/// The polygon recorded for the attachment, or null.
HitPolygon* hit_polygons_polygon_of(const HitPolygons* set, const BoundingPolygonAttachment* attachment);

bool hit_polygon_contains_point(const HitPolygon* polygon, float x, float y);
bool hit_polygon_crosses_segment(const HitPolygon* polygon, float x1, float y1, float x2, float y2);

/// Box tests: inclusive point test, segment test, and strict overlap of two boxes.
bool hit_polygons_box_contains_point(const HitPolygons* set, float x, float y);
bool hit_polygons_box_crosses_segment(const HitPolygons* set, float x1, float y1, float x2, float y2);
bool hit_polygons_box_overlaps(const HitPolygons* set, const HitPolygons* other);
