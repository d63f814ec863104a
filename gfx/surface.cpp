// gfx/surface.cpp: surfaces and the render-target stack.
#include "gfx/surface.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/device.h"
#include "gfx/gfx_log.h"
#include "gfx/image.h"
#include "gfx/pipeline_state.h"
#include "gfx/pixel_read.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "gfx/view_ports.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"

// Keeps a table from id to surface record and a stack of saved drawing states. Each record names a
// texture slot, and creating, resizing or freeing a surface keeps record, slot and the application
// surface's size globals in step. Binding at stage 0 saves the state and then switches device
// target, viewport and projection; a reset undoes the newest save. The bound ids are held here
// next to the device's own target levels, so both have to change together. Queued vertices are
// flushed before a binding changes, because they belong to the old target.
int32_t g_surface_next_id = 0;
int32_t g_surface_targets[SURFACE_TARGET_STAGES] = {-1, -1, -1, -1};
RenderTargetEntry g_target_stack[SURFACE_TARGET_STACK_SIZE];
int32_t g_target_depth = 0;
bool g_in_gui_events = false;
SurfaceViewHooks g_surface_view_hooks;

namespace {

/// Id -> record. Records are heap objects so that pointers handed out stay valid while the table grows.
std::unordered_map<int32_t, Surface*> g_surfaces;

/// A read-back rectangle larger than this many bytes is refused (it could not be held as an image).
constexpr uint64_t READ_REGION_BYTE_LIMIT = 0x7FFFFFFFull - IMAGE_HEADER_BYTES;

void default_camera_setup(float x, float y, float w, float h, float angle)
{
    if (g_surface_view_hooks.default_camera_setup_2d) g_surface_view_hooks.default_camera_setup_2d(x, y, w, h, angle);
    else gpu_set_view_projection(x, y, w, h, angle);
}

// The second test matters when there is no application surface: the global then holds
// APP_SURFACE_NONE, and that value passed as an id would otherwise match.
bool is_app_surface(int32_t id) { return id == g_app_surface.id && id != APP_SURFACE_NONE; }

// Deletes the record only. A texture slot named in it is not freed here, which is why surface_free
// unlinks the surface first.
void table_remove(int32_t id)
{
    auto it = g_surfaces.find(id);
    if (it == g_surfaces.end()) return;
    delete it->second;
    g_surfaces.erase(it);
}

int32_t create(int32_t width, int32_t height, int32_t id, bool explicit_format, int32_t kind)
{
    // Sizes are checked before the table is touched, so a refused size neither uses up an id nor
    // disturbs an existing record.
    if (width < 1 || height < 1) return -1;
    const int limit = gfx_get_texture_size_limit();
    if (width > limit || height > limit) return -1;
    Surface* s = nullptr;
    // A given id must already have a record. That record is filled in again, so pointers to it
    // stay valid; its old slot number is overwritten without being freed, so the texture has to be
    // released beforehand, as surface_resize does.
    if (id >= 0) {
        s = surface_get(id);
        if (!s) return -1;
    } else {
        // The search skips ids still in use, which matters once the counter was reset. With
        // surfaces 0 and 1 alive and the counter at 0, the new id is 2 and the counter becomes 3.
        id = g_surface_next_id;
        while (g_surfaces.count(id)) ++id;
        s = new Surface;
        s->id = id;
        g_surface_next_id = id + 1;
        g_surfaces[id] = s;
    }
    const int32_t slot = texture_create_target(width, height, true, explicit_format, kind);
    if (slot < 0) {
        // Failure removes the record even when a known id was being made again. The application
        // surface keeps its id, so its size queries answer 1 x 1 from the globals.
        if (is_app_surface(id)) g_app_surface.width = g_app_surface.height = 1;
        table_remove(id);
        return -1;
    }
    s->slot = slot;
    s->width = width;
    s->height = height;
    if (is_app_surface(id)) {
        g_app_surface.width = width;
        g_app_surface.height = height;
    }
    return id;
}

}  // namespace

int32_t surface_create(int32_t width, int32_t height, int32_t id) { return create(width, height, id, false, 4); }

int32_t surface_create_format(int32_t width, int32_t height, int32_t id, int32_t format_kind)
{
    return create(width, height, id, true, format_kind);
}

Surface* surface_get(int32_t id)
{
    auto it = g_surfaces.find(id);
    return it == g_surfaces.end() ? nullptr : it->second;
}

bool surface_exists(int32_t id) { return surface_get(id) != nullptr; }
int32_t surface_count() { return int32_t(g_surfaces.size()); }

int32_t surface_get_width(int32_t id)
{
    // The globals are asked before the table, so a released application surface reports 1 here
    // although its record says 0.
    if (is_app_surface(id)) return g_app_surface.width;
    const Surface* s = surface_get(id);
    return s ? s->width : -1;
}

int32_t surface_get_height(int32_t id)
{
    if (is_app_surface(id)) return g_app_surface.height;
    const Surface* s = surface_get(id);
    return s ? s->height : -1;
}

int32_t surface_get_texture(int32_t id)
{
    const Surface* s = surface_get(id);
    return s ? s->slot : -1;
}

Surface* surface_unlink(int32_t id)
{
    Surface* s = surface_get(id);
    if (!s) return nullptr;
    // The surface has to stop being the target before its texture goes. One reset at most is made,
    // since it rewrites the very array this loop walks; only the current bindings are looked at,
    // not the saved entries.
    for (int32_t t : g_surface_targets)
        if (t == id) {
            surface_reset_target();
            break;
        }
    if (s->slot >= 0) texture_free(s->slot);
    s->slot = -1;
    return s;
}

void surface_free(int32_t id, bool force)
{
    if (is_app_surface(id) && !force) return;
    if (!surface_get(id)) return;
    // Queued vertices may still draw with this surface's texture, so they go out while it exists.
    gfx_batch_flush();
    surface_unlink(id);
    table_remove(id);
    // This comes last because is_app_surface compares against the id being cleared.
    if (is_app_surface(id)) g_app_surface.id = APP_SURFACE_NONE;
}

// The application surface goes too, without a force flag. The id counter is left alone, so new ids
// carry on from it until surface_ids_reset.
void surface_free_all()
{
    for (auto& [id, s] : g_surfaces) {
        for (int32_t t : g_surface_targets)
            if (t == id) {
                surface_reset_target();
                break;
            }
        if (s->slot >= 0) texture_free(s->slot);
        delete s;
    }
    g_surfaces.clear();
    g_app_surface.id = APP_SURFACE_NONE;
}

// Does not look at whether the surface is bound; surface_resize rules that out before it calls
// this.
void surface_release_texture(int32_t id)
{
    Surface* s = surface_get(id);
    if (!s) return;
    if (s->slot >= 0) texture_free(s->slot);
    s->slot = -1;
    s->width = s->height = 0;
    if (is_app_surface(id)) g_app_surface.width = g_app_surface.height = 1;
}

bool surface_resize(int32_t id, int32_t width, int32_t height)
{
    // Saved entries count as well as current bindings: a later reset returns to those surfaces,
    // and the device's lower target levels still point at their textures.
    if (surface_is_target(id)) {
        runtime_error_fmt("Cannot resize surface %d while it is a render target", int(id));
        return false;
    }
    if (!surface_get(id)) return false;
    // Refused sizes leave the surface as it was instead of deleting it.
    const int limit = gfx_get_texture_size_limit();
    if (width < 1 || height < 1 || width > limit || height > limit) return false;
    surface_release_texture(id);
    // The record survived the release, so the same id comes back on success. If the texture cannot
    // be made, create has removed the record and the id no longer exists.
    return surface_create(width, height, id) == id;
}

bool surface_is_target(int32_t id)
{
    for (int d = g_target_depth - 1; d >= 0; --d)
        for (int32_t t : g_target_stack[d].targets)
            if (t == id) return true;
    for (int32_t t : g_surface_targets)
        if (t == id) return true;
    return false;
}

// Stage 0 pushes an entry even if the surface is already bound there, so sets and resets pair up.
// Stages 1 to 3 push nothing; their bindings last until the reset that ends the current stage 0
// level.
bool surface_set_target(int32_t stage, int32_t id)
{
    if (stage < 0 || stage >= SURFACE_TARGET_STAGES) return false;
    if (id != g_surface_targets[stage]) {
        if (!gfx_device_ready()) return false;
        gfx_batch_flush();
    }
    Surface* s = surface_get(id);
    if (!s) {
        runtime_error_fmt("Surface %d does not exist and cannot be set as a render target", int(id));
        return false;
    }
    Texture* texture = texture_get(s->slot);
    if (!texture) return false;
    if (g_target_depth >= SURFACE_TARGET_STACK_SIZE) {
        runtime_error_fmt("Render-target stack is full (%d entries)", SURFACE_TARGET_STACK_SIZE);
        return false;
    }
    if (stage > 0) {
        if (g_surface_targets[stage] == id) return true;
        g_surface_targets[stage] = id;
        return gfx_set_target(stage, texture);
    }
    RenderTargetEntry& e = g_target_stack[g_target_depth];
    std::memcpy(e.viewport, g_gfx.viewport, sizeof e.viewport);
    // Only a current camera has matrices to save. Otherwise the view rectangle and angle alone
    // must be enough to rebuild the projection.
    Camera* camera = g_format.new_systems ? g_camera_manager.current() : nullptr;
    if (camera) {
        e.view[0] = camera->view_x(); e.view[1] = camera->view_y();
        e.view[2] = camera->view_width(); e.view[3] = camera->view_height(); e.view[4] = camera->angle();
        std::memcpy(e.view_matrix, camera->view().m, sizeof e.view_matrix);
        std::memcpy(e.projection, camera->projection().m, sizeof e.projection);
        e.has_matrices = true;
    } else {
        view_get_rect(e.view);
        e.has_matrices = false;
    }
    e.no_culling = g_draw_no_culling;
    std::memcpy(e.targets, g_surface_targets, sizeof e.targets);
    ++g_target_depth;
    // Binding the same surface again needs no device work. After setting 5 twice from an empty
    // stack, the depth is 2 and the top entry already lists 5, so the first reset only lowers the
    // depth to 1 and the second one really switches back.
    if (g_surface_targets[0] == id) return true;
    // The push copies the current device level, so stages 1 to 3 stay bound while the next call
    // replaces colour target 0 and the depth target.
    if (!gfx_target_push()) {
        runtime_error_fmt("Cannot push render target for surface %d: too many nested targets", int(id));
        return false;
    }
    if (!gfx_set_target(0, texture)) return false;
    gpu_set_viewport(0, 0, s->width, s->height);
    if (g_format.new_systems) default_camera_setup(0, 0, float(s->width), float(s->height), 0);
    else gpu_set_view_projection(0, 0, float(s->width), float(s->height), 0);
    // Recorded only after the device calls succeeded, so the id list does not name a target that
    // was refused.
    g_surface_targets[0] = id;
    transforms_mark_dirty();
    return true;
}

bool surface_reset_target()
{
    if (g_target_depth <= 0) {
        runtime_error_fmt("Render-target stack is empty: surface_reset_target has no matching set");
        return false;
    }
    // This refers into the stack array and is still read after the depth is lowered, so nothing
    // called below may push a new entry before the function ends.
    const RenderTargetEntry& e = g_target_stack[g_target_depth - 1];
    const bool changed = std::memcmp(e.targets, g_surface_targets, sizeof e.targets) != 0;
    if (changed) {
        if (!gfx_device_ready()) return false;
        gfx_batch_flush();
        // The device set was pushed only when stage 0 changed; stage 1..3 changes live in this level.
        if (e.targets[0] != g_surface_targets[0]) {
            if (!gfx_target_pop()) return false;
        }
        for (int stage = 1; stage < SURFACE_TARGET_STAGES; ++stage)
            if (e.targets[stage] != g_surface_targets[stage]) {
                // A saved id of -1, or one whose surface was freed meanwhile, finds no record, and
                // the stage is then unbound.
                Surface* s = surface_get(e.targets[stage]);
                gfx_set_target(stage, s ? texture_get(s->slot) : nullptr);
            }
    }
    --g_target_depth;
    std::memcpy(g_surface_targets, e.targets, sizeof e.targets);
    g_draw_no_culling = e.no_culling;
    // Tested first, so in this case the saved viewport and view are not put back here; the hook
    // runs even when no binding changed.
    if (g_in_gui_events && g_target_depth == 0) {
        if (g_surface_view_hooks.gui_projection_set) g_surface_view_hooks.gui_projection_set();
    } else if (changed) {
        gpu_set_viewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
        if (g_format.new_systems) {
            Camera* camera = g_camera_manager.current();
            if (camera && g_surface_view_hooks.camera_setup_2d)
                g_surface_view_hooks.camera_setup_2d(camera, e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
            // The saved matrices go in after the camera hook, because they must win over whatever
            // it derived from the rectangle. With no matrices saved, the hook's result stands.
            if (camera && e.has_matrices) {
                Matrix4 v, p;
                std::memcpy(v.m, e.view_matrix, sizeof v.m);
                std::memcpy(p.m, e.projection, sizeof p.m);
                camera->set_view(v);
                camera->set_projection(p);
                camera->update();
            } else if (!camera) {
                gpu_set_view_projection(e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
            }
        } else {
            gpu_set_view_projection(e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
        }
    }
    if (changed) transforms_mark_dirty();
    return true;
}

// Inspection for tests: the surface bound at stage 0.
int32_t surface_current_target() { return g_surface_targets[0]; }

int32_t surface_get_target(int32_t stage)
{
    return stage >= 0 && stage < SURFACE_TARGET_STAGES ? g_surface_targets[stage] : -1;
}

Image* surface_read_region(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!gfx_device_ready()) return nullptr;
    const Surface* s = surface_get(id);
    Texture* texture = s ? texture_get(s->slot) : nullptr;
    if (!texture) return nullptr;
    // The product is taken in 64 bits: 40000 x 40000 x 4 is 6400000000, which would wrap to
    // 2105032704 in 32 bits and slip under the limit.
    if (width < 1 || height < 1 || uint64_t(width) * uint64_t(height) * 4u > READ_REGION_BYTE_LIMIT) return nullptr;
    // Drawing still queued for the surface must reach its texture before it is read.
    gfx_batch_flush();
    // The sums are widened so that a large x or y plus the size cannot overflow.
    const bool inside = x >= 0 && y >= 0 && int64_t(x) + width <= s->width && int64_t(y) + height <= s->height;
    if (!inside)
        gfx_log_debug("surface_read_region: rectangle %d, %d, %d x %d lies partly outside surface %d",
                   int(x), int(y), int(width), int(height), int(id));
    // The device layer zeroes what lies outside the texture; null means nothing lies inside.
    uint32_t* px = gfx_read_texture_region(texture, x, y, width, height);
    // From here on an image is returned even if the read gave null; its rows are then filled with
    // zeros.
    Image* image = image_new();
    image->set_format(IMAGE_32BIT);
    image->set_width(width);
    image->set_height(height);
    for (int r = 0; r < height; ++r) {
        uint8_t* row = image->lock(r, nullptr, nullptr);
        if (!row) continue;
        if (px) std::memcpy(row, px + size_t(r) * size_t(width), size_t(width) * 4);
        else std::memset(row, 0, size_t(width) * 4);
    }
    image->unlock();
    std::free(px);
    return image;
}
