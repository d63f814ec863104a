// tests/skeleton/random_polygon.h: simple random polygons for the clipping and hit tests.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// A star-shaped polygon around a centre (simple by construction): angles spread evenly with
// jitter, random radii; `convex` keeps every radius equal. `clockwise` picks the order.
inline std::vector<float> random_polygon(std::mt19937& rng, int32_t n, bool convex, bool clockwise)
{
    std::uniform_real_distribution<float> jitter(0.0f, 0.7f);
    std::uniform_real_distribution<float> radius(20.0f, 100.0f);
    std::vector<float> angles;
    for (int32_t i = 0; i < n; ++i) angles.push_back((static_cast<float>(i) + jitter(rng)) * 6.2831853f / static_cast<float>(n));
    if (clockwise) std::reverse(angles.begin(), angles.end());
    const float r0 = radius(rng);
    std::vector<float> points;
    for (const float a : angles) {
        const float r = convex ? r0 : radius(rng);
        points.push_back(std::round(r * std::cos(a) * 16) / 16 + 3);
        points.push_back(std::round(r * std::sin(a) * 16) / 16 - 5);
    }
    return points;
}

