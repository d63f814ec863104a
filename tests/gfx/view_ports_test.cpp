// tests/gfx/view_ports_test.cpp: the letterbox rectangle and the window, room and port mappings as
// tables of cases; random round trips at three view angles; camera mappings against numpy; the cursor
// put over a room point through the lowest port in use.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include <SDL2/SDL.h>

#include "data/room.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "gfx/device.h"
#include "gfx/main_window.h"
#include "gfx/view_ports.h"
#include "platform/sdl_video.h"
#include "platform/sdl_window.h"
#include "runtime/format_flags.h"
#include "runtime/world_services.h"
#include "tests/support/python_run.h"

namespace {

// A hidden window of the client size asked; the back buffer and the application surface as given.
class ViewMapping : public ::testing::Test {
protected:
    static inline Room room;
    static inline bool have_room = true;
    static inline int mouse[VIEW_MOUSE_DEVICES][2];
    WorldServices saved_services = g_world_services;
    void (*saved_mouse)(int, int&, int&) = g_view_mouse_window_position;
    GraphicsDevice saved_gfx = g_gfx;
    FormatFlags saved_format = g_format;

    void open_window(int w, int h)
    {
        std::string why;
        ASSERT_TRUE(sdl_video_start(why)) << why;
        video = true;
        window_create(w, h);
        ASSERT_NE(g_main_window, nullptr);
        ASSERT_EQ(window_client_width(), w);
        ASSERT_EQ(window_client_height(), h);
        g_gfx.backbuffer_width = w;
        g_gfx.backbuffer_height = h;
    }
    void SetUp() override
    {
        room = Room();
        have_room = true;
        for (auto& m : mouse) m[0] = m[1] = 0;
        // Mechanism test: the current room is a fake room of the fixture's own, as no game is loaded.
        g_world_services.current_room = []() -> Room* { return have_room ? &room : nullptr; };
        g_view_mouse_window_position = [](int device, int& x, int& y) {
            x = mouse[device][0];
            y = mouse[device][1];
        };
        view_ports_init();
        g_app_surface = AppSurfaceState();
        g_format.new_systems = false;
    }
    void TearDown() override
    {
        view_ports_clear_all();
        g_camera_manager.free_all();
        g_world_services = saved_services;
        g_view_mouse_window_position = saved_mouse;
        g_app_surface = AppSurfaceState();
        g_format = saved_format;
        if (video) {
            window_destroy();
            sdl_video_stop();
        }
        g_gfx = saved_gfx;
    }
    /// Room view `index` visible, with a port of the same size as its view unless given.
    static void view(int index, float vx, float vy, float vw, float vh, float angle = 0, float px = 0, float py = 0,
                     float pw = -1, float ph = -1, int surface = -1, int camera = -1)
    {
        room.views[index].visible = 1;
        view_port_set(index, px, py, pw < 0 ? vw : pw, ph < 0 ? vh : ph, vx, vy, vw, vh, angle, surface, camera);
    }
    bool video = false;
};

TEST_F(ViewMapping, LetterboxRectangle)
{
    struct Case {
        const char* name;
        int window_w, window_h, surface_w, surface_h;
        bool keep_aspect, in_use;
        int left, top, right, bottom;
    };
    const Case cases[] = {
        {"4:3 in 16:9: pillar-box", 640, 360, 400, 300, true, true, 80, 0, 560, 360},
        {"4:3 in a tall window: letterbox", 400, 600, 400, 300, true, true, 0, 150, 400, 450},
        {"keep-aspect off", 640, 360, 400, 300, false, true, 0, 0, 640, 360},
        {"surface not in use", 640, 360, 400, 300, true, false, 0, 0, 640, 360},
        {"odd fit truncates", 641, 360, 400, 300, true, true, 80, 0, 560, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_gfx.backbuffer_width = c.window_w;
        g_gfx.backbuffer_height = c.window_h;
        g_gfx.keep_aspect = c.keep_aspect;
        g_app_surface.width = c.surface_w;
        g_app_surface.height = c.surface_h;
        g_app_surface.in_use = c.in_use;
        int l, t, r, b;
        app_surface_rect(l, t, r, b);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(t, c.top);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(b, c.bottom);
    }
}

TEST_F(ViewMapping, MappingEdgeCases)
{
    open_window(640, 360);
    g_gfx.keep_aspect = true;
    g_app_surface.width = 400;
    g_app_surface.height = 300;
    room.width = 1000;
    room.height = 1000;
    int x = 0, y = 0;

    // A point in the left bar (left edge 80, 480 wide for 400 surface pixels) is left of the port.
    view(0, 0, 0, 400, 300);
    view_window_to_room(0, 10, 0, x, y);
    EXPECT_EQ(x, -58);  // truncate(400 / 480 * -70)
    EXPECT_EQ(y, 0);

    // Overlapping views: the higher-numbered one wins.
    view(1, 500, 500, 200, 150, 0, 100, 50);  // port 100..300 x 50..200 over view 0's port
    EXPECT_EQ(window_view_at(80 + 240, 120), 1);
    window_to_room(80 + 240, 120, x, y);
    EXPECT_EQ(x, 500 + 100);
    EXPECT_EQ(y, 500 + 50);
    // Outside view 1's port the lower view takes the point.
    EXPECT_EQ(window_view_at(80 + 12, 12), 0);

    // A view drawn into a surface never has the mouse; with no eligible view the whole room is mapped.
    view_ports_clear_all();
    view(2, 0, 0, 400, 300, 0, 0, 0, -1, -1, 5);
    EXPECT_EQ(window_view_at(200, 100), -1);
    window_to_room(80 + 240, 180, x, y);
    EXPECT_EQ(x, trunc(240 * 1000 / 480.0));
    EXPECT_EQ(y, 500);

    // An invisible room view is not eligible either.
    view(3, 0, 0, 400, 300);
    room.views[3].visible = 0;
    EXPECT_EQ(window_view_at(200, 100), -1);

    // view_room_to_port of an unused record gives the rounded room point.
    view_room_to_port(9, 12.5f, -3.6f, x, y);
    EXPECT_EQ(x, 13);
    EXPECT_EQ(y, -4);
    view_room_to_port(40, 1.2f, 2.7f, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 3);

    // Devices above 9 read 0; without a room the window position is returned as it is.
    mouse[0][0] = 300;
    mouse[0][1] = 200;
    EXPECT_EQ(mouse_room_x(10), 0);
    EXPECT_EQ(mouse_room_y(-1), 0);
    have_room = false;
    EXPECT_EQ(mouse_room_x(0), 300);
    have_room = true;

    // view_mouse_x through an index above 31, or an unused record, is the window position.
    EXPECT_EQ(view_mouse_x(32), 300);
    EXPECT_EQ(view_mouse_y(32), 200);
    EXPECT_EQ(view_mouse_x(6), 300);
}

// Without a window there is no area to scale the room onto: the point comes back unchanged
// (a division by the empty area would give no position at all).
TEST_F(ViewMapping, WithoutAWindowTheRoomPointIsTheWindowPoint)
{
    room.width = 1000;
    room.height = 800;
    int x = 0, y = 0;
    window_to_room(30, 40, x, y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
}

TEST_F(ViewMapping, GuiMappingScalesTheLetterboxedArea)
{
    open_window(640, 360);
    g_gfx.keep_aspect = true;
    g_app_surface.width = 400;
    g_app_surface.height = 300;
    g_gui_width = 800;
    g_gui_height = 600;
    int gx, gy;
    window_to_gui(80, 0, gx, gy);
    EXPECT_EQ(gx, 0);
    EXPECT_EQ(gy, 0);
    window_to_gui(80 + 240, 180, gx, gy);
    EXPECT_EQ(gx, 400);
    EXPECT_EQ(gy, 300);
    window_to_gui(0, 0, gx, gy);
    EXPECT_EQ(gx, -133);  // truncate(800 / 480 * -80)
}

// The cursor goes over a room point through the lowest-numbered port in use, whether or not that
// port can map it; SDL's pointer state shows where it went (the offscreen driver moves it there).
TEST_F(ViewMapping, CursorToARoomPointGoesThroughTheLowestPortInUse)
{
    open_window(320, 240);
    const bool saved_focus = g_window_focus;
    g_window_focus = true;
    struct Case {
        const char* name;
        void (*ports)();
        float room_x, room_y;
        int want_x, want_y;  // -1: the cursor stays where it was
    };
    const Case cases[] = {
        {"port 2 shows the view one to one", [] { view(5, 100, 100, 160, 120, 0, 0, 0, 320, 240); view(2, 0, 0, 320, 240); },
         150.7f, 60.2f, 150, 60},
        {"port 5 alone doubles the view", [] { view(5, 100, 100, 160, 120, 0, 0, 0, 320, 240); }, 130.5f, 110, 61, 20},
        {"port 1 of an empty view moves nothing", [] { view(5, 100, 100, 160, 120, 0, 0, 0, 320, 240); view(1, 0, 0, 0, 0); },
         130.5f, 110, -1, -1},
        {"no port in use", [] {}, 10, 10, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view_ports_clear_all();
        c.ports();
        SDL_WarpMouseInWindow(g_main_window->sdl, 7, 9);
        mouse_set_room_position(c.room_x, c.room_y);
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        EXPECT_EQ(x, c.want_x < 0 ? 7 : c.want_x);
        EXPECT_EQ(y, c.want_y < 0 ? 9 : c.want_y);
    }
    // Without the focus the cursor is left alone.
    view_ports_clear_all();
    view(2, 0, 0, 320, 240);
    g_window_focus = false;
    SDL_WarpMouseInWindow(g_main_window->sdl, 7, 9);
    mouse_set_room_position(100, 100);
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    g_window_focus = saved_focus;
    SDL_FlushEvent(SDL_MOUSEMOTION);
}

TEST_F(ViewMapping, RandomPointsRoundTripAtThreeAngles)
{
    open_window(400, 300);
    room.width = 2000;
    room.height = 2000;
    std::mt19937 rng(26);
    std::uniform_int_distribution<int> wx(0, 399), wy(0, 299);
    for (float angle : {0.0f, 90.0f, 33.0f}) {
        SCOPED_TRACE(angle);
        view_ports_clear_all();
        view(0, 700, 400, 400, 300, angle);
        for (int i = 0; i < 200; ++i) {
            const int x = wx(rng), y = wy(rng);
            int rx = 0, ry = 0, px = 0, py = 0;
            view_window_to_room(0, x, y, rx, ry);
            view_room_to_port(0, float(rx), float(ry), px, py);
            ASSERT_NEAR(px, x, 1) << "window (" << x << ", " << y << ") room (" << rx << ", " << ry << ")";
            ASSERT_NEAR(py, y, 1) << "window (" << x << ", " << y << ") room (" << rx << ", " << ry << ")";
        }
    }
    // At 90 degrees the port's top-left corner shows the view's corner turned about its centre.
    view_ports_clear_all();
    view(0, 700, 400, 400, 300, 90);
    int rx = 0, ry = 0;
    view_window_to_room(0, 0, 0, rx, ry);
    EXPECT_EQ(rx, 700 + 200 + 150);
    EXPECT_EQ(ry, 400 + 150 - 200);
}

TEST_F(ViewMapping, CameraMappingsMatchNumpyInverse)
{
    open_window(400, 300);
    g_format.new_systems = true;
    room.width = 2000;
    room.height = 2000;
    for (float angle : {0.0f, 33.0f}) {
        SCOPED_TRACE(angle);
        g_camera_manager.free_all();
        Camera* camera = g_camera_manager.create();
        camera->set_view_x(300);
        camera->set_view_y(120);
        camera->set_view_width(320);
        camera->set_view_height(240);
        camera->set_angle(angle);
        camera->mark_dirty();  // the mapping rebuilds stale matrices
        view_ports_clear_all();
        view(0, 300, 120, 320, 240, 0, 40, 30, 320, 240, -1, camera->id());
        // Window points with their normalised port coordinates.
        std::ostringstream args;
        std::vector<std::pair<int, int>> points;
        std::mt19937 rng(int(angle) + 1);
        std::uniform_int_distribution<int> wx(0, 399), wy(0, 299);
        for (int i = 0; i < 40; ++i) points.emplace_back(wx(rng), wy(rng));
        int dummy_x = 0, dummy_y = 0;
        view_window_to_room(0, 0, 0, dummy_x, dummy_y);  // rebuilds the camera
        ASSERT_FALSE(camera->dirty());
        for (float f : camera->view_projection().m) args << f << ' ';
        args << '\n';
        for (auto [x, y] : points) args << (x - 40) / 320.0 * 2 - 1 << ' ' << (y - 30) / 240.0 * 2 - 1 << '\n';
        const std::string dir = make_temp_dir("view_ports");
        const std::string text = args.str();
        ASSERT_TRUE(write_file_bytes(dir + "/in.txt", text.data(), text.size()));
        std::string out;
        ASSERT_TRUE(python_run_code(R"PY(
import sys, numpy as np
lines = open(sys.argv[1]).read().split('\n')
vp = np.array([float(v) for v in lines[0].split()], dtype=np.float32).reshape(4, 4)
inv = np.linalg.inv(vp.astype(np.float64))
for line in lines[1:]:
    if not line.strip(): continue
    nx, ny = map(float, line.split())
    p = np.array([nx, ny, 0, 1]) @ inv
    print(int(p[0] + 0.5), int(p[1] + 0.5))
)PY",
                                    {dir + "/in.txt"}, out));
        std::istringstream want(out);
        for (auto [x, y] : points) {
            int ex, ey, rx = 0, ry = 0;
            ASSERT_TRUE(want >> ex >> ey);
            view_window_to_room(0, x, y, rx, ry);
            EXPECT_NEAR(rx, ex, 1) << x << "," << y;
            EXPECT_NEAR(ry, ey, 1) << x << "," << y;
        }
        // And the camera's forward mapping returns to the window point.
        int rx = 0, ry = 0, px = 0, py = 0;
        view_window_to_room(0, 200, 150, rx, ry);
        view_room_to_port(0, float(rx), float(ry), px, py);
        EXPECT_NEAR(px, 200, 2);
        EXPECT_NEAR(py, 150, 2);
    }
}

}  // namespace
