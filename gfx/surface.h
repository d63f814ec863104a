// gfx/surface.h: surfaces (render-target textures with ids) and the render-target stack.
//
// A surface is a texture slot made as a render target, found by id. Making a surface the target at
// stage 0 saves the viewport, the view rectangle, the current camera's matrices, the no-culling
// flag and the four bound targets on a stack of 17 entries; resetting the target restores them.
// Drawing a surface with the quad kernels lives with them (assets/surface_draw.h).
#pragma once
#include <cstdint>

class Camera;
class Image;

/// The application surface's id when there is none.
inline constexpr int32_t APP_SURFACE_NONE = int32_t(0xFEEEDEADu);
inline constexpr int SURFACE_TARGET_STACK_SIZE = 17;
inline constexpr int SURFACE_TARGET_STAGES = 4;

struct Surface {
    int32_t id = -1;
    int32_t slot = -1;  ///< texture slot, -1 once the texture was released
    int32_t width = 0, height = 0;
};

/// One saved state of the render-target stack.
struct RenderTargetEntry {
    int32_t viewport[4] = {};
    float view[5] = {};  ///< x, y, width, height, angle
    float view_matrix[16] = {};
    float projection[16] = {};
    bool has_matrices = false;  ///< the camera's matrices were saved (newer systems with a current camera)
    bool no_culling = false;
    int32_t targets[SURFACE_TARGET_STAGES] = {-1, -1, -1, -1};
};

extern int32_t g_surface_next_id;
/// Surface ids count from the first again, as every game starts (each pass of the restart loop).
inline void surface_ids_reset() { g_surface_next_id = 0; }
extern int32_t g_surface_targets[SURFACE_TARGET_STAGES];
extern RenderTargetEntry g_target_stack[SURFACE_TARGET_STACK_SIZE];
extern int32_t g_target_depth;
/// Set while the GUI events run: a reset that empties the stack then re-applies the GUI projection.
extern bool g_in_gui_events;

/// What the target stack needs of the room draw (above this folder): setting up the default camera
/// or a camera for a room rectangle, and the GUI projection. The program installs them at start-up;
/// until then the default camera is a plain orthographic view and the others do nothing.
struct SurfaceViewHooks {
    void (*default_camera_setup_2d)(float x, float y, float w, float h, float angle) = nullptr;
    void (*camera_setup_2d)(Camera* camera, float x, float y, float w, float h, float angle) = nullptr;
    void (*gui_projection_set)() = nullptr;
};
extern SurfaceViewHooks g_surface_view_hooks;

/// A new surface of width x height (id -1), or a known id made again; the id, or -1. Sizes below 1
/// or above the texture size limit are refused.
int32_t surface_create(int32_t width, int32_t height, int32_t id);
/// The same with an explicit format kind (1 RGBA16F, 2 RGBA32F, others RGBA8).
int32_t surface_create_format(int32_t width, int32_t height, int32_t id, int32_t format_kind);
/// Frees a surface; the application surface only with `force`.
void surface_free(int32_t id, bool force);
void surface_free_all();
bool surface_exists(int32_t id);
Surface* surface_get(int32_t id);
/// The application surface's size globals for its id; else the record's size; -1 when unknown.
int32_t surface_get_width(int32_t id);
int32_t surface_get_height(int32_t id);
int32_t surface_get_texture(int32_t id);
/// Re-creates the surface at a new size; false (with a runtime error) while it is a target.
bool surface_resize(int32_t id, int32_t width, int32_t height);
/// Frees the texture, keeping the record with slot -1 and size 0 x 0 (the application surface 1 x 1).
void surface_release_texture(int32_t id);
/// Frees the slot of a known surface (leaving the target first when it is bound); its record.
Surface* surface_unlink(int32_t id);
/// Bound now or saved on the stack.
bool surface_is_target(int32_t id);
bool surface_set_target(int32_t stage, int32_t id);
bool surface_reset_target();
int32_t surface_current_target();
int32_t surface_get_target(int32_t stage);
/// A new 32-bit image of the rectangle (parts outside the surface 0); null for an unknown surface,
/// sizes below 1 or a rectangle too large to hold.
Image* surface_read_region(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
/// Number of live surfaces.
int32_t surface_count();
