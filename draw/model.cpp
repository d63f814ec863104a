// draw/model.cpp: the model table, command recording and the cached replay.
#include "draw/model.h"

#include <cmath>

#include "assets/texture_page.h"
#include "draw/primitive_builder_3d.h"
#include "draw/solid_shapes.h"
#include "gfx/draw_state.h"
#include "gfx/primitive_list.h"
#include "gfx/texture_slots.h"

// Keeps script-made 3D models as lists of recorded commands and draws each one from batches built
// once per texture value. The table owns the models, and an index stays valid until its model is
// destroyed. A draw first looks for a batch in the model's own cache; when there is none, the
// commands are replayed through the shared builder g_draw3d with its target pointed at a new
// batch. Clearing a model drops commands and batches together, since the batches hold geometry
// made from those commands.
std::vector<Model3d*> g_model3d_table;

namespace {

/// The device texture a texture value draws with; null for -1 and for values naming nothing.
Texture* device_texture(int32_t handle)
{
    if (handle == -1) return nullptr;
    // The value is tried as a device handle first, and only then as a texture page entry, whose
    // own device texture must exist as well.
    if (texture_exists(handle)) return texture_get(handle);
    const TexturePageEntry* entry = texture_entry_from_value(handle);
    return entry && texture_exists(entry->texture) ? texture_get(entry->texture) : nullptr;
}

// Takes the batch out of the doubly linked list and frees it, so b must belong to m and must not
// be used afterwards. Without a previous neighbour the head moves on, and without a next one the
// tail moves back; removing a lone batch leaves both null.
void unlink(Model3d& m, PrimBatch* b)
{
    if (b->previous)
        b->previous->next = b->next;
    else
        m.cache_head = b->next;
    if (b->next)
        b->next->previous = b->previous;
    else
        m.cache_tail = b->previous;
    --m.cache_count;
    delete b;
}

// NaN gives 0 and values beyond int32 take the nearest limit, since casting such a double is
// undefined behaviour in C++. Within the range the fraction is dropped: 2.9 gives 2 and -2.9 gives
// -2.
int32_t truncate_int(double d)
{
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

/// Replays the commands into the builder (whose target is the batch being built); true when a
/// command took the draw colour.
bool replay(const Model3d& m, int32_t texture)
{
    bool uses_draw_colour = false;
    for (const Model3dCommand& c : m.commands) {
        const auto f = [&c](int k) { return c.value[k].f; };
        const auto i = [&c](int k) { return c.value[k].i; };
        switch (c.type) {
        // The primitive kind is stored as a float, because model3d_value_is_integer names no
        // integer slot for this type, so it is turned back into an integer here.
        case MODEL_BEGIN: draw3d_primitive_begin(truncate_int(f(0)), texture); break;
        case MODEL_END: draw3d_primitive_end(); break;
        case MODEL_VERTEX: draw3d_vertex(f(0), f(1), f(2)); break;
        case MODEL_VERTEX_COLOUR: draw3d_vertex_colour(f(0), f(1), f(2), uint32_t(i(3)), f(4)); break;
        case MODEL_VERTEX_TEXTURE: draw3d_vertex_texture(f(0), f(1), f(2), f(3), f(4)); break;
        case MODEL_VERTEX_TEXTURE_COLOUR:
            draw3d_vertex_texture_colour(f(0), f(1), f(2), f(3), f(4), uint32_t(i(5)), f(6));
            break;
        case MODEL_VERTEX_NORMAL: draw3d_vertex_normal(f(0), f(1), f(2), f(3), f(4), f(5)); break;
        case MODEL_VERTEX_NORMAL_COLOUR:
            draw3d_vertex_normal_colour(f(0), f(1), f(2), f(3), f(4), f(5), uint32_t(i(6)), f(7));
            break;
        case MODEL_VERTEX_NORMAL_TEXTURE:
            draw3d_vertex_normal_texture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
            break;
        case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR:
            draw3d_vertex_normal_texture_colour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), uint32_t(i(8)), f(9));
            break;
        // The texture is not among the recorded values but comes from the current draw, so one
        // recording serves any number of textures.
        case MODEL_BLOCK: draw3d_block(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
        case MODEL_CYLINDER:
            draw3d_cylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), i(8) != 0, i(9));
            break;
        case MODEL_CONE: draw3d_cone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), i(8) != 0, i(9)); break;
        case MODEL_ELLIPSOID: draw3d_ellipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), i(8)); break;
        case MODEL_WALL: draw3d_wall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
        case MODEL_FLOOR: draw3d_floor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
        // Skips the colour test below, where an unknown type such as 20 would otherwise pass as a
        // shape.
        default: continue;
        }
        // These are the vertex forms without a colour of their own, and the shapes from
        // MODEL_BLOCK (10) upwards.
        if (c.type == MODEL_VERTEX || c.type == MODEL_VERTEX_TEXTURE || c.type == MODEL_VERTEX_NORMAL ||
            c.type == MODEL_VERTEX_NORMAL_TEXTURE || c.type >= MODEL_BLOCK)
            uses_draw_colour = true;
    }
    return uses_draw_colour;
}

}  // namespace

bool model3d_value_is_integer(uint32_t type, int k)
{
    switch (type) {
    case MODEL_VERTEX_COLOUR: return k == 3;
    case MODEL_VERTEX_TEXTURE_COLOUR: return k == 5;
    case MODEL_VERTEX_NORMAL_COLOUR: return k == 6;
    case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR: return k == 8;
    case MODEL_CYLINDER:
    case MODEL_CONE: return k == 8 || k == 9;
    case MODEL_ELLIPSOID: return k == 8;
    default: return false;
    }
}

Model3d* model3d_get(int32_t index)
{
    if (index < 0 || size_t(index) >= g_model3d_table.size()) return nullptr;
    return g_model3d_table[size_t(index)];
}

int32_t model3d_create()
{
    // A free slot is reused before the table grows: with models at 0, 1 and 2, destroying 1 makes
    // the next call return 1.
    for (size_t i = 0; i < g_model3d_table.size(); ++i)
        if (!g_model3d_table[i]) {
            g_model3d_table[i] = new Model3d;
            return int32_t(i);
        }
    if (g_model3d_table.size() == g_model3d_table.capacity()) g_model3d_table.reserve(g_model3d_table.size() + 16);
    g_model3d_table.push_back(new Model3d);
    return int32_t(g_model3d_table.size() - 1);
}

void model3d_clear(Model3d& m)
{
    m.commands.clear();
    m.commands.shrink_to_fit();
    while (m.cache_head) unlink(m, m.cache_head);
    m.cache_count = 0;
}

void model3d_clear(int32_t index)
{
    if (Model3d* m = model3d_get(index)) model3d_clear(*m);
}

void model3d_destroy(int32_t index)
{
    Model3d* m = model3d_get(index);
    if (!m) return;
    model3d_clear(*m);
    delete m;
    // The slot is nulled rather than erased, so the other models keep their indices.
    g_model3d_table[size_t(index)] = nullptr;
}

void model3d_destroy_all()
{
    // Free slots need no test, as model3d_destroy does nothing for them.
    for (size_t i = 0; i < g_model3d_table.size(); ++i) model3d_destroy(int32_t(i));
    g_model3d_table.clear();
    g_model3d_table.shrink_to_fit();
}

void model3d_add_command(int32_t index, uint32_t type, const double values[MODEL_COMMAND_VALUES])
{
    Model3d* m = model3d_get(index);
    if (!m) return;
    Model3dCommand c;
    c.type = type;
    for (int k = 0; k < MODEL_COMMAND_VALUES; ++k) {
        // replay reads each slot as i or f by its fixed position, so this choice must agree with
        // it: slot 3 of MODEL_VERTEX_COLOUR is written and read as i.
        if (model3d_value_is_integer(type, k))
            c.value[k].i = truncate_int(values[k]);
        else
            c.value[k].f = float(values[k]);
    }
    if (m->commands.size() == m->commands.capacity())
        m->commands.reserve(m->commands.empty() ? 32 : m->commands.size() * 2);
    m->commands.push_back(c);
}

void model3d_draw(int32_t index, float x, float y, float z, int32_t texture)
{
    Model3d* m = model3d_get(index);
    if (!m) return;
    Texture* device = device_texture(texture);
    PrimBatch* b = m->cache_head;
    while (b && b->texture_handle != texture) b = b->next;
    if (b && b->texture != device) {
        // The slot's device texture changed since the batch was built: build it again.
        unlink(*m, b);
        b = nullptr;
    }
    if (b) {
        // Bit 0 is cleared in every colour key, which leaves 1 free to mark a batch that never
        // needs recolouring. Draw colours that differ only in that bit share a key: 0x0000FF and
        // 0x0000FE both give 0x0000FE.
        const uint32_t colour = g_draw_colour & ~1u;
        if (b->colour_key != 1u && b->colour_key != colour) prim_batch_recolour(*b, g_draw_colour);
        prim_batch_draw_at(*b, x, y, z);
        return;
    }
    b = new PrimBatch;
    b->colour_key = g_draw_colour & ~1u;
    b->texture_handle = texture;
    b->texture = device;
    b->previous = m->cache_tail;
    if (m->cache_tail)
        m->cache_tail->next = b;
    else
        m->cache_head = b;
    m->cache_tail = b;
    ++m->cache_count;
    // The builder's target is shared state, so the former one is put back after the replay;
    // otherwise later builder calls would go on filling this cached batch.
    PrimBatch* saved = g_draw3d.target;
    g_draw3d.target = b;
    const bool uses_draw_colour = replay(*m, texture);
    g_draw3d.target = saved;
    // No command took the draw colour, so later draws can use the batch whatever that colour is.
    if (!uses_draw_colour) b->colour_key = 1u;
    prim_batch_draw_at(*b, x, y, z);
}
