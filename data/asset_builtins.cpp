// data/asset_builtins.cpp: registration of the asset stores' script built-ins, block by block in their fixed order.
#include "data/asset_builtins.h"

#include <cstdio>

#include "data/chunk_container.h"
#include "data/object_builtins.h"
#include "data/path_builtins.h"
#include "data/room_script_builtins.h"
#include "data/timeline.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/value.h"

// Fills the built-in table with the asset family's names, block after block. Constant rows of
// name, argument count, condition and function describe most blocks, and register_block hands them
// to builtin_register one at a time. For five blocks a callback in g_asset_block_registration
// takes the place of the rows, so callbacks have to be installed before builtins_register_assets
// runs. g_format.new_systems has to be settled by then too, because it decides which rows and
// blocks get a place.
AssetBlockRegistration g_asset_block_registration;

void builtin_asset_unavailable(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    // The fixed tail is 47 characters, which leaves 112 for the name before the end of the message
    // is cut. snprintf ends the text with a NUL even when it cuts it.
    char text[160];
    // One placeholder serves many rows, so the name has to come from g_current_function_name at
    // the time of the call, with a general word when that is null.
    std::snprintf(text, sizeof text, "%s: this built-in is not available in this player",
                  g_current_function_name ? g_current_function_name : "built-in");
    runtime_error(text, false);
}

void builtin_sprite_stub_zero(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    // Unlike the placeholder this raises no error: the arguments are ignored and the script
    // carries on with a real 0.
    value_set_real(result, 0);
}

namespace {

// Condition under which a row takes a place: OLDER_SYSTEMS needs g_format.new_systems to be false,
// NEWER_SYSTEMS needs it to be true. ALWAYS rows are registered under both.
enum Systems { ALWAYS, OLDER_SYSTEMS, NEWER_SYSTEMS };

// A registration of a block: its name and argument count hold its place in the table (byte
// code links by index). The sprite, background, texture-group, sound and font blocks are
// registered by the folders that hold their stores (g_asset_block_registration); where none is
// installed (tools, tests of this folder) their rows register the placeholder that reports the
// built-in as not available.
struct AssetBuiltin {
    const char* name;
    int32_t argc;
    // Rows that stop after the argument count get this default and the next one: a place under
    // both generations, held by the placeholder.
    Systems systems = ALWAYS;
    // Members are filled in order, so a row that names a function must spell out its condition as
    // well, as the sprite_stub_zero row does with ALWAYS.
    BuiltinFunction function = builtin_asset_unavailable;
};

// Script-visible names are the functions' names without their prefix; a function registered
// twice gets a second name (the name getters: "<kind>_name"; the colour setters: "color").
const AssetBuiltin SPRITES[] = {
    {"sprite_get_name", 1},
    {"sprite_exists", 1},
    {"sprite_name", 1},
    {"sprite_get_number", 1},
    {"sprite_get_width", 1},
    {"sprite_get_height", 1},
    {"sprite_get_transparent", 1},
    {"sprite_get_smooth", 1},
    {"sprite_get_preload", 1},
    {"sprite_get_xoffset", 1},
    {"sprite_get_yoffset", 1},
    {"sprite_get_bbox_mode", 1},
    {"sprite_get_bbox_left", 1},
    {"sprite_get_bbox_right", 1},
    {"sprite_get_bbox_top", 1},
    {"sprite_get_bbox_bottom", 1},
    {"sprite_get_precise", 1},
    {"sprite_collision_mask", 9},
    {"sprite_ignored_a", 2},
    {"sprite_ignored_b", 3},
    {"sprite_stub_zero", 2, ALWAYS, builtin_sprite_stub_zero},
    {"sprite_ignored_d", 2},
    {"sprite_set_offset", 3},
    {"sprite_set_bbox_mode", 2},
    {"sprite_set_bbox", 5},
    {"sprite_set_precise", 2},
    {"sprite_set_alpha_from_sprite", 2},
    {"sprite_add", 6},
    {"sprite_create_from_screen", 8},
    {"sprite_add_from_screen", 7},
    {"sprite_create_from_surface", 9},
    {"sprite_add_from_surface", 8},
    {"sprite_replace", 7},
    {"sprite_obsolete_a", 1},
    {"sprite_obsolete_b", 2},
    {"sprite_save_strip", 2},
    {"sprite_delete", 1},
    {"sprite_duplicate", 1},
    {"sprite_assign", 2},
    {"sprite_merge", 2},
    {"sprite_save", 3},
    {"sprite_prefetch", 1},
    {"sprite_prefetch_multi", 1},
    {"sprite_flush", 1},
    {"sprite_flush_multi", 1},
};
// Registered only with the newer systems.
const AssetBuiltin SPRITES_NEWER[] = {
    {"sprite_set_speed", 3},
    {"sprite_get_speed_type", 1},
    {"sprite_get_speed", 1},
};
// After the block in both generations.
const AssetBuiltin SPRITES_AFTER[] = {
    {"sprite_add_ext", 6},
};
// These 26 rows match the count an installed backgrounds callback has to register. Both spellings
// of background_create_colour take a place of their own, so neither can be dropped as a duplicate.
const AssetBuiltin BACKGROUNDS[] = {
    {"background_get_name", 1},
    {"background_exists", 1},
    {"background_name", 1},
    {"background_get_width", 1},
    {"background_get_height", 1},
    {"background_get_transparent", 1},
    {"background_get_smooth", 1},
    {"background_get_preload", 1},
    {"background_set_alpha_from_background", 2},
    {"background_create_colour", 3},
    {"background_create_color", 3},
    {"background_replace", 4},
    {"background_create_from_screen", 6},
    {"background_create_from_surface", 7},
    {"background_create_gradient", 5},
    {"background_add", 3},
    {"background_retired_1", 1},
    {"background_retired_2", 2},
    {"background_delete", 1},
    {"background_duplicate", 1},
    {"background_assign", 2},
    {"background_save", 2},
    {"background_prefetch", 1},
    {"background_prefetch_multi", 1},
    {"background_flush", 1},
    {"background_flush_multi", 1},
};
// Registered only with the newer systems.
const AssetBuiltin TEXTURE_GROUPS[] = {
    {"texture_is_ready", 1},
    {"texture_prefetch", 1},
    {"texture_flush", 1},
    {"texture_group_get_textures", 1},
    {"texture_group_get_list1", 1},
    {"texture_group_get_list2", 1},
    {"texture_group_get_list3", 1},
    {"texture_debug_messages", 1},
};
// The older sound path's block (its built-ins live with the audio folder).
const AssetBuiltin SOUNDS[] = {
    {"legacy_sound_delete", 1},
    {"sound_delete", 1},
    {"legacy_sound_discard", 1},
    {"legacy_sound_exists", 1},
    {"legacy_sound_get_kind", 1},
    {"sound_get_name", 1},
    {"sound_name", 1},
    {"sound_add_legacy", 3},
    {"legacy_sound_get_preload", 1},
    {"legacy_sound_replace", 4},
    {"legacy_sound_restore_source", 1},
};
// 19 rows, the same number an installed fonts callback has to register. The two getters without
// arguments carry a count of 0.
const AssetBuiltin FONTS[] = {
    {"font_get_name", 1},
    {"font_exists", 1},
    {"font_name", 1},
    {"font_get_fontname", 1},
    {"font_get_size", 1},
    {"font_get_bold", 1},
    {"font_get_italic", 1},
    {"font_get_first", 1},
    {"font_get_last", 1},
    {"font_set_antialias", 1},
    {"font_get_antialias", 0},
    {"font_add", 6},
    {"font_add_sprite", 4},
    {"font_add_sprite_ext", 4},
    {"font_replace_sprite", 5},
    {"font_replace_sprite_ext", 5},
    {"font_delete", 1},
    {"font_set_cache_size", 1},
    {"font_get_cache_size", 0},
};
// No callback can replace this block, so its rows name their functions directly.
const AssetBuiltin SCRIPTS[] = {
    {"script_exists", 1, ALWAYS, builtin_script_exists},
    {"script_get_name", 1, ALWAYS, builtin_script_get_name},
    {"script_get_text", 1, ALWAYS, builtin_script_get_text},
    {"script_execute", -1, ALWAYS, builtin_script_execute},
};
// Yields 23 places with the older systems and 26 with the newer: room_set_view drops out, and the
// two viewport and two camera rows come in. The rows behind them shift accordingly:
// room_set_view_enabled is 13th in the block with the older systems and 14th with the newer.
const AssetBuiltin ROOMS[] = {
    {"room_get_name", 1, ALWAYS, builtin_room_get_name},
    {"room_exists", 1, ALWAYS, builtin_room_exists},
    {"room_name", 1, ALWAYS, builtin_room_get_name},
    {"room_set_width", 2, ALWAYS, builtin_room_set_width},
    {"room_set_height", 2, ALWAYS, builtin_room_set_height},
    {"room_set_caption", 2, ALWAYS, builtin_room_set_caption},
    {"room_set_persistent", 2, ALWAYS, builtin_room_set_persistent},
    {"room_set_code", 2, ALWAYS, builtin_room_set_code},
    {"room_set_background_colour", 3, ALWAYS, builtin_room_set_background_colour},
    {"room_set_background_color", 3, ALWAYS, builtin_room_set_background_colour},
    {"room_set_background", 12, ALWAYS, builtin_room_set_background},
    {"room_set_view", 16, OLDER_SYSTEMS, builtin_room_set_view},
    {"room_set_viewport", 7, NEWER_SYSTEMS, builtin_room_set_viewport},
    {"room_get_viewport", 2, NEWER_SYSTEMS, builtin_room_get_viewport},
    {"room_set_view_enabled", 2, ALWAYS, builtin_room_set_view_enabled},
    {"room_add", 0, ALWAYS, builtin_room_add},
    {"room_duplicate", 1, ALWAYS, builtin_room_duplicate},
    {"room_assign", 2, ALWAYS, builtin_room_assign},
    {"room_add_instance", 4, ALWAYS, builtin_room_add_instance},
    {"room_clear_instances", 1, ALWAYS, builtin_room_clear_instances},
    {"room_add_tile", 9, ALWAYS, builtin_room_add_tile},
    {"room_add_tile_ext", 12, ALWAYS, builtin_room_add_tile_ext},
    {"room_clear_tiles", 1, ALWAYS, builtin_room_clear_tiles},
    {"room_get_camera", 2, NEWER_SYSTEMS, builtin_room_get_camera},
    {"room_set_camera", 3, NEWER_SYSTEMS, builtin_room_set_camera},
    {"asset_get_index", 1, ALWAYS, builtin_asset_get_index},
    {"asset_get_type", 1, ALWAYS, builtin_asset_get_type},
};

// N is deduced from the array, so a row added to a table is registered without a separate count to
// keep in step.
template <size_t N>
void register_block(const AssetBuiltin (&block)[N])
{
    for (const AssetBuiltin& b : block) {
        // A skipped row leaves no gap. The next row takes its index, which is why the conditions
        // must agree with the generation the byte code was built for.
        if (b.systems == OLDER_SYSTEMS && g_format.new_systems) continue;
        if (b.systems == NEWER_SYSTEMS && !g_format.new_systems) continue;
        builtin_register(b.name, b.function, b.argc);
    }
}

}  // namespace

void builtins_register_assets()
{
    // The sprites callback stands in for all three sprite tables, so it also has to deal with the
    // newer-only rows and end with sprite_add_ext.
    if (g_asset_block_registration.sprites) {
        g_asset_block_registration.sprites();
    } else {
        register_block(SPRITES);
        // These rows go in before SPRITES_AFTER, which puts sprite_add_ext three places later with
        // the newer systems.
        if (g_format.new_systems) register_block(SPRITES_NEWER);
        register_block(SPRITES_AFTER);
    }
    if (g_asset_block_registration.backgrounds) g_asset_block_registration.backgrounds();
    else register_block(BACKGROUNDS);
    // With the older systems the block takes no places at all, and an installed callback is not
    // called. Backgrounds come before texture groups here, although the registration struct lists
    // them the other way round.
    if (g_format.new_systems) {
        if (g_asset_block_registration.texture_groups) g_asset_block_registration.texture_groups();
        else register_block(TEXTURE_GROUPS);
    }
    if (g_asset_block_registration.sounds) g_asset_block_registration.sounds();
    else register_block(SOUNDS);
    if (g_asset_block_registration.fonts) g_asset_block_registration.fonts();
    else register_block(FONTS);
    // No callbacks from here on: scripts and rooms come from the rows above, and the three calls
    // between them register their own blocks. Moving any of these lines renumbers everything
    // behind it.
    register_block(SCRIPTS);
    builtins_register_paths();
    builtins_register_timelines();
    builtins_register_objects();
    // Coming last, this block makes asset_get_index and asset_get_type the final entries of the
    // family.
    register_block(ROOMS);
}
