// diagnostics/debug_overlay.cpp: timing markers, the overlay's panels, its press sequences and its
// bitmap-font text.
#include "diagnostics/debug_overlay.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/mixer/mixer_debug_overlay.h"
#include "audio/stream_set.h"
#include "data/game_options.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/matrix.h"
#include "gfx/pipeline_state.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "gfx/vertex_batch.h"
#include "input/input_state.h"
#include "diagnostics/overlay_font.h"
#include "runtime/clock.h"

// Records timed markers during a frame and draws them on screen with frame rates, draw counts and
// audio panels. The first marker or open call starts a frame and its root marker;
// debug_overlay_frame ends the root, updates the rates, handles a mouse press and draws the panels
// whose bits are set in g_debug_overlay_flags. Two press sequences on a 10 x 10 grid of the window
// reveal the header and its buttons. Panels draw between debug_overlay_begin and
// debug_overlay_end, and their texts and rectangles share the font texture.
uint64_t g_frame_counter = 0;
// A minimum of 0 means that no rate has been taken yet; frame_rate_update replaces it with the
// first one.
int32_t g_debug_fps_min = 0, g_debug_fps_max = 0, g_debug_fps_average = 0;
DebugMarkerFrame g_debug_markers;
DebugOverlayWorld g_debug_overlay_world;

namespace {

constexpr double MICROSECONDS_PER_SECOND = 1000000.0;
constexpr int TAB_STOP = 64;            // pixels between tab stops
constexpr int TEXT_BUFFER = 2048;
constexpr const char* ROOT_MARKER_NAME = "Frame";
// Slot i of s_saved_states holds the value of entry i here, so both arrays must keep the same
// length and order.
constexpr int SAVED_STATES[4] = {RS_DEPTH_TEST, RS_CULL_MODE, RS_FOG, RS_LIGHTING};

// Null until debug_overlay_init succeeds; without it debug_overlay_frame draws no panel but still
// does its timing and input.
Texture* s_font = nullptr;
int s_line_height = 0;
// The font texture's size: the font image plus one white row that rectangles sample, padded as
// the device pads textures (texture coordinates are fractions of the padded size).
int s_texture_width = 0;
int s_texture_height = 0;
int32_t s_previous_fps = 0;
uint64_t s_draws_at_reset = 0, s_vertices_at_reset = 0;
uint64_t s_previous_draws = 0, s_previous_vertices = 0;
// Room for one saved set, so debug_overlay_begin and debug_overlay_end pairs must not be nested:
// an inner begin would overwrite what the outer end restores.
uint32_t s_saved_states[4] = {};
float s_saved_view[16], s_saved_projection[16];

// The two press sequences: cells of the 10 x 10 grid, each with a tolerance of 1 cell.
constexpr uint32_t cell(uint32_t column, uint32_t row, uint32_t tolerance) { return column | row << 8 | tolerance << 16; }
// Corners clockwise from the top left, then the centre twice, then the top right.
const uint32_t HEADER_STEPS[7] = {cell(0, 0, 1), cell(9, 0, 1), cell(9, 9, 1), cell(0, 9, 1),
                                  cell(5, 5, 1), cell(5, 5, 1), cell(9, 0, 1)};
// Along the top edge left to right, then down the right edge.
const uint32_t TOGGLE_STEPS[8] = {cell(0, 0, 0), cell(3, 0, 0), cell(6, 0, 0), cell(9, 0, 0),
                                  cell(9, 3, 0), cell(9, 6, 0), cell(9, 9, 0), cell(0, 9, 1)};

/// 0xAARRGGBB to the device's 0xAABBGGRR.
uint32_t device_colour(uint32_t argb)
{
    // Alpha and green stay in place while red and blue trade ends: 0xFF112233 becomes 0xFF332211.
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// Falls back to the client area when the first query gives no usable size. The floor of 1 matters
// because callers divide by both values.
void window_size(float& w, float& h)
{
    int iw = 0, ih = 0;
    gfx_window_size(iw, ih);
    if (iw <= 0 || ih <= 0) {
        iw = window_client_width();
        ih = window_client_height();
    }
    w = float(std::max(iw, 1));
    h = float(std::max(ih, 1));
}

// Two triangles of a quad: (x0, y0)-(x1, y1) with texture corners (u0, v0)-(u1, v1).
void quad(VertexTextured* v, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, float z,
          uint32_t colour)
{
    // The corners run clockwise from the top left on screen; a and c are used twice, as the
    // triangles a-b-c and c-d-a share that diagonal.
    const VertexTextured a{u0, v0, colour, x0, y0, z}, b{u1, v0, colour, x1, y0, z}, c{u1, v1, colour, x1, y1, z},
        d{u0, v1, colour, x0, y1, z};
    v[0] = a, v[1] = b, v[2] = c, v[3] = c, v[4] = d, v[5] = a;
}

/// Texture coordinates of the white row that plain rectangles sample.
void white_uv(float& u, float& v)
{
    u = 0.5f / float(s_texture_width > 0 ? s_texture_width : g_overlay_font_width);
    v = (float(s_texture_height) - 0.5f) / float(s_texture_height);
}

// Entry 2 of a glyph is its width, and zero means there is nothing to draw. Codes above 136 are
// not looked up in the table; they are left undrawn but move the pen by the width of 'M'.
bool glyph_drawn(unsigned char c) { return c != ' ' && c <= 136 && g_overlay_glyphs[c][2] != 0; }
float glyph_advance(unsigned char c) { return c <= 136 ? float(g_overlay_glyphs[c][2]) : float(g_overlay_glyphs['M'][2]); }

float next_tab(float pen, float origin)
{
    float offset = pen - origin;
    // Moves to the next stop strictly after the pen: from origin 0, a pen at 70 goes to 128, and a
    // pen exactly at 64 also goes to 128.
    return origin + (float(int(offset) / TAB_STOP) + 1.0f) * float(TAB_STOP);
}

float vtext(float x, float y, uint32_t colour, const char* format, va_list args)
{
    // Longer output is cut to 2047 characters and its terminator.
    char text[TEXT_BUFFER];
    std::vsnprintf(text, sizeof text, format, args);
    return debug_text_quads(x, y, 1.0f, 1.0f, colour, text, -1);
}

// Draws the text four times, shifted one pixel along each diagonal, then once on top in its own
// colour. The added 2 pixels account for the outline on both sides.
float outlined(float x, float y, uint32_t outline, uint32_t colour, const char* text)
{
    static const float OFFSETS[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& o : OFFSETS) debug_text_quads(x + o[0], y + o[1], 1.0f, 1.0f, outline, text, -1);
    return debug_text_quads(x, y, 1.0f, 1.0f, colour, text, -1) + 2.0f;
}

void draw_marker_bars(float width)
{
    DebugMarkerFrame& f = g_debug_markers;
    if (f.count > 0) {
        auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, s_font, VERTEX_FORMAT_TEXTURED, 6 * f.count));
        if (v) {
            float u = 0, t = 0;
            white_uv(u, t);
            // Oldest first: a marker opened inside another is drawn over it and stays in sight
            // (the root marker spans the whole frame and would cover every other one).
            for (int32_t i = 0; i < f.count; ++i, v += 6) {
                const DebugMarker& m = f.markers[i];
                // The full width stands for DEBUG_REFERENCE_FRAME_US, so a marker starting halfway
                // through that span begins at the middle tick. A longer frame runs past the right
                // edge.
                const float x0 = float(double(m.start - f.frame_start) / DEBUG_REFERENCE_FRAME_US * width);
                const float x1 = float(double(m.end - f.frame_start) / DEBUG_REFERENCE_FRAME_US * width);
                quad(v, x0, 10, x1, 20, u, t, u, t, 0.5f, device_colour(m.colour));
            }
        }
    }
    // Five vertical ticks of two vertices each divide the reference frame into quarters: at a
    // width of 800 they stand at 0, 200, 400, 600 and 800. Their smaller z differs from that of
    // the bars.
    auto* l = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_LINE_LIST, s_font, VERTEX_FORMAT_TEXTURED, 10));
    if (!l) return;
    float u = 0, t = 0;
    white_uv(u, t);
    for (int i = 0; i < 5; ++i) {
        const float x = width * float(i) / 4.0f;
        l[2 * i] = VertexTextured{u, t, 0xFFFFFFFFu, x, 8, 0.4f};
        l[2 * i + 1] = VertexTextured{u, t, 0xFFFFFFFFu, x, 20, 0.4f};
    }
}

void draw_header(float width)
{
    debug_overlay_rect(0, 0, width, 100, 0xC0000000u);
    // The world's callbacks are optional, so each pointer is tested before it is called.
    const bool marker = g_debug_overlay_world.loader_marker && g_debug_overlay_world.loader_marker();
    debug_text_printf_centred(40, width, 0xFFFFFFFFu, "Player %d.%d build %d debug overlay %c", 1, 0, 999,
                              marker ? '*' : ' ');
    if (g_debug_overlay_world.info_line) {
        if (const char* info = g_debug_overlay_world.info_line()) debug_text_printf_centred(54, width, 0xFFFFFFFFu, "%s", info);
    }
    debug_text_printf(width - 80, 80, 0xFFFFFFFFu, "[close]");
    // Bit 8 shows the two switches. debug_overlay_press repeats their positions as fixed numbers,
    // so moving a label means moving its hit box as well.
    if (g_debug_overlay_flags & 8) {
        debug_text_printf(10, 10, 0xFFFFFFFFu, "%s", (g_debug_overlay_flags & 2) ? "bars: on" : "bars: off");
        debug_text_printf(10, 30, 0xFFFFFFFFu, "%s", (g_debug_overlay_flags & 0x10) ? "audio: on" : "audio: off");
    }
}

// Handed to the mixer overlay as a callback; an index without a voice counts as inactive.
bool voice_active(int32_t index)
{
    const AudioVoice* v = g_audio_voices.at(index);
    return v && v->active;
}

void draw_mixer_panel()
{
    const MixerOverlay panel = mixer_draw_debug_overlay(voice_active);
    float y = panel.y;
    constexpr float BOX_WIDTH = 16;
    for (const MixerOverlayLine& line : panel.lines) {
        // Each line starts again at the panel's left edge. Its columns are 120 pixels apart, and
        // its boxes follow after the last column with a 2-pixel gap between them.
        float x = panel.x;
        for (const std::string& column : line.columns) {
            debug_text_printf_outlined(x, y, line.outline, line.colour, "%s", column.c_str());
            x += 120;
        }
        for (const MixerOverlayBox& box : line.boxes) {
            const float h = float(s_line_height - 2);
            debug_overlay_rect(x, y, BOX_WIDTH, h, box.colour);
            debug_text_printf(x + 1, y, box.text_colour, "%d", box.buffer_id);
            // The play position on the current buffer: a one-pixel mark across the box.
            if (box.marker >= 0) debug_overlay_rect(x + box.marker * BOX_WIDTH, y, 1, h, box.text_colour);
            x += 18;
        }
        y += float(s_line_height);
    }
}

void draw_sync_panel()
{
    for (const SyncOverlayRow& row : audio_draw_group_overlay()) {
        debug_text_printf_outlined(row.x, row.y, 0xFF000000u, row.colour, "%s", row.text.c_str());
        // The box list is flat pairs of left edge and width. The i + 1 test leaves out an unpaired
        // last value.
        for (size_t i = 0; i + 1 < row.boxes.size(); i += 2)
            debug_overlay_rect(row.boxes[i], row.y + float(s_line_height), row.boxes[i + 1], 4, row.colour);
        if (row.marker >= 0) debug_overlay_rect(row.marker, row.y + float(s_line_height), 1, 6, 0xFFFF0000u);
    }
}

// The displayed rate uses the root marker's span alone, while the minimum, maximum and average
// also count the pacing wait. A span of 10000 us shows 100 fps, but with 10000 us of waiting it
// enters the statistics as 50.
void frame_rate_update(const DebugMarker& root)
{
    const int64_t span = std::max<int64_t>(root.end - root.start, 1);
    s_previous_fps = int32_t(MICROSECONDS_PER_SECOND / double(span));
    // Early frames are kept out of the statistics, so start-up does not fix the minimum.
    if (g_frame_counter > 100) {
        const int64_t whole = span + std::max<int64_t>(g_gfx.last_pacing_wait_us, 0);
        const int32_t rate = int32_t(MICROSECONDS_PER_SECOND / double(std::max<int64_t>(whole, 1)));
        if (g_debug_fps_min == 0 || rate < g_debug_fps_min) g_debug_fps_min = rate;
        if (rate > g_debug_fps_max) g_debug_fps_max = rate;
        // Each new rate weighs as much as the whole history before it. From 0, a steady 60 gives
        // 30, 45, 52 and so on.
        g_debug_fps_average = (rate + g_debug_fps_average) / 2;
    }
    ++g_frame_counter;
}

}  // namespace

// Each sequence keeps its own progress between presses; the toggle sequence advances only while
// the header is showing.
DebugPressSequence g_debug_header_sequence{HEADER_STEPS, 7};
DebugPressSequence g_debug_toggle_sequence{TOGGLE_STEPS, 8};

// Inspection for tests and the overlay's layout: its font and line height.
Texture* debug_overlay_font_texture() { return s_font; }
int debug_overlay_line_height() { return s_line_height; }

void debug_overlay_init()
{
    // Set before the early return, so the line height is valid even when there is no device or the
    // font already exists.
    s_line_height = g_overlay_font_metric + 2;
    if (s_font || !gfx_device_ready()) return;
    const int w = g_overlay_font_width, h = g_overlay_font_height + 1;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFFFFFFFFu);
    // The font image supplies the alpha and the colour stays white, so the vertex colour tints the
    // text. The extra last row keeps the opaque white of the initial fill.
    for (int i = 0; i < w * g_overlay_font_height; ++i) pixels[size_t(i)] = uint32_t(g_overlay_font_image[i]) << 24 | 0x00FFFFFFu;
    s_font = gfx_texture_from_rgba(pixels.data(), w, h);
    s_texture_width = s_font ? s_font->width : w;
    s_texture_height = s_font ? s_font->height : h;
}

// Frees the overlay's font, for tests that make it again; the player's exit leaves it to the device's end.
void debug_overlay_shutdown()
{
    if (s_font) gfx_texture_free(s_font);
    // Clearing the pointer lets debug_overlay_init make the font again.
    s_font = nullptr;
}

void debug_markers_reset()
{
    DebugMarkerFrame& f = g_debug_markers;
    f.count = 0;
    f.open_count = 0;
    f.ignored_open = 0;
    // Must be set before the root marker is opened below: debug_marker_begin calls this function
    // whenever the frame is not open, and the two would call each other without end.
    f.frame_open = true;
    f.frame_start = time_now_us();
    s_draws_at_reset = g_batch_stats.draw_calls;
    s_vertices_at_reset = g_batch_stats.vertices_this_frame;
    debug_marker_begin(DEBUG_ROOT_MARKER_COLOUR, ROOT_MARKER_NAME);
}

// Within an open frame this does nothing, so the markers gathered so far are kept.
void debug_markers_open()
{
    if (!g_debug_markers.frame_open) debug_markers_reset();
}

void debug_marker_begin(uint32_t colour, const char* name)
{
    DebugMarkerFrame& f = g_debug_markers;
    if (!f.frame_open) debug_markers_reset();
    if (f.count >= DEBUG_MARKER_LIMIT) {
        // Counted, so that its end closes nothing below it.
        ++f.ignored_open;
        return;
    }
    DebugMarker& m = f.markers[f.count];
    // The end starts equal to the start, so a marker that is not closed before drawing has zero
    // width.
    m.start = m.end = time_now_us();
    m.colour = colour;
    m.name = name;
    // The open list is a stack of marker indices: the marker keeps its place in start order while
    // its index is pushed for debug_marker_end.
    f.open[f.open_count++] = f.count++;
}

void debug_marker_end()
{
    DebugMarkerFrame& f = g_debug_markers;
    // The marker count does not shrink within a frame, so once the limit is reached later begins
    // are ignored too. The ignored markers are therefore the innermost ones and their ends come
    // first.
    if (f.ignored_open > 0) {
        --f.ignored_open;
        return;
    }
    // An end without a matching begin is dropped instead of reading below the stack.
    if (f.open_count == 0) return;
    f.markers[f.open[--f.open_count]].end = time_now_us();
}

bool debug_overlay_sequence_step(DebugPressSequence& s, int32_t column, int32_t row)
{
    // A press outside the grid leaves the progress as it is, unlike a wrong cell inside it.
    if (column < 0 || column > 9 || row < 0 || row > 9) return false;
    // A step packs column, row and tolerance into one byte each: cell(9, 0, 1) is 0x10009 and
    // accepts columns 8 to 9 and rows 0 to 1 of the grid.
    const uint32_t step = s.steps[s.current];
    const int32_t want_column = int32_t(step & 0xFF), want_row = int32_t((step >> 8) & 0xFF);
    const int32_t tolerance = int32_t((step >> 16) & 0xFF);
    if (std::abs(column - want_column) <= tolerance && std::abs(row - want_row) <= tolerance) {
        if (++s.current >= s.length) {
            s.current = 0;
            return true;
        }
        return false;
    }
    // A wrong cell restarts the sequence and is not itself tried as the first step, so the first
    // cell must be pressed again.
    s.current = 0;
    return false;
}

void debug_overlay_press(float x, float y)
{
    float width = 0, height = 0;
    window_size(width, height);
    // Scales the press to the grid: x = 700 in a window 1280 wide gives 5.46, which is column 5. A
    // press at the far edge gives 10, which the sequence step refuses.
    const float gx = x / width * 10.0f, gy = y / height * 10.0f;
    // Cells outside the window are left out (a negative fraction is not cell 0).
    const int32_t column = gx < 0 ? -1 : int32_t(gx), row = gy < 0 ? -1 : int32_t(gy);
    int32_t& flags = g_debug_overlay_flags;
    if (flags & 1) {
        if (x > width - 80 && x < width - 16 && y >= 81 && y <= 95) {
            // Closing hides the header and its switches; the bars and the audio panel stay as they
            // were set.
            flags &= ~(1 | 8);
            return;
        }
        if (flags & 8) {
            if (x >= 11 && x <= 73 && y >= 11 && y <= 25)
                flags ^= 2;
            else if (x >= 10 && x < 10 + 64 && y >= 30 && y < 30 + 16)
                flags ^= 0x10;
            // While the switches show, a press elsewhere is swallowed and does not feed the toggle
            // sequence.
            return;
        }
        if (debug_overlay_sequence_step(g_debug_toggle_sequence, column, row)) flags |= 8;
        return;
    }
    if (debug_overlay_sequence_step(g_debug_header_sequence, column, row)) flags |= 1;
}

void debug_overlay_frame()
{
    DebugMarkerFrame& f = g_debug_markers;
    if (!f.frame_open) debug_markers_reset();
    // The innermost open marker is the root once the frame's phases are closed; any other
    // open marker is forgotten.
    if (f.open_count > 0) f.markers[f.open[f.open_count - 1]].end = time_now_us();
    f.open_count = 0;
    f.ignored_open = 0;
    // Marker 0 is the root. Its end has to be set by now, since the rates come from its span.
    frame_rate_update(f.markers[0]);

    // Handled before the flags are copied below, so a press that changes them takes effect in the
    // same frame.
    if (mouse_button_pressed(1, 0)) debug_overlay_press(float(g_input.mouse_x), float(g_input.mouse_y));

    const int32_t flags = g_debug_overlay_flags;
    if ((flags & (1 | 2 | 0x10 | 0x20)) && s_font) {
        float width = 0, height = 0;
        window_size(width, height);
        debug_overlay_begin();
        if (flags & 2) {
            const bool paused = g_debug_overlay_world.paused && g_debug_overlay_world.paused();
            // A pause hides the bars, while the line with the rate and the counts is still drawn.
            if (!paused) draw_marker_bars(width);
            debug_text_printf_outlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%d fps  %llu draws  %llu vertices", s_previous_fps,
                                       static_cast<unsigned long long>(s_previous_draws),
                                       static_cast<unsigned long long>(s_previous_vertices));
        }
        if (flags & 1) draw_header(width);
        if (flags & 0x10) draw_mixer_panel();
        if (flags & 0x20) draw_sync_panel();
        debug_overlay_end();
    }
    // Taken after the panels have been drawn, so the numbers shown on screen are those of the
    // previous frame.
    s_previous_draws = g_batch_stats.draw_calls - s_draws_at_reset;
    s_previous_vertices = g_batch_stats.vertices_this_frame;
    // With the frame closed, the next marker or open call resets the list and starts a new root.
    f.frame_open = false;
}

// Saves the states and matrices, then sets up a view in window pixels with y growing downwards.
// Everything drawn by the text and rectangle calls relies on this setup.
void debug_overlay_begin()
{
    g_render_states.push();
    for (int i = 0; i < 4; ++i) s_saved_states[i] = g_render_states.get(SAVED_STATES[i]);
    gfx_get_matrix(MATRIX_VIEW, s_saved_view);
    gfx_get_matrix(MATRIX_PROJECTION, s_saved_projection);
    float w = 0, h = 0;
    window_size(w, h);
    Matrix4 view, projection;
    // Moves the window's centre to the origin: for 800 x 600 the shift is about -400 and -300. The
    // 16000 puts the small z values of the quads well between the near and far planes, 1 and
    // 32000.
    matrix_translation(view, -w / 2 - 1 / w, -h / 2 + 1 / h, 16000);
    matrix_ortho(projection, w, -h, 1, 32000);
    gfx_set_matrix(MATRIX_VIEW, view.m);
    gfx_set_matrix(MATRIX_PROJECTION, projection.m);
    for (int state : SAVED_STATES) g_render_states.set(state, 0);
    g_render_states.set(RS_ALPHA_BLEND, 1);
    gfx_set_texture(0, s_font);
}

void debug_overlay_end()
{
    // The batch must go out first; quads still waiting would otherwise be drawn with the restored
    // matrices and states.
    gfx_batch_flush();
    gfx_set_texture(0, nullptr);
    for (int i = 0; i < 4; ++i) g_render_states.set(SAVED_STATES[i], s_saved_states[i]);
    g_render_states.set(RS_ALPHA_BLEND, 1);
    gfx_set_matrix(MATRIX_VIEW, s_saved_view);
    gfx_set_matrix(MATRIX_PROJECTION, s_saved_projection);
    g_render_states.pop();
}

void debug_overlay_rect(float x, float y, float w, float h, uint32_t colour)
{
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, s_font, VERTEX_FORMAT_TEXTURED, 6));
    if (!v) return;
    float u = 0, t = 0;
    white_uv(u, t);
    quad(v, x, y, x + w, y + h, u, t, u, t, 0.7f, device_colour(colour));
}

// Brings its own begin and end, so it must be called outside another such pair. The rectangle is
// untextured and takes two corners, not a corner and a size.
void debug_overlay_key_rect(float x1, float y1, float x2, float y2)
{
    debug_overlay_begin();
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_TEXTURED, 6));
    if (v) {
        const uint32_t white = 0xFFFFFFFFu;
        v[0] = {0, 0, white, x1, y1, 0.5f};
        v[1] = {0, 0, white, x2, y1, 0.5f};
        v[2] = {0, 0, white, x2, y2, 0.5f};
        v[3] = {0, 0, white, x2, y2, 0.5f};
        v[4] = {0, 0, white, x1, y2, 0.5f};
        v[5] = {0, 0, white, x1, y1, 0.5f};
    }
    debug_overlay_end();
}

// Follows the same pen rules as debug_text_quads at scale 1, tabs included, so centred text lines
// up with what is drawn. A negative n measures the whole text.
float debug_text_width(const char* text, int n)
{
    if (!text) return 0;
    float pen = 0;
    for (int i = 0; text[i] && (n < 0 || i < n); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        pen = c == '\t' ? next_tab(pen, 0) : pen + glyph_advance(c);
    }
    return pen;
}

float debug_text_quads(float x, float y, float x_scale, float y_scale, uint32_t colour, const char* text, int n)
{
    if (!text) return 0;
    int length = 0;
    while (text[length] && (n < 0 || length < n)) ++length;
    if (length == 0) return 0;
    // Reserves six vertices for each character, drawn or not; the surplus is handed back at the
    // end. A missing batch gives an advance of 0.
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, s_font, VERTEX_FORMAT_TEXTURED, 6 * length));
    if (!v) return 0;
    const uint32_t device = device_colour(colour);
    const float tw = float(s_texture_width > 0 ? s_texture_width : g_overlay_font_width), th = float(s_texture_height > 0 ? s_texture_height : g_overlay_font_height + 1);
    float pen = x;
    int skipped = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // Tab stops are measured from the start of the text and are not scaled.
            pen = next_tab(pen, x);
            ++skipped;
            continue;
        }
        if (!glyph_drawn(c)) {
            pen += glyph_advance(c) * x_scale;
            ++skipped;
            continue;
        }
        const unsigned char* g = g_overlay_glyphs[c];
        const float w = float(g[2]), h = float(g[3]);
        // The glyph's entries are its left, top, width and height in texture pixels; dividing by
        // the texture size gives the coordinates.
        quad(v, pen, y, pen + w * x_scale, y + h * y_scale, float(g[0]) / tw, float(g[1]) / th, (float(g[0]) + w) / tw,
             (float(g[1]) + h) / th, 0.7f, device);
        v += 6;
        pen += w * x_scale;
    }
    // Tabs, spaces and undrawn codes wrote no vertices. For "ab c", 24 are reserved and 6
    // returned, leaving the 18 that were filled.
    if (skipped > 0) gfx_batch_unreserve(6 * skipped);
    return pen - x;
}

float debug_text_printf(float x, float y, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    float advance = vtext(x, y, colour, format, args);
    va_end(args);
    return advance;
}

float debug_text_printf_outlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    char text[TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    // Formatted once into a buffer because the outline draws the same text five times, and a
    // va_list cannot simply be read again.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return outlined(x, y, outline, colour, text);
}

float debug_text_printf_centred(float y, float span, uint32_t colour, const char* format, ...)
{
    char text[TEXT_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // With a span of 200 and a text 50 pixels wide, the text starts at 75.5.
    const float x = (span + 1.0f - debug_text_width(text, -1)) * 0.5f;
    return debug_text_quads(x, y, 1.0f, 1.0f, colour, text, -1);
}

// Part of the overlay's text calls; no panel of this version centres a text this way.
float debug_text_centred(float y, uint32_t outline, uint32_t colour, const char* text)
{
    float w = 0, h = 0;
    window_size(w, h);
    // Works in integers so the text starts on a whole pixel: a window of 800 and a text 101 wide
    // give 350.
    const int x = (int(w) - int(debug_text_width(text, -1)) + 1) / 2;
    return outlined(float(x), y, outline, colour, text);
}
