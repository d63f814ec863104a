// skeleton/skeleton_sprite_slots.cpp: slot attachments, slot colours and bounds of skeleton states.
#include "skeleton/skeleton_sprite_slots.h"

#include <algorithm>
#include <cstring>

#include "assets/sprite.h"
#include "assets/texture_page.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/convert.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "skeleton/atlas.h"
#include "skeleton/attachment.h"
#include "skeleton/attachment_factory.h"
#include "skeleton/hit_polygon.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_asset.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/skeleton_state.h"

namespace {

// Slot and bone calls here turn a script's name into a live skeleton object, then read or change
// it; a missing skeleton, null name or unknown name becomes null in the finders, and the callers
// answer with a neutral result or do nothing. Custom attachments are built by one shared routine,
// whether from a sprite frame or from another state's attachment, and then appended to the state's
// two parallel arrays. Attachment lookups try skins before those custom ones. Bounds calls refresh
// the state's hit polygons before reading them, while bone calls exchange values with a script map
// under the data structure lock.
Slot* find_slot(const SkeletonSpriteState& state, const char* name)
{
    return state.skeleton && name ? skeleton_find_slot(state.skeleton, name) : nullptr;
}

// The name must not be null, since it goes straight to strcmp; callers deal with null first. The
// search runs from index 0 and new entries go at the end, so with duplicate names the one added
// first is found.
Attachment* find_custom(const SkeletonSpriteState& state, const char* name)
{
    for (int32_t k = 0; k < state.custom_count; ++k) {
        Attachment* a = state.custom[k];
        if (a && a->name && std::strcmp(a->name, name) == 0) return a;
    }
    return nullptr;
}

// Appends a custom attachment and its atlas (both owned by the state from now on).
void custom_append(SkeletonSpriteState& state, RegionAttachment* attachment, TextureAtlas* atlas)
{
    // Both arrays grow together by one entry, so index k in one always belongs to index k in the
    // other. With a count of 0 the copies do nothing, and null old arrays are fine for them and
    // for delete[].
    const int32_t n = state.custom_count;
    auto* custom = new RegionAttachment*[size_t(n) + 1];
    auto* atlases = new TextureAtlas*[size_t(n) + 1];
    std::copy(state.custom, state.custom + n, custom);
    std::copy(state.custom_atlases, state.custom_atlases + n, atlases);
    custom[n] = attachment;
    atlases[n] = atlas;
    // The old arrays go only after their pointers are copied. Just the arrays are freed here; the
    // attachments and atlases live on in the new ones.
    delete[] state.custom;
    delete[] state.custom_atlases;
    state.custom = custom;
    state.custom_atlases = atlases;
    state.custom_count = n + 1;
}

// What a custom attachment is made of: its page (texture slot and size) and region (texture
// coordinates and size), then the attachment's own values.
struct CustomParts {
    // Borrowed text, used only while the attachment is being made; null becomes an empty page
    // name.
    const char* page_name;
    int32_t slot, page_width, page_height;
    float u, v, u2, v2;
    int32_t width, height;
};

// A one-page atlas holding one region, and a region attachment made over it by an atlas factory.
// Null (nothing kept) when the factory refuses.
RegionAttachment* make_custom(const char* name, const CustomParts& p, TextureAtlas*& atlas_out)
{
    // The page and region must be linked into the atlas before the factory runs, because the
    // factory is created over this atlas and gets nothing else to find the region by than the
    // name.
    TextureAtlas* atlas = RT_NEW(TextureAtlas);
    AtlasPage* page = atlas_page_create(atlas, p.page_name ? p.page_name : "");
    skeleton_page_slot_set(page, p.slot);
    page->width = p.page_width;
    page->height = p.page_height;
    atlas->pages = page;
    AtlasRegion* region = atlas_region_create();
    // The region takes its own copy of the name, so the caller's string need not outlive the call.
    region->name = RT_COPY_TEXT(name);
    region->page = page;
    region->u = p.u, region->v = p.v, region->u2 = p.u2, region->v2 = p.v2;
    // The untrimmed size equals the region size, so the region counts as having no trimmed border.
    region->width = region->untrimmed_width = p.width;
    region->height = region->untrimmed_height = p.height;
    region->index = -1;
    atlas->regions = region;
    AtlasAttachmentFactory* factory = atlas_attachment_factory_create(atlas);
    // The same text serves for both name arguments and is also the region's name, so a lookup by
    // either one meets the atlas's only region.
    Attachment* made = attachment_factory_make(factory, nullptr, ATTACHMENT_REGION, name, name);
    // The factory is needed for this one call and goes on success and failure alike. The atlas
    // stays with the attachment on success and is destroyed only when nothing was made.
    attachment_factory_destroy(factory);
    if (!made) {
        atlas_destroy(atlas);
        return nullptr;
    }
    atlas_out = atlas;
    return static_cast<RegionAttachment*>(made);
}

}  // namespace

// The result is the name stored in the attachment, not the caller's pointer, so it is valid only
// as long as that attachment. Skins are tried in definition order, with no preference for the
// current skin, as only the name is wanted.
const char* skeleton_attachment_find(const SkeletonSpriteState& state, const char* slot_name, const char* name)
{
    if (!name) return nullptr;
    // Custom attachments are found by name alone (also for an unknown slot: a sprite set on one
    // twice makes its attachment once).
    const Slot* slot = find_slot(state, slot_name);
    for (int32_t k = 0; slot && state.definition && k < state.definition->skins_count; ++k)
        if (Attachment* a = skin_get(state.definition->skins[k], slot->definition->index, name)) return a->name;
    const Attachment* custom = find_custom(state, name);
    return custom ? custom->name : nullptr;
}

bool skeleton_attachment_add_from_sprite(SkeletonSpriteState& state, const char* name, const Sprite& sprite,
                                         int32_t frame, float x, float y, float x_scale, float y_scale, float rotation,
                                         int32_t colour, float alpha)
{
    // Gives the log lines below a printable string when the sprite has no name.
    const char* sprite_name = sprite.name ? sprite.name : "";
    if (!name) return false;
    const TexturePageEntry* e = sprite.kind == SPRITE_BITMAP ? sprite_frame_entry(sprite, frame) : nullptr;
    if (!e) {
        g_log_error->print("Sprite %s has no frame to make attachment %s from\n", sprite_name, name);
        return false;
    }
    // The page's size gives the texel size; a frame without a page texture cannot be drawn.
    const Texture* t = texture_get(e->texture);
    // Besides catching a missing texture, this keeps the divisions for the texel size away from
    // zero.
    if (!t || t->width <= 0 || t->height <= 0) {
        g_log_error->print("Sprite %s: the frame's texture page of attachment %s is missing\n", sprite_name, name);
        return false;
    }
    // A size difference is only logged; the attachment is still made, at the cropped source size.
    if (e->source_width != e->bounding_width || e->source_height != e->bounding_height)
        g_log_debug->print("Sprite %s: attachment %s is made from a frame cropped on its texture page\n", sprite_name,
                           name);
    // Converts pixels to 0..1 texture coordinates. On a page 256 wide, a source x of 64 and width
    // of 32 give u = 0.25 and u2 = 96 / 256 = 0.375.
    const float tw = 1.0f / float(t->width), th = 1.0f / float(t->height);
    const CustomParts parts{sprite_name,
                            e->texture,
                            t->width,
                            t->height,
                            float(e->source_x) * tw,
                            float(e->source_y) * th,
                            float(e->source_x + e->source_width) * tw,
                            float(e->source_y + e->source_height) * th,
                            e->source_width,
                            e->source_height};
    TextureAtlas* atlas = nullptr;
    RegionAttachment* a = make_custom(name, parts, atlas);
    if (!a) return false;
    // With x = 10 and a target offset of 3, the attachment is placed at 7.
    a->x = x - float(e->target_x);
    a->y = y - float(e->target_y);
    a->scale_x = x_scale;
    a->scale_y = y_scale;
    a->rotation = rotation;
    a->width = float(e->source_width);
    a->height = float(e->source_height);
    // Red is in the low byte: 0x0080FF gives r = 1, g = 128 / 255 (about 0.502) and b = 0. Bits
    // above the low 24 are ignored, and alpha is taken as passed, without clamping.
    a->color = RgbaColor{float(colour & 0xFF) / 255.0f, float(colour >> 8 & 0xFF) / 255.0f,
                         float(colour >> 16 & 0xFF) / 255.0f, alpha};
    // Must follow the position, scale, rotation and size above, because the corner offsets are
    // worked out from them.
    region_attachment_update_offset(a);
    // The state takes ownership only here, after every step that can fail. Names are not checked
    // for duplicates.
    custom_append(state, a, atlas);
    return true;
}

void skeleton_attachment_copy(SkeletonSpriteState& state, const RegionAttachment& source, const TextureAtlas& atlas)
{
    const AtlasPage* page = atlas.pages;
    const AtlasRegion* region = atlas.regions;
    // Only the first page and first region are read, which is all that a custom attachment's atlas
    // holds. Without either, the state is left unchanged.
    if (!page || !region) return;
    // The texture coordinates are already in 0..1 for the same page, so they carry over without
    // being computed again.
    const CustomParts parts{page->name,   skeleton_page_slot(page), page->width, page->height, region->u,
                            region->v,    region->u2,               region->v2,  region->width, region->height};
    TextureAtlas* copy_atlas = nullptr;
    RegionAttachment* a = make_custom(source.name, parts, copy_atlas);
    if (!a) return;
    // The factory supplies none of the source's placement, so each value is copied before the
    // offsets are updated.
    a->x = source.x;
    a->y = source.y;
    a->scale_x = source.scale_x;
    a->scale_y = source.scale_y;
    a->rotation = source.rotation;
    a->width = source.width;
    a->height = source.height;
    a->color = source.color;
    region_attachment_update_offset(a);
    custom_append(state, a, copy_atlas);
}

void skeleton_slot_attachment_set(SkeletonSpriteState& state, const char* slot_name, const char* name, bool custom_only)
{
    Slot* slot = find_slot(state, slot_name);
    if (!slot) return;
    // Clearing needs a known slot; for an unknown one the call has already returned.
    if (!name) {
        slot_set_attachment(slot, nullptr);
        return;
    }
    const int32_t index = slot->definition->index;
    Attachment* found = nullptr;
    if (!custom_only) {
        if (state.skeleton->skin) found = skin_get(state.skeleton->skin, index, name);
        // The loop stops at the first hit and skips the current skin, which was searched just
        // above. With custom_only set, neither skin search runs.
        for (int32_t k = 0; !found && k < state.definition->skins_count; ++k)
            if (state.definition->skins[k] != state.skeleton->skin) found = skin_get(state.definition->skins[k], index, name);
    }
    if (!found) found = find_custom(state, name);
    // An unknown name leaves the slot showing what it showed before; only a null name clears it.
    if (found) slot_set_attachment(slot, found);
}

const char* skeleton_slot_attachment_name(const SkeletonSpriteState& state, const char* slot_name)
{
    const Slot* slot = find_slot(state, slot_name);
    // Falls back to an empty string at each missing link, so callers never receive null.
    return slot && slot->attachment && slot->attachment->name ? slot->attachment->name : "";
}

const char* skeleton_skin_name(const SkeletonSpriteState& state)
{
    return state.skeleton && state.skeleton->skin && state.skeleton->skin->name ? state.skeleton->skin->name : "";
}

int64_t skeleton_slot_colour(const SkeletonSpriteState& state, const char* slot_name)
{
    const Slot* slot = find_slot(state, slot_name);
    // Cannot be mistaken for a colour: the set top byte makes each real result a positive 64-bit
    // number of at least 0xFF000000.
    if (!slot) return -1;
    // Clamping keeps each channel within one byte, so it cannot spill into its neighbour. The
    // fraction is dropped: 0.5 becomes 127, and r = 1, g = 0.5, b = 0 give 0xFF007FFF.
    const auto byte = [](float v) { return uint32_t(real_to_int32_trunc(double(std::clamp(v, 0.0f, 1.0f)) * 255.0)); };
    return int64_t(0xFF000000u | byte(slot->color.b) << 16 | byte(slot->color.g) << 8 | byte(slot->color.r));
}

float skeleton_slot_alpha(const SkeletonSpriteState& state, const char* slot_name)
{
    const Slot* slot = find_slot(state, slot_name);
    return slot ? slot->color.a : 1.0f;
}

void skeleton_slot_colour_set(SkeletonSpriteState& state, const char* slot_name, int32_t colour)
{
    // Alpha is left alone, as it has its own setter. An unknown slot is ignored.
    if (Slot* slot = find_slot(state, slot_name)) {
        slot->color.r = float(colour & 0xFF) / 255.0f;
        slot->color.g = float(colour >> 8 & 0xFF) / 255.0f;
        slot->color.b = float(colour >> 16 & 0xFF) / 255.0f;
    }
}

void skeleton_slot_alpha_set(SkeletonSpriteState& state, const char* slot_name, float alpha)
{
    // Stored without clamping, and the alpha getter returns it the same way.
    if (Slot* slot = find_slot(state, slot_name)) slot->color.a = alpha;
}

bool skeleton_bounds_box(SkeletonSpriteState& state, float box[4])
{
    if (!state.skeleton || !state.hit) return false;
    // World transforms come first because the polygons are refreshed from the skeleton's bones;
    // the other way round, the box would reflect the earlier pose.
    skeleton_update_world_transform(state.skeleton);
    hit_polygons_refresh(state.hit, state.skeleton, true);
    // The box is written only when true is returned, so on false the caller's array keeps its old
    // contents.
    if (state.hit->count <= 0) return false;
    box[0] = state.hit->min_x;
    box[1] = state.hit->min_y;
    box[2] = state.hit->max_x;
    box[3] = state.hit->max_y;
    return true;
}

int32_t skeleton_bounds_count(SkeletonSpriteState& state)
{
    if (!state.skeleton || !state.hit) return 0;
    hit_polygons_refresh(state.hit, state.skeleton, true);
    return state.hit->count;
}

const HitPolygon* skeleton_bounds_polygon(SkeletonSpriteState& state, int32_t i, const char** name)
{
    *name = "";
    if (!state.skeleton || !state.hit) return nullptr;
    skeleton_update_world_transform(state.skeleton);
    hit_polygons_refresh(state.hit, state.skeleton, true);
    // The range is checked after the refresh, since the refresh can change the count.
    if (i < 0 || i >= state.hit->count) return nullptr;
    const auto* attachment = reinterpret_cast<const Attachment*>(state.hit->attachments[i]);
    if (attachment && attachment->name) *name = attachment->name;
    // The polygon stays owned by the state's hit data, so use it before the next refresh.
    return state.hit->polygons[i];
}

namespace {

Bone* find_bone(const SkeletonSpriteState& state, const char* name)
{
    return state.skeleton && name ? skeleton_find_bone(state.skeleton, name) : nullptr;
}

// The null text makes this a number pair; parent names go through the same map call with text
// instead.
void put_real(DsMap* map, const char* key, double value) { ds_map_add_named_pair(map, key, value, nullptr); }

// Reads a real value of the map into `out` when the key is there.
void read_float(DsMap* map, const char* key, float& out)
{
    ScriptValue k;
    value_set_released(&k);
    value_set_string(&k, key);
    // A missing key or a value of another kind, such as a string, leaves `out` as it was, so a map
    // holding only some keys changes only those fields.
    if (const DsMapEntry* e = ds_map_find(map, &k);
        e && (value_kind(&e->value) == VALUE_REAL || value_kind(&e->value) == VALUE_INT32 ||
              value_kind(&e->value) == VALUE_INT64 || value_kind(&e->value) == VALUE_BOOL))
        out = float(value_as_real(&e->value));
    // Runs whether or not the key was found, releasing the string that the lookup key holds.
    value_clear(&k);
}

// A root bone has no parent and gives an empty string, so the parent key is still present in the
// map.
const char* parent_name(const BoneDefinition* d) { return d->parent && d->parent->name ? d->parent->name : ""; }

}  // namespace

bool skeleton_bone_data_get(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    // The lock is taken before the map is looked up and held until return, covering each use of
    // the map pointer.
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    // Both checks come before the clear, so a failed call leaves the script's map as it was.
    if (!bone || !map) return false;
    ds_map_clear(map);
    const BoneDefinition* d = bone->definition;
    put_real(map, key::LENGTH, d->length);
    put_real(map, key::X, d->x);
    put_real(map, key::Y, d->y);
    put_real(map, key::ANGLE, d->rotation);
    put_real(map, key::X_SCALE, d->scale_x);
    put_real(map, key::Y_SCALE, d->scale_y);
    ds_map_add_named_pair(map, key::PARENT, 0, parent_name(d));
    return true;
}

bool skeleton_bone_data_set(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    if (!bone || !map) return false;
    // Writes go to the definition, not to this bone's own local values, which stay as they are.
    // The parent entry that the getter writes is not read back.
    BoneDefinition* d = bone->definition;
    read_float(map, key::LENGTH, d->length);
    read_float(map, key::X, d->x);
    read_float(map, key::Y, d->y);
    read_float(map, key::ANGLE, d->rotation);
    read_float(map, key::X_SCALE, d->scale_x);
    read_float(map, key::Y_SCALE, d->scale_y);
    return true;
}

bool skeleton_bone_state_get(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    if (!bone || !map) return false;
    ds_map_clear(map);
    put_real(map, key::X, bone->x);
    put_real(map, key::Y, bone->y);
    put_real(map, key::ANGLE, bone->rotation);
    put_real(map, key::X_SCALE, bone->scale_x);
    put_real(map, key::Y_SCALE, bone->scale_y);
    // World values are those of the last world transform update; nothing here recomputes them.
    // After a local change they can therefore still describe the earlier pose.
    put_real(map, key::WORLD_X, bone->world_x);
    put_real(map, key::WORLD_Y, bone->world_y);
    put_real(map, key::WORLD_ANGLE_X, bone_world_rotation_x(bone));
    put_real(map, key::WORLD_ANGLE_Y, bone_world_rotation_y(bone));
    put_real(map, key::WORLD_X_SCALE, bone_world_scale_x(bone));
    put_real(map, key::WORLD_Y_SCALE, bone_world_scale_y(bone));
    put_real(map, key::APPLIED_ANGLE, bone->applied_rotation);
    ds_map_add_named_pair(map, key::PARENT, 0, parent_name(bone->definition));
    return true;
}

bool skeleton_bone_state_set(SkeletonSpriteState& state, const char* bone_name, int64_t map_id)
{
    namespace key = skeleton_bone_key;
    Bone* bone = find_bone(state, bone_name);
    DsLockGuard lock;
    DsMap* map = ds_map_get(map_id);
    if (!bone || !map) return false;
    // Only local values are taken; world and parent entries in the map are ignored. A map filled
    // by the getter can be edited and passed back, and the world values follow at the next world
    // transform update.
    read_float(map, key::X, bone->x);
    read_float(map, key::Y, bone->y);
    read_float(map, key::ANGLE, bone->rotation);
    read_float(map, key::X_SCALE, bone->scale_x);
    read_float(map, key::Y_SCALE, bone->scale_y);
    return true;
}
