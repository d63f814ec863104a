// world/rooms/layer_element_builtins.cpp: the built-ins on background, sprite and tile elements of layers:
// creating, finding, destroying, and reading and writing their fields.
#include <cmath>
#include <cstring>

#include "data/layer_manager.h"
#include "data/room.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "world/rooms/layer_builtin_support.h"
#include "world/rooms/layer_builtins.h"
#include "world/rooms/room_change.h"

namespace {

void element_set_real(ScriptValue* r, double v) { value_set_real(r, v); }
// The result points into the string passed in, so nothing is allocated. The name has to begin with
// the eight characters of the prefix: builtin_layer_tile_create gives layer_tile_create, while a
// name shorter than the prefix would put the pointer past its end.
const char* ELEMENT_NAME_OF(const char* f) { return f + 8; }  // past "builtin_"

// Common opening of a built-in that takes a fixed number of arguments. The result is set before
// the count is checked, so a return at the check, or later on a missing layer or element, leaves
// the preset as the answer. It expands to several statements, one of which returns and one of
// which declares room, so it belongs at the top of a function body and not under an if. __func__
// is taken where the macro expands and therefore names the built-in itself.
#define ELEMENT_START(preset, want)                               \
    element_set_real(result, preset);                                     \
    if (!layer_argc_ok(argc, want, ELEMENT_NAME_OF(__func__))) return;    \
    Room* room = layer_target_room();                             \
    (void)room

// The count given here should agree with the one the function passes to ELEMENT_START, since the
// function checks its arguments again on its own.
void element_reg(const char* name, BuiltinFunction f, int32_t argc) { builtin_register(name, f, argc, 1); }

// ---- Background elements ----

BackgroundElementData* background_data(Room* room, const ScriptValue* args)
{
    // A background keeps its fields in a separate data block, where sprite and tile elements hold
    // theirs directly. A null element becomes a null block, so callers have one pointer to test.
    // The setters then do nothing and the getters answer with their own missing value, for
    // instance 1 for xscale and -1 for sprite.
    auto* e = element_of_kind<BackgroundElement>(room, args, 0, LAYER_ELEMENT_BACKGROUND);
    return e ? e->data : nullptr;
}

// Takes a layer and no element name: the background is looked up under the name of the layer
// itself.
LAYER_BUILTIN(builtin_layer_background_get_id)
{
    ELEMENT_START(-1, 1);
    Layer* layer = layer_arg(room, args, 0);
    // Without a name there is nothing to search by, so the answer stays -1.
    if (!layer || !layer->name) return;
    LayerElement* e = layer_element_find_by_name(layer, layer->name);
    // An element of another kind may bear the layer's name; it is not reported, and the answer
    // stays -1.
    if (e && e->kind == LAYER_ELEMENT_BACKGROUND) element_set_real(result, e->id);
}

// The preset is 0 and not -1, so a call with the wrong number of arguments reads as "does not
// exist". An element of that id on the layer but of another kind also gives 0.
LAYER_BUILTIN(builtin_layer_background_exists)
{
    ELEMENT_START(0, 2);
    LayerElement* e = layer_element_find_in_layer(layer_arg(room, args, 0), arg_int(args, 1));
    element_set_real(result, e && e->kind == LAYER_ELEMENT_BACKGROUND ? 1 : 0);
}

// Answers with the value layer_element_add returns for the new element, or -1 when the layer is
// not found.
LAYER_BUILTIN(builtin_layer_background_create)
{
    ELEMENT_START(-1, 2);
    Layer* layer = layer_arg(room, args, 0);
    // The layer is checked before an element is taken from the pool, so a failed call has no
    // element to give back.
    if (!layer) return layer_debug(ELEMENT_NAME_OF(__func__), "layer not found");
    auto* e = static_cast<BackgroundElement*>(element_pool_take(LAYER_ELEMENT_BACKGROUND));
    BackgroundElementData& d = *e->data;
    // The whole block is reset first, so that fields not set below, such as the tiling flags,
    // stretch and image_index, start from the defaults of the struct and not from whatever the
    // block held before.
    d = BackgroundElementData{};
    d.visible = 1;
    d.sprite = arg_int(args, 1);
    d.xscale = d.yscale = 1.0f;
    // All 32 bits are set, which as a signed number is -1.
    d.blend = int32_t(0xFFFFFFFFu);
    d.alpha = 1.0f;
    d.image_speed = 1.0f;
    // The last argument is true when the target room is the room now in play, and false when the
    // script has aimed the layer functions at another room.
    element_set_real(result, layer_element_add(room, layer, e, room == g_current_room_ptr));
}

// The result is -1 whether or not something was destroyed, so a script cannot read success from
// it. The id is passed on without a test of the element's kind, unlike in the getters and setters.
LAYER_BUILTIN(builtin_layer_background_destroy)
{
    ELEMENT_START(-1, 1);
    layer_element_destroy_any(room, arg_int(args, 0));
}

// The statement is pasted in as the body of an if and sees the data block as d, so it must be a
// single statement. Argument 0 is the element id and argument 1 the new value. The result stays -1
// on success too.
#define BACKGROUND_SETTER(fn, stmt)                                 \
    LAYER_BUILTIN(fn)                                               \
    {                                                               \
        ELEMENT_START(-1, 2);                                       \
        if (BackgroundElementData* d = background_data(room, args)) \
            stmt;                                                   \
    }
// These setters store the converted argument with no range check of their own: an alpha above 1,
// or a sprite index that names no sprite, is written as it comes.
BACKGROUND_SETTER(builtin_layer_background_set_visible, d->visible = arg_bool(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_htiled, d->htiled = arg_bool(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_vtiled, d->vtiled = arg_bool(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_xscale, d->xscale = arg_float(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_yscale, d->yscale = arg_float(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_stretch, d->stretch = arg_bool(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_blend, d->blend = arg_int(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_alpha, d->alpha = arg_float(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_image_index, d->image_index = arg_float(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_image_speed, d->image_speed = arg_float(args, 1))
BACKGROUND_SETTER(builtin_layer_background_set_sprite, d->sprite = arg_int(args, 1))

#define BACKGROUND_GETTER(fn, missing, expr)                         \
    LAYER_BUILTIN(fn)                                                \
    {                                                                \
        ELEMENT_START(-1, 1);                                        \
        element_set_real(result, missing);                                   \
        if (const BackgroundElementData* d = background_data(room, args)) \
            element_set_real(result, expr);                                  \
    }
BACKGROUND_GETTER(builtin_layer_background_get_visible, 1, d->visible ? 1 : 0)
BACKGROUND_GETTER(builtin_layer_background_get_sprite, -1, d->sprite)
BACKGROUND_GETTER(builtin_layer_background_get_htiled, 0, d->htiled ? 1 : 0)
BACKGROUND_GETTER(builtin_layer_background_get_vtiled, 0, d->vtiled ? 1 : 0)
BACKGROUND_GETTER(builtin_layer_background_get_xscale, 1, d->xscale)
BACKGROUND_GETTER(builtin_layer_background_get_yscale, 1, d->yscale)
BACKGROUND_GETTER(builtin_layer_background_get_stretch, 0, d->stretch ? 1 : 0)
BACKGROUND_GETTER(builtin_layer_background_get_blend, 0, d->blend)
BACKGROUND_GETTER(builtin_layer_background_get_alpha, 0, d->alpha)
BACKGROUND_GETTER(builtin_layer_background_get_image_index, -1, d->image_index)
BACKGROUND_GETTER(builtin_layer_background_get_image_speed, 0, d->image_speed)

// ---- Sprite elements ----

LAYER_BUILTIN(builtin_layer_sprite_get_id)
{
    // Two arguments, the layer and the element's name, where the background counterpart takes the
    // layer alone. An unknown name and an element of another kind both give -1.
    ELEMENT_START(-1, 2);
    LayerElement* e = layer_element_find_by_name(layer_arg(room, args, 0), arg_string(args, 1));
    if (e && e->kind == LAYER_ELEMENT_SPRITE) element_set_real(result, e->id);
}

// The same test as for backgrounds: the element must be on the given layer and must be a sprite
// element, otherwise the answer is 0.
LAYER_BUILTIN(builtin_layer_sprite_exists)
{
    ELEMENT_START(0, 2);
    LayerElement* e = layer_element_find_in_layer(layer_arg(room, args, 0), arg_int(args, 1));
    element_set_real(result, e && e->kind == LAYER_ELEMENT_SPRITE ? 1 : 0);
}

// Arguments are the layer, x, y and the sprite, in that order; the answer is -1 when the layer is
// not found.
LAYER_BUILTIN(builtin_layer_sprite_create)
{
    ELEMENT_START(-1, 4);
    Layer* layer = layer_arg(room, args, 0);
    if (!layer) return layer_debug(ELEMENT_NAME_OF(__func__), "layer not found");
    auto* e = static_cast<SpriteElement*>(element_pool_take(LAYER_ELEMENT_SPRITE));
    // Position and sprite are the fields written here. Scale, angle, blend, alpha and the image
    // fields keep the values with which the pool hands the element over, so a change to those
    // starting values belongs there.
    e->x = arg_float(args, 1);
    e->y = arg_float(args, 2);
    e->sprite = arg_int(args, 3);
    element_set_real(result, layer_element_add(room, layer, e, room == g_current_room_ptr));
}

// Like the background version, this leaves -1 as the result in every case and does not test the
// kind of element.
LAYER_BUILTIN(builtin_layer_sprite_destroy)
{
    ELEMENT_START(-1, 1);
    layer_element_destroy_any(room, arg_int(args, 0));
}

// Makes the setter and the getter of one field together, so both work on the same member. The
// reader converts the script value and the cast gives it the type to be stored: for blend, an
// argument of -1 becomes 4294967295. The getter's answer for a missing element is -1, which is
// also a possible value of fields such as x, so a script cannot tell the two apart by the result.
#define SPRITE_FIELD(set_fn, get_fn, field, reader, cast)                                           \
    LAYER_BUILTIN(set_fn)                                                                          \
    {                                                                                              \
        ELEMENT_START(-1, 2);                                                                      \
        if (auto* e = element_of_kind<SpriteElement>(room, args, 0, LAYER_ELEMENT_SPRITE))         \
            e->field = cast(reader(args, 1));                                                      \
    }                                                                                              \
    LAYER_BUILTIN(get_fn)                                                                          \
    {                                                                                              \
        ELEMENT_START(-1, 1);                                                                      \
        if (auto* e = element_of_kind<SpriteElement>(room, args, 0, LAYER_ELEMENT_SPRITE))         \
            element_set_real(result, double(e->field));                                                    \
    }
// Fields read with arg_float pass through a 32-bit float, so a value may come back slightly
// changed: 0.1 is read back as about 0.1000000015.
SPRITE_FIELD(builtin_layer_sprite_set_sprite, builtin_layer_sprite_get_sprite, sprite, arg_int, int32_t)
SPRITE_FIELD(builtin_layer_sprite_set_image_index, builtin_layer_sprite_get_image_index, image_index, arg_float, float)
SPRITE_FIELD(builtin_layer_sprite_set_image_speed, builtin_layer_sprite_get_image_speed, image_speed, arg_float, float)
SPRITE_FIELD(builtin_layer_sprite_set_xscale, builtin_layer_sprite_get_xscale, xscale, arg_float, float)
SPRITE_FIELD(builtin_layer_sprite_set_yscale, builtin_layer_sprite_get_yscale, yscale, arg_float, float)
SPRITE_FIELD(builtin_layer_sprite_set_angle, builtin_layer_sprite_get_angle, angle, arg_float, float)
SPRITE_FIELD(builtin_layer_sprite_set_blend, builtin_layer_sprite_get_blend, blend, arg_int, uint32_t)
SPRITE_FIELD(builtin_layer_sprite_set_alpha, builtin_layer_sprite_get_alpha, alpha, arg_float, float)
SPRITE_FIELD(builtin_layer_sprite_set_x, builtin_layer_sprite_get_x, x, arg_float, float)
SPRITE_FIELD(builtin_layer_sprite_set_y, builtin_layer_sprite_get_y, y, arg_float, float)

// ---- Tile elements ----

LAYER_BUILTIN(builtin_layer_tile_exists)
{
    // ELEMENT_START accepts a single argument count and this function accepts two, so the preset,
    // the count check and the room lookup are written out by hand in the same order.
    element_set_real(result, 0);
    if (argc != 1 && argc != 2) {
        // The count is already known to be wrong, so the helper's answer is dropped; 2 is passed
        // as the wanted count although 1 would do as well.
        layer_argc_ok(argc, 2, ELEMENT_NAME_OF(__func__));
        return;
    }
    Room* room = layer_target_room();
    // With one argument the element id comes first and the whole target room is searched. Whatever
    // element element_arg finds counts here, with no test of its kind in this branch.
    if (argc == 1) {
        element_set_real(result, element_arg(room, args, 0) ? 1 : 0);
        return;
    }
    // With two arguments the layer comes first and the element id second. This form is stricter:
    // the element must be on that layer and be a tile.
    LayerElement* e = layer_element_find_in_layer(layer_arg(room, args, 0), arg_int(args, 1));
    element_set_real(result, e && e->kind == LAYER_ELEMENT_TILE ? 1 : 0);
}

// Arguments are the layer, x, y, the sprite, then left, top, width and height of the region. A
// call with (layer, 32, 64, sprite, 16, 0, 16, 16) puts the tile at (32, 64) with a 16 by 16
// region starting at (16, 0).
LAYER_BUILTIN(builtin_layer_tile_create)
{
    ELEMENT_START(-1, 8);
    Layer* layer = layer_arg(room, args, 0);
    if (!layer) return layer_debug(ELEMENT_NAME_OF(__func__), "layer not found");
    auto* e = static_cast<TileElement*>(element_pool_take(LAYER_ELEMENT_TILE));
    e->x = arg_float(args, 1);
    e->y = arg_float(args, 2);
    e->sprite = arg_int(args, 3);
    e->left = arg_int(args, 4);
    e->top = arg_int(args, 5);
    e->width = arg_int(args, 6);
    e->height = arg_int(args, 7);
    // Visibility is set explicitly; scale, blend and alpha are left as the pool delivers them.
    e->visible = 1;
    element_set_real(result, layer_element_add(room, layer, e, room == g_current_room_ptr));
}

// The result is -1 in every case, and the id goes on without a tile test, as in the other two
// destroy functions.
LAYER_BUILTIN(builtin_layer_tile_destroy)
{
    ELEMENT_START(-1, 1);
    layer_element_destroy_any(room, arg_int(args, 0));
}

// Tile access goes through this one lookup, with the element id in argument 0. On null the setters
// change nothing and the getters keep -1.
TileElement* tile_of(Room* room, const ScriptValue* args)
{
    return element_of_kind<TileElement>(room, args, 0, LAYER_ELEMENT_TILE);
}

// The statement sees the tile as e and must be a single statement, as it becomes the body of an
// if.
#define TILE_SETTER(fn, stmt)                        \
    LAYER_BUILTIN(fn)                                \
    {                                                \
        ELEMENT_START(-1, 2);                        \
        if (TileElement* e = tile_of(room, args))    \
            stmt;                                    \
    }
// There is no separate missing value as the background getters have: without a tile even
// get_visible gives -1, where the background version gives 1.
#define TILE_GETTER(fn, expr)                        \
    LAYER_BUILTIN(fn)                                \
    {                                                \
        ELEMENT_START(-1, 1);                        \
        if (const TileElement* e = tile_of(room, args)) \
            element_set_real(result, double(expr));          \
    }
// The visible setter at the end of this group compares a float with zero, so 0.25 and -1 both make
// the tile visible. For blend, 16777217 shows the loss in the float: it is stored as 16777216.
TILE_SETTER(builtin_layer_tile_set_sprite, e->sprite = arg_int(args, 1))
TILE_SETTER(builtin_layer_tile_set_xscale, e->xscale = arg_float(args, 1))
TILE_SETTER(builtin_layer_tile_set_yscale, e->yscale = arg_float(args, 1))
// The colour passes through a 32-bit float (large values lose low bits) and is truncated toward
// zero with the checked conversion: NaN and infinities give 0 instead of undefined behaviour.
TILE_SETTER(builtin_layer_tile_set_blend, e->blend = uint32_t(real_to_int64_trunc(double(arg_float(args, 1)))))
TILE_SETTER(builtin_layer_tile_set_alpha, e->alpha = arg_float(args, 1))
TILE_SETTER(builtin_layer_tile_set_x, e->x = arg_float(args, 1))
TILE_SETTER(builtin_layer_tile_set_y, e->y = arg_float(args, 1))
TILE_SETTER(builtin_layer_tile_set_visible, e->visible = arg_float(args, 1) != 0.0f ? 1 : 0)
TILE_GETTER(builtin_layer_tile_get_sprite, e->sprite)
TILE_GETTER(builtin_layer_tile_get_xscale, e->xscale)
TILE_GETTER(builtin_layer_tile_get_yscale, e->yscale)
TILE_GETTER(builtin_layer_tile_get_blend, e->blend)
TILE_GETTER(builtin_layer_tile_get_alpha, e->alpha)
TILE_GETTER(builtin_layer_tile_get_x, e->x)
TILE_GETTER(builtin_layer_tile_get_y, e->y)
TILE_GETTER(builtin_layer_tile_get_visible, e->visible ? 1 : 0)

LAYER_BUILTIN(builtin_layer_tile_set_region)
{
    // The element id and four region numbers make five arguments. The four fields are replaced
    // together, and the numbers are not compared with the size of the sprite.
    ELEMENT_START(-1, 5);
    if (TileElement* e = tile_of(room, args)) {
        e->left = arg_int(args, 1);
        e->top = arg_int(args, 2);
        e->width = arg_int(args, 3);
        e->height = arg_int(args, 4);
    }
}

// The type of the result depends on the outcome: an array when the tile is found, the number -1
// when it is not. A script has to tell them apart before it indexes the result.
LAYER_BUILTIN(builtin_layer_tile_get_region)
{
    ELEMENT_START(-1, 1);
    if (const TileElement* e = tile_of(room, args)) {
        // The order is the one set_region takes its numbers in, so entries 0 to 3 can be passed
        // back as its arguments 1 to 4.
        const double region[4] = {double(e->left), double(e->top), double(e->width), double(e->height)};
        value_make_real_array_from(result, 4, region);
    }
}

}  // namespace

// The order of the calls is the order of the table, from get_id at row 39 to get_image_speed at
// row 65. A line added, removed or moved here shifts the rows after it, including those of the
// sprite, tilemap and tile blocks.
void layer_background_builtins_register()
{
    element_reg("layer_background_get_id", builtin_layer_background_get_id, 1);
    element_reg("layer_background_exists", builtin_layer_background_exists, 2);
    element_reg("layer_background_create", builtin_layer_background_create, 2);
    element_reg("layer_background_destroy", builtin_layer_background_destroy, 1);
    element_reg("layer_background_set_visible", builtin_layer_background_set_visible, 2);
    element_reg("layer_background_set_htiled", builtin_layer_background_set_htiled, 2);
    element_reg("layer_background_set_vtiled", builtin_layer_background_set_vtiled, 2);
    element_reg("layer_background_set_xscale", builtin_layer_background_set_xscale, 2);
    element_reg("layer_background_set_yscale", builtin_layer_background_set_yscale, 2);
    element_reg("layer_background_set_stretch", builtin_layer_background_set_stretch, 2);
    element_reg("layer_background_set_blend", builtin_layer_background_set_blend, 2);
    element_reg("layer_background_set_alpha", builtin_layer_background_set_alpha, 2);
    element_reg("layer_background_set_image_index", builtin_layer_background_set_image_index, 2);
    element_reg("layer_background_set_image_speed", builtin_layer_background_set_image_speed, 2);
    element_reg("layer_background_set_sprite", builtin_layer_background_set_sprite, 2);
    // A second script name for the same function. It still needs a row of its own, row 54, and
    // messages from the function show layer_background_set_sprite under either name.
    element_reg("layer_background_set_sprite_index", builtin_layer_background_set_sprite, 2);
    element_reg("layer_background_get_visible", builtin_layer_background_get_visible, 1);
    // Among the getters the sprite comes second, while among the setters it comes last; the two
    // groups do not line up row by row.
    element_reg("layer_background_get_sprite", builtin_layer_background_get_sprite, 1);
    element_reg("layer_background_get_htiled", builtin_layer_background_get_htiled, 1);
    element_reg("layer_background_get_vtiled", builtin_layer_background_get_vtiled, 1);
    element_reg("layer_background_get_xscale", builtin_layer_background_get_xscale, 1);
    element_reg("layer_background_get_yscale", builtin_layer_background_get_yscale, 1);
    element_reg("layer_background_get_stretch", builtin_layer_background_get_stretch, 1);
    element_reg("layer_background_get_blend", builtin_layer_background_get_blend, 1);
    element_reg("layer_background_get_alpha", builtin_layer_background_get_alpha, 1);
    element_reg("layer_background_get_image_index", builtin_layer_background_get_image_index, 1);
    element_reg("layer_background_get_image_speed", builtin_layer_background_get_image_speed, 1);
}

// SPRITE_FIELD defines setters and getters in pairs, but the table wants the ten setters first,
// rows 70 to 79, and then the ten getters in the same field order, rows 80 to 89. The setter and
// getter of a field are thus ten rows apart.
void layer_sprite_builtins_register()
{
    element_reg("layer_sprite_get_id", builtin_layer_sprite_get_id, 2);
    element_reg("layer_sprite_exists", builtin_layer_sprite_exists, 2);
    element_reg("layer_sprite_create", builtin_layer_sprite_create, 4);
    element_reg("layer_sprite_destroy", builtin_layer_sprite_destroy, 1);
    element_reg("layer_sprite_set_sprite", builtin_layer_sprite_set_sprite, 2);
    element_reg("layer_sprite_set_image_index", builtin_layer_sprite_set_image_index, 2);
    element_reg("layer_sprite_set_image_speed", builtin_layer_sprite_set_image_speed, 2);
    element_reg("layer_sprite_set_xscale", builtin_layer_sprite_set_xscale, 2);
    element_reg("layer_sprite_set_yscale", builtin_layer_sprite_set_yscale, 2);
    element_reg("layer_sprite_set_angle", builtin_layer_sprite_set_angle, 2);
    element_reg("layer_sprite_set_blend", builtin_layer_sprite_set_blend, 2);
    element_reg("layer_sprite_set_alpha", builtin_layer_sprite_set_alpha, 2);
    element_reg("layer_sprite_set_x", builtin_layer_sprite_set_x, 2);
    element_reg("layer_sprite_set_y", builtin_layer_sprite_set_y, 2);
    element_reg("layer_sprite_get_sprite", builtin_layer_sprite_get_sprite, 1);
    element_reg("layer_sprite_get_image_index", builtin_layer_sprite_get_image_index, 1);
    element_reg("layer_sprite_get_image_speed", builtin_layer_sprite_get_image_speed, 1);
    element_reg("layer_sprite_get_xscale", builtin_layer_sprite_get_xscale, 1);
    element_reg("layer_sprite_get_yscale", builtin_layer_sprite_get_yscale, 1);
    element_reg("layer_sprite_get_angle", builtin_layer_sprite_get_angle, 1);
    element_reg("layer_sprite_get_blend", builtin_layer_sprite_get_blend, 1);
    element_reg("layer_sprite_get_alpha", builtin_layer_sprite_get_alpha, 1);
    element_reg("layer_sprite_get_x", builtin_layer_sprite_get_x, 1);
    element_reg("layer_sprite_get_y", builtin_layer_sprite_get_y, 1);
}

// Fills rows 135 to 155, with the setters from row 138 and the getters from row 147 in matching
// field order, nine rows apart.
void layer_tile_builtins_register()
{
    // Registered for any count because both one and two arguments are valid; the function itself
    // turns away other counts.
    element_reg("layer_tile_exists", builtin_layer_tile_exists, BUILTIN_ARGC_ANY);
    element_reg("layer_tile_create", builtin_layer_tile_create, 8);
    element_reg("layer_tile_destroy", builtin_layer_tile_destroy, 1);
    element_reg("layer_tile_set_sprite", builtin_layer_tile_set_sprite, 2);
    element_reg("layer_tile_set_xscale", builtin_layer_tile_set_xscale, 2);
    element_reg("layer_tile_set_yscale", builtin_layer_tile_set_yscale, 2);
    element_reg("layer_tile_set_blend", builtin_layer_tile_set_blend, 2);
    element_reg("layer_tile_set_alpha", builtin_layer_tile_set_alpha, 2);
    element_reg("layer_tile_set_x", builtin_layer_tile_set_x, 2);
    element_reg("layer_tile_set_y", builtin_layer_tile_set_y, 2);
    // The region row stands between y and visible here, although its function is defined after
    // those of the single fields; the table order counts, not the order of definition.
    element_reg("layer_tile_set_region", builtin_layer_tile_set_region, 5);
    element_reg("layer_tile_set_visible", builtin_layer_tile_set_visible, 2);
    element_reg("layer_tile_get_sprite", builtin_layer_tile_get_sprite, 1);
    element_reg("layer_tile_get_xscale", builtin_layer_tile_get_xscale, 1);
    element_reg("layer_tile_get_yscale", builtin_layer_tile_get_yscale, 1);
    element_reg("layer_tile_get_blend", builtin_layer_tile_get_blend, 1);
    element_reg("layer_tile_get_alpha", builtin_layer_tile_get_alpha, 1);
    element_reg("layer_tile_get_x", builtin_layer_tile_get_x, 1);
    element_reg("layer_tile_get_y", builtin_layer_tile_get_y, 1);
    // Takes the element id alone, as the four numbers come back together in one array.
    element_reg("layer_tile_get_region", builtin_layer_tile_get_region, 1);
    element_reg("layer_tile_get_visible", builtin_layer_tile_get_visible, 1);
}
