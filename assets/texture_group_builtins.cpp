// assets/texture_group_builtins.cpp: the texture-group built-ins: readiness, prefetch and flush of group pages,
// the groups' lists as arrays, and the texture debug-message level.
#include <cstdio>
#include <vector>

#include "assets/texture_group.h"
#include "assets/texture_page.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

// A group is named by a string; any other argument is a texture value (a slot, or a page entry's slot).
struct GroupOrSlot {
    // Tells an unknown group name (true, with a null group) from a plain slot argument, where
    // group is null as well.
    bool named = false;
    TextureGroup* group = nullptr;
    int32_t slot = -1;
};

// An unknown name is only logged as a debug line, so the callers see a named result without a
// group and carry on.
GroupOrSlot group_or_slot(const ScriptValue* args)
{
    GroupOrSlot out;
    if (value_kind(&args[0]) == VALUE_STRING) {
        out.named = true;
        const char* name = arg_string(args, 0);
        out.group = texture_group_find(name);
        if (!out.group) g_log_debug->print("Texture group \"%s\" does not exist\n", name);
    } else {
        out.slot = texture_value_slot(arg_int(args, 0));
    }
    return out;
}

// A slot without a texture counts as not ready, the same as a texture lacking the device flag.
bool device_ready(int32_t slot)
{
    const Texture* t = texture_get(slot);
    return t && (t->flags & TEX_HAS_DEVICE);
}

// Calls f on the single texture of a slot argument or on each texture of a group. An unknown group
// visits nothing, and slots that hold no texture are skipped, so f never gets null.
template <class F>
void for_each_texture(const GroupOrSlot& g, F f)
{
    if (!g.named) {
        if (Texture* t = texture_get(g.slot)) f(t);
        return;
    }
    if (!g.group) return;
    for (int32_t slot : g.group->textures)
        if (Texture* t = texture_get(slot)) f(t);
}

// Answers 1 or 0. A group is ready only when all its textures are, skeleton atlas pages included:
// one unready slot among three gives 0.
void builtin_texture_is_ready(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, 0);
    const GroupOrSlot g = group_or_slot(args);
    // A found group starts as ready and the loop can only turn that off, so a group with no
    // textures answers 1 and an unknown name 0.
    bool ready = g.named ? g.group != nullptr : device_ready(g.slot);
    if (g.group)
        for (int32_t slot : g.group->textures) ready = ready && device_ready(slot);
    value_set_real(result, ready ? 1 : 0);
}

// Prepares each texture named by the argument. The result is -1 whether or not anything was found,
// so a script cannot tell from it that a name was wrong.
void builtin_texture_prefetch(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, -1);
    for_each_texture(group_or_slot(args), [](Texture* t) { gfx_texture_prepare(t); });
}

// Takes the same argument forms as the prefetch, but releases the GPU side of each texture; the
// result is again -1 in every case.
void builtin_texture_flush(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, -1);
    for_each_texture(group_or_slot(args), [](Texture* t) { gfx_texture_release_gpu(t); });
}

// One row of reals from a group's list; an unknown group gives an empty array.
enum class GroupList { TEXTURES, LIST1, LIST2, LIST3 };

// Shared body of the four list built-ins: `which` selects the list, and `name` serves only the
// error text.
void group_list(ScriptValue* result, int32_t argc, const ScriptValue* args, GroupList which, const char* name)
{
    // Stays as the result when the argument count is wrong; otherwise the array replaces it at the
    // end.
    value_set_real(result, -1);
    if (argc != 1) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: expects 1 argument, got %d", name, argc);
        runtime_error(text, false);
        return;
    }
    std::vector<double> reals;
    if (TextureGroup* g = texture_group_find(arg_string(args, 0))) {
        switch (which) {
        case GroupList::TEXTURES:
            // Taken from the group's own vector, so after the remap these are slots, with the
            // skeleton atlas pages at the end. The other three lists are decoded from the image on
            // each call and hold the file's numbers unchanged.
            for (int32_t t : g->textures) reals.push_back(t);
            break;
        case GroupList::LIST1:
            for (int32_t i = 0; i < g->list1_count; ++i) reals.push_back(texture_group_list_entry(g->list1, i));
            break;
        case GroupList::LIST2:
            for (int32_t i = 0; i < g->list2_count; ++i) reals.push_back(texture_group_list_entry(g->list2, i));
            break;
        case GroupList::LIST3:
            for (int32_t i = 0; i < g->list3_count; ++i) reals.push_back(texture_group_list_entry(g->list3, i));
            break;
        }
    }
    // An unknown name, or a list with no entries, arrives here with a size of 0. Each int32_t
    // entry fits a double exactly, so no number is rounded.
    value_make_real_array_from(result, int32_t(reals.size()), reals.data());
}

void builtin_texture_group_get_textures(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                        const ScriptValue* args)
{
    group_list(result, argc, args, GroupList::TEXTURES, "texture_group_get_textures");
}

void builtin_texture_group_get_list1(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                     const ScriptValue* args)
{
    group_list(result, argc, args, GroupList::LIST1, "texture_group_get_list1");
}

void builtin_texture_group_get_list2(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                     const ScriptValue* args)
{
    group_list(result, argc, args, GroupList::LIST2, "texture_group_get_list2");
}

void builtin_texture_group_get_list3(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                     const ScriptValue* args)
{
    group_list(result, argc, args, GroupList::LIST3, "texture_group_get_list3");
}

// Stores the level as given and answers -1; the setting is global, not tied to a group.
void builtin_texture_debug_messages(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    value_set_real(result, -1);
    g_texture_debug_level = arg_int(args, 0);
}

}  // namespace

// The four texture_group_get names are also passed to group_list() for its error text, so a rename
// has to change both places.
void builtins_register_texture_groups()
{
    builtin_register("texture_is_ready", builtin_texture_is_ready, 1);
    builtin_register("texture_prefetch", builtin_texture_prefetch, 1);
    builtin_register("texture_flush", builtin_texture_flush, 1);
    builtin_register("texture_group_get_textures", builtin_texture_group_get_textures, 1);
    builtin_register("texture_group_get_list1", builtin_texture_group_get_list1, 1);
    builtin_register("texture_group_get_list2", builtin_texture_group_get_list2, 1);
    builtin_register("texture_group_get_list3", builtin_texture_group_get_list3, 1);
    builtin_register("texture_debug_messages", builtin_texture_debug_messages, 1);
}
