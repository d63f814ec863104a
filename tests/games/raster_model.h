// tests/games/raster_model.h: a numpy rasteriser for the models of the drawing games. A model is a
// python program that starts with RASTER_MODEL and draws what a game should show, triangle by
// triangle as the device fills them: a pixel is lit when its centre lies inside, colours and
// texture coordinates are interpolated at the centre, textures are sampled at the nearest texel and
// each primitive is blended over the picture (source alpha, one minus source alpha) and rounded to
// bytes, as the 8-bit target stores it. Pixel centres that lie within a small distance of an outer
// edge are left out of the comparison (which side the device gives them is a rounding matter), as
// are the pixels lines and points may light; `Canvas.ink` then says how many of those pixels a
// frame shows in the line's colour.
#pragma once

#include <string>

#include "tests/support/python_run.h"

namespace raster_model {

inline const char* const RASTER_MODEL = R"PY(
import json, math, sys
import numpy as np
from PIL import Image

BAND = 0.02  # pixel centres this close to an outer edge may go either way

def rgba(colour, alpha=1.0):
    """A 0xBBGGRR colour with an alpha of 0..1 as (r, g, b, a) in bytes."""
    return (colour & 255, (colour >> 8) & 255, (colour >> 16) & 255, alpha * 255)

def with_byte(colour, byte):
    return (colour & 255, (colour >> 8) & 255, (colour >> 16) & 255, byte)

class Canvas:
    def __init__(self, w, h, background):
        self.w, self.h = w, h
        self.f = np.zeros((h, w, 3))
        self.f[:] = (background & 255, (background >> 8) & 255, (background >> 16) & 255)
        self.care = np.ones((h, w), bool)
        self.lines = []  # (pixels mask, colour) of each line drawn, for ink()

    def triangles(self, tris, boundary, colours=None, uvs=None, texture=None):
        """Fills the triangles (three (x, y) each) as one shape whose outer edges are `boundary`
        (pairs of points); colours (r, g, b, a bytes) and uvs (texels) per corner, per triangle."""
        pts = np.array([p for t in tris for p in t], float)
        x0 = max(0, int(math.floor(pts[:, 0].min())) - 1); x1 = min(self.w, int(math.ceil(pts[:, 0].max())) + 1)
        y0 = max(0, int(math.floor(pts[:, 1].min())) - 1); y1 = min(self.h, int(math.ceil(pts[:, 1].max())) + 1)
        if x0 >= x1 or y0 >= y1:
            return
        cx, cy = np.meshgrid(np.arange(x0, x1) + 0.5, np.arange(y0, y1) + 0.5)
        done = np.zeros(cx.shape, bool)
        src = np.zeros(cx.shape + (4,))
        for k, (a, b, c) in enumerate(tris):
            area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
            if area == 0:
                continue
            la = ((b[0] - cx) * (c[1] - cy) - (b[1] - cy) * (c[0] - cx)) / area
            lb = ((c[0] - cx) * (a[1] - cy) - (c[1] - cy) * (a[0] - cx)) / area
            lc = 1 - la - lb
            inside = (la >= -1e-9) & (lb >= -1e-9) & (lc >= -1e-9) & ~done
            if not inside.any():
                continue
            col = np.array(colours[k], float) if colours is not None else np.full((3, 4), 255.0)
            value = la[..., None] * col[0] + lb[..., None] * col[1] + lc[..., None] * col[2]
            if texture is not None:
                uv = np.array(uvs[k], float)
                u = la * uv[0][0] + lb * uv[1][0] + lc * uv[2][0]
                v = la * uv[0][1] + lb * uv[1][1] + lc * uv[2][1]
                tu = np.clip(np.floor(u).astype(int), 0, texture.shape[1] - 1)
                tv = np.clip(np.floor(v).astype(int), 0, texture.shape[0] - 1)
                value = value * texture[tv, tu] / 255
            src[inside] = value[inside]
            done |= inside
        near = np.zeros(cx.shape, bool)
        for p, q in boundary:
            dx, dy = q[0] - p[0], q[1] - p[1]
            length = math.hypot(dx, dy)
            if length == 0:
                continue
            t = np.clip(((cx - p[0]) * dx + (cy - p[1]) * dy) / length ** 2, 0, 1)
            near |= np.hypot(cx - (p[0] + t * dx), cy - (p[1] + t * dy)) < BAND
        region = self.f[y0:y1, x0:x1]
        a = src[..., 3:] / 255
        blended = np.round(src[..., :3] * a + region * (1 - a))
        region[done] = blended[done]
        care = self.care[y0:y1, x0:x1]
        care[done & (src[..., 3] >= 255)] = True
        care[near] = False

    def fan(self, apex, ring, colours=None, uvs=None, texture=None, closed=False):
        """Triangles (apex, ring[i], ring[i + 1]); colours and uvs as apex first, then the ring's.
        A closed ring's outline is the ring alone; otherwise the apex closes it."""
        tris = [(apex, ring[i], ring[i + 1]) for i in range(len(ring) - 1)]
        col = uv = None
        if colours is not None:
            col = [(colours[0], colours[i + 1], colours[i + 2]) for i in range(len(ring) - 1)]
        if uvs is not None:
            uv = [(uvs[0], uvs[i + 1], uvs[i + 2]) for i in range(len(ring) - 1)]
        edges = [(ring[i], ring[i + 1]) for i in range(len(ring) - 1)]
        if not closed:
            edges += [(apex, ring[0]), (ring[-1], apex)]
        self.triangles(tris, edges, col, uv, texture)

    def quad(self, corners, colours=None, uvs=None, texture=None):
        """A quad of corners top-left, top-right, bottom-right, bottom-left."""
        self.fan(corners[0], corners[1:], colours, uvs, texture)

    def part(self, img, l, t, w, h, x, y, xs, ys, angle, cols):
        """The part (l, t, w, h) of a picture, its top-left corner at (x, y), scaled and turned about
        that corner (degrees counter-clockwise), with the corner colours `cols`."""
        a = math.radians(angle)
        cs, sn = (math.cos(a), math.sin(a)) if abs(a) >= 1e-6 else (1.0, 0.0)
        local = [(0, 0), (w * xs, 0), (w * xs, h * ys), (0, h * ys)]
        corners = [(x + lx * cs + ly * sn, y - lx * sn + ly * cs) for lx, ly in local]
        self.quad(corners, cols, [(l, t), (l + w, t), (l + w, t + h), (l, t + h)], img)

    def whole(self, img, x, y, xs, ys, angle, colour, alpha):
        """The whole picture as `part` places it, tinted, at an alpha taken to a byte by truncation."""
        h, w = img.shape[:2]
        self.part(img, 0, 0, w, h, x, y, xs, ys, angle, [with_byte(colour, int(alpha * 255))] * 4)

    def textured_rect(self, x, y, w, h, texture, tint=(255, 255, 255, 255)):
        """An axis-aligned textured quad over (x, y, w, h) showing the whole of `texture`."""
        th, tw = texture.shape[:2]
        self.quad([(x, y), (x + w, y), (x + w, y + h), (x, y + h)], [tint] * 4,
                  [(0, 0), (tw, 0), (tw, th), (0, th)], texture)

    def line(self, points, colour, width=1.0):
        """A line strip through `points`: the pixels within `width` of it are left out of the
        comparison and remembered for ink()."""
        cx, cy = np.meshgrid(np.arange(self.w) + 0.5, np.arange(self.h) + 0.5)
        near = np.zeros((self.h, self.w), bool)
        for p, q in zip(points, points[1:] if len(points) > 1 else points):
            dx, dy = q[0] - p[0], q[1] - p[1]
            length2 = dx * dx + dy * dy
            t = np.clip(((cx - p[0]) * dx + (cy - p[1]) * dy) / length2, 0, 1) if length2 else 0
            near |= np.hypot(cx - (p[0] + t * dx), cy - (p[1] + t * dy)) <= width
        self.care[near] = False
        self.lines.append((near, colour))

    def save(self, path):
        Image.fromarray(self.f.astype(np.uint8), 'RGB').save(path)
        np.save(path + '.care.npy', self.care)

def compare(frame_path, canvas, allowed):
    """Pixels the canvas cares about that differ by more than `allowed`, and the first few."""
    got = np.asarray(Image.open(frame_path).convert('RGB')).astype(int)
    diff = np.abs(got - canvas.f.astype(int)).max(axis=2)
    bad = np.argwhere((diff > allowed) & canvas.care)
    return got, len(bad), [(int(x), int(y), got[y, x].tolist(), canvas.f[y, x].astype(int).tolist())
                           for y, x in bad[:4]]

def ink(got, canvas, allowed):
    """For each line drawn: the pixels of its band that show its colour within `allowed`."""
    out = []
    for near, colour in canvas.lines:
        want = np.array(colour[:3], int)
        out.append(int(((np.abs(got - want).max(axis=2) <= allowed) & near).sum()))
    return out

def picture(path):
    return np.asarray(Image.open(path).convert('RGBA')).astype(float)
)PY";

/// Runs `model` (python text that follows RASTER_MODEL) with `args`; its standard output in `out`.
inline bool run(const std::string& model, const std::vector<std::string>& args, std::string& out)
{
    return python_run_code(std::string(RASTER_MODEL) + model, args, out);
}

}  // namespace raster_model
