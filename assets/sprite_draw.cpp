// assets/sprite_draw.cpp: drawing one sprite frame.
#include "assets/sprite_draw.h"
#include "assets/sprite_skeleton.h"

#include <algorithm>
#include <cmath>

#include "assets/quad_kernels.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "assets/vector_sprite_draw.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/gfx_log.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/profiler_samples.h"

// In this file just sprite_draw_ext reads it, to decide whether a skeleton sprite is drawn with an
// instance's own state. A pointer left over after that instance's drawing has ended would be
// dereferenced there.
Instance* g_drawing_instance = nullptr;

namespace {

// Angles arrive in degrees. The page and texture kernels get them in radians, while the vector and
// skeleton calls are handed the degrees unchanged.
constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;
// Profiler keys of the sprite methods: the transformed ones (scales, angle, colour) and the
// plain ones (the sprite as it stands) are counted apart.
constexpr int PROFILE_KIND = 6, PROFILE_SPRITE_EXTENDED = 15;

// Scope guard that keeps begin and end paired on each early return of the draw methods. Samples
// can nest: sprite_draw hands a skeleton sprite to sprite_draw_ext, which opens a second sample
// inside the first and closes it first.
struct ProfileSample {
    explicit ProfileSample(int id = PROFILE_SPRITE_EXTENDED) { profiler_sample_begin(PROFILE_KIND, id); }
    ~ProfileSample() { profiler_sample_end(); }
};

/// The frame's page entry when the sprite has entries, else null (then the frame's slot is used).
TexturePageEntry* frame_entry(Sprite& s, int32_t frame)
{
    // The range test comes before the cast to size_t, as a negative frame would turn into a huge
    // index. A null result has two meanings, no such entry or an entry stored as null, so callers
    // ask has_entries next.
    if (frame < 0 || size_t(frame) >= s.page_entries.size()) return nullptr;
    return s.page_entries[size_t(frame)];
}

int32_t frame_slot(const Sprite& s, int32_t frame)
{
    // -1 marks a frame without a slot. The texture kernels are still called with it, and their
    // answer decides whether the warning is logged.
    if (frame < 0 || size_t(frame) >= s.texture_slots.size()) return -1;
    return s.texture_slots[size_t(frame)];
}

// Separates a sprite that draws from pages but lacks this entry, which warns and draws nothing,
// from one that has no entries at all and draws from its texture slots.
bool has_entries(const Sprite& s) { return !s.page_entries.empty(); }

void warn_no_texture(const Sprite& s)
{
    // The name may be null, and printing a null pointer with %s is undefined, hence the substitute
    // text.
    gfx_log_debug("Sprite %s has no texture for the frame it draws", s.name ? s.name : "(unnamed)");
}

/// Kernel results: a false answer from a kernel logs the warning once per call.
bool result(const Sprite& s, bool drawn)
{
    if (!drawn) warn_no_texture(s);
    return drawn;
}

bool perspective_camera()
{
    // Without the newer systems the current camera is not consulted, so culling then depends on
    // the rectangle alone. A missing camera counts as not perspective.
    if (!g_format.new_systems) return false;
    const Camera* c = g_camera_manager.current();
    return c && !c->is_orthographic();
}

/// The culling decision of the methods that cull: drawn inside the rectangle, always with culling
/// off, and also outside it when a perspective camera is current in the newer systems.
bool visible(double cx, double cy, double r)
{
    // The cheap flag is tested first, which spares computing the view rectangle when culling is
    // off. The camera is asked just for sprites that failed the rectangle test.
    if (g_draw_no_culling) return true;
    if (sprite_in_view(cx, cy, r)) return true;
    return perspective_camera();
}

// Transformed drawing of one bitmap frame. The entry is tried first, then the missing entry is
// reported, and the slot is used last. The same three steps recur in the other bitmap methods, and
// their order matters: a page sprite must not fall through to the slots.
bool ext_kernel(Sprite& s, int32_t frame, double x, double y, double xs, double ys, double angle_deg, uint32_t colour,
                double alpha)
{
    const double a = angle_deg * DEG_TO_RAD;
    if (TexturePageEntry* e = frame_entry(s, frame))
        return result(s, draw_tpage_ext(e, s.origin_x, s.origin_y, x, y, xs, ys, a, colour, alpha));
    if (has_entries(s)) return result(s, false);
    return result(s, draw_texture_ext(frame_slot(s, frame), s.origin_x, s.origin_y, x, y, xs, ys, a, colour, alpha));
}

// Without scale or angle the origin can simply be subtracted here, so the simple kernels take the
// top-left corner. With origin (8, 8) and position (100, 50) that corner is (92, 42).
bool simple_kernel(Sprite& s, int32_t frame, double x, double y)
{
    if (TexturePageEntry* e = frame_entry(s, frame)) return result(s, draw_tpage_simple(e, x - s.origin_x, y - s.origin_y));
    if (has_entries(s)) return result(s, false);
    return result(s, draw_texture_simple(frame_slot(s, frame), x - s.origin_x, y - s.origin_y));
}

}  // namespace

int32_t sprite_frame_of(int32_t image, int32_t count)
{
    // A count of zero would make the remainder below a division by zero, so an empty sprite
    // answers frame 0. Callers test frame_count themselves before they draw.
    if (count <= 0) return 0;
    int32_t f = image % count;
    // The remainder takes the sign of the dividend. With 4 frames, image 7 gives 3, and image -1
    // gives -1, which becomes 3.
    if (f < 0) f += count;
    return f;
}

int32_t sprite_frame_of_real(double image, int32_t count)
{
    if (count <= 0) return 0;
    // Rounding down rather than toward zero keeps the animation even across zero. With 4 frames,
    // 2.9 gives frame 2, and -0.5 gives -1, which wraps to frame 3.
    const double fl = std::floor(image);
    // Images beyond the 64-bit range (or not numbers) count as frame 0.
    if (!(std::fabs(fl) < 9.0e18)) return 0;
    // The bound above lies just under the 64-bit limit of about 9.22e18, so this cast is defined.
    // The remainder is smaller than count and therefore fits the int32 result.
    int64_t f = int64_t(fl) % count;
    if (f < 0) f += count;
    return int32_t(f);
}

bool sprite_in_view(double cx, double cy, double r)
{
    float rect[4];
    // Filled as left, top, right, bottom. It is computed anew on each call, so a view changed
    // between two draws takes effect at once.
    view_compute_visible_rect(rect);
    // Each side is tested on its own, which amounts to testing the square around the circle. With
    // left at 0, cx = -10 and r = 10 just touch and pass. Near a corner a circle can pass without
    // reaching the rectangle, which costs a draw but loses no sprite.
    return r >= rect[1] - cy && r >= cy - rect[3] && r >= rect[0] - cx && r >= cx - rect[2];
}

bool sprite_draw_ext(Sprite& s, double image, double x, double y, double xscale, double yscale, double angle,
                     uint32_t colour, double alpha)
{
    // Opened before the checks, so calls that end up culled or undrawable are counted as well.
    ProfileSample sample;
    if (s.frame_count <= 0) return false;
    if (s.kind == SPRITE_SKELETON) {
        if (!s.skeleton) return false;
        // Drawn from the draw event of an instance showing this sprite (draw_self, or its sprite by
        // index), the instance's own skeleton state is posed and drawn: its animation, skin and
        // attachments show. Any other drawing of the sprite uses a temporary state.
        Instance* own = g_drawing_instance && sprite_get(g_drawing_instance->sprite_index) == &s ? g_drawing_instance
                                                                                               : nullptr;
        // The image goes in unwrapped, and the culling below is not reached for skeletons. The
        // true returned next means the draw was handed over, not that something appeared.
        g_sprite_skeleton.draw(s.skeleton, own, float(image), float(x), float(y), float(xscale), float(yscale),
                               float(angle), colour, float(alpha));
        return true;
    }
    if (s.kind != SPRITE_BITMAP && s.kind != SPRITE_VECTOR) return false;
    if (!g_3d_mode) {
        // The larger absolute scale bounds the frame whichever axis is stretched or mirrored. A
        // radius of 10 with scales -3 and 2 gives 30. The angle plays no part, since a circle
        // around the origin stays the same when turned.
        const double r = std::max(std::fabs(s.bounding_radius * xscale), std::fabs(s.bounding_radius * yscale));
        if (!visible(x, y, r)) return false;
    }
    if (s.kind == SPRITE_VECTOR)
        return vector_sprite_draw(s, sprite_frame_of_real(image, s.frame_count), s.origin_x, s.origin_y, x, y, xscale,
                                  yscale, angle, colour, alpha);
    return ext_kernel(s, sprite_frame_of_real(image, s.frame_count), x, y, xscale, yscale, angle, colour, alpha);
}

// Takes position, scales, angle, colour and alpha from the instance. Unlike sprite_draw_ext it
// poses skeletons with the instance it is given, whatever g_drawing_instance holds.
bool sprite_draw_instance(Sprite& s, Instance* i)
{
    ProfileSample sample;
    if (s.frame_count <= 0 || !i) return false;
    if (s.kind == SPRITE_SKELETON) {
        if (!s.skeleton) return false;
        g_sprite_skeleton.draw(s.skeleton, i, i->image_index, i->x, i->y, i->scale_x, i->scale_y, i->angle,
                               i->blend_colour, i->alpha);
        return true;
    }
    if (s.kind != SPRITE_BITMAP && s.kind != SPRITE_VECTOR) return false;
    if (!g_3d_mode) {
        const double r = std::max(std::fabs(s.bounding_radius * double(i->scale_x)),
                                  std::fabs(s.bounding_radius * double(i->scale_y)));
        if (!visible(i->x, i->y, r)) return false;
    }
    // Wrapped after culling and after the skeleton branch, which receives the raw image_index
    // instead.
    const int32_t frame = sprite_frame_of_real(i->image_index, s.frame_count);
    if (s.kind == SPRITE_VECTOR)
        return vector_sprite_draw(s, frame, s.origin_x, s.origin_y, i->x, i->y, i->scale_x, i->scale_y, i->angle,
                                  i->blend_colour, i->alpha);
    return ext_kernel(s, frame, i->x, i->y, i->scale_x, i->scale_y, i->angle, i->blend_colour, i->alpha);
}

bool sprite_draw(Sprite& s, int32_t image, double x, double y)
{
    ProfileSample sample(PROFILE_PLAIN_SPRITES);
    if (s.frame_count <= 0) return false;
    // A skeleton sprite: that frame, unscaled, unturned, white and opaque, never culled.
    if (s.kind == SPRITE_SKELETON) return sprite_draw_ext(s, image, x, y, 1, 1, 0, 0xFFFFFF, 1);
    if (s.kind != SPRITE_BITMAP && s.kind != SPRITE_VECTOR) return false;
    // The unscaled radius is enough here, as this method draws at scale 1. The test is made
    // whether or not g_3d_mode is set.
    if (!visible(x, y, s.bounding_radius)) return false;
    if (s.kind == SPRITE_VECTOR)
        return vector_sprite_draw(s, sprite_frame_of(image, s.frame_count), s.origin_x, s.origin_y, x, y, 1, 1, 0,
                                  0xFFFFFF, 1);
    return simple_kernel(s, sprite_frame_of(image, s.frame_count), x, y);
}

// Uses just the position and image_index of the instance. For bitmap and vector sprites its
// scales, angle, colour and alpha are ignored, so callers must pick sprite_draw_instance when
// those matter.
bool sprite_draw_instance_plain(Sprite& s, Instance* i)
{
    ProfileSample sample(PROFILE_PLAIN_SPRITES);
    if (s.frame_count <= 0 || !i) return false;
    // A skeleton is posed and drawn with the instance whatever its transform.
    if (s.kind == SPRITE_SKELETON) return sprite_draw_instance(s, i);
    if (s.kind != SPRITE_BITMAP && s.kind != SPRITE_VECTOR) return false;
    if (!visible(i->x, i->y, s.bounding_radius)) return false;
    if (s.kind == SPRITE_VECTOR)
        return vector_sprite_draw(s, sprite_frame_of_real(i->image_index, s.frame_count), s.origin_x, s.origin_y, i->x,
                                  i->y, 1, 1, 0, 0xFFFFFF, 1);
    return simple_kernel(s, sprite_frame_of_real(i->image_index, s.frame_count), i->x, i->y);
}

bool sprite_draw_part_ext(Sprite& s, int32_t image, double left, double top, double width, double height, double x,
                          double y, double xscale, double yscale, uint32_t colour, double alpha)
{
    // Vector and skeleton sprites are refused without a warning. Bitmap parts go straight to the
    // kernels with no view test, and the sprite's origin is not passed, so it does not shift the
    // result.
    if (s.frame_count <= 0 || s.kind != SPRITE_BITMAP) return false;
    const int32_t frame = sprite_frame_of(image, s.frame_count);
    if (TexturePageEntry* e = frame_entry(s, frame))
        return result(s, draw_tpage_part_ext(e, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha));
    if (has_entries(s)) return result(s, false);
    return result(s, draw_texture_part_ext(frame_slot(s, frame), left, top, width, height, x, y, xscale, yscale, 0,
                                           colour, alpha));
}

bool sprite_draw_general(Sprite& s, int32_t image, double left, double top, double width, double height, double x,
                         double y, double xscale, double yscale, double angle, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4, double alpha)
{
    if (s.frame_count <= 0 || s.kind != SPRITE_BITMAP) return false;
    const double a = angle * DEG_TO_RAD;
    const double m = std::max(xscale, yscale);
    // Half the diagonal of the part, times the larger scale. A 20 by 10 part at scale 1 gives
    // about 11.2.
    const double r = std::sqrt(width * width + height * height) * m * 0.5;
    // The culling circle sits on the middle of the turned part, not on (x, y), which is its
    // corner. At 90 degrees and scale 1, a 20 by 10 part has its middle at x + 5, y - 10, because
    // positive angles turn upward on the screen.
    const double cx = x + (std::cos(a) * width * 0.5 + std::sin(a) * height * 0.5) * m;
    const double cy = y - (std::sin(a) * width * 0.5 - std::cos(a) * height * 0.5) * m;
    if (!visible(cx, cy, r)) return false;
    const int32_t frame = sprite_frame_of(image, s.frame_count);
    if (TexturePageEntry* e = frame_entry(s, frame))
        return result(s, draw_tpage_general(e, left, top, width, height, x, y, xscale, yscale, a, c1, c2, c3, c4, alpha));
    if (has_entries(s)) return result(s, false);
    return result(s, draw_texture_general(frame_slot(s, frame), left, top, width, height, x, y, xscale, yscale, a, c1,
                                          c2, c3, c4, alpha));
}

bool sprite_draw_stretched(Sprite& s, int32_t image, double x, double y, double width, double height, uint32_t colour,
                           double alpha)
{
    if (s.frame_count <= 0) return false;
    // Both sizes divide below, so an empty sprite must leave here.
    if (s.width <= 0 || s.height <= 0) return false;
    const int32_t frame = sprite_frame_of(image, s.frame_count);
    // Turns the wanted size into scales of the whole sprite. A 32 pixel wide sprite stretched to
    // 80 gets 2.5, and a negative width mirrors it.
    const double xs = width / s.width, ys = height / s.height;
    // The origin is left out: the frame's corner lands on (x, y), for vector frames as well.
    if (s.kind == SPRITE_VECTOR) return vector_sprite_draw(s, frame, 0, 0, x, y, xs, ys, 0, colour, alpha);
    if (TexturePageEntry* e = frame_entry(s, frame))
        return result(s, draw_tpage_ext(e, 0, 0, x, y, xs, ys, 0, colour, alpha));
    // A sprite with neither entries nor slots is reported here instead of reaching the texture
    // kernel with slot -1.
    if (has_entries(s) || s.texture_slots.empty()) return result(s, false);
    return result(s, draw_texture_ext(frame_slot(s, frame), 0, 0, x, y, xs, ys, 0, colour, alpha));
}

bool sprite_draw_tiled(Sprite& s, int32_t image, double x, double y, double xscale, double yscale, bool htiled,
                       bool vtiled, double left, double top, double width, double height, uint32_t colour,
                       double alpha)
{
    if (s.frame_count <= 0) return false;
    const int32_t frame = sprite_frame_of(image, s.frame_count);
    if (s.kind == SPRITE_VECTOR)
        return vector_sprite_draw_tiled(s, frame, x, y, xscale, yscale, htiled, vtiled, left, top, width, height, colour,
                                        alpha);
    // Unlike the vector call above, the page and texture kernels are given the sprite's origin. No
    // view test is made here.
    if (TexturePageEntry* e = frame_entry(s, frame))
        return result(s, draw_tpage_tiled(e, s.origin_x, s.origin_y, x, y, xscale, yscale, htiled, vtiled, left, top,
                                          width, height, colour, alpha));
    if (has_entries(s) || s.texture_slots.empty()) return result(s, false);
    return result(s, draw_texture_tiled(frame_slot(s, frame), s.origin_x, s.origin_y, x, y, xscale, yscale, htiled,
                                        vtiled, left, top, width, height, colour, alpha));
}

bool sprite_draw_pos(Sprite& s, int32_t image, double x1, double y1, double x2, double y2, double x3, double y3,
                     double x4, double y4, uint32_t colour, double alpha)
{
    if (s.frame_count <= 0 || s.kind != SPRITE_BITMAP) return false;
    TexturePageEntry* e = frame_entry(s, sprite_frame_of(image, s.frame_count));
    // There is no fallback to the texture slots and no warning: a frame without a page entry just
    // answers false.
    if (!e) return false;
    return result(s, draw_tpage_pos(e, x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha));
}
