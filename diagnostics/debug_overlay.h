// diagnostics/debug_overlay.h: the on-screen debug overlay drawn at the end of every frame: a bar of
// timing markers, the frame rate, a header panel and the audio panels, chosen by the bits of
// g_debug_overlay_flags (1 header, 2 time bars, 8 toggles, 0x10 mixer, 0x20 sync group) and
// toggled on the running game by pressing hidden sequences of screen cells. It draws with its
// own bitmap font (diagnostics/overlay_font.h) in window pixels through the vertex batch; its text and
// rectangle helpers serve other panels too.
#pragma once
#include <cstdint>

struct Texture;

/// Frames counted by the overlay's frame step.
extern uint64_t g_frame_counter;
/// Frame-rate statistics, kept once more than 100 frames were drawn.
extern int32_t g_debug_fps_min, g_debug_fps_max, g_debug_fps_average;

inline constexpr int DEBUG_MARKER_LIMIT = 1024;
/// A marker lasting this many microseconds spans the whole window width.
inline constexpr double DEBUG_REFERENCE_FRAME_US = 66666.664;
inline constexpr uint32_t DEBUG_ROOT_MARKER_COLOUR = 0xFF000080;

struct DebugMarker {
    int64_t start = 0, end = 0;
    uint32_t colour = 0;  ///< 0xAARRGGBB
    const char* name = nullptr;
};

/// The frame of markers, for the bars and for tests.
struct DebugMarkerFrame {
    DebugMarker markers[DEBUG_MARKER_LIMIT];
    int32_t count = 0;
    int32_t open[DEBUG_MARKER_LIMIT];
    int32_t open_count = 0;
    int32_t ignored_open = 0;  ///< begins ignored past the limit whose ends are still to come
    bool frame_open = false;
    int64_t frame_start = 0;
};
extern DebugMarkerFrame g_debug_markers;

/// What the overlay asks of the world above it; installed at start-up, each may stay null.
struct DebugOverlayWorld {
    bool (*paused)() = nullptr;              ///< the debugger holds the game: no marker bars
    bool (*loader_marker)() = nullptr;       ///< the object loader's marker flag
    const char* (*info_line)() = nullptr;    ///< the header's second line, or null
};
extern DebugOverlayWorld g_debug_overlay_world;

/// Sets up the overlay: the font texture (once) and the line height.
void debug_overlay_init();
/// Frees the font texture (the device is going away).
void debug_overlay_shutdown();
/// The line height in pixels.
int debug_overlay_line_height();
/// Opens a new frame of markers with the root marker.
void debug_markers_reset();
/// Opens a frame of markers unless one is open: the device's frame begin calls it, so markers of
/// the frame begun before it (the wait for the frame's slot) stay in the frame.
void debug_markers_open();
void debug_marker_begin(uint32_t colour, const char* name);
void debug_marker_end();
/// Draws the overlay and closes the frame of markers.
void debug_overlay_frame();
/// A mouse press at (x, y) in window pixels, as the frame step handles it.
void debug_overlay_press(float x, float y);

/// One step of a press sequence: the cell (column, row) of a 10 x 10 grid and a tolerance.
struct DebugPressSequence {
    const uint32_t* steps;  ///< column | row << 8 | tolerance << 16
    int32_t length;
    int32_t current = 0;
};
/// Feeds a press at grid cell (column, row); true when it completed the sequence. Cells outside
/// the grid change nothing; a wrong cell starts the sequence over.
bool debug_overlay_sequence_step(DebugPressSequence& sequence, int32_t column, int32_t row);
/// The two sequences: 7 steps (shows the header) and 8 steps (shows the toggles).
extern DebugPressSequence g_debug_header_sequence, g_debug_toggle_sequence;

// Drawing helpers (between debug_overlay_begin and debug_overlay_end).
void debug_overlay_begin();
void debug_overlay_end();
/// A filled rectangle; colour 0xAARRGGBB.
void debug_overlay_rect(float x, float y, float w, float h, uint32_t colour);
/// Glyph quads for up to n characters (n < 0: to the end); answers the pen's advance.
float debug_text_quads(float x, float y, float x_scale, float y_scale, uint32_t colour, const char* text, int n);
/// The width in pixels of up to n characters (n < 0: to the end).
float debug_text_width(const char* text, int n);
float debug_text_printf(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
float debug_text_printf_outlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
float debug_text_printf_centred(float y, float span, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
float debug_text_centred(float y, uint32_t outline, uint32_t colour, const char* text);
// An empty step at shut-down; nothing needs to happen there.
inline void debug_overlay_stub() {}
/// A virtual key's box: two white untextured triangles (x1,y1) (x2,y1) (x2,y2) and (x2,y2) (x1,y2)
/// (x1,y1) at depth 0.5, inside its own 2D overlay drawing.
void debug_overlay_key_rect(float x1, float y1, float x2, float y2);
/// The font texture (null before init or without a device).
Texture* debug_overlay_font_texture();
