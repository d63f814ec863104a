// data/room_layers.cpp: building a template's layers from the ROOM chunk, copying them into a room
// being entered, binding at room start and unbinding at room end, clearing and freeing.
#include "data/room_layers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/layer_manager.h"
#include "data/load_error.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/memory.h"

// Turns a ROOM chunk's layer records into pooled Layer objects with their elements, and carries
// those layers through a room's life. room_layers_load fills a template, handing each record to
// the loader for its kind, with LayerChunkReader checking the offsets. room_layers_copy then
// duplicates the template into another room with its elements unbound, and room_layers_bind_all
// ties elements and live instances to that room. room_layers_unbind_all unbinds the elements, and
// room_layers_clear hands layers and elements back to the pools. The pools, the id counters and
// the layer script instance are global, so they are shared between rooms.
int32_t g_current_layer_id = -1;

namespace {

// The chunk's bounds, for checking offsets taken from the image.
struct LayerChunkReader {
    // Both members are references, so the region and the room name must outlive the reader; in
    // room_layers_load it is a local that is gone when the load returns.
    const ImageRegion& r;
    const std::string& room;

    // [at, at + size) inside the chunk (at is an image offset).
    bool holds(uint64_t at, uint64_t size) const { return at >= r.offset && r.has(at - r.offset, size); }
    // The i32, u32 and f32 reads check nothing themselves: callers must first have holds(), list()
    // or record() cover the bytes. `at` counts from the start of the image, not of the chunk.
    int32_t i32(uint64_t at) const { return image_load_i32(r.image + at); }
    uint32_t u32(uint64_t at) const { return image_load_u32(r.image + at); }
    float f32(uint64_t at) const
    {
        float f;
        // Copying the bytes works at any alignment; reading through a float pointer would need an
        // aligned offset.
        std::memcpy(&f, r.image + at, 4);
        return f;
    }
    // A counted list of record offsets at `at`: its count (checked to fit), or -1 with the error set.
    int32_t list(uint32_t at, const char* what) const
    {
        if (!holds(at, 4)) {
            load_error_set("room \"%s\": the %s list at offset %u lies outside the ROOM chunk", room.c_str(), what, at);
            return -1;
        }
        const int32_t count = i32(at);
        // The count is widened to 64 bits before it is multiplied, so a huge one cannot wrap round
        // to a small size. A list at 1000 with a count of 3 needs bytes 1004 to 1015.
        if (count < 0 || !holds(uint64_t(at) + 4, uint64_t(count) * 4)) {
            load_error_set("room \"%s\": the %s list at offset %u has a count of %d that does not fit the ROOM chunk",
                           room.c_str(), what, at, count);
            return -1;
        }
        return count;
    }
    // Record offset `i` of the list at `at`, checked to hold `size` bytes; 0 for an empty entry;
    // false with the error set when it lies outside.
    bool record(uint32_t list_at, int32_t i, uint32_t size, const char* what, uint32_t& out) const
    {
        // Entries follow the 4-byte count: for a list at 1000, entry 2 is read from 1012. The
        // index is not checked here, so it must be below the count that list() returned.
        out = u32(uint64_t(list_at) + 4 + 4 * uint64_t(i));
        if (out == 0 || holds(out, size)) return true;
        return load_error_set("room \"%s\": %s record %d at offset %u lies outside the ROOM chunk", room.c_str(), what,
                              i, out);
    }
    bool text(uint32_t at, const char*& out, const char* what) const
    {
        // Texts are checked against the whole image and not the chunk, since a name may be stored
        // outside ROOM.
        if (image_text(r.image, r.image_size, at, out)) return true;
        return load_error_set("room \"%s\": the %s at offset %u lies outside the file", room.c_str(), what, at);
    }
};

// Colour words: blend in the low 24 bits, alpha in the top byte.
uint32_t colour_blend(uint32_t word) { return word & 0xFFFFFFu; }
// For the word 0x80FF8000, colour_blend gives 0xFF8000, and the top byte is 128, so alpha is 128
// divided by ROOM_ALPHA_DIVISOR.
float colour_alpha(uint32_t word) { return float(word >> 24) / ROOM_ALPHA_DIVISOR; }

// The copy comes from malloc, terminator included, and belongs to the caller; null stays null.
char* name_copy(const char* name)
{
    if (!name) return nullptr;
    const size_t n = std::strlen(name) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    std::memcpy(out, name, n);
    return out;
}

// A name inside the data file can be shared by several layers. Any other name is copied, because a
// layer frees a name of its own and two layers must not free the same block.
char* name_share(char* name)
{
    if (!name || data_file_contains(name)) return name;
    return name_copy(name);
}

// Reads the 40 bytes after the common head (36 + 40 = 76) into one background element. The size
// check comes before the pool take, so a short record leaves no element behind.
bool load_background(const LayerChunkReader& c, Room* room, Layer* layer, uint32_t at)
{
    if (!c.holds(at, ROOM_LAYER_BACKGROUND_SIZE))
        return load_error_set("room \"%s\": background layer %d at offset %u is cut short", c.room.c_str(), layer->id, at);
    auto* e = static_cast<BackgroundElement*>(element_pool_take(LAYER_ELEMENT_BACKGROUND));
    BackgroundElementData* d = e->data;
    *d = BackgroundElementData{};
    d->stretch = 0;
    // The scales are not read from the record, so they are set to 1 here.
    d->xscale = d->yscale = 1.0f;
    d->visible = c.i32(at + 36) != 0;
    d->foreground = c.i32(at + 40) != 0;
    d->sprite = c.i32(at + 44);
    d->htiled = c.i32(at + 48) != 0;
    d->vtiled = c.i32(at + 52) != 0;
    d->stretch = c.i32(at + 56) != 0;
    const uint32_t colour = c.u32(at + 60);
    d->blend = int32_t(colour_blend(colour));
    d->alpha = colour_alpha(colour);
    d->image_index = c.f32(at + 64);
    d->image_speed = c.f32(at + 68);
    d->speed_type = c.i32(at + 72);
    e->name = layer->name;
    layer_element_add(room, layer, e, false);
    return true;
}

// Makes elements that hold just an instance id. Nothing is looked up yet: live instances are put
// on their layers by room_layers_bind_all. A count of 0 is valid and leaves the layer empty.
bool load_instances(const LayerChunkReader& c, Room* room, Layer* layer, uint32_t at)
{
    if (!c.holds(at, ROOM_LAYER_HEAD_SIZE + 4))
        return load_error_set("room \"%s\": instance layer %d at offset %u is cut short", c.room.c_str(), layer->id, at);
    const int32_t count = c.i32(at + 36);
    // The ids start at byte 40, after the 36-byte head and the count, so 3 instances take up bytes
    // 40 to 51 of the record.
    if (count < 0 || !c.holds(uint64_t(at) + 40, uint64_t(count) * 4))
        return load_error_set("room \"%s\": instance layer %d lists %d instances that do not fit the ROOM chunk",
                              c.room.c_str(), layer->id, count);
    for (int32_t i = 0; i < count; ++i) {
        auto* e = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
        e->instance_id = c.i32(uint64_t(at) + 40 + 4 * uint64_t(i));
        // The id is set by hand before layer_element_link, as room_layers_copy also does. The
        // other loaders go through layer_element_add and set none themselves.
        e->id = g_layer_element_id_next++;
        layer_element_link(room, layer, e, false);
    }
    return true;
}

// Reads two separate lists, tiles and then sprites; either may be absent, shown by an offset of 0.
// Empty entries are skipped. After a bad record the elements added so far stay on the layer, which
// already belongs to the room.
bool load_assets(const LayerChunkReader& c, Room* room, Layer* layer, uint32_t at)
{
    if (!c.holds(at, ROOM_LAYER_HEAD_SIZE + 8))
        return load_error_set("room \"%s\": asset layer %d at offset %u is cut short", c.room.c_str(), layer->id, at);
    const uint32_t tiles_at = c.u32(at + 36), sprites_at = c.u32(at + 40);
    if (tiles_at != 0) {
        const int32_t count = c.list(tiles_at, "layer tile");
        if (count < 0) return false;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t t;
            if (!c.record(tiles_at, i, ROOM_LAYER_TILE_RECORD_SIZE, "layer tile", t)) return false;
            if (t == 0) continue;
            auto* e = static_cast<TileElement*>(element_pool_take(LAYER_ELEMENT_TILE));
            // Positions are stored as integers and converted to float. The words at bytes 28 and
            // 32 of the tile record are not read.
            e->x = float(c.i32(t + 0));
            e->y = float(c.i32(t + 4));
            e->sprite = c.i32(t + 8);
            e->left = c.i32(t + 12);
            e->top = c.i32(t + 16);
            e->width = c.i32(t + 20);
            e->height = c.i32(t + 24);
            e->xscale = c.f32(t + 36);
            e->yscale = c.f32(t + 40);
            const uint32_t colour = c.u32(t + 44);
            e->blend = colour_blend(colour);
            e->alpha = colour_alpha(colour);
            e->spare = 0.0f;
            e->visible = 1;
            layer_element_add(room, layer, e, false);
        }
    }
    if (sprites_at != 0) {
        const int32_t count = c.list(sprites_at, "layer sprite");
        if (count < 0) return false;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t s;
            if (!c.record(sprites_at, i, ROOM_LAYER_SPRITE_RECORD_SIZE, "layer sprite", s)) return false;
            if (s == 0) continue;
            const char* name = nullptr;
            // The name is checked before an element is taken, so a bad name offset leaves no
            // element outside a layer.
            if (!c.text(c.u32(s + 0), name, "sprite element name")) return false;
            auto* e = static_cast<SpriteElement*>(element_pool_take(LAYER_ELEMENT_SPRITE));
            e->name = name;
            e->sprite = c.i32(s + 4);
            e->x = float(c.i32(s + 8));
            e->y = float(c.i32(s + 12));
            e->xscale = c.f32(s + 16);
            e->yscale = c.f32(s + 20);
            const uint32_t colour = c.u32(s + 24);
            e->blend = colour_blend(colour);
            e->alpha = colour_alpha(colour);
            e->image_speed = c.f32(s + 28);
            e->speed_type = c.i32(s + 32);
            e->image_index = c.f32(s + 36);
            e->angle = c.f32(s + 40);
            layer_element_add(room, layer, e, false);
        }
    }
    return true;
}

// Makes one tilemap element from a tileset index, a width and height in cells, and one 32-bit word
// per cell starting at byte 48 of the record.
bool load_tilemap(const LayerChunkReader& c, Room* room, Layer* layer, uint32_t at)
{
    if (!c.holds(at, ROOM_LAYER_HEAD_SIZE + 12))
        return load_error_set("room \"%s\": tilemap layer %d at offset %u is cut short", c.room.c_str(), layer->id, at);
    const int32_t tileset = c.i32(at + 36), width = c.i32(at + 40), height = c.i32(at + 44);
    // Negative sizes give 0 cells, so they are never turned into huge unsigned factors; the check
    // below still rejects them. A map of 20 x 15 has 300 cells and needs 1200 bytes.
    const uint64_t cells = width >= 0 && height >= 0 ? uint64_t(width) * uint64_t(height) : 0;
    // The limit of UINT32_MAX / 4 keeps the byte size, cells * 4, within 32 bits, so the size_t
    // products further down do not overflow.
    if (width < 0 || height < 0 || cells > UINT32_MAX / 4 || !c.holds(uint64_t(at) + 48, cells * 4))
        return load_error_set("room \"%s\": tilemap layer %d of %d x %d cells does not fit the ROOM chunk",
                              c.room.c_str(), layer->id, width, height);
    auto* e = static_cast<TilemapElement*>(element_pool_take(LAYER_ELEMENT_TILEMAP));
    e->tileset = tileset;
    e->width = width;
    e->height = height;
    uint8_t* block = c.r.image + at + 48;
    // An empty map gets a null cell pointer, which room_layers_copy tests before it copies cells.
    if (cells == 0) {
        e->cells = nullptr;
    } else if (reinterpret_cast<uintptr_t>(block) % alignof(uint32_t) == 0 && data_file_contains(block)) {
        // Used in place: writes go into the image, which is never freed under it.
        e->cells = reinterpret_cast<uint32_t*>(block);
    } else {
        e->cells = static_cast<uint32_t*>(std::malloc(size_t(cells) * 4));
        std::memcpy(e->cells, block, size_t(cells) * 4);
    }
    e->name = layer->name;
    layer_element_add(room, layer, e, false);
    return true;
}

}  // namespace

// Builds one layer for each non-empty list entry: first the common head, then the contents through
// the loader for its kind. A null room or a list offset of 0 counts as success with nothing to do.
// The first bad record ends the load.
bool room_layers_load(Room* room, const ImageRegion& chunk, uint32_t list_at)
{
    if (!room || list_at == 0) return true;
    // The pools must be set up before the first layer or element is taken from them below.
    if (!g_layer_pools_ready) layer_pools_init();
    const LayerChunkReader c{chunk, room->name};
    const int32_t count = c.list(list_at, "layer");
    if (count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t at;
        if (!c.record(list_at, i, ROOM_LAYER_HEAD_SIZE, "layer", at)) return false;
        if (at == 0) continue;
        const char* name = nullptr;
        if (!c.text(c.u32(at + 0), name, "layer name")) return false;
        Layer* layer = layer_pool_take();
        // Names inside the image are shared; the layer frees only a name of its own.
        layer->name = data_file_contains(name) ? const_cast<char*>(name) : name_copy(name);
        const int32_t id = c.i32(at + 4);
        // The id is checked before layer_insert, so a rejected layer only has to go back to its
        // pool and never becomes part of the room.
        if (id < 0 || id > ROOM_LAYER_ID_MAX) {
            layer_pool_give(layer);
            return load_error_set("room \"%s\": layer record %d has the id %d, outside 0 to %d", c.room.c_str(), i,
                                  id, ROOM_LAYER_ID_MAX);
        }
        layer->id = id;
        const int32_t kind = c.i32(at + 8);
        layer->depth = c.i32(at + 12);
        layer->x = c.f32(at + 16);
        layer->y = c.f32(at + 20);
        layer->hspeed = c.f32(at + 24);
        layer->vspeed = c.f32(at + 28);
        layer->visible = c.i32(at + 32) != 0;
        // The layer joins the room first, so a record that fails halfway leaves nothing loose.
        layer_insert(room, layer);
        // The maximum is raised but never reset here, so it carries over from one room's load to
        // the next.
        if (layer->id > g_layer_id_loaded_max) g_layer_id_loaded_max = layer->id;
        bool ok = true;
        switch (kind) {
        case ROOM_LAYER_BACKGROUND: ok = load_background(c, room, layer, at); break;
        case ROOM_LAYER_INSTANCES: ok = load_instances(c, room, layer, at); break;
        case ROOM_LAYER_ASSETS: ok = load_assets(c, room, layer, at); break;
        case ROOM_LAYER_TILEMAP: ok = load_tilemap(c, room, layer, at); break;
        // A kind without a loader is not an error: the layer stays in the room without elements.
        default: break;
        }
        if (!ok) return false;
    }
    return true;
}

// Does nothing when the instance exists, so layers with scripts share one until
// room_layers_unbind_all deletes it.
void layer_script_instance_ensure()
{
    if (!g_layer_script_instance) g_layer_script_instance = instance_init(0.0f, 0.0f, 0, -1, false);
}

// Rebuilds dst layer by layer from src. Copying a room onto itself has to be refused, because dst
// is cleared first and the source would be gone.
void room_layers_copy(Room* dst, const Room* src)
{
    if (!dst || !src || dst == src) return;
    room_layers_clear(dst);
    // room_layers_clear freed the slot arrays but left each capacity, so the maps are made again
    // at their former size, or at 128 when they had none. This has to come before ids are entered
    // below.
    for (LayerIdMap* m : {&dst->layer_map, &dst->element_map, &dst->instance_map})
        layer_id_map_init(*m, m->capacity > 0 ? m->capacity : 128);
    for (const Layer* s = src->layers.head; s; s = s->next) {
        Layer* layer = layer_pool_take();
        layer->id = s->id;
        layer->depth = s->depth;
        layer->x = s->x;
        layer->y = s->y;
        layer->hspeed = s->hspeed;
        layer->vspeed = s->vspeed;
        layer->visible = s->visible;
        layer->begin_script = s->begin_script;
        layer->end_script = s->end_script;
        layer->shader = s->shader;
        // -1 means no script, so a room whose layers have no scripts does not cause the script
        // instance to be made.
        if (layer->begin_script != -1 || layer->end_script != -1) layer_script_instance_ensure();
        layer->name = name_share(s->name);
        for (const LayerElement* se = s->elements.head; se; se = se->next) {
            LayerElement* e = nullptr;
            switch (se->kind) {
            case LAYER_ELEMENT_BACKGROUND: {
                const auto* from = static_cast<const BackgroundElement*>(se);
                // A background without data leaves e null, and the check after the switch then
                // drops it.
                if (!from->data) break;
                auto* to = static_cast<BackgroundElement*>(element_pool_take(LAYER_ELEMENT_BACKGROUND));
                *to->data = *from->data;
                e = to;
                break;
            }
            case LAYER_ELEMENT_INSTANCE: {
                auto* to = static_cast<InstanceElement*>(element_pool_take(LAYER_ELEMENT_INSTANCE));
                to->instance_id = static_cast<const InstanceElement*>(se)->instance_id;
                e = to;
                break;
            }
            case LAYER_ELEMENT_SPRITE: {
                auto* to = static_cast<SpriteElement*>(element_pool_take(LAYER_ELEMENT_SPRITE));
                const auto* from = static_cast<const SpriteElement*>(se);
                to->sprite = from->sprite;
                to->image_index = from->image_index;
                to->image_speed = from->image_speed;
                to->speed_type = from->speed_type;
                to->xscale = from->xscale;
                to->yscale = from->yscale;
                to->angle = from->angle;
                to->blend = from->blend;
                to->alpha = from->alpha;
                to->x = from->x;
                to->y = from->y;
                e = to;
                break;
            }
            case LAYER_ELEMENT_TILE: {
                auto* to = static_cast<TileElement*>(element_pool_take(LAYER_ELEMENT_TILE));
                const auto* from = static_cast<const TileElement*>(se);
                to->visible = from->visible;
                to->sprite = from->sprite;
                to->x = from->x;
                to->y = from->y;
                to->width = from->width;
                to->height = from->height;
                to->xscale = from->xscale;
                to->yscale = from->yscale;
                to->spare = from->spare;
                to->blend = from->blend;
                to->alpha = from->alpha;
                to->left = from->left;
                to->top = from->top;
                e = to;
                break;
            }
            case LAYER_ELEMENT_PARTICLE_SYSTEM: {
                auto* to = static_cast<ParticleSystemElement*>(element_pool_take(LAYER_ELEMENT_PARTICLE_SYSTEM));
                to->particle_system = static_cast<const ParticleSystemElement*>(se)->particle_system;
                e = to;
                break;
            }
            case LAYER_ELEMENT_TILEMAP: {
                auto* to = static_cast<TilemapElement*>(element_pool_take(LAYER_ELEMENT_TILEMAP));
                const auto* from = static_cast<const TilemapElement*>(se);
                to->tileset = from->tileset;
                to->x = from->x;
                to->y = from->y;
                to->width = from->width;
                to->height = from->height;
                to->frame = from->frame;
                const size_t cells = from->cells && from->width > 0 && from->height > 0
                                         ? size_t(from->width) * size_t(from->height)
                                         : 0;
                if (cells) {
                    // The copy gets its own cells even when the template's lie in the image, so
                    // writes to the room's map do not reach the template.
                    to->cells = static_cast<uint32_t*>(std::malloc(cells * 4));
                    std::memcpy(to->cells, from->cells, cells * 4);
                }
                e = to;
                break;
            }
            default: break;  // reserved kinds are not copied
            }
            if (!e) continue;
            // Ids are kept from the source and not drawn from g_layer_element_id_next, and they
            // are set before the element is linked.
            e->id = se->id;
            e->name = se->name;
            layer_element_link(dst, layer, e, false);
        }
        layer_link_before(dst, layer, nullptr);
        layer_map_insert(dst, layer);
    }
}

// The three passes depend on their order: elements are bound, live instances are then attached to
// layers, and only after that can each layer's deactivated instances be moved to the tail.
void room_layers_bind_all(Room* room)
{
    if (!room || !g_format.new_systems) return;
    for (Layer* layer = room->layers.head; layer; layer = layer->next)
        for (LayerElement* e = layer->elements.head; e;) {
            // The next pointer is read before the bind, so the walk goes on correctly even if
            // binding moves or removes e.
            LayerElement* next = e->next;
            layer_element_bind(room, layer, e);
            e = next;
        }
    const InstanceIdMap& ids = g_instance_id_map;
    if (ids.buckets)
        for (int32_t b = 0; b <= ids.mask; ++b)
            for (InstanceIdNode* n = ids.buckets[b].first; n; n = n->next)
                if (n->value) room_instance_layer_attach(room, n->value);
    for (Layer* layer = room->layers.head; layer; layer = layer->next) layer_instances_deactivated_to_tail(layer);
}

// The script instance is dropped even when room is null; only the element walk needs a room.
void room_layers_unbind_all(Room* room)
{
    if (room)
        for (Layer* layer = room->layers.head; layer; layer = layer->next)
            for (LayerElement* e = layer->elements.head; e; e = e->next) layer_element_unbind(e);
    if (g_layer_script_instance) {
        Instance* script_instance = g_layer_script_instance;
        // The global is cleared before the delete, so code reached from instance_delete finds no
        // script instance instead of one being destroyed.
        g_layer_script_instance = nullptr;
        instance_delete(script_instance);
    }
}

// Empties a layer from its head before unlinking it and giving it back. Both loops end only
// because each removal moves the head on.
void room_layers_clear(Room* room)
{
    if (!room) return;
    while (Layer* layer = room->layers.head) {
        while (layer->elements.head) layer_element_remove(room, layer, layer->elements.head, false);
        layer_unlink(room, layer);
        layer_pool_give(layer);
    }
    // The cache could otherwise still point at an element that has just gone back to its pool.
    room->element_cache = nullptr;
    for (LayerIdMap* m : {&room->layer_map, &room->element_map, &room->instance_map}) {
        robin_map_storage_free(m->entries);
        // The capacity is left alone, and room_layers_copy uses it to size the new slot arrays.
        m->entries = nullptr;
        m->count = 0;
    }
}
