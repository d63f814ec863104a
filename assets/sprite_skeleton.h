// assets/sprite_skeleton.h: what sprites need of skeletal animation, as a table the skeleton layer fills.
//
// The skeleton layer fills the table when the player starts (skeleton/skeleton_asset.h); until then
// every skeleton answers "not loaded", has no atlas pages and no slots, and draws nothing.
#pragma once
#include <cstddef>
#include <cstdint>

struct SkeletonAsset;
struct Instance;

struct SpriteSkeletonHooks {
    /// A skeleton from the skeleton and atlas files beside `path`; null when it cannot be loaded.
    SkeletonAsset* (*load_files)(const char* path) = [](const char*) -> SkeletonAsset* { return nullptr; };
    /// A skeleton from the block of a sprite record (`version` 0 and 1: one atlas page; 2: several),
    /// handed over as stored; null when it cannot be loaded.
    SkeletonAsset* (*load_embedded)(const uint8_t* block, size_t size, int32_t version) =
        [](const uint8_t*, size_t, int32_t) -> SkeletonAsset* { return nullptr; };
    bool (*is_loaded)(const SkeletonAsset* skeleton) = [](const SkeletonAsset*) { return false; };
    void (*destroy)(SkeletonAsset* skeleton) = [](SkeletonAsset*) {};
    /// Number of atlas pages, and the texture slot of page n (-1 when missing).
    int32_t (*atlas_page_count)(const SkeletonAsset* skeleton) = [](const SkeletonAsset*) { return 0; };
    int32_t (*atlas_page_texture)(const SkeletonAsset* skeleton, int32_t page) =
        [](const SkeletonAsset*, int32_t) { return -1; };
    /// Length in frames of the animation on track 0 of the instance's skeleton state.
    float (*track_length_frames)(const Instance* instance) = [](const Instance*) { return 0.0f; };
    /// Lists into `list` the slots whose attachment contains (x, y) at `frame`; false when none.
    bool (*slots_at_point)(const SkeletonAsset* skeleton, const Instance* instance, float frame, float x, float y,
                           int32_t list) = [](const SkeletonAsset*, const Instance*, float, float, float, int32_t) {
        return false;
    };
    /// Draws a skeleton sprite: the instance's own state posed with it, or (null instance) a
    /// temporary state of the skeleton.
    void (*draw)(SkeletonAsset* skeleton, Instance* instance, float frame, float x, float y, float x_scale,
                 float y_scale, float angle, uint32_t colour, float alpha) =
        [](SkeletonAsset*, Instance*, float, float, float, float, float, float, uint32_t, float) {};
};
extern SpriteSkeletonHooks g_sprite_skeleton;
