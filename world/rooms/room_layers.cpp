// world/rooms/room_layers.cpp: the per-step layer animation and a room's layers in saved games.
#include "world/rooms/room_layers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/background.h"
#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "data/layer_manager.h"
#include "data/room.h"
#include "data/room_layers.h"
#include "data/tilemap.h"
#include "runtime/instance.h"
#include "world/rooms/room_change.h"
#include "world/save/room_saved_state.h"
#include "world/save/save_stream.h"

// Moves a room's layers and advances the frames of their elements once per step, and turns those
// layers into a flat run of saved items and back. Writing goes from room_layers_state_write to one
// record per layer; reading goes the other way, taking layers and elements from their pools,
// filling them and linking them into the room. The items carry no names of their own, so the two
// record functions must handle the same fields in the same order. Without a room the reader still
// consumes the whole record, then gives back what it took.
int32_t sprite_frame_count_for_animation(int32_t index)
{
    const Sprite* s = sprite_get(index);
    if (!s) return 0;
    if (s->kind == SPRITE_SKELETON) return 1;
    return s->frame_count;
}

namespace {

// The frame rule of background and sprite elements: per step (speed type 1) or per second, then
// one correction into [0, frames).
void frame_advance(float& index, float speed, int32_t speed_type, int32_t sprite, double rate)
{
    // Speed type 1 adds the speed as it is, any other type divides it by the rate: a speed of 15
    // at 60 steps per second adds 0.25 a step. A rate of 0 leaves the index alone instead of
    // dividing by it.
    if (speed_type == 1) index += speed;
    else if (rate != 0.0) index += float(double(speed) / rate);
    const int32_t frames = sprite_frame_count_for_animation(sprite);
    // With 8 frames and a speed of 1, index 7.5 becomes 8.5 and wraps to 0.5, which keeps the
    // fraction. A missing sprite has 0 frames, so the correction then changes nothing.
    if (index >= float(frames)) index -= float(frames);
    else if (index < 0.0f) index += float(frames);
}

}  // namespace

void room_layers_animate(Room* room, double rate)
{
    if (!room) return;
    for (Layer* layer = room->layers.head; layer; layer = layer->next) {
        // The offsets move ahead of the skip below, so a layer that holds only instances still
        // scrolls.
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
        // Instance elements do not animate here: a layer holding only them (the usual layer of a
        // depth) is not walked.
        if (layer->elements.instances == layer->elements.count) continue;
        for (LayerElement* e = layer->elements.head; e; e = e->next) {
            switch (e->kind) {
            case LAYER_ELEMENT_BACKGROUND:
                // A background element may have no data; it is then passed over here and left out
                // of saved records by count_kind.
                if (BackgroundElementData* d = static_cast<BackgroundElement*>(e)->data)
                    frame_advance(d->image_index, d->image_speed, d->speed_type, d->sprite, rate);
                break;
            case LAYER_ELEMENT_SPRITE: {
                auto* s = static_cast<SpriteElement*>(e);
                frame_advance(s->image_index, s->image_speed, s->speed_type, s->sprite, rate);
                break;
            }
            case LAYER_ELEMENT_TILEMAP: {
                auto* m = static_cast<TilemapElement*>(e);
                // The animation timing belongs to the tileset, so a tilemap whose tileset is
                // missing is not advanced.
                if (const Background* b = background_get(m->tileset))
                    tilemap_animate(*m, b->frame_length, b->frames_per_tile, rate);
                break;
            }
            case LAYER_ELEMENT_INSTANCE: {
                const Instance* i = static_cast<InstanceElement*>(e)->instance;
                // The goto leaves both the switch and the element loop, where a break would only
                // leave the switch. Elements of other kinds that follow in the list are not
                // advanced in this step either.
                if (i && (i->flags & INSTANCE_DEACTIVATED)) goto next_layer;  // the rest are deactivated too
                break;
            }
            default: break;
            }
        }
    next_layer:;
    }
}

// ---- Saved state ----

namespace {

// Bytes of the smallest records, for bounding counts by the bytes left (each item takes 4 bytes).
constexpr int32_t ITEM = 4;
// A sprite record is ten items or 40 bytes, so 100 bytes left can hold two at most. A field added
// to a record must be added to its number here too.
constexpr int32_t BACKGROUND_ITEMS = 13, TILEMAP_ITEMS = 9, SPRITE_ITEMS = 10, TILE_ITEMS = 13;

void flag(SaveWriter& out, bool b) { out.s32(b ? 1 : 0); }

// Counting and visiting share this one filter, so a count written to the stream agrees with the
// records written after it. Background elements without data are neither counted nor visited.
template <class T, class F>
int32_t count_kind(const Layer* layer, uint32_t kind, F&& each)
{
    int32_t n = 0;
    for (const LayerElement* e = layer->elements.head; e; e = e->next)
        if (e->kind == kind && (kind != LAYER_ELEMENT_BACKGROUND || static_cast<const BackgroundElement*>(e)->data)) {
            ++n;
            each(static_cast<const T*>(e));
        }
    return n;
}

}  // namespace

void room_layer_write_state(const Layer* layer, SaveWriter& out)
{
    out.s32(layer->id);
    // A null name is saved as an empty string, which name_dup turns back into null on reading.
    out.str(layer->name ? layer->name : "");
    out.s32(layer->depth);
    out.f32(layer->x);
    out.f32(layer->y);
    out.f32(layer->hspeed);
    out.f32(layer->vspeed);
    flag(out, layer->visible);
    flag(out, layer->dynamic);
    out.s32(layer->begin_script);
    out.s32(layer->end_script);
    out.s32(layer->shader);
    // The count has to stand before the records, so the list is walked twice: first with a
    // callback that does nothing, then with the one that writes.
    out.s32(count_kind<BackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND, [](const BackgroundElement*) {}));
    count_kind<BackgroundElement>(layer, LAYER_ELEMENT_BACKGROUND, [&](const BackgroundElement* e) {
        const BackgroundElementData& d = *e->data;
        flag(out, d.visible);
        flag(out, d.foreground);
        out.s32(d.sprite);
        flag(out, d.htiled);
        flag(out, d.vtiled);
        out.f32(d.xscale);
        out.f32(d.yscale);
        flag(out, d.stretch);
        out.s32(d.blend);
        out.f32(d.alpha);
        out.f32(d.image_index);
        out.f32(d.image_speed);
        out.s32(d.speed_type);
    });
    out.s32(count_kind<TilemapElement>(layer, LAYER_ELEMENT_TILEMAP, [](const TilemapElement*) {}));
    count_kind<TilemapElement>(layer, LAYER_ELEMENT_TILEMAP, [&](const TilemapElement* m) {
        // A tilemap without cells is saved as 0 by 0 whatever its sides say, so the reader expects
        // no cell words for it.
        const bool has_cells = m->cells && m->width > 0 && m->height > 0;
        out.s32(m->tileset);
        out.str(m->name ? m->name : "");
        out.f32(m->x);
        out.f32(m->y);
        out.s32(has_cells ? m->width : 0);
        out.s32(has_cells ? m->height : 0);
        out.f32(m->frame);
        if (has_cells)
            for (size_t i = 0, n = size_t(m->width) * size_t(m->height); i < n; ++i) out.u32(m->cells[i]);
        // The mask follows the cells, and the reader's size check reserves four bytes for it.
        out.u32(m->mask);
    });
    out.s32(count_kind<SpriteElement>(layer, LAYER_ELEMENT_SPRITE, [](const SpriteElement*) {}));
    count_kind<SpriteElement>(layer, LAYER_ELEMENT_SPRITE, [&](const SpriteElement* s) {
        out.s32(s->sprite);
        out.f32(s->image_speed);
        out.s32(s->speed_type);
        out.f32(s->xscale);
        out.f32(s->yscale);
        out.f32(s->angle);
        out.s32(int32_t(s->blend));
        out.f32(s->alpha);
        out.f32(s->x);
        out.f32(s->y);
    });
    out.s32(count_kind<TileElement>(layer, LAYER_ELEMENT_TILE, [](const TileElement*) {}));
    count_kind<TileElement>(layer, LAYER_ELEMENT_TILE, [&](const TileElement* t) {
        flag(out, t->visible);
        out.s32(t->sprite);
        out.f32(t->x);
        out.f32(t->y);
        out.s32(t->width);
        out.s32(t->height);
        out.f32(t->xscale);
        out.f32(t->yscale);
        out.f32(t->spare);
        out.u32(t->blend);
        out.f32(t->alpha);
        out.s32(t->left);
        out.s32(t->top);
    });
}

namespace {

// Links an element read from a saved record into the layer with a new id (bound in the current
// room), or returns it to its pool when there is no room.
void element_place(Room* room, Layer* layer, LayerElement* e)
{
    // The cells are a separate block, so they are freed and the pointer cleared before the element
    // returns to its pool.
    if (!room) {
        if (e->kind == LAYER_ELEMENT_TILEMAP) {
            auto* m = static_cast<TilemapElement*>(e);
            std::free(m->cells);
            m->cells = nullptr;
        }
        element_pool_give(e);
        return;
    }
    // Records hold no element ids, so a restored element takes the next number of the global
    // counter and ids from before the save are not brought back.
    e->id = g_layer_element_id_next++;
    layer_element_link(room, layer, e, false);
    if (room == g_current_room_ptr) layer_element_bind(room, layer, e);
}

// A layer name of its own (saved names are not inside the data-file image).
char* name_dup(const std::string& s)
{
    // The extra byte copies the closing zero. The block comes from malloc, so it must be released
    // with free.
    if (s.empty()) return nullptr;
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

}  // namespace

bool room_layer_read_state(SaveReader& in, Room* room)
{
    Layer* layer = layer_pool_take();
    layer->id = in.s32();
    layer->name = name_dup(in.str());
    layer->depth = in.s32();
    layer->x = in.f32();
    layer->y = in.f32();
    layer->hspeed = in.f32();
    layer->vspeed = in.f32();
    layer->visible = in.s32() != 0;
    layer->dynamic = in.s32() != 0;
    layer->begin_script = in.s32();
    layer->end_script = in.s32();
    layer->shader = in.s32();
    // One check covers all the reads above. The layer is not linked to a room yet, so returning it
    // to the pool undoes everything.
    if (!in.ok()) {
        layer_pool_give(layer);
        return false;
    }
    // An id other than -1 in either script field calls for the layer script instance.
    if (layer->begin_script != -1 || layer->end_script != -1) layer_script_instance_ensure();
    // The layer joins the room before its elements are read. If a later read fails, the function
    // returns false, but the layer and the elements placed so far stay in the room.
    if (room) layer_insert(room, layer);
    // Without a room the layer is read and goes back to the pool at the end.
    Layer* holder = room ? layer : nullptr;

    // The count is read together with the smallest record size, 52 bytes here, and the loop also
    // stops as soon as the reader has failed.
    int32_t n = in.count("background element", BACKGROUND_ITEMS * ITEM);
    for (int32_t i = 0; i < n && in.ok(); ++i) {
        auto* e = static_cast<BackgroundElement*>(element_pool_take(LAYER_ELEMENT_BACKGROUND));
        BackgroundElementData& d = *e->data;
        // The whole struct is reset first, so a field that the record does not set starts from its
        // default and not from whatever the pooled element held.
        d = BackgroundElementData{};
        d.visible = in.s32() != 0;
        d.foreground = in.s32() != 0;
        d.sprite = in.s32();
        d.htiled = in.s32() != 0;
        d.vtiled = in.s32() != 0;
        d.xscale = in.f32();
        d.yscale = in.f32();
        d.stretch = in.s32() != 0;
        d.blend = in.s32();
        d.alpha = in.f32();
        d.image_index = in.f32();
        d.image_speed = in.f32();
        d.speed_type = in.s32();
        element_place(room, holder, e);
    }
    n = in.count("tilemap element", TILEMAP_ITEMS * ITEM);
    for (int32_t i = 0; i < n && in.ok(); ++i) {
        const int32_t tileset = in.s32();
        // The saved name only serves for the comparison below. On a match the element borrows the
        // layer's own pointer, so it must not free it; any other name is dropped.
        const std::string name = in.str();
        const float x = in.f32(), y = in.f32();
        const int32_t width = in.s32(), height = in.s32();
        const float frame = in.f32();
        // The cells must fit the bytes left (with the mask after them) before any is allocated.
        const int64_t cells = int64_t(width) * int64_t(height);
        // The fields went into locals, so stopping here leaves no pooled element to give back.
        if (!in.ok()) break;
        // A tilemap of 100 by 50 needs 5000 cells of 4 bytes and the mask, 20004 bytes in all. A
        // tilemap with a side of 0 skips the size limit and gets no cells.
        if (width < 0 || height < 0 || cells * ITEM + ITEM > in.bytes_left() ||
            (cells > 0 && !tilemap_size_allowed(width, height))) {
            in.fail("a saved tilemap's cells do not fit the stream");
            break;
        }
        auto* m = static_cast<TilemapElement*>(element_pool_take(LAYER_ELEMENT_TILEMAP));
        m->tileset = tileset;
        m->x = x;
        m->y = y;
        m->width = width;
        m->height = height;
        m->frame = frame;
        // A tilemap's name is its layer's (tilemaps made by script have none).
        if (!name.empty() && layer->name && name == layer->name) m->name = layer->name;
        if (cells > 0) {
            m->cells = tilemap_cells_new(width, height);
            for (int64_t k = 0; k < cells; ++k) m->cells[k] = in.u32();
        }
        m->mask = in.u32();
        element_place(room, holder, m);
    }
    n = in.count("sprite element", SPRITE_ITEMS * ITEM);
    for (int32_t i = 0; i < n && in.ok(); ++i) {
        auto* s = static_cast<SpriteElement*>(element_pool_take(LAYER_ELEMENT_SPRITE));
        s->sprite = in.s32();
        s->image_speed = in.f32();
        s->speed_type = in.s32();
        s->xscale = in.f32();
        s->yscale = in.f32();
        s->angle = in.f32();
        s->blend = uint32_t(in.s32());
        s->alpha = in.f32();
        s->x = in.f32();
        s->y = in.f32();
        element_place(room, holder, s);
    }
    n = in.count("tile element", TILE_ITEMS * ITEM);
    for (int32_t i = 0; i < n && in.ok(); ++i) {
        auto* t = static_cast<TileElement*>(element_pool_take(LAYER_ELEMENT_TILE));
        t->visible = in.s32() != 0;
        t->sprite = in.s32();
        t->x = in.f32();
        t->y = in.f32();
        t->width = in.s32();
        t->height = in.s32();
        t->xscale = in.f32();
        t->yscale = in.f32();
        t->spare = in.f32();
        t->blend = in.u32();
        t->alpha = in.f32();
        t->left = in.s32();
        t->top = in.s32();
        element_place(room, holder, t);
    }
    // Nothing was linked to the layer in this case, because element_place gave each element back
    // by itself.
    if (!room) layer_pool_give(layer);
    return in.ok();
}

void room_layers_state_write(Room* room, SaveWriter& out)
{
    // A null room is written as a count of 0, which the reader takes as no layers.
    out.s32(room ? room->layers.count : 0);
    if (room)
        for (const Layer* l = room->layers.head; l; l = l->next) room_layer_write_state(l, out);
}

void room_layers_state_read(Room* room, SaveReader& in)
{
    // The smallest layer record: twelve items and four element counts (the name at least its zero).
    const int32_t n = in.count("layer", 16 * ITEM + 1);
    // The result can be ignored because the loop asks the reader itself. Layers read before a
    // failure stay in the room.
    for (int32_t i = 0; i < n && in.ok(); ++i) room_layer_read_state(in, room);
}
