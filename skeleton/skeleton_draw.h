// skeleton/skeleton_draw.h: drawing posed skeletons through the vertex batch: each visible slot's
// region or mesh as textured triangles with one packed colour, clipped by clipping attachments,
// with slot blend modes when they are switched on and the dark colour as a shader tint.
#pragma once
#include <cstdint>

struct HitPolygons;
struct Instance;
struct Skeleton;
struct SkeletonAsset;
struct SkeletonSpriteState;
struct Sprite;

/// Apply slot blend modes while drawing skeletons.
extern bool g_skeleton_slot_blend;
/// Slot blend modes off, as every game starts (each pass of the restart loop).
inline void skeleton_slot_blend_reset() { g_skeleton_slot_blend = false; }
/// The uniform a shader declares to receive the dark (tint) colour of each slot: r, g, b, alpha.
constexpr const char* SKELETON_TINT_UNIFORM = "u_skeleton_tint";

/// Source and destination blend factors of a slot blend mode.
void skeleton_blend_factors(int32_t mode, uint32_t* source, uint32_t* destination);
/// The world-vertex scratch, grown to hold `points` points (only grows; 16-byte aligned).
float* skeleton_vertex_scratch(int32_t points);

/// Draws a posed skeleton with an image blend colour (0xBBGGRR) and alpha 0..1.
void skeleton_draw(SkeletonAsset& asset, Skeleton* skeleton, uint32_t colour, float alpha);
/// Draws for a sprite drawing path: poses the instance's own state with the instance (null: a
/// temporary state of the asset), then draws, and outlines the bounds when the state shows them.
void skeleton_draw_instance(SkeletonAsset& asset, Instance* instance, float frame, float x, float y, float x_scale,
                            float y_scale, float angle, uint32_t colour, float alpha);
/// Draws with an animation and skin (null: the first animation, the default skin).
void skeleton_draw_with(SkeletonAsset& asset, const char* animation, const char* skin, float frame, float x, float y,
                        float x_scale, float y_scale, float angle, uint32_t colour, float alpha, Instance* instance);
/// Draws a temporary state posed at a time in seconds.
void skeleton_draw_at_time(SkeletonAsset& asset, const char* animation, const char* skin, float seconds, float x,
                           float y, float x_scale, float y_scale, float angle, uint32_t colour, float alpha);
/// Draws a temporary copy of another state, posed with an animation and skin (null: the first
/// animation, the default skin); the copy's slots take the source's custom attachments by name.
void skeleton_draw_from_state(SkeletonAsset& asset, const SkeletonSpriteState& source, const char* animation,
                              const char* skin, float frame, float x, float y, float x_scale, float y_scale,
                              float angle, uint32_t colour, float alpha);
/// One line in the drawing colour: a shape line without a current shader; with one, a line list of
/// two textured vertices on the shape texture (coordinates 0, 0) at the drawing depth, so that the
/// shader's texture input is bound (nothing without a shape texture).
void skeleton_debug_line(float x1, float y1, float x2, float y2);
/// Outlines the hit polygons' common box and each polygon in the drawing colour.
void skeleton_bounds_draw(const HitPolygons* hit);
/// Outlines the bounds of a temporary state posed at a frame.
void skeleton_draw_bounds_temp(SkeletonAsset& asset, const char* animation, float frame, float x, float y,
                               float x_scale, float y_scale, float angle, const Sprite* sprite);
