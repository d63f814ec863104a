// draw/particle_system.cpp: particle types, systems and emitters by index, and the systems' layers.
#include "draw/particle_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/layer_manager.h"
#include "data/room.h"
#include "data/room_layer.h"
#include "draw/particle_draw.h"
#include "draw/particle_effects.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/world_services.h"

// Holds particle types and particle systems in two tables of owned pointers, where the index is
// the id that scripts use and a null slot is free for the next create. A system owns its particle
// and emitter arrays, which grow with realloc and go with free. In layered mode a system is also
// tied to the current room by one layer element, whose id it stores. A new depth only queues the
// system, and particle_systems_relayer_queued moves the element later. At a room change,
// particle_systems_from_layers must run while the old room is current and
// particle_systems_to_layers once the new one is.
ParticleWorldHooks g_particle_world;

namespace {

std::vector<ParticleType*> g_particle_types;
std::vector<ParticleSystem*> g_systems;
// System ids whose depth changed. An id stands here at most once, and destroying the system takes
// it out.
std::vector<int32_t> g_relayer_queue;
// Active emitters over all systems. Whatever sets or drops an emitter's active flag must adjust
// this too.
int32_t g_emitters_live = 0;

// Returns the lowest null index, or appends one: {A, null, C} gives 1, {A, B} gives 2. The slot
// stays null until the caller stores a record, so a second call before that returns the same
// index.
template <class T>
int32_t first_free(std::vector<T*>& table)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) return int32_t(i);
    table.push_back(nullptr);
    return int32_t(table.size() - 1);
}

Room* current_room() { return g_world_services.current_room(); }

/// Puts a new particle-system element for s on the layer; its id, or -1 (the element is given back).
int32_t element_on_layer(Room* room, Layer* layer, int32_t s)
{
    ParticleSystemElement* e = layer_particle_element_alloc();
    if (!e) return -1;
    e->particle_system = s;
    const int32_t id = layer_element_add(room, layer, e, true);
    // The room did not take the element, so it goes back to the pool here and the caller sees only
    // -1.
    if (id < 0) element_pool_give(e);
    return id;
}

/// A new element for s on the current room's layer of that depth (found or made); -1 without a room.
int32_t element_at_depth(int32_t s, float depth)
{
    Room* room = current_room();
    if (!room) return -1;
    ParticleSystemElement* e = layer_particle_element_alloc();
    if (!e) return -1;
    e->particle_system = s;
    // The cast drops the fraction towards zero, so depth 5.9 asks for a layer at 5 and -0.5 for
    // one at 0.
    const int32_t id = layer_element_add_by_depth(room, int32_t(depth), e, true, true);
    if (id < 0) element_pool_give(e);
    return id;
}

void element_destroy(ParticleSystem& p)
{
    if (p.element_id < 0) return;
    if (Room* room = current_room()) layer_element_destroy(room, p.element_id, true, false);
    // The id is cleared even when there is no current room, so the system never carries an id over
    // into another room.
    p.element_id = -1;
}

void emitters_free(ParticleSystem& p)
{
    // Emitters already destroyed were subtracted by emitter_destroy, so only the active ones are
    // counted off here.
    for (int32_t i = 0; i < p.emitter_count; ++i)
        if (p.emitters[i].active) --g_emitters_live;
    std::free(p.emitters);
    p.emitters = nullptr;
    p.emitter_count = 0;
}

void particles_release(ParticleSystem& p)
{
    std::free(p.particles);
    p.particles = nullptr;
    // Capacity must drop to zero with the pointer: the next spawn then sees a full array and
    // allocates a new one.
    p.capacity = p.count = 0;
}

void type_defaults(ParticleType& t)
{
    // The additive flag and the last three colour parameters are not part of a reset.
    const uint8_t additive = t.additive;
    // Saved before the assignment below overwrites the whole record. colour[0] to colour[2] do go
    // back to white.
    int32_t rest[3] = {t.colour[3], t.colour[4], t.colour[5]};
    t = ParticleType{};
    t.additive = additive;
    std::memcpy(&t.colour[3], rest, sizeof rest);
}

}  // namespace

bool particles_layered() { return g_format.new_systems; }

// --- Types ------------------------------------------------------------------------------------------

ParticleType* particle_type_get(int32_t t)
{
    return t >= 0 && size_t(t) < g_particle_types.size() ? g_particle_types[size_t(t)] : nullptr;
}

int32_t particle_type_create()
{
    const int32_t t = first_free(g_particle_types);
    auto* type = new ParticleType;
    // type_defaults carries additive and colour[3] to colour[5] over from the record it is given,
    // so a new type must have them set beforehand.
    std::memset(type->colour, 0, sizeof type->colour);
    type->additive = 0;
    type_defaults(*type);
    g_particle_types[size_t(t)] = type;
    return t;
}

void particle_type_reset(int32_t t)
{
    if (ParticleType* p = particle_type_get(t)) type_defaults(*p);
}

void particle_type_destroy(int32_t t)
{
    ParticleType* p = particle_type_get(t);
    if (!p) return;
    delete p;
    // The table does not shrink, so other ids stay valid and this one can be handed out again.
    // Live particles keep the index; while the slot is null they still age, but the motion and
    // colour passes skip them.
    g_particle_types[size_t(t)] = nullptr;
}

bool particle_type_exists(int32_t t) { return particle_type_get(t) != nullptr; }

void particle_types_free_all()
{
    for (ParticleType*& p : g_particle_types) {
        delete p;
        p = nullptr;
    }
    // With the table emptied, the next type created gets id 0 again.
    g_particle_types.clear();
    g_particle_types.shrink_to_fit();
    effect_types_forget();
}

int32_t particle_type_count()
{
    return int32_t(std::count_if(g_particle_types.begin(), g_particle_types.end(), [](ParticleType* p) { return p != nullptr; }));
}

// Declares p and leaves the setter silently for an unknown id. It expands to two statements and
// needs a parameter named t, a void function and a semicolon after it.
#define WITH_TYPE                            \
    ParticleType* p = particle_type_get(t);  \
    if (!p) return

void particle_type_set_shape(int32_t t, int32_t shape)
{
    WITH_TYPE;
    p->shape = shape;
    // A sprite of -1 is what selects the shape, so setting a shape has to drop the sprite.
    p->sprite = -1;
}
void particle_type_set_sprite(int32_t t, int32_t sprite, bool animate, bool stretch, bool random)
{
    WITH_TYPE;
    p->sprite = sprite;
    p->animate = animate;
    p->stretch = stretch;
    p->random_image = random;
}
void particle_type_set_size(int32_t t, float min, float max, float increment, float wiggle)
{
    WITH_TYPE;
    p->size_min = min, p->size_max = max, p->size_increment = increment, p->size_wiggle = wiggle;
}
void particle_type_set_scale(int32_t t, float x, float y)
{
    WITH_TYPE;
    p->xscale = x, p->yscale = y;
}
void particle_type_set_life(int32_t t, int32_t min, int32_t max)
{
    WITH_TYPE;
    // Each new particle draws its life from this range. When max is not above min, min is used;
    // the two are not swapped.
    p->life_min = min, p->life_max = max;
}
void particle_type_set_step(int32_t t, int32_t number, int32_t type)
{
    WITH_TYPE;
    // A positive number is spawned per particle and step; a negative one, such as -4, means one
    // particle with chance 1/4. A step type equal to the particle's own type raises an error while
    // ageing instead of spawning.
    p->step_number = number, p->step_type = type;
}
void particle_type_set_death(int32_t t, int32_t number, int32_t type)
{
    WITH_TYPE;
    // Read once, when a particle reaches its life, with the same meaning of negative numbers as
    // for the step.
    p->death_number = number, p->death_type = type;
}
void particle_type_set_speed(int32_t t, float min, float max, float increment, float wiggle)
{
    WITH_TYPE;
    p->speed_min = min, p->speed_max = max, p->speed_increment = increment, p->speed_wiggle = wiggle;
}
void particle_type_set_direction(int32_t t, float min, float max, float increment, float wiggle)
{
    WITH_TYPE;
    p->direction_min = min, p->direction_max = max, p->direction_increment = increment, p->direction_wiggle = wiggle;
}
void particle_type_set_orientation(int32_t t, float min, float max, float increment, float wiggle, bool relative)
{
    WITH_TYPE;
    p->orientation_min = min, p->orientation_max = max, p->orientation_increment = increment;
    p->orientation_wiggle = wiggle, p->orientation_relative = relative;
}
void particle_type_set_gravity(int32_t t, float amount, float direction)
{
    WITH_TYPE;
    p->gravity_amount = amount, p->gravity_direction = direction;
}
void particle_type_set_colour1(int32_t t, int32_t c)
{
    WITH_TYPE;
    // Modes 1 and 2 are recomputed from age in every colour pass. The others are picked at birth,
    // so a change to them leaves particles already living as they are, unless their life is zero
    // or less.
    p->colour_mode = 0, p->colour[0] = c;
}
void particle_type_set_colour2(int32_t t, int32_t c1, int32_t c2)
{
    WITH_TYPE;
    p->colour_mode = 1, p->colour[0] = c1, p->colour[1] = c2;
}
void particle_type_set_colour3(int32_t t, int32_t c1, int32_t c2, int32_t c3)
{
    WITH_TYPE;
    // c1 is the colour at birth, c2 at half of the life and c3 at its end.
    p->colour_mode = 2, p->colour[0] = c1, p->colour[1] = c2, p->colour[2] = c3;
}
void particle_type_set_colour_rgb(int32_t t, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                                  int32_t bmax)
{
    WITH_TYPE;
    p->colour_mode = 3;
    // Stored as min, max pairs because colour_init reads channel i from colour[2 * i] and colour[2
    // * i + 1]. All six entries are overwritten, including those other modes use.
    const int32_t c[6] = {rmin, rmax, gmin, gmax, bmin, bmax};
    std::memcpy(p->colour, c, sizeof c);
}
void particle_type_set_colour_hsv(int32_t t, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                                  int32_t vmax)
{
    WITH_TYPE;
    p->colour_mode = 4;
    const int32_t c[6] = {hmin, hmax, smin, smax, vmin, vmax};
    std::memcpy(p->colour, c, sizeof c);
}
void particle_type_set_colour_mix(int32_t t, int32_t c1, int32_t c2)
{
    WITH_TYPE;
    // Each particle gets one random blend of the two at birth and keeps it, unlike mode 1, which
    // fades from the first to the second.
    p->colour_mode = 5, p->colour[0] = c1, p->colour[1] = c2;
}
void particle_type_set_alpha1(int32_t t, float a)
{
    WITH_TYPE;
    p->alpha1 = p->alpha2 = p->alpha3 = a;
}
void particle_type_set_alpha2(int32_t t, float a1, float a2)
{
    WITH_TYPE;
    // Alpha always runs through three points, so the middle one is set to the mean to make a
    // straight fade: 1 and 0 give 1, 0.5, 0.
    p->alpha1 = a1, p->alpha2 = (a1 + a2) * 0.5f, p->alpha3 = a2;
}
void particle_type_set_alpha3(int32_t t, float a1, float a2, float a3)
{
    WITH_TYPE;
    p->alpha1 = a1, p->alpha2 = a2, p->alpha3 = a3;
}
void particle_type_set_additive(int32_t t, bool on)
{
    WITH_TYPE;
    p->additive = on;
}
#undef WITH_TYPE

// --- Systems ----------------------------------------------------------------------------------------

ParticleSystem* particle_system_get(int32_t s)
{
    return s >= 0 && size_t(s) < g_systems.size() ? g_systems[size_t(s)] : nullptr;
}

int32_t particle_system_create(int32_t layer, bool keep)
{
    int32_t element = -1;
    float depth = 0;
    bool layer_given = false;
    // The index is needed before the record exists, because the layer element stores it. The slot
    // stays null until the record is put in below.
    const int32_t s = first_free(g_systems);
    if (particles_layered()) {
        if (layer == -1) {
            // Without a current room this gives -1 and the system is still made;
            // particle_systems_to_layers attaches it at a later room start.
            element = element_at_depth(s, 0.0f);
        } else {
            Room* target = g_particle_world.layer_room();
            Layer* l = target ? layer_find_by_id(target, layer) : nullptr;
            if (!l) return -1;  // the free slot made by first_free stays empty
            if (target == current_room()) {
                element = element_on_layer(target, l, s);
                if (element < 0) return -1;
            } else {
                // The layer belongs to a room that is not current, so the element goes on the
                // current room's layer of depth 0 while the system takes over the depth of the
                // layer asked for.
                element = element_at_depth(s, 0.0f);
            }
            depth = float(l->depth);
            layer_given = true;
        }
    }
    auto* p = new ParticleSystem;
    g_systems[size_t(s)] = p;
    p->element_id = element;
    if (layer_given) p->depth = depth;
    // Outside layered mode the flag stays 0, whatever keep says.
    p->destroy_at_room_end = particles_layered() && !keep;
    return s;
}

// Resets the record in place, so the id stays valid. In layered mode the system is left without an
// element until it is re-layered, given a layer or picked up at the next room start, and it is no
// longer destroyed at room end.
void particle_system_clear(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    particles_release(*p);
    emitters_free(*p);
    p->oldest_first = 1;
    p->depth = 0;
    p->xoffset = p->yoffset = 0;
    p->auto_update = p->auto_draw = 1;
    if (particles_layered()) {
        element_destroy(*p);
        p->destroy_at_room_end = 0;
    }
}

void particle_system_destroy(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    particle_system_clear(s);
    // Does nothing when the clear above has already dropped the element, which it does only in
    // layered mode.
    element_destroy(*p);
    std::free(p->kept_layer_name);
    delete p;
    g_systems[size_t(s)] = nullptr;
    // The index may be reused, and a leftover entry would re-layer the new system for a depth
    // change made on the old one.
    g_relayer_queue.erase(std::remove(g_relayer_queue.begin(), g_relayer_queue.end(), s), g_relayer_queue.end());
}

void particle_systems_destroy_all()
{
    for (size_t s = 0; s < g_systems.size(); ++s) particle_system_destroy(int32_t(s));
}

bool particle_system_exists(int32_t s) { return particle_system_get(s) != nullptr; }

void particle_system_set_draw_order(int32_t s, bool oldest_first)
{
    if (ParticleSystem* p = particle_system_get(s)) p->oldest_first = oldest_first;
}
void particle_system_set_auto_update(int32_t s, bool on)
{
    if (ParticleSystem* p = particle_system_get(s)) p->auto_update = on;
}
void particle_system_set_auto_draw(int32_t s, bool on)
{
    if (ParticleSystem* p = particle_system_get(s)) p->auto_draw = on;
}
void particle_system_set_position(int32_t s, float x, float y)
{
    if (ParticleSystem* p = particle_system_get(s)) p->xoffset = x, p->yoffset = y;
}

void particle_system_set_depth(int32_t s, float depth)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return;
    // The queue holds only the id, so depth 10 followed by 20 leaves one entry, and the
    // re-layering reads 20.
    p->depth = depth;
    if (std::find(g_relayer_queue.begin(), g_relayer_queue.end(), s) == g_relayer_queue.end())
        g_relayer_queue.push_back(s);
}

void particle_systems_relayer_queued()
{
    // Re-layering cannot queue again, but copy anyway so the walk never sees the vector change.
    std::vector<int32_t> queue;
    // The swap empties the queue outside layered mode too, so ids do not pile up there.
    queue.swap(g_relayer_queue);
    if (particles_layered())
        for (int32_t s : queue) particle_system_relayer(s);
}

int32_t particle_systems_relayer_queue_size() { return int32_t(g_relayer_queue.size()); }

void particle_system_relayer(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p || !particles_layered()) return;
    element_destroy(*p);
    // The old element is gone by now. Without a current room the id becomes -1 and the system
    // waits for the next room start.
    p->element_id = element_at_depth(s, p->depth);
}

void particle_system_set_layer(int32_t s, int32_t layer)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p || !particles_layered()) return;
    element_destroy(*p);
    Room* target = g_particle_world.layer_room();
    Layer* l = target ? layer_find_by_id(target, layer) : nullptr;
    if (l && target == current_room()) {
        p->element_id = element_on_layer(target, l, s);
        if (p->element_id >= 0) {
            // Taking over the layer's depth keeps a later re-layering by depth at the same depth.
            p->depth = float(l->depth);
            return;
        }
    }
    // Reached when the layer is not found, lies in another room or yields no element. The system
    // keeps its own depth and goes to a layer there.
    p->element_id = element_at_depth(s, p->depth);
}

int32_t particle_system_get_layer(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    Room* room = current_room();
    if (!p || p->element_id < 0 || !room) return -1;
    Layer* layer = nullptr;
    LayerElement* e = layer_element_find_by_id(room, p->element_id, &layer);
    return e && layer ? layer->id : -1;
}

void particle_system_clear_particles(int32_t s)
{
    if (ParticleSystem* p = particle_system_get(s)) particles_release(*p);
}

int32_t particle_system_count_particles(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    return p ? p->count : 0;
}

int32_t particle_system_count()
{
    return int32_t(std::count_if(g_systems.begin(), g_systems.end(), [](ParticleSystem* p) { return p != nullptr; }));
}

int32_t particle_system_slots() { return int32_t(g_systems.size()); }

// --- Emitters ---------------------------------------------------------------------------------------

ParticleEmitter* emitter_get(int32_t s, int32_t e)
{
    ParticleSystem* p = particle_system_get(s);
    // An inactive emitter in range is returned as well, so callers that care must test active. The
    // pointer holds only until emitter_create grows the array or the emitters are freed.
    return p && e >= 0 && e < p->emitter_count ? &p->emitters[e] : nullptr;
}

int32_t emitter_create(int32_t s)
{
    ParticleSystem* p = particle_system_get(s);
    if (!p) return -1;
    int32_t e = 0;
    while (e < p->emitter_count && p->emitters[e].active) ++e;
    if (e == p->emitter_count) {
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // valid and still owned by the system.
        auto* grown = static_cast<ParticleEmitter*>(std::realloc(p->emitters, sizeof(ParticleEmitter) * size_t(e + 1)));
        if (!grown) return -1;
        p->emitters = grown;
        ++p->emitter_count;
    }
    // A reused slot still holds the region and stream of the emitter destroyed there.
    p->emitters[e] = ParticleEmitter{};
    p->emitters[e].active = 1;
    ++g_emitters_live;
    return e;
}

void emitter_clear(int32_t s, int32_t e)
{
    ParticleEmitter* m = emitter_get(s, e);
    if (!m) return;
    // The flag survives the reset, so the live count needs no change. The stream returns to 0,
    // which stops the flow.
    const uint8_t active = m->active;
    *m = ParticleEmitter{};
    m->active = active;
}

void emitter_destroy(int32_t s, int32_t e)
{
    ParticleEmitter* m = emitter_get(s, e);
    // The active test keeps a second destroy from lowering the live count again. The slot stays in
    // the array, so the other emitter ids do not shift.
    if (!m || !m->active) return;
    m->active = 0;
    --g_emitters_live;
}

void emitter_destroy_all(int32_t s)
{
    if (ParticleSystem* p = particle_system_get(s)) emitters_free(*p);
}

bool emitter_exists(int32_t s, int32_t e)
{
    ParticleEmitter* m = emitter_get(s, e);
    return m && m->active;
}

void emitter_set_region(int32_t s, int32_t e, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                        int32_t distribution)
{
    ParticleEmitter* m = emitter_get(s, e);
    if (!m) return;
    m->xmin = xmin, m->xmax = xmax, m->ymin = ymin, m->ymax = ymax;
    m->shape = shape, m->distribution = distribution;
}

void emitter_set_stream(int32_t s, int32_t e, int32_t type, int32_t number)
{
    ParticleEmitter* m = emitter_get(s, e);
    if (!m) {
        g_log_debug->print("Particle emitter stream: no system %d or emitter %d\n", s, e);
        return;
    }
    // Nothing is emitted here; particle_system_update does that each step. The type is not checked
    // until then, and a number of 0 turns the stream off.
    m->type = type, m->stream = number;
}

int32_t emitter_live_count() { return g_emitters_live; }

// --- Lifetime ---------------------------------------------------------------------------------------

void particles_init()
{
    // Only the pointers are dropped, nothing is deleted, so the tables must hold no records when
    // this is called.
    g_particle_types.clear();
    g_systems.clear();
    g_relayer_queue.clear();
}

void particles_free_all()
{
    for (size_t s = 0; s < g_systems.size(); ++s) {
        ParticleSystem* p = g_systems[s];
        if (!p) continue;
        // Frees the records directly and, unlike particle_system_destroy, leaves the room's layer
        // elements alone.
        particles_release(*p);
        emitters_free(*p);
        std::free(p->kept_layer_name);
        delete p;
    }
    g_systems.clear();
    g_systems.shrink_to_fit();
    g_relayer_queue.clear();
    effect_systems_forget();
    particle_types_free_all();
    particle_textures_free();
}

void particle_systems_from_layers()
{
    if (!particles_layered()) return;
    Room* room = current_room();
    for (size_t s = 0; s < g_systems.size(); ++s) {
        ParticleSystem* p = g_systems[s];
        if (!p) continue;
        // The name is taken first: a layer made on the fly (never kept) goes with its last element.
        Layer* layer = nullptr;
        if (p->element_id >= 0 && room) layer_element_find_by_id(room, p->element_id, &layer);
        // Only a named, non-dynamic layer is remembered, and only for a system that outlives the
        // room. The others come back by depth.
        char* name = layer && layer->name && !layer->dynamic && !p->destroy_at_room_end ? strdup(layer->name) : nullptr;
        element_destroy(*p);
        if (p->destroy_at_room_end) {
            particle_system_destroy(int32_t(s));
            // The record is deleted now, so p must not be touched again. The table keeps its size,
            // so the index walk goes on.
            continue;
        }
        std::free(p->kept_layer_name);
        p->kept_layer_name = name;
    }
}

void particle_systems_to_layers()
{
    if (!particles_layered()) return;
    Room* room = current_room();
    for (size_t s = 0; s < g_systems.size(); ++s) {
        ParticleSystem* p = g_systems[s];
        // A system that already has an element, for instance one created in the new room, is left
        // where it is.
        if (!p || p->element_id >= 0 || !room) continue;
        if (p->kept_layer_name) {
            Layer* layer = layer_find_by_name(room, p->kept_layer_name);
            // Later systems that kept the same name find this new layer, so they end up together
            // on it.
            if (!layer) layer = layer_create(room, int32_t(p->depth), p->kept_layer_name);
            p->element_id = element_on_layer(room, layer, int32_t(s));
        } else {
            p->element_id = element_at_depth(int32_t(s), p->depth);
        }
    }
    // A kept name serves one room start only. This is a separate pass so that systems skipped
    // above lose theirs too.
    for (ParticleSystem* p : g_systems) {
        if (!p) continue;
        std::free(p->kept_layer_name);
        p->kept_layer_name = nullptr;
    }
}
