// gfx/device.h: the graphics device over OpenGL: context, frame begin and present, clears, viewport,
// context loss and re-creation.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct Texture;

// Start-up flags of gpu_init.
enum : uint32_t { GFX_FULLSCREEN = 0x1, GFX_VSYNC = 0x2, GFX_INTERPOLATE = 0x8, GFX_KEEP_ASPECT = 0x10 };
// gfx_clear flags.
enum : uint32_t { CLEAR_COLOUR = 0x1, CLEAR_DEPTH = 0x2 };

/// The one device; only gfx/ writes it.
struct GraphicsDevice {
    PlatformWindow* window = nullptr;
    uint32_t init_flags = 0;
    void* context = nullptr;          ///< the OpenGL context (SDL_GLContext)
    int gl_major = 0, gl_minor = 0;
    int swap_width = 0, swap_height = 0;       ///< the window framebuffer as last (re)built
    int backbuffer_width = 0, backbuffer_height = 0;
    int draw_width = 0, draw_height = 0;
    int desktop_right = 0, desktop_bottom = 0;
    bool fullscreen_wish = false, fullscreen_actual = false;
    bool resizing = false;
    bool vsync_wish = false;
    bool ready = false;
    bool frame_open = false;
    bool first_frame_pending = true;
    bool keep_aspect = false;
    int msaa_requested = 0;           ///< sample count asked for render targets (0 none)
    uint32_t msaa_supported = 0;      ///< bits 2, 4, 8, 16: sample counts the driver offers for targets
    int viewport[4] = {0, 0, 0, 0};   ///< remembered x, y, w, h
    int64_t last_pacing_wait_us = 0;
    int64_t present_duration_us = 0;
};

/// Counters for tests and the debug overlay.
struct GfxStats {
    uint64_t clears = 0;
    uint64_t depth_clears = 0;  ///< clears that wrote a depth-stencil buffer
    uint64_t frame_texture_builds = 0;
    uint64_t device_resets = 0;
    uint64_t presents = 0;
    uint64_t errors_reported = 0;
};

extern GraphicsDevice g_gfx;
/// 1 x 1 opaque white texture that untextured shapes are drawn with (made by gpu_init).
extern Texture* g_shape_texture;
extern GfxStats g_gfx_stats;
/// Test hook: the next present finds the context lost, as a driver reset would report it.
extern bool g_gfx_test_lose_context;

// Start-up and shutdown: the device's entry points. Their steps are in gfx/device_steps.h.
bool gpu_init(PlatformWindow* window, int width, int height, uint32_t flags);
void gpu_shutdown();
inline bool gfx_device_ready() { return g_gfx.ready; }
void gfx_set_vsync(bool on);
/// Keeps `samples` only when it is 0 or a supported count; takes effect at the next display reset.
void gfx_request_msaa(int samples);
/// Custom shaders are always available: every program runs on OpenGL 3.3's shading language.
inline bool gfx_shaders_supported() { return true; }

// Frame: the device's entry points. Without a device both answer false and do nothing.
/// Opens the frame (the frame texture becomes the target), inside a profiler sample.
bool gpu_begin_frame();
/// Ends the frame; with `show` composes it onto the window and presents it, otherwise only waits
/// for the frame slot. Inside a profiler sample.
bool gpu_present(bool show);

/// What the device's frame steps call in the debug overlay, which lies above the device; the
/// program installs them at start-up. Until then nothing is called.
struct DeviceOverlayHooks {
    void (*init)() = nullptr;           ///< once, when the device starts
    void (*markers_open)() = nullptr;   ///< when a frame opens
    void (*frame)() = nullptr;          ///< when a frame ends
};
extern DeviceOverlayHooks g_device_overlay;

// Targets.
/// Clears the current targets: `colour` 0xAABBGGRR; flags bit 0 colour, bit 1 depth and stencil.
/// Copies `source` texel for texel onto the one current colour target, replacing what is there,
/// when that is what drawing it there unblended at its own size would give: equal sizes and
/// formats, no multisampling on either side, the viewport covering the whole target and every
/// colour channel written. False, with nothing done, otherwise.
bool gfx_copy_to_target(Texture* source);
void gfx_clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags);
void gfx_set_viewport_scissor(int x, int y, int w, int h);
/// Sends the remembered viewport again (after the target changed between window and texture).
void gfx_reapply_viewport();
/// Client size of the main window in pixels (0 x 0 without one).
void gfx_window_size(int& w, int& h);

// Results.
/// Debug builds: reports a pending OpenGL error as a device error; false when there was one.
bool gfx_check_gl(const char* what, const char* file, int line);
/// Reports a device failure to the user (logged; a message box outside headless runs).
void gfx_report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

