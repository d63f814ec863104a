// draw/room_contents.cpp: a view pass's contents: layers, tilemaps, tiles and the depth-merged order.
#include "draw/room_contents.h"

#include <algorithm>
#include <cmath>

#include "assets/background.h"
#include "assets/background_draw.h"
#include "assets/shader_store.h"
#include "assets/sprite.h"
#include "assets/sprite_draw.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "data/event_map.h"
#include "data/object_definition.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "data/room_layers.h"
#include "draw/particle_draw.h"
#include "draw/room_draw.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/matrix.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "runtime/event_context.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/script_object.h"
#include "runtime/world_services.h"

// Draws what one view pass shows of a room, in one of two orders. A room with a layer that is not
// dynamic is walked layer by layer from the tail of its list; any other gets its backgrounds, a
// merge by depth of instances, tiles and particle systems, and then its foregrounds. The box rect
// holds left, top, right and bottom, and serves to skip unseen tiles and to bound tiled images.
// The depth travels through the global g_draw_depth, so it has to be set before the item that uses
// it. Both orders end by flushing the vertex batch.
bool g_layer_depth_forced = false;
float g_layer_forced_depth = 0.0f;
// Sends tile sets that have a page entry down the general path even where plain quads would do;
// those without an entry are not affected.
bool g_tilemap_force_general = false;
Background* (*g_room_background_lookup_test_seam)(int32_t index) = background_get;

namespace {

// Drawing depths of the older order.
constexpr double BACKGROUND_DEPTH = 12000.0, FOREGROUND_DEPTH = -12000.0, AFTER_DEPTH = -13000.0;
/// A quarter turn clockwise on the screen, in the kernels' counter-clockwise degrees.
constexpr double QUARTER_TURN_CLOCKWISE = -90.0;

/// Every depth the room draw gives goes through the one setter, so it lands inside the range the
/// room views show (and at 0 in older games outside 3D mode).
void set_depth(double d) { draw_set_depth(d); }

// While the depth is forced, every layer gets the same one; the order of drawing still follows the
// layer list.
double layer_depth(const Layer* layer) { return g_layer_depth_forced ? g_layer_forced_depth : double(layer->depth); }

/// Boxes touching at an edge overlap.
bool box_meets(double l, double t, double r, double b, const int rect[4])
{
    // A negative scale puts the right edge left of the left one: x 100, width 32 and scale -1 give
    // 100 .. 68, which is put in order as 68 .. 100 before the test.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    return r >= rect[0] && l <= rect[2] && b >= rect[1] && t <= rect[3];
}

void draw_backgrounds(Room* room, const int rect[4], bool foreground)
{
    for (const RoomBackground& rb : room->backgrounds) {
        // Called once for each plane; the stored flag is reduced to a bool first so that any
        // nonzero value counts as foreground.
        if (!rb.visible || (rb.foreground != 0) != foreground) continue;
        Background* b = g_room_background_lookup_test_seam(rb.index);
        if (!b) continue;
        background_draw_tiled(*b, rb.x, rb.y, rb.scale_x, rb.scale_y, rb.tile_horizontal, rb.tile_vertical, rect[0],
                              rect[1], rect[2] - rect[0], rect[3] - rect[1], rb.blend, rb.alpha);
    }
}

void room_tile_draw(const RuntimeTile& t, const int rect[4])
{
    Background* b = g_room_background_lookup_test_seam(t.background);
    if (!b) return;
    // Tests the scaled box the tile covers in the room, not its size in the image.
    if (!box_meets(t.x, t.y, t.x + t.width * double(t.scale_x), t.y + t.height * double(t.scale_y), rect)) return;
    background_draw_part_ext(*b, t.left, t.top, t.width, t.height, t.x, t.y, t.scale_x, t.scale_y, t.blend, t.alpha);
}

// The depth is left at AFTER_DEPTH, so whatever is drawn next without setting its own lies in
// front of the foregrounds.
void older_order(Room* room, const int rect[4])
{
    set_depth(BACKGROUND_DEPTH);
    draw_backgrounds(room, rect, false);
    room_draw_depth_merge(room, rect);
    set_depth(FOREGROUND_DEPTH);
    draw_backgrounds(room, rect, true);
    set_depth(AFTER_DEPTH);
}

/// Fills the whole target with a colour (a background element without a sprite).
void fill_target(uint32_t colour, double alpha)
{
    // The three matrices are saved because identity ones replace them: the corners at -1 and 1
    // then span the target whatever the view is.
    float world[16], view[16], proj[16];
    gfx_get_matrix(MATRIX_WORLD, world);
    gfx_get_matrix(MATRIX_VIEW, view);
    gfx_get_matrix(MATRIX_PROJECTION, proj);
    float identity[16];
    matrix_set_identity(identity);
    gfx_set_matrices(identity, identity, identity);
    g_render_states.push();
    g_render_states.set(RS_FILL_MODE, 0);
    double a = alpha * 255.0;
    // Clamped before it becomes the top byte: an alpha of 1.5 gives 382.5 and is held at 255,
    // while 0.5 gives 127.5 and is cut to 127.
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    const uint32_t c = (colour & 0xFFFFFFu) | uint32_t(a) << 24;
    auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_STRIP, nullptr, VERTEX_FORMAT_COLOUR, 4));
    if (v) {
        v[0] = {-1, -1, 1, c};
        v[1] = {1, -1, 1, c};
        v[2] = {-1, 1, 1, c};
        v[3] = {1, 1, 1, c};
    }
    // The quad has to leave the batch while the identity matrices and the pushed state still hold;
    // flushed later, it would be drawn through the room's view.
    gfx_batch_flush();
    gfx_set_matrices(world, view, proj);
    g_render_states.pop();
}

void layer_background_draw(Room* room, const int rect[4], const Layer* layer, const BackgroundElement& e)
{
    const BackgroundElementData* d = e.data;
    if (!d || !d->visible) return;
    Sprite* s = sprite_get(d->sprite);
    if (!s) {
        fill_target(uint32_t(d->blend), d->alpha);
        return;
    }
    double xs = d->xscale, ys = d->yscale;
    // Stretching replaces the element's own scale: a sprite 256 wide in a room 1024 wide gets 4. A
    // sprite with no area keeps the element's scale, which also avoids dividing by zero.
    if (d->stretch && room && s->width > 0 && s->height > 0) {
        xs = double(room->width) / s->width;
        ys = double(room->height) / s->height;
    }
    const int32_t ox = s->origin_x, oy = s->origin_y;
    // With the origin at zero the tiling starts with the image's corner at the layer's position.
    // The sprite itself is changed, so the origin must be put back below or its later draws would
    // be shifted.
    s->origin_x = s->origin_y = 0;
    sprite_draw_tiled(*s, int32_t(d->image_index), layer->x, layer->y, xs, ys, d->htiled, d->vtiled, rect[0], rect[1],
                      rect[2] - rect[0], rect[3] - rect[1], uint32_t(d->blend), d->alpha);
    s->origin_x = ox;
    s->origin_y = oy;
}

void layer_tile_draw(const int rect[4], const Layer* layer, const TileElement& t)
{
    if (!t.visible) return;
    Sprite* s = sprite_get(t.sprite);
    if (!s) return;
    // Elements are placed relative to their layer, so moving the layer moves them too.
    const double x = t.x + layer->x, y = t.y + layer->y;
    if (!box_meets(x, y, x + t.width * double(t.xscale), y + t.height * double(t.yscale), rect)) return;
    sprite_draw_part_ext(*s, 0, t.left, t.top, t.width, t.height, x, y, t.xscale, t.yscale, t.blend, t.alpha);
}

// --- Tilemaps ---

int32_t tileset_columns(const Background& b) { return b.tileset_words[2]; }
// The border lies on both sides of a tile, which is why strides count it twice.
int32_t tileset_border_x(const Background& b) { return b.tileset_words[0]; }
int32_t tileset_border_y(const Background& b) { return b.tileset_words[1]; }

/// The image tile a cell shows, 0 for none: cells outside the id table, ids beyond the image's
/// tiles, tile sets without columns or frames draw nothing.
int32_t cell_tile(const Background& b, uint32_t word, int32_t frame)
{
    // The word also carries the mirror, flip and rotate bits; the mask leaves the index, and index
    // 0 is an empty cell.
    const int32_t index = int32_t(word & TILE_INDEX_MASK);
    if (index == 0 || b.frames_per_tile <= 0 || tileset_columns(b) <= 0) return 0;
    const int32_t t = background_tile_id(b, index, frame);
    if (t <= 0) return 0;
    // Only whole rows count: a height of 256 with tiles of 32 and a border of 2 gives 256 / 36 = 7
    // rows, so with 8 columns the ids from 56 on draw nothing.
    const int32_t stride = b.tile_height + 2 * tileset_border_y(b);
    const int32_t rows = stride > 0 ? b.height / stride : 0;
    if (t / tileset_columns(b) >= rows) return 0;
    return t;
}

/// Corner texture coordinates TL, TR, BL, BR after mirror, flip and rotate.
void cell_uvs(uint32_t word, double uL, double vT, double uR, double vB, double u[4], double v[4])
{
    // Indices: 0 TL, 1 TR, 2 BL, 3 BR.
    u[0] = uL; v[0] = vT;
    u[1] = uR; v[1] = vT;
    u[2] = uL; v[2] = vB;
    u[3] = uR; v[3] = vB;
    // The corners on the screen stay put and only the coordinates they show change places, so a
    // cell covers the same box in any orientation.
    if (word & TILE_MIRROR) {
        std::swap(u[0], u[1]); std::swap(v[0], v[1]);
        std::swap(u[2], u[3]); std::swap(v[2], v[3]);
    }
    if (word & TILE_FLIP) {
        std::swap(u[0], u[2]); std::swap(v[0], v[2]);
        std::swap(u[1], u[3]); std::swap(v[1], v[3]);
    }
    // The turn works on corners already mirrored and flipped, and the order matters. With mirror
    // and rotate set, mirroring brings the image's BR to BL, and the turn then takes it to TL.
    if (word & TILE_ROTATE) {
        // New TL shows the old BL, TR the old TL, BR the old TR, BL the old BR.
        const double ou[4] = {u[0], u[1], u[2], u[3]}, ov[4] = {v[0], v[1], v[2], v[3]};
        // Read from copies, since each corner takes its value from one that is itself being
        // replaced.
        u[0] = ou[2]; v[0] = ov[2];
        u[1] = ou[0]; v[1] = ov[0];
        u[3] = ou[1]; v[3] = ov[1];
        u[2] = ou[3]; v[2] = ov[3];
    }
}

void emit_cell(VertexTextured* out, const TilesetUv& uv, int32_t t, int32_t columns, uint32_t word, double left,
               double top, double tw, double th, float z)
{
    // Tiles are numbered along the rows: with 8 columns, tile 19 is column 3 of row 2.
    const int32_t col = t % columns, row = t / columns;
    const double uL = uv.u + col * uv.stride_u, vT = uv.v + row * uv.stride_v;
    double u[4], v[4];
    cell_uvs(word, uL, vT, uL + uv.tile_u, vT + uv.tile_v, u, v);
    const float l = float(left), tp = float(top), r = float(left + tw), b = float(top + th);
    const VertexTextured TL{float(u[0]), float(v[0]), 0xFFFFFFFFu, l, tp, z};
    const VertexTextured TR{float(u[1]), float(v[1]), 0xFFFFFFFFu, r, tp, z};
    const VertexTextured BL{float(u[2]), float(v[2]), 0xFFFFFFFFu, l, b, z};
    const VertexTextured BR{float(u[3]), float(v[3]), 0xFFFFFFFFu, r, b, z};
    // Two triangles share the edge from TR to BL. Exactly six vertices are written, so the caller
    // must have reserved that many.
    out[0] = TL; out[1] = TR; out[2] = BL;
    out[3] = BL; out[4] = TR; out[5] = BR;
}

void general_cell(Background& b, const TilesetUv& uv, int32_t t, uint32_t word, double x, double y)
{
    const int32_t columns = tileset_columns(b), col = t % columns, row = t / columns;
    const double bx = tileset_border_x(b), by = tileset_border_y(b), tw = b.tile_width, th = b.tile_height;
    // Steps over whole tiles with their borders, then over the left border of this one: with width
    // 32, border 2 and scale 1, column 3 starts at 36 * 3 + 2 = 110.
    const double left = (2 * bx + tw) * uv.scale_x * col + bx * uv.scale_x;
    const double top = (2 * by + th) * uv.scale_y * row + by * uv.scale_y;
    const bool mirror = word & TILE_MIRROR, flip = word & TILE_FLIP, rotate = word & TILE_ROTATE;
    double ox, oy;
    if (!rotate) {
        // A mirrored tile is drawn with a negative scale and extends left from its origin, so the
        // origin moves right by the width to keep the tile over its own cell. Flipping does the
        // same downwards.
        ox = mirror ? tw : 0;
        oy = flip ? th : 0;
    } else {
        // The clockwise turn sends the image's right to down and its down to left. An unflipped
        // tile thus extends left and is moved right by its height, while a flipped one extends
        // right and needs no shift. A mirrored one extends up and is moved down by its width.
        ox = flip ? 0 : th;
        oy = mirror ? tw : 0;
    }
    // The part is measured in stored pixels, so dividing the scale by uv.scale brings it back to
    // cell size: a 32 pixel tile stored at half size is read as 16 and drawn at 2.
    background_draw_general(b, left, top, tw * uv.scale_x, th * uv.scale_y, x + ox, y + oy,
                            (mirror ? -1.0 : 1.0) / uv.scale_x, (flip ? -1.0 : 1.0) / uv.scale_y,
                            rotate ? QUARTER_TURN_CLOCKWISE : 0.0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0);
}

}  // namespace

// Works out where the first tile lies in its texture and how far apart tiles are. When it returns
// false, uv may be partly filled and must not be used.
bool tileset_uv_get(const Background& b, TilesetUv& uv)
{
    // Callers divide by the tile size and the column count, and rely on this test to keep zero
    // out.
    if (b.tile_width <= 0 || b.tile_height <= 0 || tileset_columns(b) <= 0) return false;
    const TexturePageEntry* e = b.page_entry;
    uv.slot = e ? e->texture : b.texture_slot;
    const TextureSlot* s = texture_slot_get(uv.slot);
    if (!s || !s->texture) return false;
    uv.texture = s->texture;
    const double bx = tileset_border_x(b), by = tileset_border_y(b);
    double sx = 0, sy = 0;
    if (e) {
        // The page may hold the image at another size: 256 pixels stored as 128 give a scale of
        // 0.5. An empty bounding size falls back to 1.
        uv.scale_x = e->bounding_width > 0 ? double(e->source_width) / e->bounding_width : 1.0;
        uv.scale_y = e->bounding_height > 0 ? double(e->source_height) / e->bounding_height : 1.0;
        sx = e->source_x;
        sy = e->source_y;
        // Plain quads need the page to hold the image whole, untrimmed and unscaled. If any of
        // these fails, the cells go through general_cell.
        uv.direct = e->target_x == 0 && e->target_y == 0 && e->target_width == e->bounding_width &&
                    e->target_height == e->bounding_height && e->source_width == e->target_width &&
                    e->source_height == e->target_height;
    } else {
        uv.direct = true;
    }
    if (g_tilemap_force_general && e) uv.direct = false;
    // The first tile starts behind its border. With source_x 64, border 2, width 32, scale 1 and a
    // page 1024 wide, u is 66/1024 and the stride 36/1024, so column 3 starts at 174/1024.
    uv.u = (sx + bx * uv.scale_x) * s->texel_width;
    uv.v = (sy + by * uv.scale_y) * s->texel_height;
    uv.tile_u = b.tile_width * uv.scale_x * s->texel_width;
    uv.tile_v = b.tile_height * uv.scale_y * s->texel_height;
    uv.stride_u = (b.tile_width + 2 * bx) * uv.scale_x * s->texel_width;
    uv.stride_v = (b.tile_height + 2 * by) * uv.scale_y * s->texel_height;
    return true;
}

bool instance_drawable(const Instance* i)
{
    // One comparison asks for the visible flag to be set and both others to be clear.
    return i && (i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_VISIBLE)) == INSTANCE_VISIBLE;
}

namespace {

// Draws one instance, told whether its object has a draw event: runs that event, or draws the
// instance's own sprite.
void instance_draw_as(Instance* i, bool draw_event)
{
    if (draw_event) {
        // The previous drawing instance is put back afterwards, so an event that draws another
        // instance goes on as itself.
        Instance* saved = g_drawing_instance;
        g_drawing_instance = i;
        g_world_services.event_perform(i, i, EVENT_DRAW, DRAW_NORMAL);
        g_drawing_instance = saved;
        return;
    }
    Sprite* s = sprite_get(i->sprite_index);
    if (!s) return;
    if (i->flags & INSTANCE_IDENTITY_TRANSFORM) sprite_draw_instance_plain(*s, i);
    else sprite_draw_instance(*s, i);
}

// Asks the cache for what the layer walk reads next while the current element is drawn: the
// element after `next`, and the two hot lines of `next`'s instance. The element list and the
// instances are reached through pointers, one miss after another without this.
inline void layer_element_prefetch(const LayerElement* next)
{
    // The element after next may be null; a prefetch does not fault on such an address. The
    // argument itself is read, so it must not be null.
    __builtin_prefetch(next->next);
    // The kind is checked before the cast, because other elements have no instance field to
    // follow.
    if (next->kind != LAYER_ELEMENT_INSTANCE) return;
    if (const Instance* i = static_cast<const InstanceElement*>(next)->instance) {
        __builtin_prefetch(&i->creation_stamp);
        __builtin_prefetch(&i->object);
    }
}

}  // namespace

void instance_draw(Instance* i)
{
    // An instance without an object counts as having no draw event and shows its own sprite.
    instance_draw_as(i, i->object && object_has_event(i->object, EVENT_DRAW, DRAW_NORMAL));
}

bool room_has_layers(const Room* room)
{
    // The dynamic layers that hold instances (and particle systems) at their depths are the
    // player's own bookkeeping: a room whose layers are all dynamic is drawn as a room without
    // layers, so its room tiles and backgrounds show.
    if (!room) return false;
    for (const Layer* layer = room->layers.head; layer; layer = layer->next)
        if (!layer->dynamic) return true;
    return false;
}

void room_draw_contents(Room* room, const int rect[4])
{
    if (room_has_layers(room)) room_draw_layers(room, rect);
    else older_order(room, rect);
}

// With -1 the current shader stays in force, and layer_shader_end must then be given -1 as well,
// so that it does not reset a shader this layer did not set.
void layer_shader_begin(int32_t shader)
{
    if (shader != -1) shader_set(shader);
}

void layer_shader_end(int32_t shader)
{
    if (shader != -1) shader_reset();
}

void layer_script_run(Layer* layer, int32_t script, int32_t type, int32_t number)
{
    if (script == -1 || !g_room_draw_hooks.run_script) return;
    // The script runs with the type and number of the pass as its event; the caller's context and
    // current layer are put back at the end, so calls may nest.
    const EventContext saved = g_event_context;
    const int32_t saved_layer = g_current_layer_id;
    g_event_context.type = type;
    g_event_context.number = number;
    g_current_layer_id = layer ? layer->id : -1;
    // Under the collector the script runs for the global object; without it, with the layer
    // script instance, placed on the layer for the call.
    Instance* self = g_gc_enabled ? nullptr : g_layer_script_instance;
    if (self) {
        self->flags |= INSTANCE_ON_LAYER;
        self->layer_id = g_current_layer_id;
    }
    g_room_draw_hooks.run_script(script, g_gc_enabled ? g_global_object : self);
    // The marks are cleared only while the global still names the same instance; if it does not
    // after the script, the old pointer is left untouched.
    if (self && self == g_layer_script_instance) {
        self->flags &= ~uint32_t(INSTANCE_ON_LAYER);
        self->layer_id = -1;
    }
    g_current_layer_id = saved_layer;
    g_event_context = saved;
}

void room_draw_layers(Room* room, const int rect[4])
{
    for (Layer* layer = room->layers.tail; layer; layer = layer->prev) {
        if (!layer->visible) continue;
        // Set before the begin script, so what that script draws gets the layer's depth too.
        set_depth(layer_depth(layer));
        layer_shader_begin(layer->shader);
        // Both layer scripts run between setting and resetting the shader, so their drawing passes
        // through it as the elements do.
        layer_script_run(layer, layer->begin_script, EVENT_DRAW, DRAW_NORMAL);
        // Whether the object met last has a draw event: runs of instances of one object ask
        // once. Any event may change the event maps (a skeleton's pose too runs events), so the
        // answer holds only while their change count stays where it was when it was taken.
        const ObjectDefinition* known = nullptr;
        uint32_t known_maps = 0;
        bool known_draws = false;
        // The next element is taken first: a draw event that (de)activates its own instance moves
        // its element to the layer's tail (or head).
        for (LayerElement *e = layer->elements.head, *next = nullptr; e; e = next) {
            next = e->next;
            if (next) layer_element_prefetch(next);
            switch (e->kind) {
            case LAYER_ELEMENT_BACKGROUND:
                layer_background_draw(room, rect, layer, *static_cast<BackgroundElement*>(e));
                break;
            case LAYER_ELEMENT_INSTANCE: {
                Instance* i = static_cast<InstanceElement*>(e)->instance;
                // Leaves the switch and the element loop at once, but the end script and the
                // shader reset below still run.
                if (i && (i->flags & INSTANCE_DEACTIVATED)) goto layer_done;  // the rest are deactivated too
                // A hidden or destroyed instance is passed over without ending the walk, as
                // drawable ones may follow it.
                if (!i || !i->object || !instance_drawable(i)) break;
                if (i->object != known || known_maps != g_event_maps_changed) {
                    known = i->object;
                    known_maps = g_event_maps_changed;
                    known_draws = object_has_event(known, EVENT_DRAW, DRAW_NORMAL);
                }
                instance_draw_as(i, known_draws);
                break;
            }
            case LAYER_ELEMENT_SPRITE: {
                const SpriteElement& s = *static_cast<SpriteElement*>(e);
                if (Sprite* sp = sprite_get(s.sprite)) {
                    sprite_draw_ext(*sp, s.image_index, s.x + layer->x, s.y + layer->y, s.xscale, s.yscale, s.angle,
                                    s.blend, s.alpha);
                }
                break;
            }
            case LAYER_ELEMENT_TILEMAP:
                // Given a layer, tilemap_draw takes position and depth from the layer and the map,
                // so the three zeros are not used.
                tilemap_draw(rect, layer, *static_cast<TilemapElement*>(e), 0, 0, 0);
                break;
            case LAYER_ELEMENT_TILE:
                layer_tile_draw(rect, layer, *static_cast<TileElement*>(e));
                break;
            case LAYER_ELEMENT_PARTICLE_SYSTEM:
                particle_system_draw_element(static_cast<ParticleSystemElement*>(e)->particle_system);
                break;
            default:
                break;
            }
        }
    layer_done:
        layer_script_run(layer, layer->end_script, EVENT_DRAW, DRAW_NORMAL);
        layer_shader_end(layer->shader);
    }
    gfx_batch_flush();
}

// Runs one kind of event for the instances on the layers, and tells the caller whether the target
// was cleared on the way.
bool room_layers_event_pass(Room* room, int32_t type, int32_t number, bool clear_first, bool depth)
{
    bool cleared = false;
    const bool handled = room_draw_any_handler(type, number);  // else only the layers' scripts run
    for (Layer* layer = room->layers.tail; layer; layer = layer->prev) {
        if (!layer->visible) continue;
        layer_shader_begin(layer->shader);
        layer_script_run(layer, layer->begin_script, type, number);
        // Here the depth comes after the begin script and only on request; otherwise the depth
        // already in force stays.
        if (depth) set_depth(layer_depth(layer));
        // The walk ends at the first element that is not an instance. As in room_draw_layers, the
        // next element is taken before the event can move the current one.
        for (LayerElement *e = handled ? layer->elements.head : nullptr, *next = nullptr; e && e->kind == LAYER_ELEMENT_INSTANCE; e = next) {
            next = e->next;
            Instance* i = static_cast<InstanceElement*>(e)->instance;
            if (!i) continue;
            // Deactivated instances lie behind the active ones, so the first one ends the layer's
            // walk, whereas a hidden one is merely skipped.
            if (i->flags & INSTANCE_DEACTIVATED) break;
            if (!(i->flags & INSTANCE_VISIBLE) || (i->flags & INSTANCE_DESTROYED)) continue;
            if (!i->object || !object_has_event(i->object, type, number)) continue;
            // The clear waits for the first instance that really handles the event; if there is
            // none, the target keeps its contents and the result is false.
            if (clear_first && !cleared) {
                // The top byte is forced to 255, so the window colour is cleared as opaque.
                gfx_clear(window_get_colour() | 0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
                cleared = true;
            }
            g_world_services.event_perform(i, i, type, number);
        }
        layer_script_run(layer, layer->end_script, type, number);
        layer_shader_end(layer->shader);
    }
    return cleared;
}

void room_draw_depth_merge(Room* room, const int rect[4])
{
    // Three streams, each from its highest depth down: instances, tiles and particle-system depths.
    // At equal depth the instance comes first, then the particle systems, then the tile.
    Instance* inst = room->active.tail;
    // Keeps inst either null or drawable, so the merge compares the depth only of something that
    // will be drawn.
    auto skip_instances = [&]() {
        while (inst && !instance_drawable(inst)) inst = inst->room_prev;
    };
    skip_instances();
    // The merge looks only at the front of each stream, so the tiles must already be sorted from
    // the highest depth down.
    size_t tile = 0;
    auto skip_tiles = [&]() {
        while (tile < room->tiles.size() && !room->tiles[tile].visible) ++tile;
    };
    skip_tiles();
    // PARTICLE_DEPTH_NONE marks the end of this stream, so a real system must have a greater
    // depth.
    float d = particle_systems_max_depth();
    for (;;) {
        const bool have_tile = tile < room->tiles.size();
        const bool have_systems = d > PARTICLE_DEPTH_NONE;
        if (!inst && !have_tile && !have_systems) break;
        // The > against instances and the >= against tiles make the order at equal depth. With all
        // three at 5, the instance wins first; once the next instance is at 3, 5 > 3 and 5 >= 5
        // let the systems draw, and the tile follows.
        if ((!inst || d > inst->depth) && (!have_tile || d >= room->tiles[tile].depth) && have_systems) {
            // The limit caps the depth drawn at, not the order: the comparisons use the uncapped
            // depths.
            set_depth(std::min(d, ROOM_ITEM_DEPTH_LIMIT));
            particle_systems_draw_at_depth(d);
            // Has to be a lower depth or PARTICLE_DEPTH_NONE, or the loop would not move on.
            d = particle_systems_next_depth(d);
        } else if (inst && (!have_tile || room->tiles[tile].depth <= inst->depth)) {
            set_depth(std::min(inst->depth, ROOM_ITEM_DEPTH_LIMIT));
            Instance* current = inst;
            // Moves on before drawing, since the draw event may take the current instance out of
            // the list. The skip afterwards tests the flags anew, in case the event hid or
            // destroyed the next one.
            inst = inst->room_prev;
            instance_draw(current);
            skip_instances();
        } else if (have_tile) {
            const RuntimeTile& t = room->tiles[tile];
            set_depth(std::min(t.depth, ROOM_ITEM_DEPTH_LIMIT));
            room_tile_draw(t, rect);
            ++tile;
            skip_tiles();
        } else {
            break;
        }
    }
    gfx_batch_flush();
}

void tilemap_draw(const int rect[4], const Layer* layer, const TilemapElement& map, double x, double y, double depth)
{
    Background* b = g_room_background_lookup_test_seam(map.tileset);
    TilesetUv uv;
    if (!b || !map.cells || map.width <= 0 || map.height <= 0 || !tileset_uv_get(*b, uv)) return;
    // A bit counts only when both the map and the global mask let it through.
    const uint32_t mask = map.mask & g_tile_mask;
    // On a layer the map's own position is added to the layer's; without one, x and y replace it.
    const double X = layer ? map.x + layer->x : x, Y = layer ? map.y + layer->y : y;
    const double z = layer ? g_draw_depth : draw_depth_for(depth);
    const int32_t frames = b->frames_per_tile;
    // Whole frames wrap with the sign kept: of 4 frames, 9 becomes 1 and -1 stays -1, which is
    // raised to 3 where the cell's tile is looked up.
    const int32_t frame = frames > 0 ? int32_t(std::fmod(std::trunc(double(map.frame)), double(frames))) : 0;
    const int32_t tw = b->tile_width, th = b->tile_height, columns = tileset_columns(*b);
    if (!uv.direct) {
        const double saved = g_draw_depth;
        // general_cell has no depth argument and the depth goes through the global, which is put
        // back after the loop. This path visits the whole map, without limiting it to rect.
        g_draw_depth = z;
        for (int32_t row = 0; row < map.height; ++row)
            for (int32_t col = 0; col < map.width; ++col) {
                const uint32_t word = map.cells[size_t(row) * size_t(map.width) + size_t(col)] & mask;
                const int32_t t = cell_tile(*b, word, frame < 0 ? frame + frames : frame);
                if (t) general_cell(*b, uv, t, word, X + double(col) * tw, Y + double(row) * th);
            }
        g_draw_depth = saved;
        return;
    }
    const int32_t xi = int32_t(std::trunc(X)), yi = int32_t(std::trunc(Y));
    // The range is half open and clamped to the map. With 32 pixel cells, the map at 0 and rect
    // from 100 to 420, c0 is 3 and c1 is 452 / 32 = 14, so columns 3 to 13 are visited. Columns
    // left of the map give a negative start, raised to 0.
    const int32_t c0 = std::max(0, (rect[0] - xi) / tw), c1 = std::min(map.width, (rect[2] - xi + tw) / tw);
    const int32_t r0 = std::max(0, (rect[1] - yi) / th), r1 = std::min(map.height, (rect[3] - yi + th) / th);
    if (c0 >= c1 || r0 >= r1) return;
    // Counts the cells not yet passed, the current one included, and so bounds the vertices that
    // can still be needed.
    int64_t to_visit = int64_t(c1 - c0) * int64_t(r1 - r0);
    const int32_t block_limit = gfx_batch_max_vertices() / 6;
    VertexTextured* out = nullptr;
    int32_t room_left = 0;
    const float zf = float(z);
    const int32_t f = frame < 0 ? frame + frames : frame;
    for (int32_t row = r0; row < r1; ++row)
        for (int32_t col = c0; col < c1; ++col, --to_visit) {
            const uint32_t word = map.cells[size_t(row) * size_t(map.width) + size_t(col)] & mask;
            const int32_t t = cell_tile(*b, word, f);
            if (!t) continue;
            // Vertices are reserved in large blocks, and only when a cell has something to show.
            // With a limit of 300 quads and 500 full cells, the first block takes 300 and the
            // second the remaining 200.
            if (room_left == 0) {
                const int32_t quads = int32_t(std::min<int64_t>(block_limit, to_visit));
                out = static_cast<VertexTextured*>(
                    gfx_batch_begin(PRIM_TRIANGLE_LIST, uv.texture, VERTEX_FORMAT_TEXTURED, quads * 6));
                // Nothing has to be handed back here: a new block is asked for only when the
                // previous one is full.
                if (!out) return;
                room_left = quads;
            }
            emit_cell(out, uv, t, columns, word, X + double(col) * tw, Y + double(row) * th, tw, th, zf);
            out += 6;
            --room_left;
        }
    // Empty cells leave the end of the last block unwritten; it goes back to the batch, or stale
    // vertices would be drawn. No other reservation may come in between.
    if (room_left > 0) gfx_batch_unreserve(room_left * 6);
}

void tilemap_tile_draw(bool visible, int32_t tileset, uint32_t cell, double frame, double x, double y, double depth)
{
    Background* b = g_room_background_lookup_test_seam(tileset);
    TilesetUv uv;
    if (!visible || !b || b->frames_per_tile <= 0 || !tileset_uv_get(*b, uv)) return;
    // Wraps as in tilemap_draw, with negative frames raised into the range at once: of 4 frames,
    // -6 becomes -2 and then 2.
    int32_t f = int32_t(std::fmod(std::trunc(frame), double(b->frames_per_tile)));
    if (f < 0) f += b->frames_per_tile;
    // From here on depth is the converted value, used directly as z for plain quads and through
    // g_draw_depth on the general path.
    depth = draw_depth_for(depth);
    if (uv.direct) {
        const int32_t t = cell_tile(*b, cell, f);
        if (!t) return;
        auto* out = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, uv.texture, VERTEX_FORMAT_TEXTURED, 6));
        // When the batch gives no room the tile is left out.
        if (out) emit_cell(out, uv, t, tileset_columns(*b), cell, x, y, b->tile_width, b->tile_height, float(depth));
        return;
    }
    const uint32_t word = cell & g_tile_mask;
    const int32_t t = cell_tile(*b, word, f);
    if (!t) return;
    // The depth in force is saved around the call, so drawing one tile does not change where later
    // items land.
    const double saved = g_draw_depth;
    g_draw_depth = depth;
    general_cell(*b, uv, t, word, x, y);
    g_draw_depth = saved;
}
