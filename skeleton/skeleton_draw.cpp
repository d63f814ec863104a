// skeleton/skeleton_draw.cpp: drawing posed skeletons through the vertex batch.
#include "skeleton/skeleton_draw.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/shader_store.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/shader_program.h"
#include "gfx/shapes.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/convert.h"
#include "runtime/instance.h"
#include "skeleton/animation.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/clipping.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_sprite_slots.h"
#include "skeleton/skeleton_state.h"

// Draws posed skeletons as textured triangles and their hit bounds as lines. An entry point takes
// an instance's own state or makes a temporary one, chooses animation and skin where needed, poses
// the state, then hands its skeleton to skeleton_draw or its hit polygons to skeleton_bounds_draw.
// skeleton_draw walks the slots in draw order, computes world vertices into a shared scratch
// buffer, clips them while a clip is open and copies them into the batch. The pose must come
// before the draw, which reads the bones as they stand. The scratch buffer and the cached shader
// tint outlast a call and serve all skeletons.
bool g_skeleton_slot_blend = false;

namespace {

// Render states of the colour and alpha blend factors.
constexpr int SOURCE_BLEND = 6, DESTINATION_BLEND = 7, SOURCE_ALPHA_BLEND = 34, DESTINATION_ALPHA_BLEND = 35;
// Splits a region's four corners into two triangles, 0-1-2 and 2-3-0, which share the diagonal
// between corners 0 and 2.
const uint16_t REGION_INDICES[6] = {0, 1, 2, 2, 3, 0};

// World positions of the slot being drawn, two floats a point. The next slot overwrites them, so
// skeleton_draw copies them into the batch before moving on.
float* g_scratch = nullptr;
// Capacity in points, not floats or bytes.
int32_t g_scratch_points = 0;

// Remembers where the tint uniform is and what was last sent to it, so that skeleton_draw looks it
// up again only when the shader or its program changes, and flushes the batch only when the tint
// differs.
struct TintCache {
    const Shader* shader = nullptr;
    int32_t program = -1;  ///< the shader's program when cached: a table rebuilt may reuse the address
    // Below 0 when the tint has nowhere to go; skeleton_draw then skips the tint step.
    int32_t uniform = -1;
    float values[4] = {};
    // Makes the next tint go out even if it equals the cached values, which may have been sent to
    // another program.
    bool force = true;
} g_tint;

// Takes the renderer object to be an AtlasRegion and finds the texture slot of its page. A null
// object gives -1, which skeleton_draw treats as having no texture.
int32_t page_slot_of(const void* renderer_object)
{
    const auto* region = static_cast<const AtlasRegion*>(renderer_object);
    return region ? skeleton_page_slot(region->page) : -1;
}

// Scales a colour factor to a byte and truncates: 1.0 gives 255, 0.5 gives 127 (from 127.5). The
// mask keeps the result in eight bits, so it cannot spill into the neighbouring channels when
// packed.
uint32_t channel(float v) { return uint32_t(real_to_int32_trunc(double(v * 255.0f))) & 0xFF; }

}  // namespace

// Modes other than additive, multiply and screen fall to the default pair, so both outputs are set
// whatever the mode.
void skeleton_blend_factors(int32_t mode, uint32_t* source, uint32_t* destination)
{
    switch (mode) {
    case BLEND_MODE_ADDITIVE: *source = 5, *destination = 2; break;
    case BLEND_MODE_MULTIPLY: *source = 9, *destination = 6; break;
    case BLEND_MODE_SCREEN: *source = 2, *destination = 4; break;
    default: *source = 5, *destination = 6;
    }
}

// Doubles from 1 until the request fits, so 5 points give room for 8, at 8 bytes a point. Growing
// frees the old block without copying it, so a pointer from an earlier call must not be used after
// a later one.
float* skeleton_vertex_scratch(int32_t points)
{
    if (points > g_scratch_points) {
        int32_t capacity = 1;
        while (capacity < points) capacity <<= 1;
        std::free(g_scratch);
        g_scratch = static_cast<float*>(std::aligned_alloc(16, size_t(capacity) * 8));
        g_scratch_points = capacity;
    }
    return g_scratch;
}

void skeleton_draw(SkeletonAsset& asset, Skeleton* skeleton, uint32_t colour, float alpha)
{
    if (!skeleton) return;
    uint32_t saved[4] = {};
    const int states[4] = {SOURCE_BLEND, DESTINATION_BLEND, SOURCE_ALPHA_BLEND, DESTINATION_ALPHA_BLEND};
    // Read once, so that the save here and the restore at the end agree even if the global switch
    // changes in between.
    const bool slot_blend = g_skeleton_slot_blend;
    if (slot_blend)
        for (int k = 0; k < 4; ++k) saved[k] = g_render_states.get(states[k]);
    // Red is in the lowest byte: 0x0080FF gives red 1, green 128 / 255 (about 0.502) and blue 0.
    // The top byte is ignored, since opacity comes in through alpha.
    const float br = float(colour & 0xFF) / 255.0f, bg = float(colour >> 8 & 0xFF) / 255.0f,
                bb = float(colour >> 16 & 0xFF) / 255.0f;
    const int32_t program = g_shader_current ? g_shader_current->program : -1;
    if (g_shader_current != g_tint.shader || program != g_tint.program) {
        g_tint.shader = g_shader_current;
        g_tint.program = program;
        g_tint.uniform = g_shader_current && g_shader_current->program >= 0
                             ? shader_program_uniform(g_shader_current->program, SKELETON_TINT_UNIFORM)
                             : -1;
        g_tint.force = true;
    }
    // One depth serves the whole skeleton, so its slots are layered by the order in which they are
    // submitted.
    const float depth = float(g_draw_depth);
    for (int32_t n = 0; n < skeleton->slots_count; ++n) {
        Slot* slot = skeleton->draw_order[n];
        Attachment* attachment = slot->attachment;
        if (!attachment) continue;
        if (slot_blend) {
            uint32_t source, destination;
            skeleton_blend_factors(slot->definition->blend_mode, &source, &destination);
            g_render_states.set(SOURCE_BLEND, source);
            g_render_states.set(SOURCE_ALPHA_BLEND, source);
            g_render_states.set(DESTINATION_BLEND, destination);
            g_render_states.set(DESTINATION_ALPHA_BLEND, destination);
        }
        // White leaves the product below unchanged for attachment kinds whose colour is not read
        // here.
        RgbaColor ac{1, 1, 1, 1};
        if (attachment->kind == ATTACHMENT_REGION) ac = static_cast<RegionAttachment*>(attachment)->color;
        else if (attachment->kind == ATTACHMENT_MESH || attachment->kind == ATTACHMENT_LINKED_MESH)
            ac = static_cast<MeshAttachment*>(attachment)->color;
        const RgbaColor& sc = slot->color;
        const RgbaColor& kc = skeleton->color;
        // Slot, skeleton, attachment and caller colours multiply channel by channel, then pack
        // with alpha in the top byte and red in the lowest. With all factors 1 except an alpha of
        // 0.5, the result is 0x7FFFFFFF.
        const uint32_t vertex_colour = channel(sc.a * kc.a * ac.a * alpha) << 24 | channel(sc.b * kc.b * ac.b * bb) << 16 |
                                       channel(sc.g * kc.g * ac.g * bg) << 8 | channel(sc.r * kc.r * ac.r * br);
        if (g_shader_current && g_tint.uniform >= 0) {
            const RgbaColor* dark = slot->dark_color;
            const float values[4] = {dark ? dark->r * br : 0.0f, dark ? dark->g * bg : 0.0f, dark ? dark->b * bb : 0.0f,
                                     alpha};
            if (g_tint.force || std::memcmp(values, g_tint.values, sizeof values) != 0) {
                // Vertices already batched belong to the old tint, so they must go out before the
                // uniform changes; otherwise earlier slots would take this slot's tint.
                gfx_batch_flush();
                std::memcpy(g_tint.values, values, sizeof values);
                g_tint.force = false;
                shader_program_set_float(g_shader_current->program, g_tint.uniform, 4, 1, values);
            }
        }
        const float* positions = nullptr;
        const float* uvs = nullptr;
        const uint16_t* indices = nullptr;
        // These defaults stand for attachment kinds that draw nothing: without indices or a
        // texture slot, the batch step below is passed over.
        int32_t index_count = 0, slot_index = -1;
        switch (attachment->kind) {
        case ATTACHMENT_REGION: {
            auto* region = static_cast<RegionAttachment*>(attachment);
            float* scratch = skeleton_vertex_scratch(4);
            region_attachment_compute_world_vertices(region, slot->bone, scratch, 0, 2);
            positions = scratch;
            uvs = region->uvs;
            indices = REGION_INDICES;
            index_count = 6;
            slot_index = page_slot_of(region->renderer_object);
            break;
        }
        case ATTACHMENT_MESH:
        case ATTACHMENT_LINKED_MESH: {
            auto* mesh = static_cast<MeshAttachment*>(attachment);
            // Counts floats, two a point, hence the halving for the scratch: a length of 10 asks
            // for 5 points.
            const int32_t length = mesh->world_vertices_length;
            float* scratch = skeleton_vertex_scratch(length / 2);
            vertex_attachment_compute_world_vertices(mesh, slot, 0, length, scratch, 0, 2);
            positions = scratch;
            uvs = mesh->uvs;
            indices = mesh->triangles;
            index_count = mesh->triangles_count;
            slot_index = page_slot_of(mesh->renderer_object);
            break;
        }
        case ATTACHMENT_CLIPPING:
            // The clipper is made on first need and kept on the asset for later draws. The
            // continue also skips clipper_end_for_slot for the clipping slot itself, so the clip
            // just started stays open for the slots that follow.
            if (!asset.clipper) asset.clipper = new SkeletonClipper;
            clipper_start(*asset.clipper, slot, static_cast<ClippingAttachment*>(attachment));
            continue;
        default: break;
        }
        if (asset.clipper && clipper_is_clipping(*asset.clipper) && index_count > 0 && positions && uvs) {
            SkeletonClipper& c = *asset.clipper;
            clipper_clip_triangles(c, positions, indices, index_count, uvs, 2);
            // From here the clipper's arrays stand in for the attachment's. They are copied into
            // the batch before the clipper is used again, and a slot clipped away entirely leaves
            // no indices and draws nothing.
            positions = c.clipped_vertices.data();
            uvs = c.clipped_uvs.data();
            indices = c.clipped_triangles.data();
            index_count = int32_t(c.clipped_triangles.size());
        }
        Texture* texture = slot_index >= 0 ? texture_get(slot_index) : nullptr;
        // The batch receives expanded vertices rather than indices, so index_count is also the
        // vertex count: a region's 4 corners become 6 vertices. A slot needing more than
        // BATCH_MAX_VERTICES is left out whole, not split.
        if (index_count > 0 && positions && uvs && texture && index_count <= BATCH_MAX_VERTICES) {
            auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, texture, VERTEX_FORMAT_TEXTURED,
                                                                   index_count));
            if (v) {
                for (int32_t k = 0; k < index_count; ++k) {
                    const int32_t i = indices[k];
                    v[k] = {uvs[i * 2], uvs[i * 2 + 1], vertex_colour, positions[i * 2], positions[i * 2 + 1], depth};
                }
            }
        }
        if (asset.clipper) clipper_end_for_slot(*asset.clipper, slot);
    }
    // The clipper outlives this call, so a clip still open after the last slot must not carry over
    // into the next skeleton drawn.
    if (asset.clipper) clipper_end(*asset.clipper);
    if (slot_blend)
        for (int k = 0; k < 4; ++k) g_render_states.set(states[k], saved[k]);
}

void skeleton_draw_instance(SkeletonAsset& asset, Instance* instance, float frame, float x, float y, float x_scale,
                            float y_scale, float angle, uint32_t colour, float alpha)
{
    runtime_set_y_down(true);
    SkeletonSpriteState* state = instance ? instance_skeleton_get(instance) : nullptr;
    // The fallback passes a null instance, so skeleton_draw_with makes a temporary state instead
    // of asking for the instance's state again.
    if (!state || !state->skeleton) {
        skeleton_draw_with(asset, nullptr, nullptr, frame, x, y, x_scale, y_scale, angle, colour, alpha, nullptr);
        return;
    }
    // Events during the pose may drop the state (a sprite change): draw only what is still there.
    skeleton_pose(*state, frame, x, y, x_scale, y_scale, angle, instance, nullptr);
    state = instance->skeleton_state;
    if (!state || !state->skeleton) return;
    skeleton_draw(asset, state->skeleton, colour, alpha);
    if (state->show_bounds) skeleton_bounds_draw(state->hit);
}

// With an instance that has a state, the animation and skin chosen here stay set on it after the
// draw; otherwise a temporary state is made and destroyed within the call.
void skeleton_draw_with(SkeletonAsset& asset, const char* animation, const char* skin, float frame, float x, float y,
                        float x_scale, float y_scale, float angle, uint32_t colour, float alpha, Instance* instance)
{
    runtime_set_y_down(true);
    SkeletonSpriteState* own = instance ? instance_skeleton_get(instance) : nullptr;
    SkeletonSpriteState* state = own ? own : skeleton_state_init(&asset);
    if (!state) return;
    if (state->skeleton) {
        // An animation set afresh starts from its first frame: the pose below then moves it on to the
        // frame asked for, not by the difference from the frame the state last stood at.
        if (!animation || std::strcmp(animation, skeleton_track_animation_name(*state, 0)) != 0)
            if (skeleton_animation_set(*state, animation)) skeleton_frame_restart(*state);
        // A named skin is applied only when it differs from the current one. A null skin goes back
        // to the default, but only if the definition has one.
        if (skin) {
            const Skin* current = state->skeleton->skin;
            if (std::strcmp(skin, current && current->name ? current->name : "") != 0) skeleton_skin_set(*state, skin);
        } else if (state->definition->default_skin) {
            skeleton_skin_set(*state, nullptr);
        }
        skeleton_pose(*state, frame, x, y, x_scale, y_scale, angle, nullptr, nullptr);
        skeleton_draw(asset, state->skeleton, colour, alpha);
    }
    // Only a state made here is destroyed; the instance keeps its own.
    if (!own) skeleton_state_destroy(state);
}

// The state is new for each call, so animation and skin are set without comparing them with what
// was there before.
void skeleton_draw_at_time(SkeletonAsset& asset, const char* animation, const char* skin, float seconds, float x,
                           float y, float x_scale, float y_scale, float angle, uint32_t colour, float alpha)
{
    runtime_set_y_down(true);
    SkeletonSpriteState* state = skeleton_state_init(&asset);
    if (!state) return;
    if (state->skeleton) {
        skeleton_animation_set(*state, animation);
        skeleton_skin_set(*state, skin);
        skeleton_pose_at_time(*state, seconds, x, y, x_scale, y_scale, angle);
        skeleton_draw(asset, state->skeleton, colour, alpha);
    }
    skeleton_state_destroy(state);
}

// Works on a copy, so the source keeps its animation, skin and pose. The copy is destroyed even
// when it ends up without a skeleton.
void skeleton_draw_from_state(SkeletonAsset& asset, const SkeletonSpriteState& source, const char* animation,
                              const char* skin, float frame, float x, float y, float x_scale, float y_scale,
                              float angle, uint32_t colour, float alpha)
{
    runtime_set_y_down(true);
    if (!source.skeleton) return;
    auto* copy = new SkeletonSpriteState;  // set up by the copy
    skeleton_state_copy(*copy, source);
    if (copy->skeleton) {
        // The copy stands at the source's frame; its animation set afresh starts from the first frame,
        // so that the pose shows the frame asked for (an unknown name leaves it where it stands).
        if (skeleton_animation_set(*copy, animation)) skeleton_frame_restart(*copy);
        skeleton_skin_set(*copy, skin);
        skeleton_pose(*copy, frame, x, y, x_scale, y_scale, angle, nullptr, nullptr);
        // A slot of the source showing a custom attachment shows the copy's own attachment of that
        // name (copies make their own); others keep what the skin gives.
        const Skeleton* from = source.skeleton;
        // Runs after the skin and the pose, so that neither can replace these attachments before
        // the draw. Slots are matched by name, and an empty source slot leaves the copy's slot
        // alone.
        for (int32_t k = 0; k < from->slots_count; ++k) {
            const Slot* slot = from->slots[k];
            if (slot->attachment && slot->attachment->name)
                skeleton_slot_attachment_set(*copy, slot->definition->name, slot->attachment->name, true);
        }
        skeleton_draw(asset, copy->skeleton, colour, alpha);
    }
    skeleton_state_destroy(copy);
}

void skeleton_debug_line(float x1, float y1, float x2, float y2)
{
    if (!g_shader_current) {
        draw_line(x1, y1, x2, y2);
        return;
    }
    if (!g_shape_texture) return;
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_LINE_LIST, g_shape_texture, VERTEX_FORMAT_TEXTURED, 2));
    if (!v) return;
    const float depth = float(g_draw_depth);
    v[0] = {0.0f, 0.0f, g_draw_colour, x1, y1, depth};
    v[1] = {0.0f, 0.0f, g_draw_colour, x2, y2, depth};
}

// The box is traced as four lines from the minimum and maximum corners, then each polygon as a
// closed loop. Null polygons draw nothing, so callers pass a state's hit unchecked.
void skeleton_bounds_draw(const HitPolygons* hit)
{
    if (!hit) return;
    const float l = hit->min_x, t = hit->min_y, r = hit->max_x, b = hit->max_y;
    skeleton_debug_line(l, t, l, b);
    skeleton_debug_line(l, b, r, b);
    skeleton_debug_line(r, b, r, t);
    skeleton_debug_line(r, t, l, t);
    for (int32_t p = 0; p < hit->count; ++p) {
        const HitPolygon* poly = hit->polygons[p];
        const int32_t points = poly->count / 2;
        for (int32_t k = 0; k < points; ++k) {
            // The count is in floats, so 8 means 4 points, and the last edge wraps from point 3 to
            // point 0. With no points the loop never runs, so the remainder is never taken by
            // zero.
            const int32_t j = (k + 1) % points;
            skeleton_debug_line(poly->vertices[k * 2], poly->vertices[k * 2 + 1], poly->vertices[j * 2],
                                poly->vertices[j * 2 + 1]);
        }
    }
}

// Poses a temporary state with the given sprite, which the other drawing calls leave null, and
// draws the resulting hit polygons without drawing the skeleton itself.
void skeleton_draw_bounds_temp(SkeletonAsset& asset, const char* animation, float frame, float x, float y,
                               float x_scale, float y_scale, float angle, const Sprite* sprite)
{
    SkeletonSpriteState* state = skeleton_state_init(&asset);
    if (!state) return;
    if (state->skeleton) {
        skeleton_animation_set(*state, animation);
        skeleton_pose(*state, frame, x, y, x_scale, y_scale, angle, nullptr, sprite);
        skeleton_bounds_draw(state->hit);
    }
    skeleton_state_destroy(state);
}
