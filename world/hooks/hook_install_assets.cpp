// world/hooks/hook_install_assets.cpp: the hook tables of assets/: skeletal sprites, the instances a
// changed sprite touches, and pictures downloaded from web addresses.
#include "world/hooks/hook_install.h"

#include "assets/asset_web.h"
#include "assets/sprite.h"
#include "assets/sprite_skeleton.h"
#include "assets/sprite_store.h"
#include "data/room.h"
#include "net/http_client.h"
#include "runtime/instance.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_collision.h"
#include "skeleton/skeleton_draw.h"
#include "skeleton/skeleton_state.h"
#include "world/rooms/room_change.h"

namespace {

// Fills the sprite layer's skeleton table, so that assets/ can load, draw and query skeletons
// without including skeleton/. Functions whose signatures already fit are assigned directly; the
// rest go through small lambdas that adapt arguments, constness or the failure result.
void sprite_skeleton_install()
{
    // The asset is allocated before loading, so a failed load has to destroy it here; the caller
    // gets null or a loaded asset that it releases through the destroy hook.
    g_sprite_skeleton.load_files = [](const char* path) -> SkeletonAsset* {
        auto* asset = new SkeletonAsset;
        skeleton_asset_load_files(*asset, path);
        if (skeleton_asset_is_loaded(asset)) return asset;
        skeleton_asset_destroy(asset);
        return nullptr;
    };
    // Unlike load_files, this returns the asset whether or not the block loaded, so a non-null
    // result proves nothing and is_loaded has to be asked. The third argument is ignored.
    g_sprite_skeleton.load_embedded = [](const uint8_t* block, size_t size, int32_t) -> SkeletonAsset* {
        auto* asset = new SkeletonAsset;
        skeleton_asset_load_block(*asset, block, size);
        return asset;
    };
    g_sprite_skeleton.is_loaded = [](const SkeletonAsset* a) { return skeleton_asset_is_loaded(a); };
    g_sprite_skeleton.destroy = skeleton_asset_destroy;
    g_sprite_skeleton.atlas_page_count = skeleton_atlas_page_count;
    g_sprite_skeleton.atlas_page_texture = skeleton_atlas_page_texture;
    g_sprite_skeleton.draw = [](SkeletonAsset* asset, Instance* instance, float frame, float x, float y, float xs,
                                float ys, float angle, uint32_t colour, float alpha) {
        skeleton_draw_instance(*asset, instance, frame, x, y, xs, ys, angle, colour, alpha);
    };
    g_sprite_skeleton.slots_at_point = [](const SkeletonAsset* asset, const Instance* instance, float frame, float x,
                                          float y, int32_t list) {
        // The hook promises const but the skeleton code takes mutable pointers, hence the casts.
        // The instance must not be null, since its fields are read for the pose.
        auto* i = const_cast<Instance*>(instance);
        // The pose places the skeleton by the instance's own position, scale and angle; the
        // parameters x and y are the point being tested.
        const SkeletonPose pose{frame, i->x, i->y, i->scale_x, i->scale_y, i->angle};
        return skeleton_slots_at_point(*const_cast<SkeletonAsset*>(asset), i, nullptr, nullptr, pose, x, y, list);
    };
    g_sprite_skeleton.track_length_frames = [](const Instance* instance) -> float {
        // A null instance, or one without skeleton state, yields a length of 0 rather than an
        // error.
        const SkeletonSpriteState* state = instance ? instance->skeleton_state : nullptr;
        return state ? skeleton_track_length_frames(*state, sprite_get(instance->sprite_index), 0) : 0.0f;
    };
}

}  // namespace

void hooks_install_assets()
{
    // The skeleton runtime's pages and axis, then the sprite layer's table of it.
    skeleton_asset_hooks_install();
    sprite_skeleton_install();
    // After a sprite changed, the instances of the current room that show it get their boxes
    // marked stale.
    g_sprite_world.instances_touch = [](int32_t sprite) {
        // The room is read at each call, not at installation, so the hook can be installed before
        // a room exists; without one there is nothing to mark.
        if (!g_current_room_ptr) return;
        // Deactivated instances are marked too, or they could return with a box from the old
        // sprite. The flag is only added here; no box is recomputed.
        for (RoomInstanceList* list : {&g_current_room_ptr->active, &g_current_room_ptr->deactivated})
            for (Instance* i = list->head; i; i = i->room_next)
                if (i->sprite_index == sprite) i->flags |= INSTANCE_BBOX_STALE;
    };
    // Sprites and backgrounds named by web addresses download through the HTTP client.
    g_asset_web.get = [](const char* url, AsyncProcess process, AsyncCleanup cleanup, void* user_data) {
        http_get(url, process, cleanup, user_data);
    };
    g_asset_web.response_of = [](AsyncNode* node) {
        // Only these three fields cross over, which keeps the HTTP client's own response type out
        // of assets/.
        const HttpResponse r = http_response_of(node);
        return AssetWebResponse{r.completed, r.bytes, r.size};
    };
    g_asset_web.mark_used = [] { g_http_used = true; };
}
