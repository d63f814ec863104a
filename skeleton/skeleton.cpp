// skeleton/skeleton.cpp: posable skeleton instances, bone world transforms and the update order.
#include "skeleton/skeleton.h"

#include <cmath>
#include <cstring>

#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"

namespace {

// Builds a posable skeleton from its definition, decides the order in which bones and constraints
// are computed, and turns local poses into world matrices. skeleton_create makes bones, then
// slots, then constraints, since each step looks up the earlier ones, and skeleton_update_cache
// lets Sorter write the result to update_cache. After local fields change,
// skeleton_update_world_transform walks that list, and only then do world values match the pose.
// Slots find their attachments through the current skin and then the default skin, and time them
// against the skeleton's clock. The skeleton owns its bones, slots and constraints, but not the
// definition or the skins.
constexpr float DEG_RAD = 3.14159265358979323846f / 180.0f;
constexpr float RAD_DEG = 180.0f / 3.14159265358979323846f;

// Process-wide and read on each bone computation, so a change shows at the next world update and
// not in matrices already computed.
bool g_y_down;

float cos_deg(float degrees) { return std::cos(degrees * DEG_RAD); }
float sin_deg(float degrees) { return std::sin(degrees * DEG_RAD); }
float atan2_deg(float y, float x) { return std::atan2(y, x) * RAD_DEG; }

// A null name matches nothing, not even another null, so unnamed records cannot be found by name.
bool same_name(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// ---- records ----

Bone* bone_create(BoneDefinition* definition, Skeleton* skeleton, Bone* parent)
{
    Bone* bone = RT_NEW(Bone);
    bone->definition = definition;
    bone->skeleton = skeleton;
    bone->parent = parent;
    // Records start zeroed; the two ones make an identity matrix, so a read before the first world
    // update does not meet a collapsed bone.
    bone->a = bone->d = 1;
    bone_set_to_setup_pose(bone);
    return bone;
}

void bone_destroy(Bone* bone)
{
    // Only the array belongs to the bone. The children in it are freed through the skeleton's own
    // bone list.
    runtime_free(bone->children);
    runtime_free(bone);
}

Slot* slot_create(SlotDefinition* definition, Bone* bone)
{
    Slot* slot = RT_NEW(Slot);
    slot->definition = definition;
    slot->bone = bone;
    slot->color = {1, 1, 1, 1};
    // A null dark_color marks a slot whose definition has none, which slot_set_to_setup_pose
    // relies on when it copies colors.
    if (definition->dark_color)
        slot->dark_color = rgba_color_create();
    // While the skeleton is being created no skin is set, so this finds the setup attachment in
    // the default skin only.
    slot_set_to_setup_pose(slot);
    return slot;
}

void slot_destroy(Slot* slot)
{
    runtime_free(slot->deform);
    rgba_color_dispose(slot->dark_color);
    runtime_free(slot);
}

// The skeleton's bones for a list of bone definitions (by index, checked by identity; by name
// otherwise). Bones that cannot be found are left out.
Bone** find_bones(Skeleton* skeleton, BoneDefinition* const* definitions, int32_t count, int32_t* found)
{
    // Sized for the requested count even if fewer bones turn up; a negative count is taken as 0.
    // The caller owns the array and releases it with runtime_free.
    Bone** bones = RT_CALLOC(static_cast<size_t>(count > 0 ? count : 0), Bone*);
    *found = 0;
    for (int32_t i = 0; i < count; i++) {
        Bone* bone = nullptr;
        if (definitions[i]) {
            int32_t index = definitions[i]->index;
            // The index is the quick way in, but it only counts if that bone was made from this
            // very definition; otherwise the name search decides.
            if (index >= 0 && index < skeleton->bones_count && skeleton->bones[index]->definition == definitions[i])
                bone = skeleton->bones[index];
            else
                bone = skeleton_find_bone(skeleton, definitions[i]->name);
        }
        // Found bones are packed without gaps and keep their order: if the second of three is
        // missing, the result holds two and no null, so loops over the list need no null check.
        if (bone)
            bones[(*found)++] = bone;
    }
    return bones;
}

Bone* find_bone(Skeleton* skeleton, BoneDefinition* definition)
{
    int32_t found = 0;
    // Treats the single definition as a list of one. A null definition is skipped there and comes
    // back as a null bone.
    Bone** one = find_bones(skeleton, &definition, 1, &found);
    Bone* bone = found ? one[0] : nullptr;
    runtime_free(one);
    return bone;
}

IkConstraint* ik_constraint_create(IkConstraintDefinition* definition, Skeleton* skeleton)
{
    IkConstraint* constraint = RT_NEW(IkConstraint);
    constraint->definition = definition;
    // These are live copies that can be changed per skeleton; skeleton_set_bones_to_setup_pose
    // restores the same fields from the definition.
    constraint->bend_direction = definition->bend_direction;
    constraint->compress = definition->compress;
    constraint->stretch = definition->stretch;
    constraint->mix = definition->mix;
    constraint->bones = find_bones(skeleton, definition->bones, definition->bones_count, &constraint->bones_count);
    // Stays null when the target bone cannot be found; Sorter::bone accepts that and schedules
    // nothing for it.
    constraint->target = find_bone(skeleton, definition->target);
    return constraint;
}

TransformConstraint* transform_constraint_create(TransformConstraintDefinition* definition, Skeleton* skeleton)
{
    TransformConstraint* constraint = RT_NEW(TransformConstraint);
    constraint->definition = definition;
    constraint->rotate_mix = definition->rotate_mix;
    constraint->translate_mix = definition->translate_mix;
    constraint->scale_mix = definition->scale_mix;
    constraint->shear_mix = definition->shear_mix;
    constraint->bones = find_bones(skeleton, definition->bones, definition->bones_count, &constraint->bones_count);
    constraint->target = find_bone(skeleton, definition->target);
    return constraint;
}

PathConstraint* path_constraint_create(PathConstraintDefinition* definition, Skeleton* skeleton)
{
    PathConstraint* constraint = RT_NEW(PathConstraint);
    constraint->definition = definition;
    constraint->position = definition->position;
    constraint->spacing = definition->spacing;
    constraint->rotate_mix = definition->rotate_mix;
    constraint->translate_mix = definition->translate_mix;
    constraint->bones = find_bones(skeleton, definition->bones, definition->bones_count, &constraint->bones_count);
    // The target here is a slot and not a bone, so the slots must exist before path constraints
    // are made.
    if (definition->target)
        constraint->target = skeleton_find_slot(skeleton, definition->target->name);
    return constraint;
}

// Leaves the items pointer dangling, so it suits only a constraint that is about to be freed
// itself.
void free_scratch(PathScratch& scratch) { runtime_free(scratch.items); }

// ---- update order ----

struct Sorter {
    // Takes the output in its update_cache and reset_list. Each bone's sorted mark steers the
    // work: 1 means its world transform counts as ready at this point of the list, 0 means it has
    // to be appended before something may depend on it.
    Skeleton* skeleton;

    void append(UpdateEntryKind kind, void* object)
    {
        // The space reserved up front has one entry per bone, but a bone whose mark was cleared
        // after a constraint is appended a second time, so the list may outgrow it. Doubling takes
        // 8 to 16.
        if (skeleton->update_cache_count == skeleton->update_cache_capacity) {
            skeleton->update_cache_capacity = skeleton->update_cache_capacity ? skeleton->update_cache_capacity * 2 : 8;
            skeleton->update_cache = static_cast<UpdateCacheEntry*>(runtime_realloc(
                skeleton->update_cache, sizeof(UpdateCacheEntry) * static_cast<size_t>(skeleton->update_cache_capacity)));
        }
        skeleton->update_cache[skeleton->update_cache_count++] = {kind, object};
    }

    void append_reset(Bone* bone)
    {
        // A bone can land here twice when two constraints share it; copying the same local pose
        // twice does no harm.
        if (skeleton->reset_count == skeleton->reset_capacity) {
            skeleton->reset_capacity = skeleton->reset_capacity ? skeleton->reset_capacity * 2 : 8;
            skeleton->reset_list = static_cast<Bone**>(
                runtime_realloc(skeleton->reset_list, sizeof(Bone*) * static_cast<size_t>(skeleton->reset_capacity)));
        }
        skeleton->reset_list[skeleton->reset_count++] = bone;
    }

    bool in_order(const Bone* bone) const
    {
        // Differs from the sorted mark: a constraint can mark a bone as sorted although no bone
        // entry was ever appended for it. Only a real entry fills the bone's applied values during
        // the update.
        for (int32_t i = 0; i < skeleton->update_cache_count; i++)
            if (skeleton->update_cache[i].kind == UPDATE_BONE && skeleton->update_cache[i].object == bone)
                return true;
        return false;
    }

    void bone(Bone* bone)
    {
        if (!bone || bone->sorted)
            return;
        // The parent goes first because a child's world transform is computed from its parent's
        // matrix. For a chain root, arm, hand with nothing sorted, asking for hand appends root,
        // arm, hand.
        if (bone->parent)
            this->bone(bone->parent);
        bone->sorted = 1;
        append(UPDATE_BONE, bone);
    }

    static void reset_children(Bone* const* bones, int32_t count)
    {
        for (int32_t i = 0; i < count; i++) {
            Bone* bone = bones[i];
            // Clearing the mark makes a later bone() call append the descendant again, so that it
            // is recomputed from the parent the constraint has moved. The descent stops at a child
            // that is already unmarked.
            if (bone->sorted) {
                reset_children(bone->children, bone->children_count);
                bone->sorted = 0;
            }
        }
    }

    void ik(IkConstraint* constraint)
    {
        // Without bones there is no first bone to read below, so the constraint is left out of the
        // update altogether.
        if (constraint->bones_count == 0)
            return;
        // Target and first bone must have current world transforms before the constraint runs.
        bone(constraint->target);
        Bone* parent = constraint->bones[0];
        bone(parent);
        Bone* last = constraint->bones[constraint->bones_count - 1];
        // The last bone of a chain is not scheduled here. If it has no entry of its own yet, its
        // applied values would be stale, so the reset list refreshes them from the local pose at
        // the start of each update.
        if (constraint->bones_count > 1 && !in_order(last))
            append_reset(last);
        append(UPDATE_IK_CONSTRAINT, constraint);
        reset_children(parent->children, parent->children_count);
        // Has to follow the clearing above, which also reaches the last bone when it lies below
        // the first. Marked again, it gets no later bone entry that would overwrite the
        // constraint's result with the plain local pose.
        last->sorted = 1;
    }

    void path_attachment(Attachment* attachment, Bone* slot_bone)
    {
        if (!attachment || attachment->kind != ATTACHMENT_PATH)
            return;
        const auto* path = static_cast<const PathAttachment*>(attachment);
        // Without a bone list the path depends on the bone of its slot alone.
        if (!path->bones) {
            bone(slot_bone);
            return;
        }
        // The list holds runs of a count followed by that many bone indexes: 2, 0, 3, 1, 5 reads
        // as bones 0 and 3, then bone 5. Both loops check the end, so a run cut short stops there.
        for (int32_t i = 0; i < path->bones_count;) {
            int32_t n = path->bones[i++];
            for (int32_t j = 0; j < n && i < path->bones_count; j++, i++) {
                int32_t index = path->bones[i];
                // Indexes outside the skeleton's bones are skipped.
                if (index >= 0 && index < skeleton->bones_count)
                    bone(skeleton->bones[index]);
            }
        }
    }

    void skin_path_attachments(const Skin* skin, int32_t slot_index, Bone* slot_bone)
    {
        for (const SkinEntry* entry = skin->entries; entry; entry = entry->next)
            if (entry->slot_index == slot_index)
                path_attachment(entry->attachment, slot_bone);
    }

    void path(PathConstraint* constraint)
    {
        Slot* slot = constraint->target;
        // Without a target slot there are no path bones to wait for, yet the constraint itself is
        // still scheduled below.
        if (slot) {
            int32_t slot_index = slot->definition->index;
            Bone* slot_bone = slot->bone;
            const SkeletonDefinition* definition = skeleton->definition;
            if (skeleton->skin)
                skin_path_attachments(skeleton->skin, slot_index, slot_bone);
            if (definition->default_skin && definition->default_skin != skeleton->skin)
                skin_path_attachments(definition->default_skin, slot_index, slot_bone);
            // Every skin is scanned, not just the current one, because skeleton_set_skin does not
            // rebuild the order. Repeated visits add nothing, since bone() returns at once for a
            // sorted bone.
            for (int32_t i = 0; i < definition->skins_count; i++)
                skin_path_attachments(definition->skins[i], slot_index, slot_bone);
            // Covers an attachment the slot shows that is in none of the skins.
            path_attachment(slot->attachment, slot_bone);
        }
        for (int32_t i = 0; i < constraint->bones_count; i++)
            bone(constraint->bones[i]);
        append(UPDATE_PATH_CONSTRAINT, constraint);
        for (int32_t i = 0; i < constraint->bones_count; i++)
            reset_children(constraint->bones[i]->children, constraint->bones[i]->children_count);
        // A separate pass, because clearing the children of one constrained bone can unmark
        // another one in the same list. With the list child, parent a single loop would mark child
        // and then clear it again through parent.
        for (int32_t i = 0; i < constraint->bones_count; i++)
            constraint->bones[i]->sorted = 1;
    }

    void transform(TransformConstraint* constraint)
    {
        bone(constraint->target);
        for (int32_t i = 0; i < constraint->bones_count; i++) {
            Bone* b = constraint->bones[i];
            bone(b);
            // The call above appends nothing for a bone already marked as sorted, and an ik
            // constraint can mark its last bone without an entry. A local constraint then gets
            // that bone's applied values from the reset list.
            if (constraint->definition->local && !in_order(b))
                append_reset(b);
        }
        append(UPDATE_TRANSFORM_CONSTRAINT, constraint);
        for (int32_t i = 0; i < constraint->bones_count; i++)
            reset_children(constraint->bones[i]->children, constraint->bones[i]->children_count);
        // Again after all the clearing, for the same reason as in path().
        for (int32_t i = 0; i < constraint->bones_count; i++)
            constraint->bones[i]->sorted = 1;
    }
};

} // namespace

void runtime_set_y_down(bool y_down) { g_y_down = y_down; }
bool runtime_get_y_down() { return g_y_down; }

// ---- skeleton ----

Skeleton* skeleton_create(SkeletonDefinition* definition)
{
    Skeleton* skeleton = RT_NEW(Skeleton);
    skeleton->definition = definition;

    skeleton->bones_count = definition->bones_count;
    skeleton->bones = RT_CALLOC(static_cast<size_t>(definition->bones_count), Bone*);
    for (int32_t i = 0; i < definition->bones_count; i++) {
        BoneDefinition* bone_definition = definition->bones[i];
        Bone* parent = nullptr;
        if (bone_definition->parent) {
            int32_t p = bone_definition->parent->index;
            // Parents come first; a parent that does not is left unlinked rather than read.
            if (p >= 0 && p < i)
                parent = skeleton->bones[p];
        }
        skeleton->bones[i] = bone_create(bone_definition, skeleton, parent);
    }
    // Child lists are built in three passes: count, allocate to the exact size, fill. Children end
    // up in definition order.
    for (int32_t i = 0; i < skeleton->bones_count; i++)
        if (Bone* parent = skeleton->bones[i]->parent)
            parent->children_count++;
    for (int32_t i = 0; i < skeleton->bones_count; i++) {
        Bone* bone = skeleton->bones[i];
        bone->children = RT_CALLOC(static_cast<size_t>(bone->children_count), Bone*);
        // The count turns into the fill position for the next loop: a bone with two children gets
        // room for two, starts at 0 and is back at 2 when both are stored.
        bone->children_count = 0;
    }
    for (int32_t i = 0; i < skeleton->bones_count; i++)
        if (Bone* parent = skeleton->bones[i]->parent)
            parent->children[parent->children_count++] = skeleton->bones[i];
    // The first bone serves as root even if later bones have no parent either; it is null for a
    // skeleton without bones.
    skeleton->root = skeleton->bones_count > 0 ? skeleton->bones[0] : nullptr;

    skeleton->slots_count = definition->slots_count;
    skeleton->slots = RT_CALLOC(static_cast<size_t>(definition->slots_count), Slot*);
    // A second array over the same slots. It may be reordered freely, while skeleton->slots keeps
    // the definition's order that slot indexes refer to.
    skeleton->draw_order = RT_CALLOC(static_cast<size_t>(definition->slots_count), Slot*);
    for (int32_t i = 0; i < definition->slots_count; i++) {
        SlotDefinition* slot_definition = definition->slots[i];
        Bone* bone = find_bone(skeleton, slot_definition->bone);
        // A slot needs a bone; one whose bone is missing rides on the root.
        skeleton->slots[i] = slot_create(slot_definition, bone ? bone : skeleton->root);
        skeleton->draw_order[i] = skeleton->slots[i];
    }

    skeleton->ik_constraints_count = definition->ik_constraints_count;
    skeleton->ik_constraints = RT_CALLOC(static_cast<size_t>(definition->ik_constraints_count), IkConstraint*);
    for (int32_t i = 0; i < definition->ik_constraints_count; i++)
        skeleton->ik_constraints[i] = ik_constraint_create(definition->ik_constraints[i], skeleton);
    skeleton->transform_constraints_count = definition->transform_constraints_count;
    skeleton->transform_constraints =
        RT_CALLOC(static_cast<size_t>(definition->transform_constraints_count), TransformConstraint*);
    for (int32_t i = 0; i < definition->transform_constraints_count; i++)
        skeleton->transform_constraints[i] = transform_constraint_create(definition->transform_constraints[i], skeleton);
    skeleton->path_constraints_count = definition->path_constraints_count;
    skeleton->path_constraints = RT_CALLOC(static_cast<size_t>(definition->path_constraints_count), PathConstraint*);
    for (int32_t i = 0; i < definition->path_constraints_count; i++)
        skeleton->path_constraints[i] = path_constraint_create(definition->path_constraints[i], skeleton);

    // The zeroed record would be transparent and scaled to nothing, so color and scale need
    // explicit ones.
    skeleton->color = {1, 1, 1, 1};
    skeleton->scale_x = skeleton->scale_y = 1;
    // Without this the update list is empty and a world update would compute nothing. It only
    // orders the work; world values still need a call of skeleton_update_world_transform.
    skeleton_update_cache(skeleton);
    return skeleton;
}

void skeleton_destroy(Skeleton* skeleton)
{
    if (!skeleton)
        return;
    runtime_free(skeleton->update_cache);
    runtime_free(skeleton->reset_list);
    for (int32_t i = 0; i < skeleton->bones_count; i++)
        bone_destroy(skeleton->bones[i]);
    runtime_free(skeleton->bones);
    for (int32_t i = 0; i < skeleton->slots_count; i++)
        slot_destroy(skeleton->slots[i]);
    runtime_free(skeleton->slots);
    // Each constraint owns its bone array but not the bones in it, which are freed already and are
    // not touched here.
    for (int32_t i = 0; i < skeleton->ik_constraints_count; i++) {
        runtime_free(skeleton->ik_constraints[i]->bones);
        runtime_free(skeleton->ik_constraints[i]);
    }
    runtime_free(skeleton->ik_constraints);
    for (int32_t i = 0; i < skeleton->transform_constraints_count; i++) {
        runtime_free(skeleton->transform_constraints[i]->bones);
        runtime_free(skeleton->transform_constraints[i]);
    }
    runtime_free(skeleton->transform_constraints);
    for (int32_t i = 0; i < skeleton->path_constraints_count; i++) {
        PathConstraint* constraint = skeleton->path_constraints[i];
        runtime_free(constraint->bones);
        free_scratch(constraint->spaces);
        free_scratch(constraint->positions);
        free_scratch(constraint->world);
        free_scratch(constraint->curves);
        free_scratch(constraint->lengths);
        runtime_free(constraint);
    }
    runtime_free(skeleton->path_constraints);
    // Only the array goes; its slots were freed through skeleton->slots.
    runtime_free(skeleton->draw_order);
    runtime_free(skeleton);
}

void skeleton_update_cache(Skeleton* skeleton)
{
    const int32_t constraints =
        skeleton->ik_constraints_count + skeleton->transform_constraints_count + skeleton->path_constraints_count;
    const int32_t capacity = skeleton->bones_count + constraints;
    // The old contents are rebuilt from scratch anyway, so the block is replaced instead of
    // reallocated.
    if (skeleton->update_cache_capacity < capacity) {
        runtime_free(skeleton->update_cache);
        skeleton->update_cache = RT_CALLOC(static_cast<size_t>(capacity), UpdateCacheEntry);
        skeleton->update_cache_capacity = capacity;
    }
    if (skeleton->reset_capacity < skeleton->bones_count) {
        runtime_free(skeleton->reset_list);
        skeleton->reset_list = RT_CALLOC(static_cast<size_t>(skeleton->bones_count), Bone*);
        skeleton->reset_capacity = skeleton->bones_count;
    }
    skeleton->update_cache_count = 0;
    skeleton->reset_count = 0;
    for (int32_t i = 0; i < skeleton->bones_count; i++)
        skeleton->bones[i]->sorted = 0;

    Sorter sort = {skeleton};
    // Constraints are taken by their order value, at most one for each value from 0 up to the
    // total minus one; two ik and one transform constraint are expected to carry 0, 1 and 2
    // between them. A value outside that range is not scheduled, and where a value repeats only
    // the first match is, looking at ik, then transform, then path.
    for (int32_t order = 0; order < constraints; order++) {
        bool done = false;
        for (int32_t i = 0; i < skeleton->ik_constraints_count && !done; i++)
            if (skeleton->ik_constraints[i]->definition->order == order) {
                sort.ik(skeleton->ik_constraints[i]);
                done = true;
            }
        for (int32_t i = 0; i < skeleton->transform_constraints_count && !done; i++)
            if (skeleton->transform_constraints[i]->definition->order == order) {
                sort.transform(skeleton->transform_constraints[i]);
                done = true;
            }
        for (int32_t i = 0; i < skeleton->path_constraints_count && !done; i++)
            if (skeleton->path_constraints[i]->definition->order == order) {
                sort.path(skeleton->path_constraints[i]);
                done = true;
            }
    }
    // Adds the bones no constraint asked for and those unmarked after one. With root, target, arm
    // and hand, where a one-bone ik constraint moves arm, the finished list is root, target, arm,
    // ik, hand.
    for (int32_t i = 0; i < skeleton->bones_count; i++)
        sort.bone(skeleton->bones[i]);
}

void skeleton_update_world_transform(Skeleton* skeleton)
{
    // Must run before the list below: these bones have no bone entry ahead of the constraint that
    // uses them, so their applied values would otherwise be left over from the previous update.
    for (int32_t i = 0; i < skeleton->reset_count; i++) {
        Bone* bone = skeleton->reset_list[i];
        bone->applied_x = bone->x;
        bone->applied_y = bone->y;
        bone->applied_rotation = bone->rotation;
        bone->applied_scale_x = bone->scale_x;
        bone->applied_scale_y = bone->scale_y;
        bone->applied_shear_x = bone->shear_x;
        bone->applied_shear_y = bone->shear_y;
        bone->applied_valid = 1;
    }
    // Runs strictly front to back, as each bone reads its parent's finished matrix. A bone listed
    // twice is computed twice, the second time from a parent that a constraint has changed.
    for (int32_t i = 0; i < skeleton->update_cache_count; i++) {
        const UpdateCacheEntry& entry = skeleton->update_cache[i];
        if (entry.kind == UPDATE_BONE)
            bone_update_world_transform(static_cast<Bone*>(entry.object));
        else
            skeleton_apply_constraint(skeleton, &entry);
    }
}

void skeleton_set_bones_to_setup_pose(Skeleton* skeleton)
{
    for (int32_t i = 0; i < skeleton->bones_count; i++)
        bone_set_to_setup_pose(skeleton->bones[i]);
    // Constraint settings are part of the bone pose here, so mixes and positions changed since
    // creation are restored along with the bones.
    for (int32_t i = 0; i < skeleton->ik_constraints_count; i++) {
        IkConstraint* c = skeleton->ik_constraints[i];
        c->bend_direction = c->definition->bend_direction;
        c->compress = c->definition->compress;
        c->stretch = c->definition->stretch;
        c->mix = c->definition->mix;
    }
    for (int32_t i = 0; i < skeleton->transform_constraints_count; i++) {
        TransformConstraint* c = skeleton->transform_constraints[i];
        c->rotate_mix = c->definition->rotate_mix;
        c->translate_mix = c->definition->translate_mix;
        c->scale_mix = c->definition->scale_mix;
        c->shear_mix = c->definition->shear_mix;
    }
    for (int32_t i = 0; i < skeleton->path_constraints_count; i++) {
        PathConstraint* c = skeleton->path_constraints[i];
        c->position = c->definition->position;
        c->spacing = c->definition->spacing;
        c->rotate_mix = c->definition->rotate_mix;
        c->translate_mix = c->definition->translate_mix;
    }
}

void skeleton_set_slots_to_setup_pose(Skeleton* skeleton)
{
    for (int32_t i = 0; i < skeleton->slots_count; i++) {
        // Undoes any reordering, so that slots are drawn in definition order again.
        skeleton->draw_order[i] = skeleton->slots[i];
        slot_set_to_setup_pose(skeleton->slots[i]);
    }
}

void skeleton_set_to_setup_pose(Skeleton* skeleton)
{
    skeleton_set_bones_to_setup_pose(skeleton);
    skeleton_set_slots_to_setup_pose(skeleton);
}

Bone* skeleton_find_bone(const Skeleton* skeleton, const char* name)
{
    int32_t i = skeleton_find_bone_index(skeleton, name);
    return i < 0 ? nullptr : skeleton->bones[i];
}

int32_t skeleton_find_bone_index(const Skeleton* skeleton, const char* name)
{
    // Linear search in definition order: the first of several equal names wins, and a null name
    // finds nothing.
    for (int32_t i = 0; i < skeleton->bones_count; i++)
        if (same_name(skeleton->bones[i]->definition->name, name))
            return i;
    return -1;
}

Slot* skeleton_find_slot(const Skeleton* skeleton, const char* name)
{
    int32_t i = skeleton_find_slot_index(skeleton, name);
    return i < 0 ? nullptr : skeleton->slots[i];
}

int32_t skeleton_find_slot_index(const Skeleton* skeleton, const char* name)
{
    for (int32_t i = 0; i < skeleton->slots_count; i++)
        if (same_name(skeleton->slots[i]->definition->name, name))
            return i;
    return -1;
}

IkConstraint* skeleton_find_ik_constraint(const Skeleton* skeleton, const char* name)
{
    // The constraint lookups follow the same rules as the bone search, but answer the record
    // itself, or null.
    for (int32_t i = 0; i < skeleton->ik_constraints_count; i++)
        if (same_name(skeleton->ik_constraints[i]->definition->name, name))
            return skeleton->ik_constraints[i];
    return nullptr;
}

TransformConstraint* skeleton_find_transform_constraint(const Skeleton* skeleton, const char* name)
{
    for (int32_t i = 0; i < skeleton->transform_constraints_count; i++)
        if (same_name(skeleton->transform_constraints[i]->definition->name, name))
            return skeleton->transform_constraints[i];
    return nullptr;
}

PathConstraint* skeleton_find_path_constraint(const Skeleton* skeleton, const char* name)
{
    for (int32_t i = 0; i < skeleton->path_constraints_count; i++)
        if (same_name(skeleton->path_constraints[i]->definition->name, name))
            return skeleton->path_constraints[i];
    return nullptr;
}

void skeleton_set_skin(Skeleton* skeleton, Skin* skin)
{
    if (skin) {
        // Replacing a skin swaps only the slots that still show something from the old one.
        if (skeleton->skin) {
            skin_attach_all(skin, skeleton, skeleton->skin);
        } else {
            // With no earlier skin, slots are matched by their setup attachment name. A slot for
            // which the new skin has nothing keeps what it shows.
            for (int32_t i = 0; i < skeleton->slots_count; i++) {
                Slot* slot = skeleton->slots[i];
                const char* name = slot->definition->attachment_name;
                if (name)
                    if (Attachment* attachment = skin_get(skin, i, name))
                        slot_set_attachment(slot, attachment);
            }
        }
    }
    // A null skin changes only this pointer; slots go on showing their current attachments until
    // they are set again.
    skeleton->skin = skin;
}

bool skeleton_set_skin_by_name(Skeleton* skeleton, const char* name)
{
    if (!name) {
        skeleton_set_skin(skeleton, nullptr);
        return true;
    }
    Skin* skin = skeleton_definition_find_skin(skeleton->definition, name);
    // An unknown name leaves the current skin in place.
    if (!skin)
        return false;
    skeleton_set_skin(skeleton, skin);
    return true;
}

Attachment* skeleton_get_attachment(const Skeleton* skeleton, int32_t slot_index, const char* name)
{
    if (slot_index == -1 || !name)
        return nullptr;
    // The current skin comes first, so it needs to hold only what differs from the default skin.
    if (skeleton->skin)
        if (Attachment* attachment = skin_get(skeleton->skin, slot_index, name))
            return attachment;
    if (skeleton->definition->default_skin)
        return skin_get(skeleton->definition->default_skin, slot_index, name);
    return nullptr;
}

Attachment* skeleton_get_attachment_by_slot_name(const Skeleton* skeleton, const char* slot_name, const char* name)
{
    return skeleton_get_attachment(skeleton, skeleton_definition_find_slot_index(skeleton->definition, slot_name), name);
}

bool skeleton_set_attachment(Skeleton* skeleton, const char* slot_name, const char* attachment_name)
{
    for (int32_t i = 0; i < skeleton->slots_count; i++) {
        Slot* slot = skeleton->slots[i];
        if (!same_name(slot->definition->name, slot_name))
            continue;
        // A null attachment name is a request to empty the slot and succeeds; a name that cannot
        // be found changes nothing and answers false.
        if (!attachment_name) {
            slot_set_attachment(slot, nullptr);
            return true;
        }
        Attachment* attachment = skeleton_get_attachment(skeleton, i, attachment_name);
        if (!attachment)
            return false;
        slot_set_attachment(slot, attachment);
        return true;
    }
    return false;
}

// Only advances the clock that slots measure attachment times against; bones do not move.
void skeleton_update(Skeleton* skeleton, float delta) { skeleton->time += delta; }

void skin_attach_all(const Skin* new_skin, Skeleton* skeleton, const Skin* old_skin)
{
    for (const SkinEntry* entry = old_skin->entries; entry; entry = entry->next) {
        if (entry->slot_index < 0 || entry->slot_index >= skeleton->slots_count)
            continue;
        Slot* slot = skeleton->slots[entry->slot_index];
        // A slot that has since been given another attachment is left alone. If the new skin has
        // nothing under this name, the old attachment stays.
        if (slot->attachment == entry->attachment)
            if (Attachment* attachment = skin_get(new_skin, entry->slot_index, entry->name))
                slot_set_attachment(slot, attachment);
    }
}

// ---- bones ----

void bone_set_to_setup_pose(Bone* bone)
{
    // Touches only the local pose. Applied values and the world matrix keep their old state until
    // the next world update.
    const BoneDefinition* d = bone->definition;
    bone->x = d->x;
    bone->y = d->y;
    bone->rotation = d->rotation;
    bone->scale_x = d->scale_x;
    bone->scale_y = d->scale_y;
    bone->shear_x = d->shear_x;
    bone->shear_y = d->shear_y;
}

void bone_update_world_transform(Bone* bone)
{
    bone_update_world_transform_with(bone, bone->x, bone->y, bone->rotation, bone->scale_x, bone->scale_y,
                                     bone->shear_x, bone->shear_y);
}

void bone_update_world_transform_with(Bone* bone, float x, float y, float rotation, float scale_x, float scale_y,
                                      float shear_x, float shear_y)
{
    // Records the values actually used, which may differ from the bone's own local pose; that pose
    // is left untouched.
    bone->applied_x = x;
    bone->applied_y = y;
    bone->applied_rotation = rotation;
    bone->applied_scale_x = scale_x;
    bone->applied_scale_y = scale_y;
    bone->applied_shear_x = shear_x;
    bone->applied_shear_y = shear_y;
    bone->applied_valid = 1;

    const Skeleton* skeleton = bone->skeleton;
    const float sx = skeleton->scale_x;
    // Y-down output is made by negating the vertical factor, so the pose data stays the same for
    // both directions.
    const float sy = g_y_down ? -skeleton->scale_y : skeleton->scale_y;
    const Bone* parent = bone->parent;

    if (!parent) {
        // The x axis lies in a and c, the y axis in b and d, a quarter turn further on. Unrotated
        // with unit scales this gives 1, 0, 0, 1, and with y down d becomes -1.
        bone->a = cos_deg(rotation + shear_x) * scale_x * sx;
        bone->b = cos_deg(rotation + 90 + shear_y) * scale_y * sy;
        bone->c = sin_deg(rotation + shear_x) * scale_x * sx;
        bone->d = sin_deg(rotation + 90 + shear_y) * scale_y * sy;
        bone->world_x = x * sx + skeleton->x;
        bone->world_y = y * sy + skeleton->y;
        return;
    }

    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // The position goes through the parent's full matrix in every inherit mode. With a parent of
    // scale 2 at (10, 0), local (3, 1) lands at (16, 2).
    bone->world_x = pa * x + pb * y + parent->world_x;
    bone->world_y = pc * x + pd * y + parent->world_y;

    switch (bone->definition->inherit_mode) {
    case INHERIT_ONLY_TRANSLATION:
        bone->a = cos_deg(rotation + shear_x) * scale_x;
        bone->b = cos_deg(rotation + 90 + shear_y) * scale_y;
        bone->c = sin_deg(rotation + shear_x) * scale_x;
        bone->d = sin_deg(rotation + 90 + shear_y) * scale_y;
        break;
    case INHERIT_NO_ROTATION_OR_REFLECTION: {
        // The squared length of the parent's x axis, which tells whether that axis is usable for
        // finding the parent's rotation.
        float s = pa * pa + pc * pc;
        float prx;
        if (s > BONE_EPSILON) {
            // Rebuilds the parent's y axis square to its x axis, keeping the area; the absolute
            // value drops a reflection. For a parent turned by 90 degrees, prx is 90 and a bone
            // with rotation 0 ends up with the matrix 1, 0, 0, 1, so it stays upright.
            s = std::fabs(pa * pd - pb * pc) / s;
            pb = pc * s;
            pd = pa * s;
            prx = atan2_deg(pc, pa);
        } else {
            // The x axis has collapsed, so the rotation is derived from the y axis, which normally
            // stands at 90 degrees.
            pa = 0;
            pc = 0;
            prx = 90 - atan2_deg(pd, pb);
        }
        const float rx = rotation + shear_x - prx;
        const float ry = rotation + shear_y - prx + 90;
        const float la = cos_deg(rx) * scale_x, lb = cos_deg(ry) * scale_y;
        const float lc = sin_deg(rx) * scale_x, ld = sin_deg(ry) * scale_y;
        bone->a = pa * la - pb * lc;
        bone->b = pa * lb - pb * ld;
        bone->c = pc * la + pd * lc;
        bone->d = pc * lb + pd * ld;
        break;
    }
    case INHERIT_NO_SCALE:
    case INHERIT_NO_SCALE_OR_REFLECTION: {
        const float k = cos_deg(rotation), s = sin_deg(rotation);
        // Runs the bone's rotated x axis through the parent and takes the skeleton's factors out,
        // because the lines after the switch multiply them in again.
        float za = (pa * k + pb * s) / sx;
        float zc = (pc * k + pd * s) / sy;
        float n = std::sqrt(za * za + zc * zc);
        if (n > BONE_EPSILON) {
            // Scaling to length 1 is what drops the parent's scale: a parent three times as wide
            // gives za = 3, which becomes 1. A nearly zero axis is left as it is to avoid a huge
            // factor.
            n = 1 / n;
            za *= n;
            zc *= n;
        }
        n = std::sqrt(za * za + zc * zc);
        // The y axis is the x axis turned by a quarter and given the same length, so the parent's
        // shear drops out as well.
        const float q = 3.14159265358979323846f / 2 + std::atan2(zc, za);
        const float zb = std::cos(q) * n, zd = std::sin(q) * n;
        // The rotation is already contained in za and zc, so only shear and scale remain for the
        // local matrix.
        const float la = cos_deg(shear_x) * scale_x, lb = cos_deg(90 + shear_y) * scale_y;
        const float lc = sin_deg(shear_x) * scale_x, ld = sin_deg(90 + shear_y) * scale_y;
        bone->a = za * la + zb * lc;
        bone->b = za * lb + zb * ld;
        bone->c = zc * la + zd * lc;
        bone->d = zc * lb + zd * ld;
        break;
    }
    default: {
        // Ordinary inheritance: the parent's matrix times the bone's local matrix.
        const float la = cos_deg(rotation + shear_x) * scale_x, lb = cos_deg(rotation + 90 + shear_y) * scale_y;
        const float lc = sin_deg(rotation + shear_x) * scale_x, ld = sin_deg(rotation + 90 + shear_y) * scale_y;
        bone->a = pa * la + pb * lc;
        bone->b = pa * lb + pb * ld;
        bone->c = pc * la + pd * lc;
        bone->d = pc * lb + pd * ld;
        return; // the parent's matrix already carries the skeleton's factors
    }
    }
    // Reached by the modes that break out of the switch. The horizontal parts a and b take sx, the
    // vertical parts c and d take sy, so y down turns 1, 0, 0, 1 into 1, 0, 0, -1.
    bone->a *= sx;
    bone->b *= sx;
    bone->c *= sy;
    bone->d *= sy;
}

void bone_update_applied_transform(Bone* bone)
{
    // Works backwards from the world matrix to applied values, for a bone whose matrix was changed
    // directly, as bone_rotate_world does.
    bone->applied_valid = 1;
    const Bone* parent = bone->parent;
    if (!parent) {
        bone->applied_x = bone->world_x;
        bone->applied_y = bone->world_y;
        bone->applied_rotation = atan2_deg(bone->c, bone->a);
        bone->applied_scale_x = std::sqrt(bone->a * bone->a + bone->c * bone->c);
        // A matrix cannot tell rotation from x shear, so the whole turn is put into rotation and
        // the y shear makes up the difference. Rotation 30 with x shear 10 comes back as rotation
        // 40, x shear 0 and y shear -10.
        bone->applied_shear_x = 0;
        // As for child bones below: the signs make the values give the matrix back.
        const float det = bone->a * bone->d - bone->b * bone->c;
        const float sign = det < 0 ? -1.0f : 1.0f;
        bone->applied_scale_y = sign * std::sqrt(bone->b * bone->b + bone->d * bone->d);
        bone->applied_shear_y = atan2_deg(-(bone->a * bone->b + bone->c * bone->d) * sign, det * sign);
        return;
    }
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // The inverse of the parent's determinant, which must not be 0. For a parent of scale 2 at
    // (10, 0) it is 1/4, and world (16, 2) gives back local (3, 1).
    const float r = 1 / (pa * pd - pb * pc);
    const float dx = bone->world_x - parent->world_x, dy = bone->world_y - parent->world_y;
    bone->applied_x = dx * pd * r - dy * pb * r;
    bone->applied_y = dy * pa * r - dx * pc * r;
    const float ia = r * pd, id = r * pa, ib = r * pb, ic = r * pc;
    // The parent's inverse times the bone's matrix leaves the matrix relative to the parent, from
    // which scale, shear and rotation are read below.
    const float ra = ia * bone->a - ib * bone->c;
    const float rb = ia * bone->b - ib * bone->d;
    const float rc = id * bone->c - ic * bone->a;
    const float rd = id * bone->d - ic * bone->b;
    bone->applied_shear_x = 0;
    bone->applied_scale_x = std::sqrt(ra * ra + rc * rc);
    if (bone->applied_scale_x > BONE_EPSILON) {
        // Scale y carries the reflection (the sign of the determinant) and shear y is the turn of
        // the y axis away from square, so the values give the same matrix back; for unsheared
        // bones this is det / scale x and 0.
        const float det = ra * rd - rb * rc;
        const float sign = det < 0 ? -1.0f : 1.0f;
        bone->applied_scale_y = sign * std::sqrt(rb * rb + rd * rd);
        bone->applied_shear_y = atan2_deg(-(ra * rb + rc * rd) * sign, det * sign);
        bone->applied_rotation = atan2_deg(rc, ra);
    } else {
        // With no usable x axis, the rotation comes from the y axis: one pointing straight up at
        // 90 degrees means rotation 0.
        bone->applied_scale_x = 0;
        bone->applied_scale_y = std::sqrt(rb * rb + rd * rd);
        bone->applied_shear_y = 0;
        bone->applied_rotation = 90 - atan2_deg(rd, rb);
    }
}

// These four read the current matrix, so they are only as fresh as the last update. Angles are in
// degrees from -180 to 180, and an unrotated bone reports 0 for x and 90 for y.
float bone_world_rotation_x(const Bone* bone) { return atan2_deg(bone->c, bone->a); }
float bone_world_rotation_y(const Bone* bone) { return atan2_deg(bone->d, bone->b); }
// Being lengths, the scales are not negative; a mirrored bone shows no sign here.
float bone_world_scale_x(const Bone* bone) { return std::sqrt(bone->a * bone->a + bone->c * bone->c); }
float bone_world_scale_y(const Bone* bone) { return std::sqrt(bone->b * bone->b + bone->d * bone->d); }

void bone_world_to_local(const Bone* bone, float world_x, float world_y, float* local_x, float* local_y)
{
    // Inverts the bone's matrix, so its determinant must not be 0, as it would be for a bone
    // scaled to nothing on one axis.
    const float r = 1 / (bone->a * bone->d - bone->b * bone->c);
    const float dx = world_x - bone->world_x, dy = world_y - bone->world_y;
    *local_x = dx * bone->d * r - dy * bone->b * r;
    *local_y = dy * bone->a * r - dx * bone->c * r;
}

void bone_local_to_world(const Bone* bone, float local_x, float local_y, float* world_x, float* world_y)
{
    *world_x = bone->a * local_x + bone->b * local_y + bone->world_x;
    *world_y = bone->c * local_x + bone->d * local_y + bone->world_y;
}

float bone_world_to_local_rotation(const Bone* bone, float world_rotation)
{
    const float s = sin_deg(world_rotation), k = cos_deg(world_rotation);
    // Expresses the direction in the bone's own axes; the determinant is left out because a common
    // positive factor does not change the angle. Adding the bone's rotation makes the result
    // usable as a value for it: for an unscaled root at 30 degrees, world 50 is 20 within the bone
    // and gives 50.
    return atan2_deg(bone->a * s - bone->c * k, bone->d * k - bone->b * s) + bone->rotation - bone->shear_x;
}

float bone_local_to_world_rotation(const Bone* bone, float local_rotation)
{
    // Undoes the offset that bone_world_to_local_rotation adds, so the same root takes 50 to 20
    // within the bone and back to world 50.
    local_rotation -= bone->rotation - bone->shear_x;
    const float s = sin_deg(local_rotation), k = cos_deg(local_rotation);
    return atan2_deg(k * bone->c + s * bone->d, k * bone->a + s * bone->b);
}

void bone_rotate_world(Bone* bone, float degrees)
{
    // Copied first because each result needs old values that the assignments below overwrite.
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    const float k = cos_deg(degrees), s = sin_deg(degrees);
    // Turns both axes in world space around the bone's origin, leaving its position alone. An
    // identity matrix turned by 90 degrees becomes 0, -1, 1, 0. Children are not recomputed, and
    // the next world update of this bone replaces the result.
    bone->a = k * a - s * c;
    bone->b = k * b - s * d;
    bone->c = s * a + k * c;
    bone->d = s * b + k * d;
    // The applied values no longer describe the matrix; bone_update_applied_transform derives them
    // anew.
    bone->applied_valid = 0;
}

// ---- slots ----

// A slot without a bone (a skeleton with no bones at all) lives at time 0 with no skin.
static const Skeleton* slot_skeleton(const Slot* slot) { return slot->bone ? slot->bone->skeleton : nullptr; }

void slot_set_to_setup_pose(Slot* slot)
{
    const SlotDefinition* d = slot->definition;
    rgba_color_copy(&slot->color, &d->color);
    if (slot->dark_color && d->dark_color)
        rgba_color_copy(slot->dark_color, d->dark_color);
    if (!d->attachment_name) {
        slot_set_attachment(slot, nullptr);
        return;
    }
    // Emptied first so that slot_set_attachment sees a change even if the slot already shows its
    // setup attachment; only then are the time and deform reset. If the lookup finds nothing, the
    // slot stays empty.
    slot->attachment = nullptr;
    if (const Skeleton* skeleton = slot_skeleton(slot))
        if (Attachment* attachment = skeleton_get_attachment(skeleton, d->index, d->attachment_name))
            slot_set_attachment(slot, attachment);
}

void slot_set_attachment(Slot* slot, Attachment* attachment)
{
    // Setting the same attachment again keeps its running time and its deform.
    if (slot->attachment == attachment)
        return;
    slot->attachment = attachment;
    slot->attachment_time = slot_skeleton(slot) ? slot_skeleton(slot)->time : 0;
    // The deform belonged to the previous attachment. Only the count is cleared; the buffer stays
    // with the slot until slot_destroy.
    slot->deform_count = 0;
}

float slot_get_attachment_time(const Slot* slot)
{
    // The slot stores the clock value at the change, so the age is a difference: set at time 2 and
    // asked at time 5, it is 3.
    return (slot_skeleton(slot) ? slot_skeleton(slot)->time : 0) - slot->attachment_time;
}

void slot_set_attachment_time(Slot* slot, float time)
{
    // The reverse: an age of 3 at time 5 is stored as a start at 2.
    slot->attachment_time = (slot_skeleton(slot) ? slot_skeleton(slot)->time : 0) - time;
}
