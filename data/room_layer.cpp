// data/room_layer.cpp: the pools that layers and elements come from and return to, the rooms' id maps, the
// element lists, and freeing a room's layers with the room.
#include "data/room_layer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "data/room.h"
#include "runtime/memory.h"

// Goes to 1 on the first layer_pools_init and is not cleared here, so the free lists outlive a
// restarted game while the ids and masks start over.
uint8_t g_layer_pools_ready = 0;
int32_t g_layer_id_last = 0;
int32_t g_layer_id_loaded_max = 0;
int32_t g_layer_element_id_next = 0;
Instance* g_layer_script_instance = nullptr;
// Both start values are repeated in layer_pools_init, which puts them back on later calls; change
// them in both places. 0x7FFFFFFF drops bit 31 of a cell word, 0xFFFFFFFF changes nothing.
uint32_t g_tile_data_mask = 0x7FFFFFFFu;
uint32_t g_tile_mask = 0xFFFFFFFFu;
LayerWorldHooks g_layer_world;

namespace {

// Initial record counts of the pools.
constexpr int32_t LAYER_POOL_INITIAL = 32;
constexpr int32_t BACKGROUND_POOL_INITIAL = 32;
constexpr int32_t INSTANCE_POOL_INITIAL = 256;
constexpr int32_t SPRITE_POOL_INITIAL = 64;
constexpr int32_t TILEMAP_POOL_INITIAL = 32;
constexpr int32_t PARTICLE_POOL_INITIAL = 32;
constexpr int32_t TILE_POOL_INITIAL = 1024;

// A free list chained through the records' own `next` links. Records are made one by one, so a room
// that owns its layers can free them individually.
template <class T>
struct Pool {
    T* head = nullptr;
    // The figures describe the free list, not the records in use: made only grows, even when a
    // room deletes its records outright instead of giving them back.
    LayerPoolState state;

    // Must run before the first take: with a batch of 0 a refill would make no record and head
    // would stay null.
    void init(int32_t initial)
    {
        state.initial = initial;
        state.batch = initial;
    }
    // Pops the head, refilling first when the list is empty. With an initial count of 32 the
    // refills make 32, 64 and then 128 records, so made reads 32, 96, 224. Only the link is
    // cleared here; the calling take function sets the other fields.
    T* take()
    {
        if (!head) {
            for (int32_t i = 0; i < state.batch; ++i) {
                T* r = new T();
                r->next = head;
                head = r;
            }
            state.free_count += state.batch;
            state.made += state.batch;
            state.batch *= 2;
        }
        T* r = head;
        // For elements, next is a plain LayerElement pointer. The cast back to T holds because a
        // pool is only given records of its own type.
        head = static_cast<T*>(r->next);
        r->next = nullptr;
        --state.free_count;
        return r;
    }
    void give(T* r)
    {
        r->next = head;
        head = r;
        ++state.free_count;
    }
};

// One pool for each record type, so that a record always returns to a list of its own size and
// type. element_pool_take and element_pool_give pick the element pool by kind.
Pool<Layer> g_layer_pool;
Pool<BackgroundElement> g_background_element_pool;
Pool<InstanceElement> g_instance_element_pool;
Pool<SpriteElement> g_sprite_element_pool;
Pool<TilemapElement> g_tilemap_element_pool;
Pool<ParticleSystemElement> g_particle_element_pool;
Pool<TileElement> g_tile_element_pool;

// Leaves kind alone: the constructor sets it once for the life of the record, and
// element_pool_give still switches on it after this reset.
void head_reset(LayerElement* e)
{
    e->id = -1;
    e->bound = 0;
    e->name = nullptr;
    e->layer = nullptr;
    e->next = e->prev = nullptr;
}

void name_free(Layer* layer)
{
    // A name inside the loaded image is part of that larger block and must not go to std::free;
    // only names outside it are heap blocks of their own.
    if (layer->name && !data_file_contains(layer->name)) std::free(layer->name);
    layer->name = nullptr;
}

// Frees an element outright (with what it owns), for rooms that free their layers.
void element_free(LayerElement* e)
{
    // LayerElement has no virtual destructor, so the record must be deleted through its real type,
    // which kind tells.
    switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* b = static_cast<BackgroundElement*>(e);
        delete b->data;
        delete b;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: delete static_cast<InstanceElement*>(e); break;
    case LAYER_ELEMENT_SPRITE: delete static_cast<SpriteElement*>(e); break;
    case LAYER_ELEMENT_TILEMAP: {
        auto* t = static_cast<TilemapElement*>(e);
        // Cells read in place from the data-file image stay with the image; other cell blocks
        // belong to the element.
        if (t->cells && !data_file_contains(t->cells)) std::free(t->cells);
        delete t;
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: delete static_cast<ParticleSystemElement*>(e); break;
    case LAYER_ELEMENT_TILE: delete static_cast<TileElement*>(e); break;
    default: break;
    }
}

}  // namespace

// ---- Pools ----

void layer_pools_init()
{
    // Only the pool set-up is guarded. What follows the block runs on every call, and both take
    // functions call this first.
    if (!g_layer_pools_ready) {
        g_layer_pool.init(LAYER_POOL_INITIAL);
        g_background_element_pool.init(BACKGROUND_POOL_INITIAL);
        g_instance_element_pool.init(INSTANCE_POOL_INITIAL);
        g_sprite_element_pool.init(SPRITE_POOL_INITIAL);
        g_tilemap_element_pool.init(TILEMAP_POOL_INITIAL);
        g_particle_element_pool.init(PARTICLE_POOL_INITIAL);
        g_tile_element_pool.init(TILE_POOL_INITIAL);
        g_layer_pools_ready = 1;
    }
    g_tile_data_mask = 0x7FFFFFFFu;
    g_tile_mask = 0xFFFFFFFFu;
    if (g_layer_script_instance) {
        // The global is cleared before the hook runs, so a nested call made from the hook finds
        // null and does not release the same instance again.
        Instance* leftover = g_layer_script_instance;
        g_layer_script_instance = nullptr;
        g_layer_world.instance_release(leftover);
    }
}

void layer_ids_reset()
{
    g_layer_id_last = 0;
    g_layer_id_loaded_max = 0;
    g_layer_element_id_next = 0;
}

// Overwrites the name and the element list without releasing either, so whatever the layer still
// holds must be dealt with before this runs.
void layer_init(Layer* layer)
{
    layer->id = -1;
    layer->depth = 0;
    layer->x = layer->y = 0.0f;
    layer->hspeed = layer->vspeed = 0.0f;
    layer->visible = 1;
    layer->destroying = 0;
    layer->dynamic = 0;
    layer->name = nullptr;
    layer->begin_script = layer->end_script = -1;
    layer->shader = -1;
    layer->elements = LayerElementList{};
    layer->next = layer->prev = nullptr;
}

void layer_element_reset_sprite(SpriteElement* e)
{
    e->sprite = -1;
    e->image_index = 0.0f;
    e->image_speed = 1.0f;
    e->speed_type = 0;
    e->xscale = e->yscale = 1.0f;
    e->angle = 0.0f;
    e->blend = 0xFFFFFFFFu;
    e->alpha = 1.0f;
    e->x = e->y = 0.0f;
}

void layer_element_reset_tile(TileElement* e)
{
    e->sprite = -1;
    e->x = e->y = 0.0f;
    e->width = e->height = 0;
    e->xscale = e->yscale = 1.0f;
    e->spare = 0.0f;
    e->blend = 0xFFFFFFFFu;
    e->alpha = 1.0f;
    e->left = e->top = 0;
}

void layer_element_reset_tilemap(TilemapElement* e)
{
    e->tileset = -1;
    e->x = e->y = 0.0f;
    e->width = e->height = 0;
    e->frame = 0.0f;
    e->cells = nullptr;
    e->mask = 0x7FFFFFFFu;
}

Layer* layer_pool_take()
{
    layer_pools_init();
    Layer* layer = g_layer_pool.take();
    layer_init(layer);
    return layer;
}

void layer_pool_give(Layer* layer)
{
    if (!layer) return;
    // The name has to go first: layer_init nulls the pointer, and the block could no longer be
    // found.
    name_free(layer);
    layer_init(layer);
    g_layer_pool.give(layer);
}

LayerElement* element_pool_take(uint32_t kind)
{
    layer_pools_init();
    LayerElement* e = nullptr;
    switch (kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* b = g_background_element_pool.take();
        // The picture record is not pooled with its element: it is made anew at each take and
        // deleted at each give, so a pooled background element has none.
        b->data = new BackgroundElementData();
        e = b;
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* i = g_instance_element_pool.take();
        i->instance_id = -1;
        i->instance = nullptr;
        e = i;
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* s = g_sprite_element_pool.take();
        layer_element_reset_sprite(s);
        e = s;
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* t = g_tilemap_element_pool.take();
        layer_element_reset_tilemap(t);
        e = t;
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        auto* p = g_particle_element_pool.take();
        p->particle_system = -1;
        e = p;
        break;
    }
    case LAYER_ELEMENT_TILE: {
        auto* t = g_tile_element_pool.take();
        layer_element_reset_tile(t);
        e = t;
        break;
    }
    // Leaves before head_reset, which would write through the null e.
    default: return nullptr;
    }
    // The element comes out with id -1 and no layer; the caller assigns the id and links it into a
    // list.
    head_reset(e);
    return e;
}

void element_pool_give(LayerElement* e)
{
    if (!e) return;
    // Clears the links, so the element must already be off its list, or, as in room_layers_free,
    // the caller must have saved next beforehand.
    head_reset(e);
    switch (e->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* b = static_cast<BackgroundElement*>(e);
        delete b->data;
        b->data = nullptr;
        g_background_element_pool.give(b);
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* i = static_cast<InstanceElement*>(e);
        i->instance_id = -1;
        i->instance = nullptr;
        g_instance_element_pool.give(i);
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* s = static_cast<SpriteElement*>(e);
        layer_element_reset_sprite(s);
        g_sprite_element_pool.give(s);
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* t = static_cast<TilemapElement*>(e);
        layer_element_reset_tilemap(t);
        g_tilemap_element_pool.give(t);
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        auto* p = static_cast<ParticleSystemElement*>(e);
        p->particle_system = -1;
        g_particle_element_pool.give(p);
        break;
    }
    case LAYER_ELEMENT_TILE: {
        auto* t = static_cast<TileElement*>(e);
        layer_element_reset_tile(t);
        g_tile_element_pool.give(t);
        break;
    }
    default: break;
    }
}

ParticleSystemElement* layer_particle_element_alloc()
{
    // The downcast matches the kind asked for; that pool holds nothing but ParticleSystemElement
    // records.
    return static_cast<ParticleSystemElement*>(element_pool_take(LAYER_ELEMENT_PARTICLE_SYSTEM));
}

// Inspection for tests: the layer and element pools' figures.
LayerPoolState layer_pool_state(uint32_t kind)
{
    switch (kind) {
    // 0 is free to stand for the layer pool because the element kinds start at 1.
    case 0: return g_layer_pool.state;
    case LAYER_ELEMENT_BACKGROUND: return g_background_element_pool.state;
    case LAYER_ELEMENT_INSTANCE: return g_instance_element_pool.state;
    case LAYER_ELEMENT_SPRITE: return g_sprite_element_pool.state;
    case LAYER_ELEMENT_TILEMAP: return g_tilemap_element_pool.state;
    case LAYER_ELEMENT_PARTICLE_SYSTEM: return g_particle_element_pool.state;
    case LAYER_ELEMENT_TILE: return g_tile_element_pool.state;
    default: return {};
    }
}

// ---- Id maps ----

namespace {

// The map code here takes a stored hash of 0 or less for an empty slot, so a stored key needs a
// positive hash. Insert and lookup must both go through this function to agree on it.
int32_t key_hash(int32_t key) { return robin_stored_hash(int_key_hash(key)); }

void map_alloc(LayerIdMap& m, int32_t capacity)
{
    // Rounds up to a power of two, so that `& mask` can replace a modulo: 5 gives 8, and 100 gives
    // 128 with mask 127. The 2^30 limit keeps the shift inside int32_t.
    int32_t c = 8;
    while (c < capacity && c < (1 << 30)) c <<= 1;
    m.capacity = c;
    // Zeroed memory is an empty table, since hash 0 marks an empty slot.
    m.entries = static_cast<LayerIdMapEntry*>(MEM_ALLOC_ZERO(size_t(c) * sizeof(LayerIdMapEntry)));
    m.mask = c - 1;
    m.count = 0;
    m.grow_threshold = int32_t(float(c) * ROBIN_MAP_LOAD_FACTOR);
}

// Robin-hood placement of an entry whose key is not in the map.
void place(LayerIdMap& m, LayerIdMapEntry carried)
{
    LayerIdMapEntry* e = m.entries;
    // The home slot of the key; d counts how far the carried entry has moved from its own home.
    // The loop ends only at an empty slot, so the table must never be full.
    int32_t i = carried.hash & m.mask;
    for (int32_t d = 0;; ++d) {
        if (e[i].hash <= 0) {
            e[i] = carried;
            return;
        }
        // How far the resident sits from its home, wrapping past the end. With mask 7, a resident
        // at slot 1 whose home is 6 gives (1 - 6) & 7 = 3, for the steps 7, 0, 1.
        const int32_t r = (i - (e[i].hash & m.mask)) & m.mask;
        // The resident is nearer its home than the carried entry, so they trade places and the
        // search goes on for the displaced one. Its distance r replaces d, and the loop then adds
        // the next step.
        if (r < d) {
            std::swap(e[i], carried);
            d = r;
        }
        i = (i + 1) & m.mask;
    }
}

// Every entry must be placed again, because the wider mask can change its home slot. Stored hashes
// are reused, and keys are already unique, so place needs no lookup.
void grow(LayerIdMap& m)
{
    LayerIdMapEntry* old = m.entries;
    const int32_t old_capacity = m.capacity;
    const int32_t count = m.count;
    map_alloc(m, old_capacity * 2);
    for (int32_t i = 0; i < old_capacity; ++i)
        if (old[i].hash > 0) place(m, old[i]);
    // map_alloc set the count to 0 and place does not count, so the saved number is put back.
    m.count = count;
    robin_map_storage_free(old);
}

}  // namespace

void layer_id_map_init(LayerIdMap& map, int32_t capacity)
{
    // Releases the old table first, so a map in use can be emptied this way; the values it pointed
    // to are not freed.
    robin_map_storage_free(map.entries);
    map.entries = nullptr;
    map_alloc(map, capacity);
}

int32_t layer_id_map_slot(const LayerIdMap& m, int32_t key)
{
    return robin_map_find(m, key_hash(key), [key](const LayerIdMapEntry& e) { return e.key == key; });
}

void* layer_id_map_find(const LayerIdMap& m, int32_t key)
{
    const int32_t slot = layer_id_map_slot(m, key);
    return slot < 0 ? nullptr : m.entries[slot].value;
}

void layer_id_map_insert(LayerIdMap& m, int32_t key, void* value)
{
    // The table is made on first use, with the capacity the map was constructed with.
    if (!m.entries) map_alloc(m, m.capacity > 0 ? m.capacity : 128);
    const int32_t slot = layer_id_map_slot(m, key);
    // An equal key only swaps the value: the count stays and the map does not grow.
    if (slot >= 0) {
        m.entries[slot].value = value;
        return;
    }
    if (m.count > m.grow_threshold) grow(m);
    place(m, LayerIdMapEntry{value, key, key_hash(key)});
    ++m.count;
}

bool layer_id_map_remove(LayerIdMap& m, int32_t key)
{
    int32_t i = layer_id_map_slot(m, key);
    if (i < 0) return false;
    LayerIdMapEntry* e = m.entries;
    // Pulls the following entries back one slot until an empty slot or an entry already at its
    // home. With homes 5, 5, 7 in slots 5, 6, 7, removing the first moves slot 6 to 5, stops at
    // slot 7 and clears slot 6. Merely emptying slot 5 would cut the probe path to the second
    // entry.
    for (;;) {
        const int32_t j = (i + 1) & m.mask;
        if (e[j].hash <= 0 || ((j - (e[j].hash & m.mask)) & m.mask) == 0) break;
        e[i] = e[j];
        i = j;
    }
    e[i].hash = 0;
    e[i].value = nullptr;
    --m.count;
    return true;
}

Layer* layer_map_find(const Room* room, int32_t id) { return static_cast<Layer*>(layer_id_map_find(room->layer_map, id)); }
// Keyed by the id the layer has now, so set the id before inserting and do not change it while the
// layer is in the map.
void layer_map_insert(Room* room, Layer* layer) { layer_id_map_insert(room->layer_map, layer->id, layer); }
void layer_map_remove(Room* room, int32_t id) { layer_id_map_remove(room->layer_map, id); }

LayerElement* element_map_find(const Room* room, int32_t id)
{
    return static_cast<LayerElement*>(layer_id_map_find(room->element_map, id));
}
// Stores the pointer as a LayerElement, the same type element_map_find casts back to; the
// element's id must be set by now.
void element_map_insert(Room* room, LayerElement* element) { layer_id_map_insert(room->element_map, element->id, element); }
void element_map_remove(Room* room, int32_t id) { layer_id_map_remove(room->element_map, id); }

InstanceElement* instance_map_find(const Room* room, int32_t instance_id)
{
    return static_cast<InstanceElement*>(layer_id_map_find(room->instance_map, instance_id));
}
void instance_map_insert(Room* room, int32_t instance_id, InstanceElement* element)
{
    // Keyed by the instance's id, not by the element's own id, which is the key in element_map.
    layer_id_map_insert(room->instance_map, instance_id, element);
}
void instance_map_remove(Room* room, int32_t instance_id) { layer_id_map_remove(room->instance_map, instance_id); }

// ---- Element lists ----

void element_list_push_front(LayerElementList& list, LayerElement* e)
{
    e->prev = nullptr;
    e->next = list.head;
    // An empty list has no old head to link back, and the new element becomes its tail as well.
    if (list.head) list.head->prev = e;
    else list.tail = e;
    list.head = e;
    ++list.count;
    // The list functions keep this second count by kind. They do not set e->layer or touch the
    // room's id maps; that is left to the caller.
    if (e->kind == LAYER_ELEMENT_INSTANCE) ++list.instances;
}

void element_list_push_back(LayerElementList& list, LayerElement* e)
{
    e->next = nullptr;
    e->prev = list.tail;
    if (list.tail) list.tail->next = e;
    else list.head = e;
    list.tail = e;
    ++list.count;
    if (e->kind == LAYER_ELEMENT_INSTANCE) ++list.instances;
}

void element_list_insert_after(LayerElementList& list, LayerElement* at, LayerElement* e)
{
    // A null position means before everything, so a caller can pass the predecessor it found, or
    // null when there was none.
    if (!at) return element_list_push_front(list, e);
    e->prev = at;
    e->next = at->next;
    if (at->next) at->next->prev = e;
    else list.tail = e;
    at->next = e;
    ++list.count;
    if (e->kind == LAYER_ELEMENT_INSTANCE) ++list.instances;
}

// The element must be in this very list: a null prev or next is taken to mean its head or tail,
// and the counts drop without a check. The element itself is not freed.
void element_list_unlink(LayerElementList& list, LayerElement* e)
{
    if (e->prev) e->prev->next = e->next;
    else list.head = e->next;
    if (e->next) e->next->prev = e->prev;
    else list.tail = e->prev;
    e->next = e->prev = nullptr;
    --list.count;
    if (e->kind == LAYER_ELEMENT_INSTANCE) --list.instances;
}

// ---- Room destruction ----

void room_layers_free(Room* room)
{
    if (!room) return;
    Layer* layer = room->layers.head;
    while (layer) {
        // Read before the layer goes, since both ways of disposing of it lose the link.
        Layer* next = layer->next;
        LayerElement* e = layer->elements.head;
        while (e) {
            LayerElement* after = e->next;
            // layers_owned decides for elements and layers alike: set, the records are deleted;
            // clear, they return to the pools for reuse by another room.
            if (room->layers_owned) element_free(e);
            else element_pool_give(e);
            e = after;
        }
        // The elements are gone, so the list must not keep pointing at them when the layer is
        // passed on.
        layer->elements = LayerElementList{};
        if (room->layers_owned) {
            // Deleting a Layer does not release its name, so that is done by hand; layer_pool_give
            // does it in the other branch.
            name_free(layer);
            delete layer;
        } else {
            layer_pool_give(layer);
        }
        layer = next;
    }
    room->layers = LayerList{};
    // The cached element was just freed or pooled, and a later lookup must not find it.
    room->element_cache = nullptr;
    // The maps still hold pointers to the released records, so each allocated one is replaced by
    // an empty table of 128. A map that was never filled has no table and is left so.
    for (LayerIdMap* m : {&room->layer_map, &room->element_map, &room->instance_map})
        if (m->entries) layer_id_map_init(*m, 128);
}
