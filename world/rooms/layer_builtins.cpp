// world/rooms/layer_builtins.cpp: the layer family's registration and its built-ins on layers, instances
// on layers, elements in general, the target room, forced draw depth and tile and tilemap drawing.
//
// The texture and texture-coordinate queries of tilesets are the drawing family's background
// queries (tilesets are backgrounds), registered here a second time with one argument.
#include "world/rooms/layer_builtins.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "assets/background.h"
#include "draw/texture_builtins.h"
#include "data/layer_manager.h"
#include "data/object_definition.h"
#include "data/object_table.h"
#include "data/room.h"
#include "data/room_layers.h"
#include "data/tilemap.h"
#include "draw/room_contents.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "world/frame/game_step.h"
#include "world/instances/instance_state.h"
#include "world/rooms/layer_builtin_support.h"
#include "world/rooms/room_change.h"

namespace {

// Gives scripts their calls on layers and what lies on them. A typical built-in checks its
// argument count, picks the target room, resolves its first argument to a layer or element, then
// reads or changes that through the layer manager. The macros below hold this shared start: the
// result is -1 from the outset, so a call that stops early or has nothing to answer returns -1
// unless it stored another value. Depth and activation changes are also queued in shared lists.
// The registration at the end ties the functions to their script names and argument counts.
constexpr int32_t INSTANCE_ID_FIRST = 100000;  // values at or above are instance ids, below object indices

void layer_set_real(ScriptValue* r, double v) { value_set_real(r, v); }

// Common start: result -1, the count checked, the target room.
#define LAYER_START(want)                                              \
    layer_set_real(result, -1.0);                                            \
    if (!layer_argc_ok(argc, want, __func__ + 8)) return;              \
    Room* room = layer_target_room();                                  \
    (void)room

// Needs `room` and `args` in scope and leaves `layer` declared for the code after it. The action
// only reports: the return leaves the result as it was set before, normally -1. Since layer_arg
// answers null for a null room, code past this macro may use both `layer` and `room` without
// another test.
#define FIND_LAYER_OR(action)                  \
    Layer* layer = layer_arg(room, args, 0);   \
    if (!layer) {                              \
        action;                                \
        return;                                \
    }

// Returns a pointer into the same static text, so nothing is copied or freed. It only fits
// functions whose names start with those eight characters: "builtin_layer_create" gives
// "layer_create".
const char* NAME_OF(const char* f) { return f + 8; }  // past "builtin_"

void ids_result(ScriptValue* result, const std::vector<double>& ids) { value_make_real_array_from(result, int32_t(ids.size()), ids.data()); }

// Follows parent links upwards from the object, which counts as its own descendant. With object 7
// whose parent is 3, asking for ancestor 3 fails on 7, steps to 3 and answers true. A negative
// parent index or an unknown object ends the chain with false.
bool layer_object_descends(int32_t object, int32_t ancestor)
{
    // The guard bounds the walk, so parent links that form a loop end in false after 100000 steps
    // instead of hanging the game.
    for (int32_t o = object, guard = 0; o >= 0 && guard < 100000; ++guard) {
        if (o == ancestor) return true;
        const ObjectDefinition* d = object_get(o);
        if (!d) return false;
        o = d->parent_index;
    }
    return false;
}

LAYER_BUILTIN(builtin_layer_get_id)
{
    LAYER_START(1);
    // An unknown name is not reported; the script just sees -1.
    if (Layer* l = room ? layer_find_by_name(room, arg_string(args, 0)) : nullptr) layer_set_real(result, l->id);
}

// Several layers can share a depth, so the answer is an array of ids in list order. Dynamic layers
// are left out, as in layer_get_all.
LAYER_BUILTIN(builtin_layer_get_id_at_depth)
{
    LAYER_START(1);
    std::vector<double> ids;
    const int32_t depth = arg_int(args, 0);
    if (room)
        for (Layer* l = room->layers.head; l; l = l->next)
            if (l->depth == depth && !l->dynamic) ids.push_back(l->id);
    // With no match, or no room, the script gets the one-element array [-1] and can read index 0
    // without checking the length. A wrong argument count still gives the plain number -1.
    if (ids.empty()) ids.push_back(-1);
    ids_result(result, ids);
}

LAYER_BUILTIN(builtin_layer_get_depth)
{
    LAYER_START(1);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    layer_set_real(result, layer->depth);
}

// Takes a depth and an optional name, so it checks the count itself instead of using LAYER_START.
LAYER_BUILTIN(builtin_layer_create)
{
    layer_set_real(result, -1.0);
    if (argc != 1 && argc != 2) {
        // The count is neither 1 nor 2 here, so this call always reports the error; its return
        // value is not needed.
        layer_argc_ok(argc, 2, NAME_OF(__func__));
        return;
    }
    Room* room = layer_target_room();
    Layer* layer = room ? layer_create(room, arg_int(args, 0), argc == 2 ? arg_string(args, 1) : nullptr) : nullptr;
    if (!layer) {
        error_show("layer_create: no layer could be made", false);
        return;
    }
    // The generated name contains the layer's id, which exists only once layer_create has
    // returned, so the name is set afterwards. snprintf cuts it to 15 characters and a terminator
    // if the format gives more.
    if (argc == 1) {
        char name[16];
        std::snprintf(name, sizeof name, LAYER_GENERATED_NAME_FORMAT, uint32_t(layer->id));
        layer_set_name(layer, name);
    }
    layer_set_real(result, layer->id);
}

LAYER_BUILTIN(builtin_layer_destroy)
{
    LAYER_START(1);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    // The layer may have been given by name; destroying takes its id. The result stays -1 on
    // success as well.
    layer_destroy(room, layer->id);
}

LAYER_BUILTIN(builtin_layer_destroy_instances)
{
    LAYER_START(1);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    // Destroy events may change the layer: the ids are taken first and each is looked up again.
    std::vector<int32_t> ids;
    // These are element ids, not instance ids, because the lookup below goes through the room's
    // elements.
    for (LayerElement* e = layer->elements.head; e; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE) ids.push_back(e->id);
    for (int32_t id : ids) {
        Layer* holder = nullptr;
        LayerElement* e = layer_element_find_by_id(room, id, &holder);
        // An event run for an earlier id may have removed this element or moved it to another
        // layer. A missing element or a different holder is skipped, so only what is still on this
        // layer is destroyed. The last argument is true here, where layer_element_destroy_any
        // passes false to keep the instance.
        if (e && holder == layer) layer_element_remove(room, layer, e, true);
    }
}

LAYER_BUILTIN(builtin_layer_add_instance)
{
    LAYER_START(2);
    FIND_LAYER_OR(error_show("layer_add_instance: the layer does not exist", false));
    const int32_t id = arg_int(args, 1);
    // Only the current room has its instances looked up as live objects; for any other target room
    // the id alone is stored, without checking that such an instance exists.
    if (room == g_current_room_ptr) {
        Instance* inst = instance_find_by_id(id);
        if (!inst) {
            error_show("layer_add_instance: the instance does not exist", false);
            return;
        }
        // Detached first, so that the instance does not end up with an element on its former layer
        // as well as on this one.
        room_instance_layer_detach(room, inst);
        layer_add_instance(room, layer, inst);
        return;
    }
    // Another room: its instances do not exist now, so the id is recorded on the layer.
    if (InstanceElement* old = instance_map_find(room, id); old && old->layer)
        layer_instance_element_destroy(room, old->layer, id);
    // A fresh element gets its own id from the shared counter, separate from the instance id it
    // carries. Both are set before linking, so the room receives a complete element.
    auto* e = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
    e->instance_id = id;
    e->id = g_layer_element_id_next++;
    layer_element_link(room, layer, e, false);
}

// The second argument is either an instance or an object, told apart by size: 100005 is looked up
// as an instance id, 12 is taken as an object index and matches instances of object 12 or of its
// descendants.
LAYER_BUILTIN(builtin_layer_has_instance)
{
    LAYER_START(2);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    const int32_t value = arg_int(args, 1);
    if (value >= INSTANCE_ID_FIRST) {
        Instance* inst = instance_find_by_id(value);
        if (!inst) {
            layer_debug(NAME_OF(__func__), "instance not found");
            return;
        }
        // Answered from the instance's own fields without walking the layer. The flag is tested
        // too, so a layer_id left on an instance that is on no layer does not count. An unknown
        // instance has already returned with -1, not 0.
        layer_set_real(result, (inst->flags & INSTANCE_ON_LAYER) && inst->layer_id == layer->id ? 1 : 0);
        return;
    }
    // From here the layer is known, so "none found" is 0 and the first match turns it into 1.
    layer_set_real(result, 0);
    for (LayerElement* e = layer->elements.head; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        const Instance* inst = static_cast<InstanceElement*>(e)->instance;
        // Elements that carry only an instance id have no object to compare and are passed over.
        if (inst && layer_object_descends(inst->object_index, value)) {
            layer_set_real(result, 1);
            return;
        }
    }
}

LAYER_BUILTIN(builtin_layer_set_visible)
{
    LAYER_START(2);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    layer->visible = arg_bool(args, 1) ? 1 : 0;
}

LAYER_BUILTIN(builtin_layer_get_visible)
{
    LAYER_START(1);
    // Set before the lookup, so a missing layer reads as invisible (0); only a wrong argument
    // count leaves -1.
    layer_set_real(result, 0);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    layer_set_real(result, layer->visible ? 1 : 0);
}

LAYER_BUILTIN(builtin_layer_exists)
{
    LAYER_START(1);
    // A null room makes layer_arg answer null, so with no room every layer is reported as absent.
    layer_set_real(result, layer_arg(room, args, 0) ? 1 : 0);
}

// Makes a setter for one float field of a layer. A missing layer is ignored without a debug line,
// and the script gets -1 either way.
#define LAYER_FLOAT_SETTER(fn, field)                 \
    LAYER_BUILTIN(fn)                                 \
    {                                                 \
        LAYER_START(2);                               \
        FIND_LAYER_OR((void)0);                       \
        layer->field = arg_float(args, 1);            \
    }
// Makes the matching getter. The 0 stored before the lookup is what a script reads for a missing
// layer, so it cannot be told from a real value of 0.
#define LAYER_FLOAT_GETTER(fn, field)                 \
    LAYER_BUILTIN(fn)                                 \
    {                                                 \
        LAYER_START(1);                               \
        layer_set_real(result, 0);                          \
        FIND_LAYER_OR((void)0);                       \
        layer_set_real(result, layer->field);               \
    }
LAYER_FLOAT_SETTER(builtin_layer_set_x, x)
LAYER_FLOAT_SETTER(builtin_layer_set_y, y)
LAYER_FLOAT_GETTER(builtin_layer_get_x, x)
LAYER_FLOAT_GETTER(builtin_layer_get_y, y)
LAYER_FLOAT_SETTER(builtin_layer_set_hspeed, hspeed)
LAYER_FLOAT_SETTER(builtin_layer_set_vspeed, vspeed)
LAYER_FLOAT_GETTER(builtin_layer_get_hspeed, hspeed)
LAYER_FLOAT_GETTER(builtin_layer_get_vspeed, vspeed)

#define LAYER_INT_FIELD(set_fn, get_fn, field, script)                                     \
    LAYER_BUILTIN(set_fn)                                                                  \
    {                                                                                      \
        LAYER_START(2);                                                                    \
        FIND_LAYER_OR((void)0);                                                            \
        layer->field = arg_int(args, 1);                                                   \
        if (script && layer->field != -1) layer_script_instance_ensure();                  \
    }                                                                                      \
    LAYER_BUILTIN(get_fn)                                                                  \
    {                                                                                      \
        LAYER_START(1);                                                                    \
        FIND_LAYER_OR((void)0);                                                            \
        layer_set_real(result, layer->field);                                                    \
    }
LAYER_INT_FIELD(builtin_layer_set_begin_script, builtin_layer_get_begin_script, begin_script, true)
LAYER_INT_FIELD(builtin_layer_set_end_script, builtin_layer_get_end_script, end_script, true)
LAYER_INT_FIELD(builtin_layer_set_shader, builtin_layer_get_shader, shader, false)

LAYER_BUILTIN(builtin_layer_set_target_room)
{
    LAYER_START(1);
    // Stored without a check. If no such room exists, layer_target_room uses the current room, yet
    // layer_get_target_room still answers the number stored here. Later layer calls follow the new
    // target until it is set again or reset.
    g_layer_target_room = arg_int(args, 0);
}

LAYER_BUILTIN(builtin_layer_get_target_room)
{
    LAYER_START(0);
    layer_set_real(result, g_layer_target_room);
}

LAYER_BUILTIN(builtin_layer_reset_target_room)
{
    LAYER_START(0);
    // -1 is the value layer_target_room reads as "the current room".
    g_layer_target_room = -1;
}

LAYER_BUILTIN(builtin_layer_get_all)
{
    LAYER_START(0);
    std::vector<double> ids;
    if (room)
        for (Layer* l = room->layers.head; l; l = l->next)
            if (!l->dynamic) ids.push_back(l->id);
    // With no room or no layers this is an empty array, unlike layer_get_id_at_depth, which puts
    // -1 in it.
    ids_result(result, ids);
}

LAYER_BUILTIN(builtin_layer_get_all_elements)
{
    LAYER_START(1);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    std::vector<double> ids;
    for (LayerElement* e = layer->elements.head; e; e = e->next) ids.push_back(e->id);
    // Ids of every kind of element, in list order. A missing layer has already returned the number
    // -1, so a script must tell that from an array.
    ids_result(result, ids);
}

LAYER_BUILTIN(builtin_layer_get_name)
{
    LAYER_START(1);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    // A layer without a name gives an empty string, which differs from the -1 of a missing layer.
    value_set_string(result, layer->name ? layer->name : "");
}

// Moves the layer to a new depth and gives that depth to the instances on it.
LAYER_BUILTIN(builtin_layer_set_depth)
{
    LAYER_START(2);
    FIND_LAYER_OR(layer_debug(NAME_OF(__func__), "layer not found"));
    const int32_t depth = arg_int(args, 1);
    // An unchanged depth does nothing at all, so instances whose own depth differs from the
    // layer's are not brought back to it.
    if (depth == layer->depth) return;
    layer_set_depth(room, layer, depth, false);
    for (LayerElement* e = layer->elements.head; e; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        Instance* inst = static_cast<InstanceElement*>(e)->instance;
        if (!inst) continue;
        inst->depth = float(depth);
        // Queued at most once: an instance already waiting keeps its place, and its depth field
        // has just been given the newest value. The search is linear, so a layer with many
        // instances costs time in proportion to the queue for each one.
        if (std::find(g_depth_changes.begin(), g_depth_changes.end(), inst) == g_depth_changes.end())
            g_depth_changes.push_back(inst);
    }
}

LAYER_BUILTIN(builtin_layer_get_element_layer)
{
    LAYER_START(1);
    // Tested apart from the element only to give its own message; element_arg would answer null
    // for a null room anyway.
    if (!room) return layer_debug(NAME_OF(__func__), "no room");
    Layer* layer = nullptr;
    LayerElement* e = element_arg(room, args, 0, &layer);
    if (!e) return layer_debug(NAME_OF(__func__), "element not found");
    if (!layer) return layer_debug(NAME_OF(__func__), "element without a layer");
    layer_set_real(result, layer->id);
}

LAYER_BUILTIN(builtin_layer_get_element_type)
{
    LAYER_START(1);
    LayerElement* e = element_arg(room, args, 0);
    if (!e) return layer_debug(NAME_OF(__func__), "element not found");
    // The raw kind number that element_of_kind compares, such as LAYER_ELEMENT_INSTANCE or
    // LAYER_ELEMENT_TILEMAP.
    layer_set_real(result, e->kind);
}

LAYER_BUILTIN(builtin_layer_element_move)
{
    LAYER_START(2);
    if (!room) return layer_debug(NAME_OF(__func__), "no room");
    LayerElement* e = element_arg(room, args, 0);
    if (!e) return layer_debug(NAME_OF(__func__), "element not found");
    // The target is found by id alone; unlike arguments read through layer_arg, a name is not
    // looked up here.
    Layer* target = layer_find_by_id(room, arg_int(args, 1));
    if (!target) return layer_debug(NAME_OF(__func__), "layer not found");
    layer_element_move(room, e, target);
}

// Sets the switch and the depth together. The depth is clamped and stored even when forcing is
// turned off, so layer_get_forced_depth answers the last value given.
LAYER_BUILTIN(builtin_layer_force_draw_depth)
{
    LAYER_START(2);
    g_layer_depth_forced = arg_bool(args, 0);
    float depth = arg_float(args, 1);
    // Written as a negated comparison so that NaN, for which every comparison is false, also
    // becomes the minimum; a plain "less than" test would let it through.
    if (!(depth >= LAYER_FORCED_DEPTH_MIN)) depth = LAYER_FORCED_DEPTH_MIN;
    if (depth > LAYER_FORCED_DEPTH_MAX) depth = LAYER_FORCED_DEPTH_MAX;
    g_layer_forced_depth = depth;
}

LAYER_BUILTIN(builtin_layer_is_draw_depth_forced)
{
    LAYER_START(0);
    layer_set_real(result, g_layer_depth_forced ? 1 : 0);
}

LAYER_BUILTIN(builtin_layer_get_forced_depth)
{
    LAYER_START(0);
    layer_set_real(result, g_layer_forced_depth);
}

// Instance elements from one end while their instances are in the state `deactivated`; the first
// other instance ends the walk. Other kinds and elements without an instance are passed over.
std::vector<Instance*> layer_walk(Layer* layer, bool from_tail, bool deactivated)
{
    // The matches are gathered before the callers change them, so the walk tests the states as
    // they were before the call.
    std::vector<Instance*> out;
    for (LayerElement* e = from_tail ? layer->elements.tail : layer->elements.head; e; e = from_tail ? e->prev : e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) continue;
        Instance* inst = static_cast<InstanceElement*>(e)->instance;
        if (!inst) continue;
        // Ends the walk rather than skipping: with A active, B deactivated and C active, a walk
        // from the head for active instances gives A alone and never reaches C.
        if (((inst->flags & INSTANCE_DEACTIVATED) != 0) != deactivated) break;
        out.push_back(inst);
    }
    return out;
}

LAYER_BUILTIN(builtin_instance_activate_layer)
{
    LAYER_START(1);
    FIND_LAYER_OR((void)0);
    // Starts at the tail and takes deactivated instances until it meets an active one. Each is
    // switched first and then queued as a pending activation.
    for (Instance* inst : layer_walk(layer, true, true)) {
        instance_activation_set(inst, false);
        g_pending_activations.push_back(inst);
    }
}

LAYER_BUILTIN(builtin_instance_deactivate_layer)
{
    LAYER_START(1);
    FIND_LAYER_OR((void)0);
    // The opposite case: from the head, active instances up to the first deactivated one. They go
    // into the same queue, so whoever empties it must read the new state from the instance.
    for (Instance* inst : layer_walk(layer, false, false)) {
        instance_activation_set(inst, true);
        g_pending_activations.push_back(inst);
    }
}

// Scripts draw anywhere in the room: the whole plane is the drawing rectangle.
constexpr int DRAW_EVERYWHERE[4] = {-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};

LAYER_BUILTIN(builtin_draw_tilemap)
{
    LAYER_START(3);
    // An id that belongs to another kind of element gives null as well, so it is reported as a
    // missing tilemap.
    auto* map = element_of_kind<TilemapElement>(room, args, 0, LAYER_ELEMENT_TILEMAP);
    if (!map) return layer_debug(NAME_OF(__func__), "tilemap not found");
    if (!map->cells) {
        error_show("draw_tilemap: the tilemap has no cells", false);
        return;
    }
    // The tilemap is drawn at the depth of the calling instance; when the caller is not an
    // instance the depth is 0.
    const Instance* self_instance = layer_instance_of(self);
    tilemap_draw(DRAW_EVERYWHERE, nullptr, *map, arg_double(args, 1), arg_double(args, 2),
                 self_instance ? self_instance->depth : 0.0);
}

LAYER_BUILTIN(builtin_draw_tile)
{
    LAYER_START(5);
    const int32_t tileset = arg_int(args, 0);
    const Background* b = background_get(tileset);
    if (!b) return layer_debug(NAME_OF(__func__), "tileset not found");
    // The whole word is kept as unsigned bits: its index part is checked below, and the complete
    // word goes on to the drawing call.
    const uint32_t word = uint32_t(arg_int(args, 1));
    // Valid indices run from 0 to tile_count - 1: with 10 tiles, 9 is drawn and 10 is refused. The
    // widening keeps the comparison in signed 64-bit arithmetic.
    if (int64_t(tile_data_index(word)) >= b->tile_count) return layer_debug(NAME_OF(__func__), "tile index out of range");
    const Instance* self_instance = layer_instance_of(self);
    tilemap_tile_draw(true, tileset, word, arg_double(args, 2), arg_double(args, 3), arg_double(args, 4),
                      self_instance ? self_instance->depth : 0.0);
}

LAYER_BUILTIN(builtin_layer_instance_get_instance)
{
    LAYER_START(1);
    // Turns an element id into the id of the instance it stands for. It reads the stored id, not
    // the instance pointer, so it also works for elements added to a room that is not current.
    if (auto* e = element_of_kind<InstanceElement>(room, args, 0, LAYER_ELEMENT_INSTANCE)) layer_set_real(result, e->instance_id);
}

// The tileset name query when the asset family has none to share.
LAYER_BUILTIN(builtin_tileset_not_available)
{
    // Keeps the script name callable: it takes the same argument but always answers -1 and leaves
    // a debug line.
    layer_set_real(result, -1.0);
    g_log_debug->print("%s: not available\n", g_current_function_name ? g_current_function_name : "tileset query");
}

// `reads`: the arguments every call gives, where later ones are optional (-1: all of them).
void reg(const char* name, BuiltinFunction f, int32_t argc, int32_t reads = -1) { builtin_register(name, f, argc, 1, reads); }

}  // namespace

// Enters the family in the built-in table. The count given here must agree with the one each
// function checks through LAYER_START, or a call with the registered count would be refused at run
// time.
void layer_builtins_register()
{
    reg("layer_get_id", builtin_layer_get_id, 1);
    reg("layer_get_id_at_depth", builtin_layer_get_id_at_depth, 1);
    reg("layer_get_depth", builtin_layer_get_depth, 1);
    reg("layer_create", builtin_layer_create, 2, 1);  // the name is optional
    reg("layer_destroy", builtin_layer_destroy, 1);
    reg("layer_destroy_instances", builtin_layer_destroy_instances, 1);
    reg("layer_add_instance", builtin_layer_add_instance, 2);
    reg("layer_has_instance", builtin_layer_has_instance, 2);
    reg("layer_set_visible", builtin_layer_set_visible, 2);
    reg("layer_get_visible", builtin_layer_get_visible, 1);
    reg("layer_exists", builtin_layer_exists, 1);
    reg("layer_set_x", builtin_layer_set_x, 2);
    reg("layer_set_y", builtin_layer_set_y, 2);
    reg("layer_get_x", builtin_layer_get_x, 1);
    reg("layer_get_y", builtin_layer_get_y, 1);
    reg("layer_set_hspeed", builtin_layer_set_hspeed, 2);
    reg("layer_set_vspeed", builtin_layer_set_vspeed, 2);
    reg("layer_get_hspeed", builtin_layer_get_hspeed, 1);
    reg("layer_get_vspeed", builtin_layer_get_vspeed, 1);
    reg("layer_set_begin_script", builtin_layer_set_begin_script, 2);
    reg("layer_set_end_script", builtin_layer_set_end_script, 2);
    reg("layer_set_shader", builtin_layer_set_shader, 2);
    reg("layer_get_begin_script", builtin_layer_get_begin_script, 1);
    reg("layer_get_end_script", builtin_layer_get_end_script, 1);
    reg("layer_get_shader", builtin_layer_get_shader, 1);
    reg("layer_set_target_room", builtin_layer_set_target_room, 1);
    reg("layer_get_target_room", builtin_layer_get_target_room, 0);
    reg("layer_reset_target_room", builtin_layer_reset_target_room, 0);
    reg("layer_get_all", builtin_layer_get_all, 0);
    reg("layer_get_all_elements", builtin_layer_get_all_elements, 1);
    reg("layer_get_name", builtin_layer_get_name, 1);
    reg("layer_set_depth", builtin_layer_set_depth, 2);
    reg("layer_get_element_layer", builtin_layer_get_element_layer, 1);
    reg("layer_get_element_type", builtin_layer_get_element_type, 1);
    reg("layer_element_move", builtin_layer_element_move, 2);
    reg("layer_force_draw_depth", builtin_layer_force_draw_depth, 2);
    reg("layer_is_draw_depth_forced", builtin_layer_is_draw_depth_forced, 0);
    reg("layer_get_forced_depth", builtin_layer_get_forced_depth, 0);
    layer_background_builtins_register();
    layer_sprite_builtins_register();
    reg("instance_activate_layer", builtin_instance_activate_layer, 1);
    reg("instance_deactivate_layer", builtin_instance_deactivate_layer, 1);
    // The tilemap family registers in three numbered parts, placed between the entries of this
    // list.
    tilemap_builtins_register(0);
    reg("tileset_get_texture", builtin_background_get_texture, 1);
    reg("tileset_get_uvs", builtin_background_get_uvs, 1);
    // Row 103: the background-name built-in under its tileset name (the assets family has it).
    const int32_t name_row = builtin_find("background_get_name");
    // The function is copied out of the table at this moment, so background_get_name has to be
    // registered before this runs. If it is not, the fallback stays in place even when that name
    // is added later.
    reg("tileset_get_name", name_row >= 0 ? g_builtins.entries[name_row].function : builtin_tileset_not_available, 1);
    tilemap_builtins_register(1);
    reg("draw_tilemap", builtin_draw_tilemap, 3);
    reg("draw_tile", builtin_draw_tile, 5);
    tilemap_builtins_register(2);
    layer_tile_builtins_register();
    reg("layer_instance_get_instance", builtin_layer_instance_get_instance, 1);
}
