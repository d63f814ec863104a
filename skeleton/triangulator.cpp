// skeleton/triangulator.cpp: ear clipping, then merging fans of triangles into convex polygons.
#include "skeleton/triangulator.h"

#include <cstddef>
#include <utility>

namespace {

// Works in two stages on a caller's list of x, y pairs. triangulator_triangulate cuts one convex
// corner at a time from a ring of vertex numbers, testing it against the concave corners still in
// the ring. triangulator_decompose then grows polygons from those triangles, first from
// consecutive ones sharing a first vertex, then by absorbing leftover single triangles. The corner
// tests expect the point order that polygon_make_clockwise leaves, so it belongs before
// triangulation. Both stages return references to lists inside the Triangulator, which the next
// call of the same function overwrites.
bool positive_area(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y)
{
    return p1x * (p3y - p2y) + p2x * (p1y - p3y) + p3x * (p2y - p1y) >= 0;
}

// Gives the side of the line p1 to p2 on which p3 lies, with the same sign as positive_area:
// (0,0), (0,1), (1,0) gives 1. Three points in a line also give 1, so straight corners merge into
// pieces whose winding is 1.
int winding(float p1x, float p1y, float p2x, float p2y, float p3x, float p3y)
{
    const float px = p2x - p1x;
    const float py = p2y - p1y;
    return p3x * py - p3y * px + px * p1y - p1x * py >= 0 ? 1 : -1;
}

// Tests the corner at a ring position, not at a vertex number. The n added before the modulo keeps
// the predecessor of position 0 from going negative. A straight corner has area 0 and counts as
// convex, so it can be cut.
bool is_concave(const float* v, const std::vector<uint16_t>& indices, int32_t index, int32_t n)
{
    const int32_t previous = indices[static_cast<size_t>((n + index - 1) % n)] * 2;
    const int32_t current = indices[static_cast<size_t>(index)] * 2;
    const int32_t next = indices[static_cast<size_t>((index + 1) % n)] * 2;
    return !positive_area(v[previous], v[previous + 1], v[current], v[current + 1], v[next], v[next + 1]);
}

// Moving the list out of the pool and clearing it keeps its storage, which is what lets later
// calls reuse memory.
std::vector<float> take_polygon(Triangulator& t)
{
    if (t.polygon_pool.empty()) {
        std::vector<float> fresh;
        fresh.reserve(16);
        return fresh;
    }
    std::vector<float> p = std::move(t.polygon_pool.back());
    t.polygon_pool.pop_back();
    p.clear();
    return p;
}

std::vector<int32_t> take_indices(Triangulator& t)
{
    if (t.index_pool.empty()) {
        std::vector<int32_t> fresh;
        fresh.reserve(16);
        return fresh;
    }
    std::vector<int32_t> p = std::move(t.index_pool.back());
    t.index_pool.pop_back();
    p.clear();
    return p;
}

void give_back(Triangulator& t, std::vector<float>&& polygon, std::vector<int32_t>&& indices)
{
    t.polygon_pool.push_back(std::move(polygon));
    t.index_pool.push_back(std::move(indices));
}

}  // namespace

void polygon_make_clockwise(float* v, int32_t count)
{
    // Also keeps the reads of the closing edge below inside the array when count is 0.
    if (count < 3) return;
    const int32_t last = (count - 1) * 2;
    // Starts with the edge from the last point back to the first, which the loop does not reach.
    // The square (0,0), (1,0), (1,1), (0,1) sums to 2, twice its area, and is therefore reversed.
    float area = v[last] * v[1] - v[0] * v[last + 1];
    for (int32_t i = 0; i < last; i += 2) area += v[i] * v[i + 3] - v[i + 2] * v[i + 1];
    if (area < 0) return;
    // Both ends move by whole points, so x and y stay paired; a middle point stays where it is.
    for (int32_t i = 0, j = last; i < j; i += 2, j -= 2) {
        std::swap(v[i], v[j]);
        std::swap(v[i + 1], v[j + 1]);
    }
}

const std::vector<uint16_t>& triangulator_triangulate(Triangulator& t, const float* v, int32_t n)
{
    t.triangles.clear();
    // Vertex numbers are stored in 16 bits, so 65535 is the highest that fits.
    if (n < 3 || n > 65536) return t.triangles;
    t.indices.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) t.indices[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    t.concave.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) t.concave[static_cast<size_t>(i)] = is_concave(v, t.indices, i, n);
    t.triangles.reserve(static_cast<size_t>(4 * (n - 2)));
    std::vector<uint16_t>& idx = t.indices;
    std::vector<uint8_t>& concave = t.concave;

    // Each round removes exactly one vertex and adds one triangle, so n points end as n - 2
    // triangles. For the square (0,0), (0,1), (1,1), (1,0) the first cut gives 3, 0, 1 and the
    // rest gives 3, 1, 2.
    while (n > 3) {
        int32_t previous = n - 1, i = 0, next = 1;
        for (;;) {
            if (!concave[static_cast<size_t>(i)]) {
                const int32_t p1 = idx[static_cast<size_t>(previous)] * 2;
                const int32_t p2 = idx[static_cast<size_t>(i)] * 2;
                const int32_t p3 = idx[static_cast<size_t>(next)] * 2;
                const float p1x = v[p1], p1y = v[p1 + 1];
                const float p2x = v[p2], p2y = v[p2 + 1];
                const float p3x = v[p3], p3y = v[p3 + 1];
                bool ear = true;
                // Walks the ring from the vertex after next up to previous, leaving out the
                // candidate's own three corners. Concave vertices are enough: if any vertex lies
                // inside a convex corner's triangle, a concave one does too.
                for (int32_t ii = (next + 1) % n; ii != previous; ii = (ii + 1) % n) {
                    if (!concave[static_cast<size_t>(ii)]) continue;
                    const int32_t w = idx[static_cast<size_t>(ii)] * 2;
                    const float vx = v[w], vy = v[w + 1];
                    // The edges are passed in ring order, so a point inside gives true three
                    // times. A point on an edge counts as inside and blocks the cut.
                    if (positive_area(p3x, p3y, p1x, p1y, vx, vy) && positive_area(p1x, p1y, p2x, p2y, vx, vy) &&
                        positive_area(p2x, p2y, p3x, p3y, vx, vy)) {
                        ear = false;
                        break;
                    }
                }
                if (ear) break;
            }
            // next wraps to 0 when i is the last position. Cutting some vertex even then is what
            // makes the outer loop end on crossing or degenerate outlines.
            if (next == 0) {
                // A whole round without an ear: take the last convex point (or point 0).
                while (i > 0 && concave[static_cast<size_t>(i)]) --i;
                break;
            }
            previous = i;
            i = next;
            next = (next + 1) % n;
        }
        t.triangles.push_back(idx[static_cast<size_t>((n + i - 1) % n)]);
        t.triangles.push_back(idx[static_cast<size_t>(i)]);
        t.triangles.push_back(idx[static_cast<size_t>((i + 1) % n)]);
        // indices and concave run in parallel by ring position, so both must lose the same entry.
        idx.erase(idx.begin() + i);
        concave.erase(concave.begin() + i);
        --n;
        // Only the two neighbours of the removed vertex have a changed angle, so the other flags
        // remain valid. n is already reduced here; if the last position was removed, after wraps
        // to 0.
        const int32_t before = (n + i - 1) % n;
        const int32_t after = i == n ? 0 : i;
        concave[static_cast<size_t>(before)] = is_concave(v, idx, before, n);
        concave[static_cast<size_t>(after)] = is_concave(v, idx, after, n);
    }
    if (n == 3) {
        // Same previous, current, next order as a cut at position 0, which keeps the winding and
        // lets this triangle share a first vertex with the one before.
        t.triangles.push_back(idx[2]);
        t.triangles.push_back(idx[0]);
        t.triangles.push_back(idx[1]);
    }
    return t.triangles;
}

const std::vector<std::vector<float>>& triangulator_decompose(Triangulator& t, const float* v,
                                                              const std::vector<uint16_t>& triangles)
{
    // Recycles the previous result first, so pieces returned by an earlier call must no longer be
    // in use.
    for (size_t i = 0; i < t.polygons.size(); ++i) give_back(t, std::move(t.polygons[i]), std::move(t.polygon_indices[i]));
    t.polygons.clear();
    t.polygon_indices.clear();

    std::vector<float> polygon = take_polygon(t);
    std::vector<int32_t> polygon_index = take_indices(t);
    // No doubled vertex number is negative, so the first triangle always starts a new piece and
    // the fan branch never sees an empty polygon.
    int32_t fan_base = -1;
    int last_winding = 0;
    for (size_t k = 0; k + 2 < triangles.size(); k += 3) {
        const int32_t t1 = triangles[k] * 2, t2 = triangles[k + 1] * 2, t3 = triangles[k + 2] * 2;
        const float x1 = v[t1], y1 = v[t1 + 1];
        const float x2 = v[t2], y2 = v[t2 + 1];
        const float x3 = v[t3], y3 = v[t3 + 1];
        if (fan_base == t1) {
            // Checks the two corners the new point changes: the one at the old last point and the
            // one at the fan base. Triangles 3, 0, 1 and 3, 1, 2 of the square pass both and
            // become the piece 3, 0, 1, 2.
            const size_t o = polygon.size() - 4;
            const int w1 = winding(polygon[o], polygon[o + 1], polygon[o + 2], polygon[o + 3], x3, y3);
            const int w2 = winding(x3, y3, polygon[0], polygon[1], polygon[2], polygon[3]);
            if (w1 == last_winding && w2 == last_winding) {
                polygon.push_back(x3);
                polygon.push_back(y3);
                polygon_index.push_back(t3);
                continue;
            }
        }
        // Empty only before the first triangle; those unused lists go straight back to the pool.
        if (!polygon.empty()) {
            t.polygons.push_back(std::move(polygon));
            t.polygon_indices.push_back(std::move(polygon_index));
        } else {
            give_back(t, std::move(polygon), std::move(polygon_index));
        }
        polygon = take_polygon(t);
        polygon.insert(polygon.end(), {x1, y1, x2, y2, x3, y3});
        polygon_index = take_indices(t);
        polygon_index.insert(polygon_index.end(), {t1, t2, t3});
        last_winding = winding(x1, y1, x2, y2, x3, y3);
        fan_base = t1;
    }
    if (!polygon.empty()) {
        t.polygons.push_back(std::move(polygon));
        t.polygon_indices.push_back(std::move(polygon_index));
    } else {
        give_back(t, std::move(polygon), std::move(polygon_index));
    }

    // Absorb single triangles that continue a polygon's fan while it stays convex.
    const size_t count = t.polygons.size();
    // Absorbed pieces are emptied, not erased, so positions and the references p and pi stay valid
    // throughout this pass.
    for (size_t i = 0; i < count; ++i) {
        std::vector<int32_t>& pi = t.polygon_indices[i];
        if (pi.empty()) continue;
        std::vector<float>& p = t.polygons[i];
        const int32_t first = pi.front();
        int32_t last = pi.back();
        size_t o = p.size() - 4;
        float prev_prev_x = p[o], prev_prev_y = p[o + 1], prev_x = p[o + 2], prev_y = p[o + 3];
        const float first_x = p[0], first_y = p[1], second_x = p[2], second_y = p[3];
        const int w = winding(prev_prev_x, prev_prev_y, prev_x, prev_y, first_x, first_y);
        for (size_t ii = 0; ii < count; ++ii) {
            if (ii == i) continue;
            std::vector<int32_t>& oi = t.polygon_indices[ii];
            if (oi.size() != 3) continue;
            // The triangle must lie on the piece's closing edge, between its first and last
            // vertices. Piece 6, 0, 2 takes triangle 6, 2, 4 and becomes 6, 0, 2, 4.
            if (oi[0] != first || oi[1] != last) continue;
            std::vector<float>& other = t.polygons[ii];
            const float x3 = other[other.size() - 2], y3 = other[other.size() - 1];
            const int w1 = winding(prev_prev_x, prev_prev_y, prev_x, prev_y, x3, y3);
            const int w2 = winding(x3, y3, first_x, first_y, second_x, second_y);
            if (w1 != w || w2 != w) continue;
            const int32_t third = oi[2];
            other.clear();
            oi.clear();
            p.push_back(x3);
            p.push_back(y3);
            pi.push_back(third);
            // The closing edge has moved, so triangles rejected earlier may fit now and the scan
            // has to be repeated.
            last = third;
            prev_prev_x = prev_x;
            prev_prev_y = prev_y;
            prev_x = x3;
            prev_y = y3;
            ii = 0;  // the scan starts again at the second polygon
        }
    }
    // Runs backwards so that an erase shifts only entries already visited.
    for (size_t i = t.polygons.size(); i-- > 0;) {
        if (!t.polygons[i].empty()) continue;
        give_back(t, std::move(t.polygons[i]), std::move(t.polygon_indices[i]));
        t.polygons.erase(t.polygons.begin() + static_cast<long>(i));
        t.polygon_indices.erase(t.polygon_indices.begin() + static_cast<long>(i));
    }
    return t.polygons;
}
