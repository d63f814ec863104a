// skeleton/triangulator.h: ear-clipping triangulation of a simple polygon and the merge of its
// triangles into convex pieces, for the clipper.
//
// Every list is kept between calls, and pieces go back to a pool, so steady use allocates nothing.
#pragma once
#include <cstdint>
#include <vector>

struct Triangulator {
    std::vector<std::vector<float>> polygons;          ///< convex pieces: x, y pairs
    std::vector<std::vector<int32_t>> polygon_indices; ///< per piece: twice its vertex numbers
    std::vector<uint16_t> indices;
    std::vector<uint8_t> concave;
    std::vector<uint16_t> triangles;
    std::vector<std::vector<float>> polygon_pool;
    std::vector<std::vector<int32_t>> index_pool;
};

/// Triangles (three vertex numbers each) covering the polygon of `count` points (x, y pairs in
/// `vertices`). Fewer than 3 points, or more than 65536, give no triangles.
const std::vector<uint16_t>& triangulator_triangulate(Triangulator& t, const float* vertices, int32_t count);
/// The triangles merged into convex polygons (each a list of x, y pairs), in triangle order.
const std::vector<std::vector<float>>& triangulator_decompose(Triangulator& t, const float* vertices,
                                                              const std::vector<uint16_t>& triangles);

/// Reverses the points of a polygon (x, y pairs) unless its signed area is already negative
/// (clockwise with y pointing down). Polygons of fewer than 3 points are left as they are.
void polygon_make_clockwise(float* vertices, int32_t count);
