// skeleton/skeleton_data.cpp: the shared, read-only definition of a skeleton.
#include "skeleton/skeleton_data.h"

#include <cstring>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"

namespace {

// Creates, searches and frees the records that make up a skeleton definition. Lookups by name all
// go through one linear search that compares texts exactly, while a skin also hashes its entries
// by slot index into buckets. Creators copy the names they are given but only borrow pointers to
// other records, such as a parent bone. Tearing down a definition hands each list to one helper,
// which destroys the records and then their array. Outside that path, a record must not be
// destroyed while a list or another record still points to it.
bool same_name(const char* a, const char* b)
{
    // Two null names do not match, so a record without a name is never found.
    return a && b && std::strcmp(a, b) == 0;
}

// First item of a definition list whose name equals name; its index, or -1.
template <typename T>
int32_t find_index(T* const* items, int32_t count, const char* name)
{
    // A null name finds nothing; the pointer lookups turn this -1 into null.
    if (!name)
        return -1;
    for (int32_t i = 0; i < count; i++)
        if (items[i] && same_name(items[i]->name, name))
            return i;
    return -1;
}

// With duplicate names the lowest index wins, as in find_index.
template <typename T>
T* find(T* const* items, int32_t count, const char* name)
{
    int32_t i = find_index(items, count, name);
    return i < 0 ? nullptr : items[i];
}

// Null entries are skipped because most of the destroy functions passed in dereference their
// argument unchecked. The array goes last, since the loop still reads it.
template <typename T>
void destroy_list(T** items, int32_t count, void (*destroy)(T*))
{
    for (int32_t i = 0; i < count; i++)
        if (items[i])
            destroy(items[i]);
    runtime_free(items);
}

// Maps a slot index to 0..99. In C++ the remainder keeps the sign of the dividend, so -1 gives -1
// and is moved to 99; without that the array would be indexed below its start. Slots 5 and 105
// share bucket 5.
int32_t bucket_of(int32_t slot_index)
{
    int32_t bucket = slot_index % SKIN_BUCKET_COUNT;
    return bucket < 0 ? bucket + SKIN_BUCKET_COUNT : bucket;
}

} // namespace

SkeletonDefinition* skeleton_definition_create()
{
    SkeletonDefinition* definition = RT_NEW(SkeletonDefinition);
    // The empty texts are copies too, so the destroy function can free them like any text set
    // later.
    definition->version = RT_COPY_TEXT("");
    definition->hash = RT_COPY_TEXT("");
    return definition;
}

// default_skin is not freed here: it points at one of the listed skins, and freeing it as well
// would release that skin twice. Bones can go before slots and constraints because the destroy
// functions of those records never follow their bone pointers.
void skeleton_definition_destroy(SkeletonDefinition* definition)
{
    if (!definition)
        return;
    destroy_list(definition->bones, definition->bones_count, bone_definition_destroy);
    destroy_list(definition->slots, definition->slots_count, slot_definition_destroy);
    destroy_list(definition->skins, definition->skins_count, skin_destroy);
    destroy_list(definition->events, definition->events_count, event_definition_destroy);
    destroy_list(definition->animations, definition->animations_count, animation_destroy);
    destroy_list(definition->ik_constraints, definition->ik_constraints_count, ik_constraint_definition_destroy);
    destroy_list(definition->transform_constraints, definition->transform_constraints_count,
                 transform_constraint_definition_destroy);
    destroy_list(definition->path_constraints, definition->path_constraints_count, path_constraint_definition_destroy);
    runtime_free(definition->hash);
    runtime_free(definition->version);
    runtime_free(definition);
}

BoneDefinition* skeleton_definition_find_bone(const SkeletonDefinition* d, const char* name)
{
    return find(d->bones, d->bones_count, name);
}
int32_t skeleton_definition_find_bone_index(const SkeletonDefinition* d, const char* name)
{
    return find_index(d->bones, d->bones_count, name);
}
SlotDefinition* skeleton_definition_find_slot(const SkeletonDefinition* d, const char* name)
{
    return find(d->slots, d->slots_count, name);
}
int32_t skeleton_definition_find_slot_index(const SkeletonDefinition* d, const char* name)
{
    return find_index(d->slots, d->slots_count, name);
}
Skin* skeleton_definition_find_skin(const SkeletonDefinition* d, const char* name)
{
    return find(d->skins, d->skins_count, name);
}
EventDefinition* skeleton_definition_find_event(const SkeletonDefinition* d, const char* name)
{
    return find(d->events, d->events_count, name);
}
Animation* skeleton_definition_find_animation(const SkeletonDefinition* d, const char* name)
{
    return find(d->animations, d->animations_count, name);
}
IkConstraintDefinition* skeleton_definition_find_ik_constraint(const SkeletonDefinition* d, const char* name)
{
    return find(d->ik_constraints, d->ik_constraints_count, name);
}
TransformConstraintDefinition* skeleton_definition_find_transform_constraint(const SkeletonDefinition* d,
                                                                             const char* name)
{
    return find(d->transform_constraints, d->transform_constraints_count, name);
}
PathConstraintDefinition* skeleton_definition_find_path_constraint(const SkeletonDefinition* d, const char* name)
{
    return find(d->path_constraints, d->path_constraints_count, name);
}

// The parent is borrowed and may be null. A null name is stored as an empty text.
BoneDefinition* bone_definition_create(int32_t index, const char* name, BoneDefinition* parent)
{
    BoneDefinition* bone = RT_NEW(BoneDefinition);
    bone->index = index;
    bone->name = RT_COPY_TEXT(name ? name : "");
    bone->parent = parent;
    // Records start zero-filled, and a scale of 0 would collapse the bone.
    bone->scale_x = bone->scale_y = 1;
    bone->inherit_mode = INHERIT_NORMAL;
    return bone;
}

void bone_definition_destroy(BoneDefinition* bone)
{
    runtime_free(bone->name);
    runtime_free(bone);
}

SlotDefinition* slot_definition_create(int32_t index, const char* name, BoneDefinition* bone)
{
    SlotDefinition* slot = RT_NEW(SlotDefinition);
    slot->index = index;
    slot->name = RT_COPY_TEXT(name ? name : "");
    slot->bone = bone;
    // Zero fill alone would leave the colour black with zero alpha.
    slot->color = {1, 1, 1, 1};
    return slot;
}

void slot_definition_destroy(SlotDefinition* slot)
{
    runtime_free(slot->name);
    runtime_free(slot->attachment_name);
    rgba_color_dispose(slot->dark_color);
    runtime_free(slot);
}

void slot_definition_set_attachment_name(SlotDefinition* slot, const char* name)
{
    // The copy is made before the old text is freed, so name may point at the slot's current
    // attachment name.
    char* copy = RT_COPY_TEXT(name);
    runtime_free(slot->attachment_name);
    slot->attachment_name = copy;
}

// The zero-filled buckets are empty chains, which skin_add, skin_get and skin_destroy rely on.
Skin* skin_create(const char* name)
{
    Skin* skin = RT_NEW(Skin);
    skin->name = RT_COPY_TEXT(name ? name : "");
    return skin;
}

void skin_destroy(Skin* skin)
{
    for (SkinEntry* entry = skin->entries; entry;) {
        // The link is read before the entry holding it is freed.
        SkinEntry* next = entry->next;
        attachment_release(entry->attachment);
        runtime_free(entry->name);
        runtime_free(entry);
        entry = next;
    }
    // Bucket nodes point at the entries freed above, so only the nodes are freed here and
    // node->entry must not be read.
    for (SkinBucketNode*& chain : skin->buckets) {
        for (SkinBucketNode* node = chain; node;) {
            SkinBucketNode* next = node->next;
            runtime_free(node);
            node = next;
        }
    }
    runtime_free(skin->name);
    runtime_free(skin);
}

// Each entry is linked twice: in the skin's own list, which owns it, and through a node in its
// bucket. Duplicates are not replaced: the newer one hides the older from skin_get, yet
// skin_name_at counts both.
void skin_add(Skin* skin, int32_t slot_index, const char* name, Attachment* attachment)
{
    SkinEntry* entry = RT_NEW(SkinEntry);
    entry->slot_index = slot_index;
    entry->name = RT_COPY_TEXT(name ? name : "");
    entry->attachment = attachment;
    entry->next = skin->entries;
    skin->entries = entry;

    SkinBucketNode* node = RT_NEW(SkinBucketNode);
    // A reference to the bucket's head, so that assigning chain below updates the array itself.
    SkinBucketNode*& chain = skin->buckets[bucket_of(slot_index)];
    node->entry = entry;
    node->next = chain;
    chain = node;
}

Attachment* skin_get(const Skin* skin, int32_t slot_index, const char* name)
{
    if (!name)
        return nullptr;
    // The slot index is compared as well, because slots 100 apart share a bucket. Stored names are
    // never null, so strcmp needs no check.
    for (const SkinBucketNode* node = skin->buckets[bucket_of(slot_index)]; node; node = node->next)
        if (node->entry->slot_index == slot_index && std::strcmp(node->entry->name, name) == 0)
            return node->entry->attachment;
    return nullptr;
}

// Walks the full list, not the buckets. If "a" for slot 2, "b" for slot 1 and "c" for slot 2 were
// added in that order, slot 2 gives "c" for n = 0, "a" for n = 1 and null for n = 2. The text
// stays owned by the skin.
const char* skin_name_at(const Skin* skin, int32_t slot_index, int32_t n)
{
    int32_t seen = 0;
    // seen advances only on entries of the wanted slot, since && skips the increment for others.
    for (const SkinEntry* entry = skin->entries; entry; entry = entry->next)
        if (entry->slot_index == slot_index && seen++ == n)
            return entry->name;
    return nullptr;
}

EventDefinition* event_definition_create(const char* name)
{
    EventDefinition* event = RT_NEW(EventDefinition);
    event->name = RT_COPY_TEXT(name ? name : "");
    return event;
}

void event_definition_destroy(EventDefinition* event)
{
    runtime_free(event->name);
    runtime_free(event->string_value);
    runtime_free(event->audio_path);
    runtime_free(event);
}

// Only the time and the borrowed definition are set; the value fields stay zero until the caller
// fills them.
Event* event_create(float time, EventDefinition* definition)
{
    Event* event = RT_NEW(Event);
    event->time = time;
    event->definition = definition;
    return event;
}

// Frees the event's own string but leaves its definition alone.
void event_destroy(Event* event)
{
    if (!event)
        return;
    runtime_free(event->string_value);
    runtime_free(event);
}

IkConstraintDefinition* ik_constraint_definition_create(const char* name)
{
    IkConstraintDefinition* constraint = RT_NEW(IkConstraintDefinition);
    constraint->name = RT_COPY_TEXT(name ? name : "");
    // Zero would be neither bend direction, and a zero mix would give the constraint no effect.
    constraint->bend_direction = 1;
    constraint->mix = 1;
    return constraint;
}

// Frees the array of bone pointers, not the bones, which belong to the skeleton definition; the
// target is borrowed too.
void ik_constraint_definition_destroy(IkConstraintDefinition* constraint)
{
    runtime_free(constraint->bones);
    runtime_free(constraint->name);
    runtime_free(constraint);
}

// All mixes and offsets start at 0, so the caller has to set the mixes for the constraint to act.
TransformConstraintDefinition* transform_constraint_definition_create(const char* name)
{
    TransformConstraintDefinition* constraint = RT_NEW(TransformConstraintDefinition);
    constraint->name = RT_COPY_TEXT(name ? name : "");
    return constraint;
}

void transform_constraint_definition_destroy(TransformConstraintDefinition* constraint)
{
    runtime_free(constraint->bones);
    runtime_free(constraint->name);
    runtime_free(constraint);
}

// Zero fill selects the fixed position, length spacing and tangent rotate modes.
PathConstraintDefinition* path_constraint_definition_create(const char* name)
{
    PathConstraintDefinition* constraint = RT_NEW(PathConstraintDefinition);
    constraint->name = RT_COPY_TEXT(name ? name : "");
    return constraint;
}

// The target slot and the bones themselves are left to the definition's lists.
void path_constraint_definition_destroy(PathConstraintDefinition* constraint)
{
    runtime_free(constraint->bones);
    runtime_free(constraint->name);
    runtime_free(constraint);
}
