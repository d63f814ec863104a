// draw/particle_system.h: the particle engine's records and tables: particle types, particle systems
// and their emitters, created by index as scripts see them; a system's binding to the layers of the
// current room (layered games) and its re-layering queue.
//
// Ageing, motion, emission and drawing are in draw/particle_update.h and draw/particle_draw.h.
#pragma once
#include <cstdint>

struct Room;

/// One live particle. Records sit in their system's array and are copied when the array compacts.
struct Particle {
    uint32_t alive = 0;
    int32_t type = 0;
    int32_t age = 0, life = 0;
    float x = 0, y = 0, xprevious = 0, yprevious = 0;
    float speed = 0, direction = 0, orientation = 0;
    uint32_t colour = 0;  ///< 0xBBGGRR
    float alpha = 0, size = 0;
    int32_t first_image = 0;
    int32_t phase = 0;  ///< random phase 0..99999 of the wiggles
};

/// What a particle looks like and how it moves, ages and dies.
struct ParticleType {
    int32_t sprite = -1;  ///< -1: the shape is drawn
    uint8_t animate = 1, stretch = 0, random_image = 0;
    int32_t shape = 0;
    float size_min = 1, size_max = 1, size_increment = 0, size_wiggle = 0;
    float xscale = 1, yscale = 1;
    int32_t life_min = 100, life_max = 100;
    int32_t death_type = 0, death_number = 0;
    int32_t step_type = 0, step_number = 0;
    float speed_min = 0, speed_max = 0, speed_increment = 0, speed_wiggle = 0;
    float direction_min = 0, direction_max = 0, direction_increment = 0, direction_wiggle = 0;
    float gravity_amount = 0, gravity_direction = 270;
    float orientation_min = 0, orientation_max = 0, orientation_increment = 0, orientation_wiggle = 0;
    uint8_t orientation_relative = 0;
    int32_t colour_mode = 0;
    int32_t colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    uint8_t additive = 0;
};

/// A region of a system that bursts or streams particles of one type.
struct ParticleEmitter {
    uint8_t active = 0;
    int32_t stream = 0;  ///< particles per step; negative: one with chance 1/|n|
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    int32_t distribution = 0;  ///< 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t shape = 0;         ///< 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t type = 0;
};

/// A list of live particles, its emitters, its depth and draw settings.
struct ParticleSystem {
    Particle* particles = nullptr;  ///< `capacity` records, the first `count` live
    int32_t capacity = 0, count = 0;
    ParticleEmitter* emitters = nullptr;
    int32_t emitter_count = 0;
    uint8_t oldest_first = 1;
    float depth = 0;
    float xoffset = 0, yoffset = 0;
    uint8_t auto_update = 1, auto_draw = 1;
    int32_t element_id = -1;      ///< layer element (layered games), -1 none
    uint8_t destroy_at_room_end = 0;
    char* kept_layer_name = nullptr;  ///< the layer that held it when the last room ended
};

/// The most particles one system holds: spawning and bursts stop there (one debug line), so a
/// pass in which particles spawn one another every step ends, and script counts cannot make the
/// program allocate without bound.
inline constexpr int32_t PARTICLE_SYSTEM_LIMIT = 500000;

/// What the engine needs of the game world above besides its services (the current room, the
/// frame rates): the room the layer built-ins address. The world fills it at start-up; until then
/// there is none.
struct ParticleWorldHooks {
    Room* (*layer_room)() = [] { return static_cast<Room*>(nullptr); };
};
extern ParticleWorldHooks g_particle_world;

/// The layered mode: the game uses the newer room model (the format's new-systems flag).
bool particles_layered();

// --- Types ------------------------------------------------------------------------------------------

int32_t particle_type_create();
void particle_type_reset(int32_t t);
void particle_type_destroy(int32_t t);
bool particle_type_exists(int32_t t);
/// The type record, or null for an index out of range or empty.
ParticleType* particle_type_get(int32_t t);
void particle_types_free_all();
int32_t particle_type_count();

void particle_type_set_shape(int32_t t, int32_t shape);
void particle_type_set_sprite(int32_t t, int32_t sprite, bool animate, bool stretch, bool random);
void particle_type_set_size(int32_t t, float min, float max, float increment, float wiggle);
void particle_type_set_scale(int32_t t, float x, float y);
void particle_type_set_life(int32_t t, int32_t min, int32_t max);
void particle_type_set_step(int32_t t, int32_t number, int32_t type);
void particle_type_set_death(int32_t t, int32_t number, int32_t type);
void particle_type_set_speed(int32_t t, float min, float max, float increment, float wiggle);
void particle_type_set_direction(int32_t t, float min, float max, float increment, float wiggle);
void particle_type_set_orientation(int32_t t, float min, float max, float increment, float wiggle, bool relative);
void particle_type_set_gravity(int32_t t, float amount, float direction);
void particle_type_set_colour1(int32_t t, int32_t c);
void particle_type_set_colour2(int32_t t, int32_t c1, int32_t c2);
void particle_type_set_colour3(int32_t t, int32_t c1, int32_t c2, int32_t c3);
void particle_type_set_colour_rgb(int32_t t, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                                  int32_t bmax);
void particle_type_set_colour_hsv(int32_t t, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                                  int32_t vmax);
void particle_type_set_colour_mix(int32_t t, int32_t c1, int32_t c2);
void particle_type_set_alpha1(int32_t t, float a);
void particle_type_set_alpha2(int32_t t, float a1, float a2);
void particle_type_set_alpha3(int32_t t, float a1, float a2, float a3);
void particle_type_set_additive(int32_t t, bool on);

// --- Systems ----------------------------------------------------------------------------------------

/// A new system; in the layered mode placed on `layer` (an id in the room the layer built-ins
/// address) or, for -1, on the current room's layer of depth 0. -1 when the layer is not found.
int32_t particle_system_create(int32_t layer, bool keep);
/// The system record, or null.
ParticleSystem* particle_system_get(int32_t s);
void particle_system_clear(int32_t s);
void particle_system_destroy(int32_t s);
/// particle_system_destroy on every system; the table keeps its (empty) slots for reuse.
void particle_systems_destroy_all();
bool particle_system_exists(int32_t s);
void particle_system_set_draw_order(int32_t s, bool oldest_first);
void particle_system_set_auto_update(int32_t s, bool on);
void particle_system_set_auto_draw(int32_t s, bool on);
void particle_system_set_position(int32_t s, float x, float y);
/// Stores the depth and queues the system (once) for re-layering at the next housekeeping.
void particle_system_set_depth(int32_t s, float depth);
/// Re-layers every queued system and empties the queue (the step's housekeeping).
void particle_systems_relayer_queued();
int32_t particle_systems_relayer_queue_size();
void particle_system_relayer(int32_t s);
void particle_system_set_layer(int32_t s, int32_t layer);
int32_t particle_system_get_layer(int32_t s);
void particle_system_clear_particles(int32_t s);
int32_t particle_system_count_particles(int32_t s);
int32_t particle_system_count();
/// Size of the system table (slots, empty ones included).
int32_t particle_system_slots();

// --- Emitters ---------------------------------------------------------------------------------------

int32_t emitter_create(int32_t s);
void emitter_clear(int32_t s, int32_t e);
void emitter_destroy(int32_t s, int32_t e);
void emitter_destroy_all(int32_t s);
bool emitter_exists(int32_t s, int32_t e);
void emitter_set_region(int32_t s, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                        int32_t distribution);
void emitter_set_stream(int32_t s, int32_t e, int32_t type, int32_t number);
/// The emitter record when s and e are valid, else null.
ParticleEmitter* emitter_get(int32_t s, int32_t e);
/// Live emitters over all systems.
int32_t emitter_live_count();

// --- Lifetime ---------------------------------------------------------------------------------------

/// Empty tables (run-time initialisation).
void particles_init();
/// Frees every particle, emitter, system and type and the shape textures (shut-down).
void particles_free_all();
/// Room end (layered mode): every system leaves its layer; systems not kept are destroyed, the
/// others remember the name of the layer that held them.
void particle_systems_from_layers();
/// Room start (layered mode): every system without an element gets one, on the layer of its kept
/// name (made at its depth when missing) or at its depth.
void particle_systems_to_layers();
