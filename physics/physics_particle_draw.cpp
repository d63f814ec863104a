// physics/physics_particle_draw.cpp: drawing a world's particles with a sprite frame.
#include "physics/physics_particle_draw.h"

#include <algorithm>
#include <cmath>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "physics/physics_particle_world.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"

namespace {

// Draws particles as textured quads written straight into the vertex batch. Both entry points
// first resolve the sprite frame with frame_of, and draw nothing if that fails, then give emit a
// callback that turns one particle's pixel position into four corners and a colour. emit counts
// the selected particles, reserves vertices in chunks and walks the particles again to fill them,
// so both passes must use the same selection test.
struct Frame {
    TexturePageEntry* entry = nullptr;
    Texture* texture = nullptr;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float origin_x = 0, origin_y = 0;
};

// The sprite frame's page entry and texture; false when there is nothing to draw with.
bool frame_of(int32_t sprite, int32_t frame, Frame* out)
{
    Sprite* s = sprite_get(sprite);
    if (!s || s->frame_count <= 0 || s->page_entries.empty()) return false;
    // The smaller count bounds the index, so a frame count larger than the list of page entries
    // cannot lead past its end.
    const int32_t count = std::min<int32_t>(s->frame_count, int32_t(s->page_entries.size()));
    int32_t f = frame % count;
    // The remainder keeps the sign of the frame number: with 4 frames, -1 leaves -1 and becomes 3,
    // so negative frames wrap from the end.
    if (f < 0) f += count;
    TexturePageEntry* e = s->page_entries[size_t(f)];
    if (!e) return false;
    TextureSlot* slot = texture_slot_get(e->texture);
    if (!slot || !slot->texture) return false;
    // A zero target size would collapse the quad. The 1 is written into the page entry itself, not
    // into a copy.
    if (e->target_width == 0) e->target_width = 1;
    if (e->target_height == 0) e->target_height = 1;
    out->entry = e;
    out->texture = slot->texture;
    // Multiplying by the texel size turns page pixels into texture coordinates: a source_x of 64
    // on a texture 256 wide gives 0.25.
    out->u0 = float(e->source_x) * slot->texel_width;
    out->v0 = float(e->source_y) * slot->texel_height;
    out->u1 = float(e->source_x + e->source_width) * slot->texel_width;
    out->v1 = float(e->source_y + e->source_height) * slot->texel_height;
    out->origin_x = float(s->origin_x);
    out->origin_y = float(s->origin_y);
    return true;
}

// For example, flags 6 pass mask 2 but not mask 1, while flags 0 pass even mask 0. The user-data
// test applies on top of that.
bool drawn(const PhysicsParticles& s, size_t i, uint32_t mask, int32_t user_data)
{
    return (s.flags[i] == 0 || (s.flags[i] & mask) != 0) && (user_data == 0 || s.user_data[i] == user_data);
}

// Emits the quads of the selected particles in reservations of at most the batch's limit. `corners`
// fills the four corners (top-left, top-right, bottom-right, bottom-left) and the colour of one.
template <typename Corners>
void emit(PhysicsWorld* w, const Frame& f, uint32_t mask, int32_t user_data, Corners corners)
{
    const PhysicsParticles& s = *w->particles;
    int32_t n = 0;
    // The total has to be known first, because each reservation states its exact vertex count.
    for (int32_t i = 0; i < s.count(); ++i) n += drawn(s, size_t(i), mask, user_data) ? 1 : 0;
    // Both the vertex limit and the byte limit apply, and the division rounds down to whole quads:
    // a limit of 100 vertices would give 16 quads.
    const int32_t per_chunk = std::min(BATCH_MAX_VERTICES, BATCH_MAX_BYTES / int32_t(sizeof(VertexTextured))) / 6;
    const float z = float(g_draw_depth);
    const float inverse_scale = 1.0f / w->scale;
    int32_t i = 0;
    while (n > 0) {
        const int32_t quads = std::min(n, per_chunk);
        auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, f.texture, VERTEX_FORMAT_TEXTURED, quads * 6));
        // Gives up on the remaining particles; chunks filled before this one stay in the batch.
        if (!v) return;
        // i advances over every particle and carries on across chunks, while q counts just the
        // quads written. The earlier count guarantees that enough selected particles remain, so i
        // needs no bound of its own.
        for (int32_t q = 0; q < quads; ++i) {
            if (!drawn(s, size_t(i), mask, user_data)) continue;
            float x[4], y[4];
            uint32_t colour = 0;
            corners(s.position[size_t(i)].x * inverse_scale, s.position[size_t(i)].y * inverse_scale, s.colour[size_t(i)], x, y,
                    &colour);
            const float u[4] = {f.u0, f.u1, f.u1, f.u0}, t[4] = {f.v0, f.v0, f.v1, f.v1};
            // The two triangles share the diagonal from top-left to bottom-right.
            static const int CORNER_ORDER[6] = {0, 1, 2, 2, 3, 0};
            for (int k = 0; k < 6; ++k) *v++ = VertexTextured{u[CORNER_ORDER[k]], t[CORNER_ORDER[k]], colour, x[CORNER_ORDER[k]], y[CORNER_ORDER[k]], z};
            ++q;
        }
        n -= quads;
    }
}

}  // namespace

void physics_draw_particles(PhysicsWorld* w, uint32_t mask, int32_t user_data, int32_t sprite, int32_t frame)
{
    Frame f;
    if (!frame_of(sprite, frame, &f)) return;
    // Shifts the quad so that the sprite's origin lands on the particle: target_x 2 with origin 16
    // puts the left edge 14 pixels to its left.
    const float left = float(f.entry->target_x) - f.origin_x, top = float(f.entry->target_y) - f.origin_y;
    const float width = f.entry->target_width, height = f.entry->target_height;
    emit(w, f, mask, user_data,
         [&](float px, float py, const PhysicsParticleColour& c, float* x, float* y, uint32_t* colour) {
             const float x0 = px + left, y0 = py + top, x1 = x0 + width, y1 = y0 + height;
             x[0] = x0, y[0] = y0, x[1] = x1, y[1] = y0, x[2] = x1, y[2] = y1, x[3] = x0, y[3] = y1;
             *colour = uint32_t(physics_alpha_byte(double(c.a) / 255.0)) << 24 | uint32_t(c.b) << 16 |
                       uint32_t(c.g) << 8 | c.r;
         });
}

void physics_draw_particles_ext(PhysicsWorld* w, uint32_t mask, int32_t user_data, int32_t sprite, int32_t frame,
                                float x_scale, float y_scale, float angle, int32_t colour, double alpha)
{
    Frame f;
    if (!frame_of(sprite, frame, &f)) return;
    // The offset from the origin is scaled along with the size, so the sprite grows around its
    // origin; a negative scale mirrors it.
    const float left = (float(f.entry->target_x) - f.origin_x) * x_scale;
    const float top = (float(f.entry->target_y) - f.origin_y) * y_scale;
    const float right = left + float(f.entry->target_width) * x_scale;
    const float bottom = top + float(f.entry->target_height) * y_scale;
    const double theta = double(angle) * M_PI / 180.0;
    const bool turned = std::fabs(theta) >= PHYSICS_PARTICLE_ANGLE_EPSILON;
    const float c = float(std::cos(theta)), s = float(std::sin(theta));
    // The low 24 bits of the colour are kept and its top byte is replaced by the alpha argument.
    const uint32_t rgba = uint32_t(physics_alpha_byte(alpha)) << 24 | (uint32_t(colour) & 0xFFFFFFu);
    const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    emit(w, f, mask, user_data, [&](float px, float py, const PhysicsParticleColour&, float* x, float* y, uint32_t* out) {
        for (int k = 0; k < 4; ++k) {
            if (turned) {
                // y grows downwards, so a positive angle turns counter-clockwise on screen: at 90
                // degrees the offset (10, 0) becomes (0, -10).
                x[k] = px + dx[k] * c + dy[k] * s;
                y[k] = py - dx[k] * s + dy[k] * c;
            } else {
                x[k] = px + dx[k];
                y[k] = py + dy[k];
            }
        }
        *out = rgba;
    });
}
