// skeleton/clipping.cpp: the CPU clipper (convex pieces, Sutherland-Hodgman, fans).
#include "skeleton/clipping.h"

#include "skeleton/attachment.h"
#include "skeleton/skeleton.h"

#include <cstddef>
#include <utility>

// Prepares the convex pieces and returns their number. Returns 0 and changes nothing while another
// clip is active, so a nested clip is ignored until clipper_end. The upper limit of 65536 points
// matches the triangulator's 16-bit indices, 0 to 65535.
int32_t clipper_start_polygon(SkeletonClipper& c, const void* attachment, const void* end_slot,
                              const float* world_vertices, int32_t count)
{
    if (c.attachment || !attachment || count < 3 || count > 65536) return 0;
    c.attachment = attachment;
    c.end_slot = end_slot;
    // Takes a copy because clipper_start passes c.scratch here, and clipper_clip_triangle later
    // overwrites that buffer.
    c.clipping_polygon.assign(world_vertices, world_vertices + static_cast<size_t>(count) * 2);
    polygon_make_clockwise(c.clipping_polygon.data(), count);
    const std::vector<uint16_t>& triangles = triangulator_triangulate(c.triangulator, c.clipping_polygon.data(), count);
    c.pieces = &triangulator_decompose(c.triangulator, c.clipping_polygon.data(), triangles);
    for (std::vector<float>& piece : c.triangulator.polygons) {
        // The inside test in clipper_clip_triangle relies on this winding; a piece wound the other
        // way would keep what lies outside it.
        polygon_make_clockwise(piece.data(), static_cast<int32_t>(piece.size() / 2));
        // Repeats the first point so that each edge is a pair of neighbouring points. A square
        // grows from 8 to 10 floats and its last edge starts at index 6.
        piece.push_back(piece[0]);
        piece.push_back(piece[1]);
    }
    return static_cast<int32_t>(c.pieces->size());
}

int32_t clipper_start(SkeletonClipper& c, Slot* slot, ClippingAttachment* clip)
{
    if (c.attachment || !clip) return 0;
    const int32_t length = clip->world_vertices_length;
    // Six floats are three points, the least that encloses an area.
    if (length < 6) return 0;
    c.scratch.resize(static_cast<size_t>(length));
    vertex_attachment_compute_world_vertices(clip, slot, 0, length, c.scratch.data(), 0, 2);
    return clipper_start_polygon(c, clip, clip->end_slot, c.scratch.data(), length / 2);
}

void clipper_end_for_slot(SkeletonClipper& c, const Slot* slot)
{
    clipper_end_for_slot_definition(c, slot->definition);
}

// Meant to be called after each slot: it does nothing until the slot given is the clip's end slot.
// With a null end_slot no real slot matches, and the clip lasts until clipper_end.
void clipper_end_for_slot_definition(SkeletonClipper& c, const void* slot_definition)
{
    if (c.attachment && c.end_slot == slot_definition) clipper_end(c);
}

// Clearing attachment lets the next clip start, and the null pieces pointer makes
// clipper_clip_triangles produce nothing. The vectors are cleared, not freed, so their memory
// serves the next clip.
void clipper_end(SkeletonClipper& c)
{
    if (!c.attachment) return;
    c.attachment = nullptr;
    c.end_slot = nullptr;
    c.pieces = nullptr;
    c.clipped_vertices.clear();
    c.clipped_triangles.clear();
    c.clipped_uvs.clear();
    c.clipping_polygon.clear();
}

// Cuts the triangle by one edge of the piece after another. False means it lies wholly inside and
// can be used as it is; true with an empty output means nothing is left. The piece must be closed
// and clockwise, and output must not be c.scratch, which is the second work list.
bool clipper_clip_triangle(SkeletonClipper& c, float x1, float y1, float x2, float y2, float x3, float y3,
                           const std::vector<float>& piece, std::vector<float>& output)
{
    bool clipped = false;
    // The two lists alternate between input and output; start so that most pieces end in `output`.
    std::vector<float>* input = &c.scratch;
    std::vector<float>* out = &output;
    // Chosen by the parity of the edge count. A closed square has 10 floats and four edges: 10 % 4
    // is 2, so the lists swap and the fourth pass writes to output. A closed triangle has 8 floats
    // and three passes, and needs no swap.
    if (piece.size() % 4 >= 2) std::swap(input, out);
    input->assign({x1, y1, x2, y2, x3, y3, x1, y1});
    out->clear();
    // Fewer than two points form no edge, and the unsigned subtraction below would wrap round.
    if (piece.size() < 4) {
        output.clear();
        return true;
    }
    const size_t last_edge = piece.size() - 4;
    const std::vector<float>* result = input;
    for (size_t i = 0;; i += 2) {
        const float e1x = piece[i], e1y = piece[i + 1];
        const float e2x = piece[i + 2], e2y = piece[i + 3];
        const float dx = e1x - e2x, dy = e1y - e2y;
        // A repeated point of the piece is no edge: every point would lie on its "line" and
        // nothing would be kept.
        if (dx == 0 && dy == 0) {
            if (i == last_edge) break;
            continue;
        }
        const std::vector<float>& in = *input;
        for (size_t k = 0; k + 3 < in.size(); k += 2) {
            const float px = in[k], py = in[k + 1];
            const float qx = in[k + 2], qy = in[k + 3];
            // The sign of a cross product tells the side of the edge. For e1 (0, 0) and e2 (0, 1),
            // the point (1, 0) gives 1 and is inside. A point exactly on the line gives 0 and
            // counts as outside.
            const bool q_inside = dx * (qy - e2y) - dy * (qx - e2x) > 0;
            const bool p_inside = dx * (py - e2y) - dy * (px - e2x) > 0;
            if (p_inside && q_inside) {
                out->push_back(qx);
                out->push_back(qy);
                continue;
            }
            clipped = true;
            if (p_inside || q_inside) {
                const float s = qx - px, c0 = qy - py;
                // t is the crossing's position along the piece's edge, 0 at e1 and 1 at e2. For
                // that same edge and a side from (-1, 0.5) to (1, 0.5), t = -1 / -2 = 0.5, which
                // gives (0, 0.5).
                const float t = (s * (e1y - py) - c0 * (e1x - px)) / (c0 * (e2x - e1x) - s * (e2y - e1y));
                out->push_back(e1x + (e2x - e1x) * t);
                out->push_back(e1y + (e2y - e1y) * t);
                if (q_inside) {
                    out->push_back(qx);
                    out->push_back(qy);
                }
            }
        }
        if (out->empty()) {
            output.clear();
            return true;
        }
        // Closes the polygon again, since the next pass reads its sides as neighbouring pairs.
        out->push_back((*out)[0]);
        out->push_back((*out)[1]);
        result = out;
        if (i == last_edge) break;
        std::swap(input, out);
        out->clear();
    }
    // Skipped repeated points can upset the parity chosen at the start, so the result may be in
    // the scratch list and need copying. Either way the closing point is dropped.
    if (result != &output) output.assign(result->begin(), result->end() - 2);
    else output.resize(output.size() - 2);
    return clipped;
}

// Rebuilds the clipped output lists from scratch, so the caller must use them before the next
// call. An index times stride addresses both vertices and uvs, so both arrays need the same
// spacing.
void clipper_clip_triangles(SkeletonClipper& c, const float* vertices, const uint16_t* triangles,
                            int32_t index_count, const float* uvs, int32_t stride)
{
    c.clipped_vertices.clear();
    c.clipped_uvs.clear();
    c.clipped_triangles.clear();
    if (!c.pieces) return;
    const std::vector<std::vector<float>>& pieces = *c.pieces;
    uint32_t n = 0;
    for (int32_t k = 0; k + 2 < index_count; k += 3) {
        const size_t v1 = static_cast<size_t>(triangles[k]) * static_cast<size_t>(stride);
        const size_t v2 = static_cast<size_t>(triangles[k + 1]) * static_cast<size_t>(stride);
        const size_t v3 = static_cast<size_t>(triangles[k + 2]) * static_cast<size_t>(stride);
        const float x1 = vertices[v1], y1 = vertices[v1 + 1];
        const float x2 = vertices[v2], y2 = vertices[v2 + 1];
        const float x3 = vertices[v3], y3 = vertices[v3 + 1];
        const float u1 = uvs[v1], w1 = uvs[v1 + 1];
        const float u2 = uvs[v2], w2 = uvs[v2 + 1];
        const float u3 = uvs[v3], w3 = uvs[v3 + 1];
        for (const std::vector<float>& piece : pieces) {
            if (!clipper_clip_triangle(c, x1, y1, x2, y2, x3, y3, piece, c.clip_output)) {
                // Output indices are 16-bit, so the vertex total may not exceed 65536; a triangle
                // that would pass it is dropped.
                if (n + 3 > 65536) break;
                c.clipped_vertices.insert(c.clipped_vertices.end(), {x1, y1, x2, y2, x3, y3});
                c.clipped_uvs.insert(c.clipped_uvs.end(), {u1, w1, u2, w2, u3, w3});
                c.clipped_triangles.insert(c.clipped_triangles.end(), {static_cast<uint16_t>(n), static_cast<uint16_t>(n + 1),
                                                                       static_cast<uint16_t>(n + 2)});
                n += 3;
                break;
            }
            const std::vector<float>& out = c.clip_output;
            if (out.empty()) continue;
            const uint32_t m = static_cast<uint32_t>(out.size() / 2);
            // Goes on to the next piece instead of stopping, since a polygon with fewer points may
            // still fit.
            if (n + m > 65536) continue;
            const float d0 = y2 - y3, d1 = x3 - x2, d2 = x1 - x3, d4 = y3 - y1;
            // Common factor for the weights a, b and cc of the triangle's corners. For (0, 0), (4,
            // 0), (0, 4) it is 1/16, and the point (1, 1) gets 0.5, 0.25 and 0.25; the uvs are
            // blended with these weights.
            const float d = 1 / (d0 * d2 + d1 * (y1 - y3));
            for (size_t p = 0; p < out.size(); p += 2) {
                const float x = out[p], y = out[p + 1];
                c.clipped_vertices.push_back(x);
                c.clipped_vertices.push_back(y);
                const float a = (d0 * (x - x3) + d1 * (y - y3)) * d;
                const float b = (d4 * (x - x3) + d2 * (y - y3)) * d;
                const float cc = 1 - a - b;
                c.clipped_uvs.push_back(u1 * a + u2 * b + u3 * cc);
                c.clipped_uvs.push_back(w1 * a + w2 * b + w3 * cc);
            }
            // The polygon is convex, so a fan from its first point covers it with m - 2 triangles.
            // With n = 10 and m = 5 they are (10, 11, 12), (10, 12, 13) and (10, 13, 14).
            for (uint32_t f = 1; f + 1 < m; ++f) {
                c.clipped_triangles.insert(c.clipped_triangles.end(), {static_cast<uint16_t>(n), static_cast<uint16_t>(n + f),
                                                                       static_cast<uint16_t>(n + f + 1)});
            }
            n += m;
        }
    }
}
