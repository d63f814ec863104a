// tests/skeleton/skeleton_data_test.cpp: definition records, lookups, skins and ownership.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "skeleton/animation.h"
#include "skeleton/attachment.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton_data.h"

namespace {

// Builds the pointer arrays that the tests hang on a definition. The block comes from RT_CALLOC
// because a definition takes it over, and it holds exactly items.size() entries with no
// terminator, so the matching count field has to be set by hand next to each call.
template <typename T>
T** list(std::initializer_list<T*> items)
{
    T** array = RT_CALLOC(items.size(), T*);
    size_t i = 0;
    for (T* item : items)
        array[i++] = item;
    return array;
}

// Checks the values a freshly created record carries before any reader fills it in. Scales, slot
// and region colours and the IK mix start at 1, so a record left alone neither shrinks nor hides
// anything, while optional pointers start null.
TEST(SkeletonDefinition, ConstructorDefaults)
{
    BoneDefinition* root = bone_definition_create(0, "root", nullptr);
    EXPECT_EQ(root->scale_x, 1);
    EXPECT_EQ(root->scale_y, 1);
    EXPECT_EQ(root->rotation, 0);
    EXPECT_EQ(root->inherit_mode, INHERIT_NORMAL);
    SlotDefinition* slot = slot_definition_create(0, "slot", root);
    EXPECT_EQ(slot->color.r, 1);
    EXPECT_EQ(slot->color.a, 1);
    EXPECT_EQ(slot->dark_color, nullptr);
    EXPECT_EQ(slot->blend_mode, BLEND_MODE_NORMAL);
    slot_definition_set_attachment_name(slot, "head");
    // Passing the slot its own string is the aliasing case: a setter that freed the old text
    // before copying the new one would read freed memory here.
    slot_definition_set_attachment_name(slot, slot->attachment_name); // its own text
    EXPECT_STREQ(slot->attachment_name, "head");
    // Null clears the name, leaving a null pointer rather than an empty text.
    slot_definition_set_attachment_name(slot, nullptr);
    EXPECT_EQ(slot->attachment_name, nullptr);
    IkConstraintDefinition* ik = ik_constraint_definition_create("ik");
    EXPECT_EQ(ik->bend_direction, 1);
    EXPECT_EQ(ik->mix, 1);
    EXPECT_FALSE(ik->compress || ik->stretch || ik->uniform);
    EventDefinition* event = event_definition_create("step");
    EXPECT_EQ(event->volume, 0);
    EXPECT_EQ(event->string_value, nullptr);
    RegionAttachment* region = region_attachment_create("r");
    EXPECT_EQ(region->scale_x, 1);
    EXPECT_EQ(region->color.g, 1);
    MeshAttachment* a = mesh_attachment_create("a");
    MeshAttachment* b = mesh_attachment_create("b");
    EXPECT_EQ(a->kind, ATTACHMENT_MESH);
    // Only the difference is checked, since the ids themselves depend on how many vertex
    // attachments were created earlier in the process. The two meshes must therefore be created
    // back to back; the step is 2048.
    EXPECT_EQ(b->id - a->id, 1 << 11) << "vertex attachment ids step by 1 << 11";
    attachment_release(region);
    attachment_release(a);
    attachment_release(b);
    event_definition_destroy(event);
    ik_constraint_definition_destroy(ik);
    // The slot was created with a pointer to root, so the bone goes last.
    slot_definition_destroy(slot);
    bone_definition_destroy(root);
}

// Skin entries: newest wins, shared buckets, name at n newest first, unknown names.
TEST(Skin, LookupsTable)
{
    Skin* skin = skin_create("default");
    Attachment* old_head = region_attachment_create("old");
    Attachment* new_head = region_attachment_create("new");
    Attachment* five = point_attachment_create("five");
    Attachment* hundred_five = point_attachment_create("hundred-five");
    Attachment* hand = clipping_attachment_create("hand");
    skin_add(skin, 2, "head", old_head);
    skin_add(skin, 5, "x", five);
    // Same slot and name as the first entry. The old one isn't replaced: it stays in the skin
    // behind the new one, still shows up when names are listed, and is still released with the
    // skin.
    skin_add(skin, 2, "head", new_head);
    skin_add(skin, 105, "x", hundred_five);
    skin_add(skin, 2, "hand", hand);

    // Slots 5, 105, 205 and -95 lie multiples of 100 apart and are all asked for "x", so a lookup
    // that matched the name without comparing the full slot index would return the wrong
    // attachment. The other misses cover letter case, a slot with no entries and a null name.
    const struct {
        int32_t slot;
        const char* name;
        Attachment* want;
    } gets[] = {
        {2, "head", new_head}, {5, "x", five}, {105, "x", hundred_five}, {2, "hand", hand},
        {205, "x", nullptr},   {2, "HEAD", nullptr}, {3, "head", nullptr}, {2, nullptr, nullptr},
        {-95, "x", nullptr},
    };
    for (const auto& c : gets)
        EXPECT_EQ(skin_get(skin, c.slot, c.name), c.want) << c.slot << " " << (c.name ? c.name : "(null)");

    // Slot 2 received head, head, hand in that order, so n = 0 gives "hand", n = 1 and n = 2 give
    // "head" for the newer and older entry, and n = 3 runs off the end. A negative n also gives
    // null.
    const struct {
        int32_t slot, n;
        const char* want;
    } names[] = {
        {2, 0, "hand"}, {2, 1, "head"}, {2, 2, "head"}, {2, 3, nullptr}, {105, 0, "x"}, {7, 0, nullptr}, {5, -1, nullptr},
    };
    for (const auto& c : names) {
        const char* got = skin_name_at(skin, c.slot, c.n);
        // The unbraced if and else pair up correctly because gtest's EXPECT macros are written to
        // guard against a dangling else.
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.slot << " " << c.n;
        else
            EXPECT_EQ(got, nullptr) << c.slot << " " << c.n;
    }
    skin_destroy(skin); // releases all five attachments (ASan reports any left)
}

// Fills a definition by hand with one or more records of each kind, looks each kind up by name,
// then destroys the whole definition in one call.
TEST(SkeletonDefinition, FindsByNameFirstMatchFirst)
{
    SkeletonDefinition* d = skeleton_definition_create();
    EXPECT_STREQ(d->version, "");
    EXPECT_STREQ(d->hash, "");
    BoneDefinition* root = bone_definition_create(0, "root", nullptr);
    BoneDefinition* arm = bone_definition_create(1, "arm", root);
    // Shares its name with the bone at index 1, so the lookups below must stop at the first match
    // and return arm and index 1, not 2.
    BoneDefinition* twin = bone_definition_create(2, "arm", root);
    d->bones = list({root, arm, twin});
    d->bones_count = 3;
    SlotDefinition* slot = slot_definition_create(0, "body", root);
    d->slots = list({slot});
    d->slots_count = 1;
    Skin* skin = skin_create("default");
    d->skins = list({skin});
    d->skins_count = 1;
    EventDefinition* event = event_definition_create("step");
    d->events = list({event});
    d->events_count = 1;
    Animation* walk = animation_create("walk", 0);
    d->animations = list({walk});
    d->animations_count = 1;
    IkConstraintDefinition* ik = ik_constraint_definition_create("reach");
    // The constraint gets an array of its own, but the bone inside it is also listed in d->bones.
    // Teardown must free both arrays and the bone only once.
    ik->bones = list({arm});
    ik->bones_count = 1;
    d->ik_constraints = list({ik});
    d->ik_constraints_count = 1;
    TransformConstraintDefinition* tc = transform_constraint_definition_create("copy");
    d->transform_constraints = list({tc});
    d->transform_constraints_count = 1;
    PathConstraintDefinition* pc = path_constraint_definition_create("follow");
    d->path_constraints = list({pc});
    d->path_constraints_count = 1;

    EXPECT_EQ(skeleton_definition_find_bone(d, "arm"), arm);
    EXPECT_EQ(skeleton_definition_find_bone_index(d, "arm"), 1);
    EXPECT_EQ(skeleton_definition_find_slot(d, "body"), slot);
    EXPECT_EQ(skeleton_definition_find_slot_index(d, "body"), 0);
    EXPECT_EQ(skeleton_definition_find_skin(d, "default"), skin);
    EXPECT_EQ(skeleton_definition_find_event(d, "step"), event);
    EXPECT_EQ(skeleton_definition_find_animation(d, "walk"), walk);
    EXPECT_EQ(skeleton_definition_find_ik_constraint(d, "reach"), ik);
    EXPECT_EQ(skeleton_definition_find_transform_constraint(d, "copy"), tc);
    EXPECT_EQ(skeleton_definition_find_path_constraint(d, "follow"), pc);
    // Adding a skin named "default" to the list doesn't set this pointer; it has to be assigned
    // separately.
    EXPECT_EQ(d->default_skin, nullptr);
    // Near misses of real names: different case, no text, a trailing space. Pointer lookups answer
    // null and index lookups -1.
    for (const char* unknown : {"Arm", "", "arm ", "nobody"}) {
        EXPECT_EQ(skeleton_definition_find_bone(d, unknown), nullptr) << unknown;
        EXPECT_EQ(skeleton_definition_find_bone_index(d, unknown), -1) << unknown;
        EXPECT_EQ(skeleton_definition_find_slot(d, unknown), nullptr) << unknown;
        EXPECT_EQ(skeleton_definition_find_slot_index(d, unknown), -1) << unknown;
        EXPECT_EQ(skeleton_definition_find_skin(d, unknown), nullptr) << unknown;
        EXPECT_EQ(skeleton_definition_find_event(d, unknown), nullptr) << unknown;
        EXPECT_EQ(skeleton_definition_find_animation(d, unknown), nullptr) << unknown;
        EXPECT_EQ(skeleton_definition_find_ik_constraint(d, unknown), nullptr) << unknown;
        EXPECT_EQ(skeleton_definition_find_transform_constraint(d, unknown), nullptr) << unknown;
        EXPECT_EQ(skeleton_definition_find_path_constraint(d, unknown), nullptr) << unknown;
    }
    EXPECT_EQ(skeleton_definition_find_bone_index(d, nullptr), -1);
    skeleton_definition_destroy(d);
    // Destroying null must be harmless.
    skeleton_definition_destroy(nullptr);
}

// Counts frees of the blocks a parent mesh shares with its linked meshes.
std::vector<void*> g_freed;
// Records the address, then really frees the block. The vector's own growth goes through operator
// new and delete, so it never adds entries here.
void counting_free(void* block)
{
    g_freed.push_back(block);
    std::free(block);
}

// A mesh with parent_mesh set borrows five arrays from its parent but owns its uvs and path.
// Teardown has to tell these apart whichever mesh it reaches first.
TEST(SkeletonDefinition, LinkedMeshesFreeSharedArraysOnce)
{
    SkeletonDefinition* d = skeleton_definition_create();
    Skin* skin = skin_create("default");
    Skin* other = skin_create("other");
    d->skins = list({skin, other});
    d->skins_count = 2;
    // The same skin is reachable through the list and through this pointer, yet must be destroyed
    // once.
    d->default_skin = skin;

    MeshAttachment* parent = mesh_attachment_create("parent");
    parent->vertices = RT_CALLOC(6, float);
    parent->vertices_count = 6;
    parent->bones = RT_CALLOC(4, int32_t);
    parent->region_uvs = RT_CALLOC(6, float);
    parent->triangles = RT_CALLOC(3, uint16_t);
    parent->edges = RT_CALLOC(2, int32_t);
    parent->uvs = RT_CALLOC(6, float);
    parent->path = RT_COPY_TEXT("images/parent");
    // Addresses are saved now because the parent is gone by the time they are compared.
    const void* shared[] = {parent->vertices, parent->bones, parent->region_uvs, parent->triangles, parent->edges};

    // Linked meshes before and after the parent in the skins' lists, one in another skin.
    auto link = [&](const char* name) {
        MeshAttachment* child = mesh_attachment_create(name);
        child->parent_mesh = parent;
        child->vertices = parent->vertices;
        child->bones = parent->bones;
        child->region_uvs = parent->region_uvs;
        child->triangles = parent->triangles;
        child->edges = parent->edges;
        // Separate blocks for each child; borrowing these from the parent as well would make
        // teardown free them more than once.
        child->uvs = RT_CALLOC(6, float);
        child->path = RT_COPY_TEXT(name);
        return child;
    };
    skin_add(skin, 0, "early", link("early"));
    skin_add(skin, 0, "parent", parent);
    skin_add(skin, 1, "late", link("late"));
    skin_add(other, 0, "elsewhere", link("elsewhere"));

    g_freed.clear();
    // Installed just around the destroy call, so the list holds teardown frees alone; the null
    // afterwards keeps the counter from staying in place for later tests.
    runtime_set_free(counting_free);
    skeleton_definition_destroy(d);
    runtime_set_free(nullptr);
    // Zero would mean a leaked array, two a double free through a linked mesh.
    for (const void* block : shared)
        EXPECT_EQ(std::count(g_freed.begin(), g_freed.end(), block), 1);
}

} // namespace
