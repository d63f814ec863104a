// draw/particle_draw.cpp: particles on the screen, the shape textures and the systems' depth order.
#include "draw/particle_draw.h"

#include <algorithm>
#include <cmath>
#include <strings.h>
#include <vector>

#include "assets/embedded_image.h"
#include "assets/quad_kernels.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "draw/particle_system.h"
#include "draw/particle_update.h"
#include "gfx/builtin_images.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"

// Draws the living particles of a system, each as a sprite, a texture page entry or a textured
// quad. The shape tables are filled beforehand by particle_textures_init and effect_sprites_bind;
// particle_system_draw reads them for types without a usable sprite and takes a bound entry ahead
// of the built-in texture. The other draw functions choose the order or the systems and all end in
// particle_system_draw. To draw systems by depth, start at particle_systems_max_depth, draw that
// depth, then step down with particle_systems_next_depth until it answers PARTICLE_DEPTH_NONE.
const char* const PARTICLE_SHAPE_IMAGE_NAMES[PARTICLE_SHAPE_COUNT] = {
    "particle_pixel", "particle_disk",  "particle_square", "particle_line",      "particle_star",
    "particle_circle", "particle_ring", "particle_sphere", "particle_flare",     "particle_spark",
    "particle_explosion", "particle_cloud", "particle_smoke", "particle_snow",
};

namespace {

constexpr int32_t TEXTURE_COUNT = PARTICLE_SHAPE_COUNT + 2;
Texture* g_shape_textures[TEXTURE_COUNT] = {};
bool g_textures_made = false;
// Borrowed pointers into the embedded images' data: they are cleared here but not freed.
TexturePageEntry* g_entries[PARTICLE_SHAPE_COUNT] = {};

constexpr double DEG = 3.14159265358979323846 / 180.0;

}  // namespace

void particle_textures_init()
{
    if (g_textures_made) return;
    // Set before decoding, so a picture that gives null is not tried again until
    // particle_textures_free clears the flag.
    g_textures_made = true;
    for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i) g_shape_textures[i] = image_blob_decode(BUILTIN_IMAGE_SHAPE_FIRST + i);
    g_shape_textures[PARTICLE_SHAPE_COUNT] = image_blob_decode(BUILTIN_IMAGE_GLOW);
    std::vector<uint32_t> white(64 * 64, 0xFFFFFFFFu);
    g_shape_textures[PARTICLE_SHAPE_COUNT + 1] = gfx_texture_from_rgba(white.data(), 64, 64);
}

void particle_textures_free()
{
    for (Texture*& t : g_shape_textures) {
        if (t) {
            // The batch must drop its reference before the texture goes, or it would be left with
            // a dangling pointer.
            gfx_batch_forget_texture(t);
            gfx_texture_free(t);
        }
        t = nullptr;
    }
    g_textures_made = false;
    // The bindings go too, so effect_sprites_bind has to run again before embedded shapes are
    // used.
    for (TexturePageEntry*& e : g_entries) e = nullptr;
}

// Inspection for tests: the texture behind a built-in particle shape.
Texture* particle_shape_texture(int32_t index)
{
    return index >= 0 && index < TEXTURE_COUNT ? g_shape_textures[index] : nullptr;
}

void effect_sprites_bind()
{
    for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i) {
        // Cleared before the search, so a rebind that finds no match falls back to the built-in
        // texture. The first matching image wins.
        g_entries[i] = nullptr;
        for (int32_t k = 0; k < embedded_image_count(); ++k) {
            const EmbeddedImage* e = embedded_image_get(k);
            if (e && e->name && e->data && strcasecmp(e->name, PARTICLE_SHAPE_IMAGE_NAMES[i]) == 0) {
                // The entry's data is its page-entry record inside the file image.
                g_entries[i] = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(e->data));
                break;
            }
        }
    }
}

// Inspection for tests: the page entry behind a built-in particle shape.
TexturePageEntry* particle_shape_entry(int32_t shape)
{
    return shape >= 0 && shape < PARTICLE_SHAPE_COUNT ? g_entries[shape] : nullptr;
}

void particle_system_draw(int32_t s, int32_t first, int32_t end, int32_t step)
{
    ParticleSystem* p = particle_system_get(s);
    // A zero step would never reach the end of the loop.
    if (!p || step == 0 || p->count == 0) return;
    const float ox = p->xoffset, oy = p->yoffset;
    // Follows the blend mode across the loop so that it is set only on a change. It starts at
    // false without setting the mode, so normal blending is expected on entry.
    bool additive = false;
    for (int32_t i = first; step > 0 ? i < end : i > end; i += step) {
        // An index outside the particles ends the whole draw instead of being skipped.
        if (i < 0 || i >= p->count) break;
        const Particle& q = p->particles[i];
        const ParticleType* t = particle_type_get(q.type);
        // This also keeps the division by life below from meeting zero.
        if (q.life <= 0 || !t) continue;
        Sprite* sprite = t->sprite >= 0 ? sprite_get(t->sprite) : nullptr;
        // A sprite without frames counts as no sprite, and the type's shape is drawn instead.
        if (sprite && sprite->frame_count <= 0) sprite = nullptr;
        double image = 0;
        TexturePageEntry* entry = nullptr;
        Texture* texture = nullptr;
        if (sprite) {
            if (!t->animate) image = q.first_image;
            else if (t->stretch) image = double(q.first_image + int64_t(q.age) * sprite->frame_count / q.life);
            else image = double(q.first_image) + q.age;
        } else {
            if (t->shape < 0 || t->shape >= PARTICLE_SHAPE_COUNT) continue;
            entry = g_entries[t->shape];
            if (!entry) texture = g_shape_textures[t->shape];
            if (!entry && !texture) continue;
        }
        double angle = q.orientation;
        if (t->orientation_relative) angle += q.direction;
        // The wiggles are worked out for this draw alone and never written back, so they do not
        // build up in the particle.
        angle += t->orientation_wiggle * particle_wave(q.age, q.phase, 2, 16);
        const double size = q.size + t->size_wiggle * particle_wave(q.age, q.phase, 1, 16);
        if (bool(t->additive) != additive) {
            additive = t->additive;
            gpu_set_blend_mode(additive ? 1 : 0);
        }
        const double xs = t->xscale * size, ys = t->yscale * size;
        if (sprite) {
            sprite_draw_ext(*sprite, image, q.x + ox, q.y + oy, xs, ys, angle, q.colour, q.alpha);
        } else if (entry) {
            // The page entry takes radians, whereas the sprite call above takes degrees.
            draw_tpage_ext(entry, 32, 32, q.x + ox, q.y + oy, xs, ys, angle * DEG, q.colour, q.alpha);
        } else {
            // The quad's centre is cut to whole pixels, toward zero: 10.7 becomes 10. Its half
            // size of 32 makes it 64 x 64 at scale 1.
            const double cx = std::trunc(double(q.x + ox)), cy = std::trunc(double(q.y + oy));
            const double l = -32 * xs, r = 32 * xs, tp = -32 * ys, b = 32 * ys;
            double px[4] = {l, r, r, l}, py[4] = {tp, tp, b, b};  // TL, TR, BR, BL
            double vx[4], vy[4];
            if (std::fabs(angle) >= PARTICLE_ANGLE_TOLERANCE) {
                const double a = angle * DEG, c = std::cos(a), sn = std::sin(a);
                for (int k = 0; k < 4; ++k) {
                    // Positive angles turn anticlockwise on a screen whose y grows downward: at 90
                    // degrees the offset (32, 0) becomes (0, -32), straight up.
                    vx[k] = cx + c * px[k] + sn * py[k];
                    vy[k] = cy - sn * px[k] + c * py[k];
                }
            } else {
                for (int k = 0; k < 4; ++k) vx[k] = cx + px[k], vy[k] = cy + py[k];
            }
            // Clamped before the conversion so that alpha stays within its byte: 0.5 gives 127,
            // and anything above 1 gives 255. The colour is masked to 24 bits to keep its high
            // bits out of alpha.
            const double a255 = std::clamp(std::trunc(double(q.alpha) * 255.0), 0.0, 255.0);
            const uint32_t colour = uint32_t(a255) << 24 | (q.colour & 0xFFFFFFu);
            const float z = float(g_draw_depth);
            auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, VERTEX_FORMAT_TEXTURED, 6));
            if (!v) continue;
            // Two triangles that share the diagonal from top left to bottom right.
            static constexpr int ORDER[6] = {0, 1, 2, 2, 3, 0};
            static constexpr float U[4] = {0, 1, 1, 0}, V[4] = {0, 0, 1, 1};
            for (int k = 0; k < 6; ++k) {
                const int c = ORDER[k];
                v[k] = VertexTextured{U[c], V[c], colour, float(vx[c]), float(vy[c]), z};
            }
        }
    }
    // Puts back normal blending, which the next call counts on.
    gpu_set_blend_mode(0);
}

void particle_system_draw_now(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    // With 3 particles, newest first visits 2, 1, 0; the end is -1 because it is exclusive.
    if (p->oldest_first) particle_system_draw(s, 0, p->count, 1);
    else particle_system_draw(s, p->count - 1, -1, -1);
}

void particle_system_draw_element(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    // Only this path and the depth functions heed the automatic draw flag;
    // particle_system_draw_now ignores it.
    if (p && p->auto_draw) particle_system_draw_now(s);
}

float particle_systems_max_depth()
{
    float best = PARTICLE_DEPTH_NONE;
    for (int32_t s = 0; s < particle_system_slots(); ++s) {
        const ParticleSystem* p = particle_system_get(s);
        if (p && p->auto_draw && p->depth > best) best = p->depth;
    }
    return best;
}

float particle_systems_next_depth(float d)
{
    float best = PARTICLE_DEPTH_NONE;
    for (int32_t s = 0; s < particle_system_slots(); ++s) {
        const ParticleSystem* p = particle_system_get(s);
        // Strictly below d, so systems of equal depth share one step and a walk always moves on:
        // depths 100, 50, 50, -10 give 100, 50, -10, then none.
        if (p && p->auto_draw && p->depth < d && p->depth > best) best = p->depth;
    }
    return best;
}

void particle_systems_draw_at_depth(float d)
{
    // A system drawn here may destroy nothing (drawing runs no script), but read the table afresh.
    for (int32_t s = 0; s < particle_system_slots(); ++s) {
        const ParticleSystem* p = particle_system_get(s);
        // Systems at the same depth are drawn in slot order, the lowest slot first.
        if (p && p->auto_draw && std::fabs(p->depth - d) < PARTICLE_DEPTH_TOLERANCE) particle_system_draw_now(s);
    }
}
