// tests/games/frame_outlines.h: outlines a game is expected to draw on a frame (lines and circles in
// pixels, worked out by the test: a physics body's debug shapes, a skeleton's bounds), and the check
// of a frame against them: it matches when every lit pixel lies near an outline and every outline is
// lit along its whole length.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python_run.h"

namespace frame_outlines {

/// A line from (x1, y1) to (x2, y2), or a circle of radius r about (x1, y1) when r > 0.
struct Stroke {
    double x1, y1, x2, y2, r = 0;
};

/// The four sides of a box of half extents (hw, hh) pixels about (x, y), turned by the body's
/// angle `degrees` (engine sense: its x axis at (cos, sin) on the y-down screen).
inline void add_box(std::vector<Stroke>& out, double x, double y, double hw, double hh, double degrees)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double corners[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    for (int k = 0; k < 4; ++k) {
        const double* p = corners[k];
        const double* q = corners[(k + 1) % 4];
        out.push_back({c * p[0] - s * p[1] + x, s * p[0] + c * p[1] + y, c * q[0] - s * q[1] + x, s * q[0] + c * q[1] + y});
    }
}

inline void add_circle(std::vector<Stroke>& out, double x, double y, double r) { out.push_back({x, y, x, y, r}); }

inline void add_line(std::vector<Stroke>& out, double x1, double y1, double x2, double y2)
{
    out.push_back({x1, y1, x2, y2});
}

/// How a frame's lit pixels and the strokes differ: lit pixels farther than `near` from every
/// stroke, and points along the strokes (every half pixel) farther than `near` from every lit pixel;
/// `error` is set when the comparison could not run. A pixel is lit when a channel is above 128, or,
/// with `lit` "green", when it is pure green (green above 128, red and blue below 100).
struct OutlineDifference {
    int stray = 0, missing = 0, lit = 0;
    std::string first_stray, first_missing, error;
};

inline OutlineDifference outline_difference(const std::string& frame, const std::vector<Stroke>& strokes, double near,
                                            const std::string& lit = "any")
{
    static const char* const COMPARE = R"(
import sys, math
import numpy as np
from PIL import Image
frame, near = sys.argv[1], float(sys.argv[2])
rgb = np.asarray(Image.open(frame).convert('RGB')).astype(int)
if sys.argv[4] == 'green':
    lit = (rgb[:, :, 1] > 128) & (rgb[:, :, 0] < 100) & (rgb[:, :, 2] < 100)
else:
    lit = rgb.max(axis=2) > 128
h, w = lit.shape
points = []
for line in open(sys.argv[3]):
    x1, y1, x2, y2, r = map(float, line.split())
    if r > 0:
        n = max(8, int(2 * math.pi * r / 0.5))
        points += [(x1 + r * math.cos(2 * math.pi * k / n), y1 + r * math.sin(2 * math.pi * k / n)) for k in range(n)]
    else:
        n = max(1, int(math.hypot(x2 - x1, y2 - y1) / 0.5))
        points += [(x1 + (x2 - x1) * k / n, y1 + (y2 - y1) * k / n) for k in range(n + 1)]
pts = np.array(points)
ys, xs = np.nonzero(lit)
centres = np.stack([xs + 0.5, ys + 0.5], axis=1)
def nearest(a, b):
    out = np.empty(len(a))
    for i in range(0, len(a), 256):
        d = a[i:i + 256, None, :] - b[None, :, :]
        out[i:i + 256] = np.sqrt((d ** 2).sum(axis=2)).min(axis=1)
    return out
stray = nearest(centres, pts) > near if len(centres) else np.zeros(0, bool)
missing = nearest(pts, centres) > near if len(centres) else np.ones(len(pts), bool)
fs = '%g,%g' % tuple(centres[np.argmax(stray)]) if stray.any() else '-'
fm = '%g,%g' % tuple(pts[np.argmax(missing)]) if missing.any() else '-'
print(int(stray.sum()), int(missing.sum()), len(centres), fs, fm)
)";
    OutlineDifference d;
    const std::string dir = make_temp_dir("outline");
    std::ostringstream list;
    list.precision(9);
    for (const Stroke& s : strokes) list << s.x1 << ' ' << s.y1 << ' ' << s.x2 << ' ' << s.y2 << ' ' << s.r << '\n';
    const std::string text = list.str();
    const std::string path = dir + "/strokes.txt";
    if (!write_file_bytes(path, text.data(), text.size())) {
        d.error = "cannot write " + path;
        return d;
    }
    std::string out;
    if (!python_run_code(COMPARE, {frame, std::to_string(near), path, lit}, out)) {
        d.error = out.empty() ? "the comparison failed" : out;
        return d;
    }
    std::istringstream in(out);
    if (!(in >> d.stray >> d.missing >> d.lit >> d.first_stray >> d.first_missing)) d.error = out;
    return d;
}

}  // namespace frame_outlines
