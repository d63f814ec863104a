// skeleton/hit_polygon.cpp: gathering bounding polygons and testing points and segments against them.
#include "skeleton/hit_polygon.h"

#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"

// Collects the world-space bounding polygons of a posed skeleton and answers point and segment
// queries on them. Refresh empties the set, then record claims one position per polygon and hands
// back the buffer that the vertex computation fills; the box is widened last, on request. The
// queries read what the latest refresh left, so refresh again after the pose changes. Polygon
// storage outlives a reset and is reused, while the attachments are borrowed and not freed here.
HitPolygons* hit_polygons_create()
{
    return RT_NEW(HitPolygons);
}

void hit_polygons_destroy(HitPolygons* set)
{
    if (!set) return;
    // Walks to capacity, not count: positions past count may still hold polygons kept from an
    // earlier, larger refresh.
    for (int32_t i = 0; i < set->capacity; ++i) {
        if (!set->polygons[i]) continue;
        runtime_free(set->polygons[i]->vertices);
        runtime_free(set->polygons[i]);
    }
    runtime_free(set->polygons);
    runtime_free(set->attachments);
    runtime_free(set);
}

void hit_polygons_reset(HitPolygons* set)
{
    // With min above max the box contains no point and overlaps no other box, and the first
    // ordinary vertex replaces all four bounds.
    set->min_x = set->min_y = 2147483648.0f;
    set->max_x = set->max_y = -2147483648.0f;
    set->count = 0;
}

float* hit_polygons_record(HitPolygons* set, BoundingPolygonAttachment* attachment, int32_t length)
{
    if (set->count == set->capacity) {
        // Refresh sizes the arrays to the slot count first; this covers other callers.
        const int32_t capacity = set->capacity < 4 ? 8 : set->capacity * 2;
        auto** attachments = RT_CALLOC(static_cast<size_t>(capacity), BoundingPolygonAttachment*);
        auto** polygons = RT_CALLOC(static_cast<size_t>(capacity), HitPolygon*);
        if (set->capacity) {
            // Only the pointers are copied, so existing HitPolygon blocks stay where they are.
            // Positions past the old capacity stay null from the calloc, which the reuse check
            // below depends on.
            std::memcpy(polygons, set->polygons, sizeof(HitPolygon*) * static_cast<size_t>(set->capacity));
            std::memcpy(attachments, set->attachments, sizeof(void*) * static_cast<size_t>(set->capacity));
        }
        runtime_free(set->polygons);
        runtime_free(set->attachments);
        set->polygons = polygons;
        set->attachments = attachments;
        set->capacity = capacity;
    }
    if (length < 0) length = 0;
    set->attachments[set->count] = attachment;
    HitPolygon* polygon = set->polygons[set->count];
    // A kept polygon is reused when its capacity suffices: one of 12 floats takes a length of 8 as
    // it is, while a length of 16 replaces it and leaves earlier pointers to it stale.
    if (!polygon || polygon->capacity < length) {
        if (polygon) {
            runtime_free(polygon->vertices);
            runtime_free(polygon);
        }
        polygon = RT_NEW(HitPolygon);
        polygon->vertices = RT_CALLOC(static_cast<size_t>(length), float);
        polygon->capacity = length;
        set->polygons[set->count] = polygon;
    }
    polygon->count = length;
    set->count++;
    return polygon->vertices;
}

void hit_polygons_refresh(HitPolygons* set, Skeleton* skeleton, bool update_box)
{
    // A slot yields at most one polygon, so with room for the slot count record does not have to
    // grow in the loop below.
    if (skeleton->slots_count > set->capacity) {
        const int32_t capacity = skeleton->slots_count;
        auto** polygons = RT_CALLOC(static_cast<size_t>(capacity), HitPolygon*);
        // The polygon pointers move over to keep their buffers. The attachments need no copy,
        // since the reset below drops the recorded entries.
        if (set->capacity) std::memcpy(polygons, set->polygons, sizeof(HitPolygon*) * static_cast<size_t>(set->capacity));
        runtime_free(set->polygons);
        runtime_free(set->attachments);
        set->polygons = polygons;
        set->attachments = RT_CALLOC(static_cast<size_t>(capacity), BoundingPolygonAttachment*);
        set->capacity = capacity;
    }
    hit_polygons_reset(set);
    for (int32_t i = 0; i < skeleton->slots_count; ++i) {
        Slot* slot = skeleton->slots[i];
        Attachment* attachment = slot->attachment;
        if (!attachment || attachment->kind != ATTACHMENT_BOUNDING_POLYGON) continue;
        auto* polygon = static_cast<BoundingPolygonAttachment*>(attachment);
        const int32_t length = polygon->world_vertices_length;
        float* vertices = hit_polygons_record(set, polygon, length);
        vertex_attachment_compute_world_vertices(polygon, slot, 0, length, vertices, 0, 2);
    }
    if (update_box) hit_polygons_update_box(set);
}

// Bounds only ever widen here, so without a reset beforehand those of an earlier pose would
// remain. After a refresh that skipped the box this can be called directly.
void hit_polygons_update_box(HitPolygons* set)
{
    for (int32_t i = 0; i < set->count; ++i) {
        const HitPolygon* p = set->polygons[i];
        for (int32_t k = 0; k + 1 < p->count; k += 2) {
            const float x = p->vertices[k], y = p->vertices[k + 1];
            if (x < set->min_x) set->min_x = x;
            if (y < set->min_y) set->min_y = y;
            if (x > set->max_x) set->max_x = x;
            if (y > set->max_y) set->max_y = y;
        }
    }
}

bool hit_polygon_contains_point(const HitPolygon* polygon, float x, float y)
{
    const float* v = polygon->vertices;
    // Rounds an odd float count down, so that a trailing x without its y is ignored.
    const int32_t n = polygon->count & ~1;
    if (n < 2) return false;
    bool inside = false;
    int32_t p = n - 2;
    for (int32_t i = 0; i < n; i += 2) {
        const float yi = v[i + 1], yp = v[p + 1];
        // One end is tested strictly and the other inclusively, so a vertex exactly at height y is
        // not counted twice where the outline passes through it. Horizontal edges fail both
        // halves, which keeps the division below from a zero divisor.
        if ((yi < y && yp >= y) || (yp < y && yi >= y)) {
            const float xi = v[i];
            // Counts crossings to the left of the point. In the square (0,0), (10,0), (10,10),
            // (0,10) with point (5,5), the left edge crosses at x = 0 and toggles, the right one
            // at x = 10 does not, so the point is inside.
            if (xi + (y - yi) / (yp - yi) * (v[p] - xi) < x) inside = !inside;
        }
        p = i;
    }
    return inside;
}

bool hit_polygon_crosses_segment(const HitPolygon* polygon, float x1, float y1, float x2, float y2)
{
    const float* v = polygon->vertices;
    const int32_t n = polygon->count & ~1;
    if (n < 2) return false;
    const float w12 = x1 - x2, h12 = y1 - y2;
    const float det1 = x1 * y2 - y1 * x2;
    // Starting from the last vertex makes the first pass test the closing edge.
    float x3 = v[n - 2], y3 = v[n - 1];
    for (int32_t i = 0; i < n; i += 2) {
        const float x4 = v[i], y4 = v[i + 1];
        const float det2 = x3 * y4 - y3 * x4;
        const float w34 = x3 - x4, h34 = y3 - y4;
        const float det3 = w12 * h34 - h12 * w34;
        // Intersects the two infinite lines by determinants. Segment (-5,5) to (5,5) and edge
        // (0,0) to (0,10) give det1 = -50, det2 = 0, det3 = 100, so x = 0 and y = 5. Parallel
        // lines make det3 zero; the infinite or NaN result fails the range tests, so they do not
        // count as crossing.
        const float x = (det1 * w34 - w12 * det2) / det3;
        if (((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((x >= x1 && x <= x2) || (x >= x2 && x <= x1))) {
            const float y = (det1 * h34 - h12 * det2) / det3;
            if (((y >= y3 && y <= y4) || (y >= y4 && y <= y3)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1)))
                return true;
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

BoundingPolygonAttachment* hit_polygons_contains_point(const HitPolygons* set, float x, float y)
{
    // The box is not consulted, so this also works after a refresh that left it empty.
    for (int32_t i = 0; i < set->count; ++i)
        if (hit_polygon_contains_point(set->polygons[i], x, y)) return set->attachments[i];
    return nullptr;
}

BoundingPolygonAttachment* hit_polygons_crosses_segment(const HitPolygons* set, float x1, float y1, float x2, float y2)
{
    for (int32_t i = 0; i < set->count; ++i)
        if (hit_polygon_crosses_segment(set->polygons[i], x1, y1, x2, y2)) return set->attachments[i];
    return nullptr;
}

HitPolygon* hit_polygons_polygon_of(const HitPolygons* set, const BoundingPolygonAttachment* attachment)
{
    // Compares pointers; if two slots show the same attachment, the earlier slot's polygon is
    // returned.
    for (int32_t i = 0; i < set->count; ++i)
        if (set->attachments[i] == attachment) return set->polygons[i];
    return nullptr;
}

bool hit_polygons_box_contains_point(const HitPolygons* set, float x, float y)
{
    return x >= set->min_x && x <= set->max_x && y >= set->min_y && y <= set->max_y;
}

bool hit_polygons_box_crosses_segment(const HitPolygons* set, float x1, float y1, float x2, float y2)
{
    const float min_x = set->min_x, min_y = set->min_y, max_x = set->max_x, max_y = set->max_y;
    // Drops segments lying wholly on or beyond one side. The tests below treat the segment as an
    // endless line and need this done first.
    if ((x1 <= min_x && x2 <= min_x) || (y1 <= min_y && y2 <= min_y) || (x1 >= max_x && x2 >= max_x) ||
        (y1 >= max_y && y2 >= max_y))
        return false;
    // A vertical segment gives an infinite slope: both y tests then fail, and the x tests reduce
    // to x1 itself.
    const float m = (y2 - y1) / (x2 - x1);
    // For a box from 0 to 10 and a segment (-5,5) to (5,8), m is 0.3 and the line meets the left
    // side at y = 6.5, a hit.
    float y = m * (min_x - x1) + y1;
    if (y > min_y && y < max_y) return true;
    y = m * (max_x - x1) + y1;
    if (y > min_y && y < max_y) return true;
    float x = (min_y - y1) / m + x1;
    if (x > min_x && x < max_x) return true;
    x = (max_y - y1) / m + x1;
    return x > min_x && x < max_x;
}

bool hit_polygons_box_overlaps(const HitPolygons* set, const HitPolygons* other)
{
    return set->min_x < other->max_x && set->max_x > other->min_x && set->min_y < other->max_y &&
           set->max_y > other->min_y;
}
