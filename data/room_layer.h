// data/room_layer.h: the records of a room's layers and their elements, the room's layer list and
// the three id maps (layer id, element id, instance id) that find them.
//
// A room of the newer systems holds its drawable content in layers, kept in a list sorted by depth
// (ascending: drawing walks it from the tail). Each layer holds a list of elements of six kinds;
// every kind starts with the LayerElement head and adds its own fields after it.
#pragma once

#include <cstdint>

#include "runtime/robin_map.h"

struct Instance;
struct Layer;

/// The kinds of layer elements (3 is reserved: nothing makes an element of kind 3).
enum LayerElementKind : uint32_t {
    LAYER_ELEMENT_BACKGROUND = 1,
    LAYER_ELEMENT_INSTANCE = 2,
    LAYER_ELEMENT_SPRITE = 4,
    LAYER_ELEMENT_TILEMAP = 5,
    LAYER_ELEMENT_PARTICLE_SYSTEM = 6,
    LAYER_ELEMENT_TILE = 7,
};

/// The head every element kind starts with.
struct LayerElement {
    uint32_t kind = 0;             ///< LayerElementKind
    int32_t id = -1;               ///< unique over the run; -1 while in a pool
    uint8_t bound = 0;             ///< bound to its run-time objects
    const char* name = nullptr;    ///< not owned: inside the data-file image, or null
    Layer* layer = nullptr;        ///< the layer that holds the element
    LayerElement* next = nullptr;  ///< neighbours in the layer's element list
    LayerElement* prev = nullptr;
};

/// The picture of a background element (owned by it; all zero when made).
struct BackgroundElementData {
    uint8_t visible = 0;
    uint8_t foreground = 0;
    int32_t sprite = 0;            ///< sprite index shown
    uint8_t htiled = 0, vtiled = 0;
    float xscale = 0.0f, yscale = 0.0f;
    uint8_t stretch = 0;
    int32_t blend = 0;             ///< elements from the file: 24-bit colour; made by script: 0xFFFFFFFF
    float alpha = 0.0f;
    float image_index = 0.0f;
    float image_speed = 0.0f;
    int32_t speed_type = 0;        ///< passed through from the data file
};

/// Kind 1: a background picture.
struct BackgroundElement : LayerElement {
    BackgroundElement() { kind = LAYER_ELEMENT_BACKGROUND; }
    BackgroundElementData* data = nullptr;
};

/// Kind 2: an instance on the layer.
struct InstanceElement : LayerElement {
    InstanceElement() { kind = LAYER_ELEMENT_INSTANCE; }
    int32_t instance_id = -1;
    Instance* instance = nullptr;  ///< the bound instance, null until bound
};

/// Kind 4: a sprite shown on its own, with its own frame and animation.
struct SpriteElement : LayerElement {
    SpriteElement() { kind = LAYER_ELEMENT_SPRITE; }
    int32_t sprite = -1;           ///< not validated
    float image_index = 0.0f;
    float image_speed = 1.0f;      ///< per step (speed type 1) or per second
    int32_t speed_type = 0;
    float xscale = 1.0f, yscale = 1.0f;
    float angle = 0.0f;            ///< degrees
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
    float x = 0.0f, y = 0.0f;      ///< before the layer's offset is added
};

/// Kind 5: a rectangle of cells, each a 32-bit tile data word naming a tile of a tileset.
struct TilemapElement : LayerElement {
    TilemapElement() { kind = LAYER_ELEMENT_TILEMAP; }
    int32_t tileset = -1;          ///< background index whose tile information is used
    float x = 0.0f, y = 0.0f;      ///< top-left corner of cell (0, 0), before the layer's offset
    int32_t width = 0, height = 0; ///< in cells
    float frame = 0.0f;            ///< tile animation frame
    uint32_t* cells = nullptr;     ///< width x height words, row after row; owned unless in the data-file image
    uint32_t mask = 0x7FFFFFFFu;   ///< ANDed into every word before use
};

/// Kind 6: a particle system drawn with the layer.
struct ParticleSystemElement : LayerElement {
    ParticleSystemElement() { kind = LAYER_ELEMENT_PARTICLE_SYSTEM; }
    int32_t particle_system = -1;
};

/// Kind 7: one rectangular piece of a sprite's first image.
struct TileElement : LayerElement {
    TileElement() { kind = LAYER_ELEMENT_TILE; }
    uint8_t visible = 1;           ///< not reset; made tiles start visible
    int32_t sprite = -1;           ///< not validated
    float x = 0.0f, y = 0.0f;      ///< top-left corner, before the layer's offset
    int32_t width = 0, height = 0; ///< source rectangle size
    float xscale = 1.0f, yscale = 1.0f;
    float spare = 0.0f;            ///< carried by saved state only
    uint32_t blend = 0xFFFFFFFFu;
    float alpha = 1.0f;
    int32_t left = 0, top = 0;     ///< source rectangle corner in the sprite's image
};

/// A list of elements, linked through their next and prev.
struct LayerElementList {
    LayerElement* head = nullptr;
    LayerElement* tail = nullptr;
    int32_t count = 0;
    int32_t instances = 0;  ///< how many of them are instance elements
};

/// One layer of a room.
struct Layer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f;          ///< drawing offset of the content
    float hspeed = 0.0f, vspeed = 0.0f;///< offset change per step
    uint8_t visible = 1;
    uint8_t destroying = 0;            ///< set while the layer is being destroyed
    uint8_t dynamic = 0;               ///< made at run time for a depth; dies when emptied
    char* name = nullptr;              ///< owned unless it lies inside the data-file image
    int32_t begin_script = -1, end_script = -1;
    int32_t shader = -1;
    LayerElementList elements;
    Layer* next = nullptr;
    Layer* prev = nullptr;
};

/// A room's layers, sorted by depth, ascending.
struct LayerList {
    Layer* head = nullptr;
    Layer* tail = nullptr;
    int32_t count = 0;
};

/// An entry of a layer id map: a pointer keyed by an integer id.
struct LayerIdMapEntry {
    void* value;
    int32_t key;
    int32_t hash;  ///< 0: empty
};
/// Integer id -> record (a layer, an element, an instance's element), a robin-hood map of the
/// shared kind (runtime/robin_map.h) that a room makes with 128 entries.
struct LayerIdMap : RobinMap<LayerIdMapEntry> {
    LayerIdMap() : RobinMap(128) {}
};

struct Room;
/// Frees every layer still in the room's list (each with its owned name and its elements) outright
/// and empties the three maps and the element cache: the part of room destruction that belongs to
/// layers.
void room_layers_free(Room* room);

// --- Globals -------------------------------------------------------------------------------------

/// The pools exist (made by layer_pools_init).
extern uint8_t g_layer_pools_ready;
/// Last layer id handed out at run time.
extern int32_t g_layer_id_last;
/// Highest layer id read from the data file so far.
extern int32_t g_layer_id_loaded_max;
/// Next element id; not reset by rooms, so element ids stay unique over the run.
extern int32_t g_layer_element_id_next;
/// The instance that is self while layer begin and end scripts run; null while there is none.
extern Instance* g_layer_script_instance;
/// The mask ANDed into every tilemap cell before use.
extern uint32_t g_tile_data_mask;
/// The mask every cell the room draw reads is ANDed with; the mask built-in sets it with
/// g_tile_data_mask, and layer_pools_init resets both, so a restarted game draws unmasked.
extern uint32_t g_tile_mask;

// --- Pools -----------------------------------------------------------------------------------------

/// A free list of records of one kind; the batch doubles at every refill.
struct LayerPoolState {
    int32_t free_count = 0;
    int32_t batch = 0;       ///< records made at the next refill
    int32_t initial = 0;
    int64_t made = 0;        ///< records made so far
};

/// Makes the pools once (later calls do nothing to them); resets g_tile_data_mask and g_tile_mask and lets go of a
/// leftover layer script instance (through g_layer_world.instance_release).
void layer_pools_init();
/// Layer and element ids count from the first again, as every game starts (each pass of the
/// restart loop; the rooms holding the old ones are gone).
void layer_ids_reset();
/// A layer with the defaults of a new layer (id -1, visible, no name, no script, no shader).
Layer* layer_pool_take();
/// Frees the layer's name (unless inside the data-file image) and returns it to its pool. Its
/// elements must have been taken off before.
void layer_pool_give(Layer* layer);
/// An element of that kind with its defaults; null for a kind that has no pool.
LayerElement* element_pool_take(uint32_t kind);
/// Resets the element (head and own fields) and returns it to its kind's pool.
void element_pool_give(LayerElement* element);
/// A particle-system element from its pool.
ParticleSystemElement* layer_particle_element_alloc();
/// The state of a pool: kind 0 is the layer pool, else an element kind.
LayerPoolState layer_pool_state(uint32_t kind);

void layer_init(Layer* layer);
void layer_element_reset_sprite(SpriteElement* element);
void layer_element_reset_tile(TileElement* element);
void layer_element_reset_tilemap(TilemapElement* element);

// --- Id maps ---------------------------------------------------------------------------------------

/// Entries of `capacity` (a power of two of at least 8), all empty.
void layer_id_map_init(LayerIdMap& map, int32_t capacity);
/// Slot of the key, or -1.
int32_t layer_id_map_slot(const LayerIdMap& map, int32_t key);
/// The value stored under the key, or null.
void* layer_id_map_find(const LayerIdMap& map, int32_t key);
/// Stores the value under the key (replacing the value of an equal key); the map doubles first
/// when its count exceeds its threshold.
void layer_id_map_insert(LayerIdMap& map, int32_t key, void* value);
/// Removes the key by backward shift; false when absent.
bool layer_id_map_remove(LayerIdMap& map, int32_t key);

Layer* layer_map_find(const Room* room, int32_t id);
void layer_map_insert(Room* room, Layer* layer);
void layer_map_remove(Room* room, int32_t id);
LayerElement* element_map_find(const Room* room, int32_t id);
void element_map_insert(Room* room, LayerElement* element);
void element_map_remove(Room* room, int32_t id);
InstanceElement* instance_map_find(const Room* room, int32_t instance_id);
void instance_map_insert(Room* room, int32_t instance_id, InstanceElement* element);
void instance_map_remove(Room* room, int32_t instance_id);

// --- Element lists -------------------------------------------------------------------------------

void element_list_push_front(LayerElementList& list, LayerElement* e);
void element_list_push_back(LayerElementList& list, LayerElement* e);
void element_list_insert_after(LayerElementList& list, LayerElement* at, LayerElement* e);
void element_list_unlink(LayerElementList& list, LayerElement* e);

/// What layers need of the game world: destroying an instance by id (with its destroy event) when the
/// layer that holds it is destroyed, and letting go of the layer script instance. The world fills
/// these at start-up; until then nothing is destroyed.
struct LayerWorldHooks {
    void (*instance_destroy)(int32_t id) = [](int32_t) {};
    void (*instance_release)(Instance* instance) = [](Instance*) {};
};
extern LayerWorldHooks g_layer_world;
