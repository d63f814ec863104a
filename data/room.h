// data/room.h: the room record (template or live room), its background and view slots, and the ROOM chunk record reader.
//
// The live part of a room, its instances, is kept by the game world (world/rooms/room_instances.h).
//
// A Room read from the data file is the template of that room; entering the room makes a
// second Room from it (room_copy, data/room_store.h) that holds the live instances and
// runtime tiles. Every room owns everything it refers to: its instance and tile records are
// its own copies, so editing a template never leaves a live room pointing at released data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/data_image.h"
#include "data/room_layer.h"

struct Instance;
struct PhysicsWorld;
class CodeObject;

inline constexpr int ROOM_SLOT_COUNT = 8;
/// Size of the fixed part of a ROOM record, the layer-list word included.
inline constexpr uint32_t ROOM_RECORD_SIZE = 92;
inline constexpr uint32_t ROOM_BACKGROUND_RECORD_SIZE = 40;
inline constexpr uint32_t ROOM_VIEW_RECORD_SIZE = 56;
inline constexpr uint32_t ROOM_INSTANCE_RECORD_SIZE = 48;
inline constexpr uint32_t ROOM_TILE_RECORD_SIZE = 48;
/// Flag bits of the ROOM record's flags half-word.
inline constexpr uint32_t ROOM_FLAG_VIEWS = 0x1;
inline constexpr uint32_t ROOM_FLAG_CLEAR_VIEW_AREAS = 0x2;
inline constexpr uint32_t ROOM_FLAG_KEEP_DISPLAY = 0x4;
/// Maps a colour's high byte (0..255) to an alpha of 0..1.
inline constexpr float ROOM_ALPHA_DIVISOR = 255.0f;

/// One of the eight background slots of a room.
struct RoomBackground {
    uint8_t visible = 0;
    uint8_t foreground = 0;
    int32_t index = -1;          ///< background asset, -1 none
    float x = 0.0f, y = 0.0f;
    uint8_t tile_horizontal = 1;
    uint8_t tile_vertical = 1;
    float speed_horizontal = 0.0f, speed_vertical = 0.0f;  ///< pixels per step
    float scale_x = 1.0f, scale_y = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

/// One of the eight view slots of a room.
struct RoomView {
    uint8_t visible = 0;
    float view_x = 0.0f, view_y = 0.0f, view_width = 640.0f, view_height = 480.0f;  ///< room area shown
    int32_t port_x = 0, port_y = 0, port_width = 640, port_height = 480;             ///< window area drawn to
    float angle = 0.0f;
    int32_t border_horizontal = 32, border_vertical = 32;
    int32_t speed_horizontal = -1, speed_vertical = -1;
    int32_t followed_object = -1;
    int32_t spare = -1;      ///< kept by saved state, never copied
    int32_t camera_id = -1;  ///< newer systems only
    int32_t surface_id = -1; ///< surface the view draws into, -1: the application surface
};

/// A tile of a live room.
struct RuntimeTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    uint8_t visible = 1;
};

/// An instance placed in the room by the data file (or by room_add_instance).
struct RoomInstanceRecord {
    int32_t x = 0, y = 0;
    int32_t object_index = -1;   ///< negative: no instance is made from this record
    int32_t id = 0;
    CodeObject* creation_code = nullptr;    ///< owned by the code table, shared by copies
    CodeObject* pre_create_code = nullptr;
    float scale_x = 1.0f, scale_y = 1.0f;
    float image_speed = 1.0f;
    int32_t image_index = 0;
    uint32_t colour = 0xFFFFFFFF;  ///< low 24 bits blend, high byte alpha
    float angle = 0.0f;
};

/// A tile placed in the room by the data file (or by room_add_tile).
struct RoomTileRecord {
    int32_t x = 0, y = 0;
    int32_t background = -1;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float scale_x = 1.0f, scale_y = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

/// A room's list of instances, chained through Instance::room_next / room_prev.
struct RoomInstanceList {
    Instance* head = nullptr;
    Instance* tail = nullptr;
    int32_t count = 0;
};

/// A room: the template read from the data file, a room made at run time, or a live room.
struct Room {
    int32_t tile_lookup_cache = -1;
    Room* self = nullptr;
    bool has_caption = false;
    std::string caption;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    uint8_t persistent = 0;
    uint32_t colour = 0xC0C0C0;
    uint8_t show_colour = 1;
    RoomBackground backgrounds[ROOM_SLOT_COUNT];
    uint8_t views_enabled = 0;
    uint8_t clear_view_areas = 1;
    uint8_t clear_display = 1;
    RoomView views[ROOM_SLOT_COUNT];
    bool has_creation_label = false;   ///< set at load whenever the game has code
    CodeObject* creation_code = nullptr;  ///< owned by the code table; null when none
    uint8_t physics_enabled = 0;
    int32_t gravity_x = 0, gravity_y = 0;
    float pixels_to_metres = 0.0f;
    PhysicsWorld* physics_world = nullptr;  ///< owned; made at load when physics is on
    RoomInstanceList active;
    RoomInstanceList deactivated;
    std::vector<int32_t> record_instance_ids;  ///< ids made from the instance records at entry
    bool has_record = false;           ///< the room was read from a record or given one
    int32_t record_version = 1;
    bool has_instance_records = false; ///< false: the record has no instance list at all
    std::vector<RoomInstanceRecord> instance_records;
    bool has_tile_records = false;
    std::vector<RoomTileRecord> tile_records;
    std::vector<RuntimeTile> tiles;
    std::string name;
    uint8_t owns_record = 0;
    // Layers (newer systems): the list sorted by depth, ascending, and the maps that find them.
    LayerList layers;
    uint8_t layers_owned = 1;                ///< destroying the room frees the layers still in it
    LayerIdMap layer_map;                    ///< layer id -> Layer
    LayerIdMap element_map;                  ///< element id -> LayerElement
    LayerElement* element_cache = nullptr;   ///< the element last found by id
    LayerIdMap instance_map;                 ///< instance id -> its InstanceElement
};

/// Constructor: every field to its start value, then room_reset. Answers the room.
Room* room_init(Room* room);
/// The frames a second the game runs at in `room`: the frame timer's rate with the newer
/// systems, else the room's speed (30 without a room).
double room_frame_rate(const Room* room);
/// Back to the defaults; releases the live instances and runtime tiles.
void room_reset(Room* room);
/// Frees the room's contents (the clean-up event of its instances runs first when the newer
/// systems are on); the Room record itself is then freed by its owner.
void room_destroy(Room* room);
/// The part of room_destroy that frees the record's own contents (no events run).
void room_destroy_record(Room* room);
/// Fills a template from the ROOM record at image offset `record_offset`. False, with the load
/// error set, when the record or anything it points at lies outside the image.
bool room_load_record(Room* room, const ImageRegion& chunk, uint32_t record_offset);
/// Replaces the room's name with a copy of the text (null gives the empty name).
void room_set_name(Room* room, const char* name);
/// Gives a room made at run time a record of its own: speed 30, empty instance and tile lists.
void room_new_record(Room* room);
/// Appends an instance record at (x, y) rounded toward zero, with a new instance id; answers it.
int32_t room_add_instance(Room* room, float x, float y, int32_t object_index);
/// Appends a tile record with a new tile id; answers it.
int32_t room_add_tile(Room* room, int32_t background, int32_t left, int32_t top, int32_t width, int32_t height,
                      int32_t x, int32_t y, int32_t depth, float scale_x, float scale_y, uint32_t colour);
/// Replaces the tile records with an empty list.
void room_clear_tiles(Room* room);
/// Replaces the instance records with an empty list; their elements leave the room's layers.
void room_clear_instances(Room* room);
/// True when the pointer lies inside the loaded data-file image (both ends inclusive).
bool data_file_contains(const void* pointer);

/// What a room needs of the game world for its live state (the instances of its lists). The
/// game world installs these at start-up; until then no room holds live instances.
struct RoomLiveHooks {
    /// Releases every instance of the room's active and deactivated lists and empties both.
    void (*release_instances)(Room* room) = nullptr;
    /// Destroys a room the way room_destroy does, running the clean-up events of its instances
    /// first (newer systems) while it is the current room; then calls room_destroy_record.
    void (*destroy)(Room* room) = nullptr;
    /// The instantiating part of room_copy: the instance records become live instances and
    /// the tile records runtime tiles.
    void (*instantiate)(Room* destination, const Room* source) = nullptr;
};
extern RoomLiveHooks g_room_live_hooks;

/// What rooms of the newer systems need of the camera manager (graphics, above this folder). The
/// program installs these at start-up; until then views get no cameras.
struct RoomCameraHooks {
    /// A camera for a view read from the data file: its id, or -1.
    int32_t (*create_from_view)(const RoomView& view) = nullptr;
    /// A room-owned copy of camera `id` for a room being instantiated: its id, or -1.
    int32_t (*clone)(int32_t id) = nullptr;
    /// The room chunk is read: the cameras made for its views stay for the whole run.
    void (*chunk_read)() = nullptr;
};
extern RoomCameraHooks g_room_camera_hooks;

/// The size of background asset `index` (picture assets, above this folder), for the reader's
/// stretched room backgrounds: false when it does not exist. Installed with the picture assets;
/// until then stretched backgrounds keep scale 1.
extern bool (*g_room_background_size)(int32_t index, int32_t& width, int32_t& height);
/// What rooms need of the physics layer (above this folder) for their worlds. The program
/// installs these at start-up; until then rooms get no world.
struct RoomPhysicsHooks {
    /// A new world: scale in metres per pixel, update speed in steps per second, gravity.
    PhysicsWorld* (*create)(float scale, int32_t update_speed, float gravity_x, float gravity_y) = nullptr;
    /// An empty world with the settings of `source`, for a copied room.
    PhysicsWorld* (*copy)(const PhysicsWorld* source) = nullptr;
    /// Frees a world with the bodies and joints it holds.
    void (*free)(PhysicsWorld* world) = nullptr;
};
extern RoomPhysicsHooks g_room_physics_hooks;
