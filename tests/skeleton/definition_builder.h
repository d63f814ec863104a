// tests/skeleton/definition_builder.h: builds skeleton definitions for the skeleton tests.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_data.h"

// Appends item to a definition list (count plus owned pointer array).
template <typename T>
void list_append(T**& items, int32_t& count, T* item)
{
    // The realloc may move the block, so its result goes back through the reference. No spare room
    // is kept: appending a third item resizes the block to exactly three pointers.
    items = static_cast<T**>(runtime_realloc(items, sizeof(T*) * static_cast<size_t>(count + 1)));
    items[count++] = item;
}

struct BoneSpec {
    // Index of an earlier spec in the same list; a negative value makes a bone without a parent.
    int parent;
    InheritMode mode;
    float x, y, rotation, scale_x, scale_y, shear_x, shear_y;
};

// A definition with the given bones (parents before children) and nothing else.
inline SkeletonDefinition* definition_with_bones(const std::vector<BoneSpec>& bones)
{
    SkeletonDefinition* d = skeleton_definition_create();
    for (const BoneSpec& spec : bones) {
        char name[16];
        std::snprintf(name, sizeof name, "b%d", d->bones_count);
        // bones_count does not include this bone yet, so it is the new bone's index: the first is
        // b0 at index 0. The parent must already be appended, or the lookup reads past the list.
        BoneDefinition* bone = bone_definition_create(d->bones_count, name, spec.parent >= 0 ? d->bones[spec.parent] : nullptr);
        bone->inherit_mode = spec.mode;
        bone->x = spec.x;
        bone->y = spec.y;
        bone->rotation = spec.rotation;
        bone->scale_x = spec.scale_x;
        bone->scale_y = spec.scale_y;
        bone->shear_x = spec.shear_x;
        bone->shear_y = spec.shear_y;
        bone->length = 10;
        list_append(d->bones, d->bones_count, bone);
    }
    return d;
}

// The bone index is not checked, so that bone must already be in d. The returned slot is the one
// held in the list, so changes to it show in d.
inline SlotDefinition* add_slot(SkeletonDefinition* d, int bone, const char* attachment_name = nullptr)
{
    char name[16];
    std::snprintf(name, sizeof name, "s%d", d->slots_count);
    SlotDefinition* slot = slot_definition_create(d->slots_count, name, d->bones[bone]);
    slot_definition_set_attachment_name(slot, attachment_name);
    list_append(d->slots, d->slots_count, slot);
    return slot;
}

inline Skin* add_skin(SkeletonDefinition* d, const char* name)
{
    Skin* skin = skin_create(name);
    list_append(d->skins, d->skins_count, skin);
    return skin;
}
