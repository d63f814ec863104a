// tests/gfx/camera_test.cpp: camera matrices against numpy, the view rectangle read back, the follow step,
// slot and id rules, and the saved-game section walked by python's struct module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "data/room.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "runtime/world_services.h"
#include "tests/support/python_run.h"

namespace {

// numpy's side: look-at, orthographic and perspective built from their formulas (left-handed, row
// vectors), then view x projection and linalg.inv. Input lines "kind x y w h angle"; output one line
// of 6 x 16 numbers (projection, view, view-projection and the three inverses).
const char* const NUMPY_CAMERA = R"PY(
import sys, numpy as np
def look_at(eye, at, up):
    z = at - eye; z /= np.linalg.norm(z)
    x = np.cross(up, z); x /= np.linalg.norm(x)
    y = np.cross(z, x)
    m = np.identity(4)
    m[:3, 0] = x; m[:3, 1] = y; m[:3, 2] = z
    m[3, :3] = [-x @ eye, -y @ eye, -z @ eye]
    return m
def ortho(w, h, n, f):
    m = np.identity(4); m[0, 0] = 2 / w; m[1, 1] = 2 / h; m[2, 2] = 1 / (f - n); m[3, 2] = n / (n - f)
    return m
def persp(w, h, n, f):
    m = np.zeros((4, 4)); m[0, 0] = 2 * n / w; m[1, 1] = 2 * n / h
    m[2, 2] = f / (f - n); m[2, 3] = 1; m[3, 2] = n * f / (n - f)
    return m
for line in sys.stdin:
    kind, x, y, w, h, ang = line.split(); x, y, w, h, ang = map(float, (x, y, w, h, ang))
    cx, cy = x + w / 2, y + h / 2
    a = np.radians(-ang); up = np.array([np.sin(a), np.cos(a), 0.0])
    if kind == 'o':
        v = look_at(np.array([cx, cy, -16000.0]), np.array([cx, cy, 0.0]), up); p = ortho(w, h, 0, 32000)
    else:
        v = look_at(np.array([cx, cy, -w]), np.array([cx, cy, 0.0]), up); p = persp(1, -h / w, 1, 32000)
    vp = v @ p
    print(' '.join('%.9g' % e for m in (p, v, vp, np.linalg.inv(p), np.linalg.inv(v), np.linalg.inv(vp)) for e in m.flat))
)PY";

// One view rectangle and turn, used twice: printed as an input line for numpy and set on a Camera,
// so both sides build from the same numbers.
struct Build {
    bool ortho;
    float x, y, w, h, angle;
};

// All builds go to python in one run, and its answers come back as one flat run of numbers. The
// comparison depends on order alone: the loop over builds and the list of matrices must follow the
// order in which the script reads and prints.
TEST(CameraMatrices, OrthographicAndPerspectiveBuildsMatchNumpy)
{
    const std::vector<Build> builds = {
        {true, 0, 0, 640, 480, 0}, {true, 100, 50, 320, 200, 33}, {true, -40, 10, 1024, 768, 90},
        {false, 0, 0, 640, 480, 0}, {false, 200, 120, 300, 400, 33},
    };
    std::ostringstream input;
    for (const Build& b : builds) input << (b.ortho ? 'o' : 'p') << ' ' << b.x << ' ' << b.y << ' ' << b.w << ' ' << b.h << ' ' << b.angle << '\n';
    const std::string dir = make_temp_dir("camera");
    ASSERT_TRUE(write_file_bytes(dir + "/in.txt", input.str().data(), input.str().size()));
    std::string out;
    // The line put before the script reopens sys.stdin on the file named by the first argument, so
    // the script's loop over stdin reads the prepared input.
    ASSERT_TRUE(python_run_code(std::string("import sys; sys.stdin = open(sys.argv[1])\n") + NUMPY_CAMERA,
                                {dir + "/in.txt"}, out));
    // One stream serves every build and is never rewound. Each build takes 6 x 16 = 96 numbers, so
    // a skipped or extra read would shift all later comparisons.
    std::istringstream lines(out);
    for (const Build& b : builds) {
        SCOPED_TRACE(testing::Message() << (b.ortho ? "ortho " : "persp ") << b.w << "x" << b.h << " angle " << b.angle);
        Camera camera;
        camera.set_view_x(b.x);
        camera.set_view_y(b.y);
        camera.set_view_width(b.w);
        camera.set_view_height(b.h);
        camera.set_angle(b.angle);
        // Both builds take the centre of the view, not its corner: the rectangle 100, 50, 320, 200
        // is built around (260, 150). Numpy derives the same centre from x + w / 2 and y + h / 2.
        if (b.ortho)
            camera.build_view_ortho(b.x + b.w / 2, b.y + b.h / 2);
        else
            camera.build_view_persp(b.x + b.w / 2, b.y + b.h / 2);
        // The order matches the script's print loop: projection, view, their product, then the
        // three inverses in the same sequence. Reordering one side alone compares unrelated
        // matrices.
        const Matrix4* mats[6] = {&camera.projection(), &camera.view(), &camera.view_projection(),
                                  &camera.inverse_projection(), &camera.inverse_view(),
                                  &camera.inverse_view_projection()};
        // All 16 wanted values are read before any is compared, because the tolerance needs the
        // largest of them. An element wanted as 0 would otherwise get no tolerance: in an
        // orthographic view matrix the depth translation is 16000, which allows 2e-6 x 16000 =
        // 0.032 for rounding in its zero elements.
        for (int k = 0; k < 6; ++k) {
            double want[16];
            double scale = 0;
            for (double& w : want) {
                ASSERT_TRUE(lines >> w);
                scale = std::max(scale, std::fabs(w));
            }
            // float32 tolerance, relative to the element and to the matrix's largest element
            for (int e = 0; e < 16; ++e)
                EXPECT_NEAR(mats[k]->m[e], want[e], 2e-4 * std::fabs(want[e]) + 2e-6 * scale)
                    << "matrix " << k << " element " << e;
        }
        EXPECT_EQ(camera.is_orthographic(), b.ortho);
        // A build brings the matrices up to date with the settings made above, so it must also
        // leave the camera not dirty.
        EXPECT_FALSE(camera.dirty());
    }
}

// Runs the build backwards: the rectangle and angle go in through the setters, rebuild_view turns
// them into matrices, and visible_rect must return the same five values as x, y, width, height and
// angle. The turned cases matter most, as there the corner of the view is not simply the centre
// less half the size.
TEST(CameraMatrices, VisibleRectangleReadsBackTheBuiltView)
{
    struct Case {
        float x, y, w, h, angle;
    };
    for (const Case& c : {Case{0, 0, 640, 480, 0}, Case{100, 50, 320, 200, 33}, Case{-40, 10, 1024, 768, 90}}) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle);
        Camera camera;
        camera.set_view_x(c.x);
        camera.set_view_y(c.y);
        camera.set_view_width(c.w);
        camera.set_view_height(c.h);
        camera.set_angle(c.angle);
        camera.rebuild_view();
        float rect[5];
        camera.visible_rect(rect);
        EXPECT_NEAR(rect[0], c.x, 0.05);
        EXPECT_NEAR(rect[1], c.y, 0.05);
        EXPECT_NEAR(rect[2], c.w, 0.05);
        EXPECT_NEAR(rect[3], c.h, 0.05);
        // The angle read back from the matrices is the build angle: a view set up again from the
        // rectangle turns as the camera does.
        EXPECT_NEAR(rect[4], c.angle, 0.01);
    }
}

TEST(CameraMatrices, AxisAlignedFlagAndPerspectiveRebuild)
{
    // Only the corner is set, so the size is the default of RoomView. The positions wanted further
    // down, 10 + 320 and 20 + 240, rest on that default being 640 x 480.
    RoomView view;
    view.view_x = 10;
    view.view_y = 20;
    CameraManager manager;
    Camera* camera = manager.create_from_view(view);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->is_orthographic());
    EXPECT_TRUE(camera->axis_aligned());
    // Turning about the viewing axis keeps the camera axis aligned.
    camera->set_angle(30);
    camera->rebuild_view();
    EXPECT_TRUE(camera->axis_aligned());
    // A perspective projection is not; rebuild_view then keeps the perspective build.
    Matrix4 persp;
    // The height is -480 / 640 = -0.75 for a width of 1, the same negative ratio that the numpy
    // side passes to its perspective. The axis-aligned answer must change as soon as this
    // projection is set, before any rebuild.
    matrix_perspective(persp, 1, -0.75f, 1, 32000);
    camera->set_projection(persp);
    EXPECT_FALSE(camera->axis_aligned());
    camera->rebuild_view();
    EXPECT_FALSE(camera->is_orthographic());
    // In the perspective build the eye stands one view width in front of the room plane, so a 640
    // wide view puts it at z = -640, looking along positive z.
    float pos[3];
    camera->position(pos);
    EXPECT_NEAR(pos[0], 10 + 320, 1e-3);
    EXPECT_NEAR(pos[1], 20 + 240, 1e-3);
    EXPECT_NEAR(pos[2], -640, 1e-2);
    float look[3];
    camera->look_axis(look);
    EXPECT_NEAR(look[2], 1.0, 1e-5);
}

// The follow step against a small room; the hooks hand out the test's instances.
class CameraFollow : public ::testing::Test {
protected:
    // The hooks installed in SetUp are lambdas without captures, so they can reach the room, the
    // instances and the counter only as static members. Being static, these outlive each test and
    // have to be reset by SetUp and TearDown.
    static inline Room room;
    static inline std::vector<Instance*> instances;
    static inline int script_runs = 0;
    // Both copies are taken when the fixture is constructed, before SetUp replaces the hooks. They
    // keep the original values even if a test calls TearDown and SetUp again itself.
    CameraHooks saved = g_camera_hooks;
    WorldServices saved_services = g_world_services;

    void SetUp() override
    {
        room = Room();
        room.width = 1000;
        room.height = 800;
        script_runs = 0;
        // Mechanism test: the room, the instances (entered in the instance id map by hand) and the script
        // runs are fakes, to drive the camera routines alone; views_follow_game_test runs the installed hooks.
        instance_id_map_init(g_instance_id_map);
        g_world_services.current_room = []() -> Room* { return &room; };
        // Searches in the order the instances were added and passes over destroyed and deactivated
        // ones, so a live instance added later is still found.
        g_camera_hooks.first_live_instance = [](int32_t object) -> Instance* {
            for (Instance* i : instances)
                if (i->object_index == object && !(i->flags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED))) return i;
            return nullptr;
        };
        g_camera_hooks.global_instance = []() -> ScriptObject* { return instances.empty() ? nullptr : instances[0]; };
        g_camera_hooks.run_script = [](int32_t, int32_t, ScriptObject*) { ++script_runs; };
    }
    void TearDown() override
    {
        // Each instance leaves the id map before it is deleted: its id is read from the instance,
        // and the map must not keep a pointer to freed memory.
        for (Instance* i : instances) {
            instance_id_map_remove(g_instance_id_map, i->id);
            instance_delete(i);
        }
        instances.clear();
        g_camera_hooks = saved;
        g_world_services = saved_services;
    }
    // Enters the instance both in the id map and in the list, whatever its flags. A destroyed
    // instance can therefore still be found by id, and the camera has to reject it by its flag.
    // The fixture owns the result and deletes it in TearDown.
    static Instance* add(float x, float y, int32_t id, int32_t object, uint32_t flags = 0)
    {
        Instance* i = instance_init(x, y, id, object, false);
        i->flags |= flags;
        instance_id_map_insert(g_instance_id_map, id, i);
        instances.push_back(i);
        return i;
    }
};

TEST_F(CameraFollow, FollowStepTable)
{
    // The wanted values follow from the target's whole coordinates, 150 and 300 for object 1. Past
    // the right edge, x becomes 150 + 10 - 100 = 60 and y 300 + 10 - 100 = 210. Near the left
    // edge, x becomes 150 - 100 = 50. With a speed of 4 the same move stops after 4, while a speed
    // of -1 sets no limit. Small targets are object indices, large ones instance ids, and -1
    // follows nothing.
    struct Case {
        const char* name;
        float view_x, view_y, w, h, border_x, border_y, speed_x, speed_y;
        int32_t target;
        float want_x, want_y;
    };
    // Instances: object 1 at (150.7, 300.2) id 100001; object 2 destroyed at (900, 700) then a live one
    // at (600, 400) id 100003; object 3 deactivated only; id 100005 destroyed.
    const Case cases[] = {
        {"inside borders: no move", 0, 0, 400, 400, 32, 32, -1, -1, 1, 0, 0},
        {"near left edge: border inside", 200, 100, 400, 400, 100, 32, -1, -1, 1, 50, 100},
        {"past right edge", 0, 0, 100, 100, 10, 10, -1, -1, 1, 60, 210},
        {"border twice >= width: centred", 0, 0, 200, 200, 100, 100, -1, -1, 1, 50, 200},
        {"room clamp: -140", 0, 0, 640, 480, 320, 240, -1, -1, 1, 0, 60},
        {"speed 4", 0, 0, 100, 100, 10, 10, 4, 4, 1, 4, 4},
        {"first live instance of object", 0, 0, 100, 100, 10, 10, -1, -1, 2, 510, 310},
        {"instance id", 0, 0, 100, 100, 10, 10, -1, -1, 100003, 510, 310},
        {"deactivated object skipped", 5, 6, 100, 100, 10, 10, -1, -1, 3, 5, 6},
        {"destroyed id skipped", 5, 6, 100, 100, 10, 10, -1, -1, 100005, 5, 6},
        {"missing id skipped", 5, 6, 100, 100, 10, 10, -1, -1, 100099, 5, 6},
        {"no target", 5, 6, 100, 100, 10, 10, -1, -1, -1, 5, 6},
    };
    add(150.7f, 300.2f, 100001, 1);
    // The destroyed instance is added before the live one of the same object, so taking simply the
    // first match would send the view towards (900, 700) instead of (600, 400).
    add(900, 700, 100002, 2, INSTANCE_DESTROYED);
    add(600, 400, 100003, 2);
    add(10, 10, 100004, 3, INSTANCE_DEACTIVATED);
    add(10, 10, 100005, 4, INSTANCE_DESTROYED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera;
        camera.set_view_x(c.view_x);
        camera.set_view_y(c.view_y);
        camera.set_view_width(c.w);
        camera.set_view_height(c.h);
        camera.set_border_x(c.border_x);
        camera.set_border_y(c.border_y);
        camera.set_speed_x(c.speed_x);
        camera.set_speed_y(c.speed_y);
        camera.set_follow(c.target);
        camera.follow_target();
        EXPECT_FLOAT_EQ(camera.view_x(), c.want_x);
        EXPECT_FLOAT_EQ(camera.view_y(), c.want_y);
    }
    // A view wider than the room ends at room width - view width.
    room.width = 500;
    // The target at x = 150 is already inside the borders, so only the room limits move this view.
    // Its right edge must meet the room's, 500 - 640 = -140, which shows that the right limit wins
    // over the left limit of 0.
    Camera wide;
    wide.set_view_width(640);
    wide.set_view_height(100);
    wide.set_border_x(10);
    wide.set_follow(1);
    wide.set_speed_x(-1);
    wide.set_speed_y(-1);
    wide.follow_target();
    EXPECT_FLOAT_EQ(wide.view_x(), -140);
    // The view is rebuilt around its new centre.
    float pos[3];
    wide.position(pos);
    EXPECT_NEAR(pos[0], -140 + 320, 1e-3);
}

// The target at 500 lies outside the 100 wide view, so an ordinary follow would have reason to
// move it. The view staying at 0 while the counter reaches 1 shows that the script ran in place of
// the follow.
TEST_F(CameraFollow, UpdateScriptReplacesTheFollowAndNeedsAnInstance)
{
    Camera camera;
    camera.set_view_width(100);
    camera.set_view_height(100);
    camera.set_follow(1);
    camera.set_update_script(7);
    add(500, 500, 100001, 1);
    camera.follow_target();
    EXPECT_EQ(script_runs, 1);
    EXPECT_FLOAT_EQ(camera.view_x(), 0);
    // Without a global or a script instance the script is not run.
    TearDown();
    // The fresh fixture has no instances, so the global instance hook now returns null, and the
    // counter starts again at 0. The camera keeps its update script, so only the missing instance
    // can stop the run.
    SetUp();
    camera.follow_target();
    EXPECT_EQ(script_runs, 0);
}

TEST(CameraManagerSlots, IdsAreSlotsAndLookupsFollowTheRules)
{
    CameraManager m;
    std::vector<Camera*> made;
    for (int i = 0; i < 6; ++i) made.push_back(m.create());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(made[i]->id(), i);
    EXPECT_EQ(m.get(-1), nullptr);
    m.set_current(3);
    EXPECT_EQ(m.current(), made[3]);
    // Camera 3 is the current one here, so destroying it must also clear the current camera rather
    // than leave a pointer to it.
    m.destroy_camera(3);
    EXPECT_EQ(m.current(), nullptr);
    EXPECT_EQ(m.get(3), nullptr);
    EXPECT_EQ(m.create()->id(), 3);  // reused: at or after the first search index 0
    m.destroy_camera(3);
    // With the search starting at 4, slots 4 and 5 are taken and the next camera gets 6, although
    // slot 3 is free.
    m.set_first_search_index(4);
    EXPECT_EQ(m.create()->id(), 6);  // slot 3 lies below the search start
    EXPECT_EQ(m.get(6)->id(), 6);
    EXPECT_EQ(m.index_of(6), 6);
    EXPECT_EQ(m.index_of(-1), -1);

    // add: beyond twice the capacity grows to index + 16; a camera already there is replaced.
    const int32_t capacity = m.capacity();
    // The index is chosen past twice the capacity to reach the index + 16 growth. The expected
    // sizes are computed from the capacity read beforehand, so they hold whatever it was.
    Camera* far = m.add(new Camera(), 2 * capacity + 5);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(m.capacity(), 2 * capacity + 5 + 16);
    EXPECT_EQ(far->id(), 2 * capacity + 5);
    Camera* replacing = m.add(new Camera(), 0);
    EXPECT_EQ(m.get(0), replacing);
    // Negative indices other than -1 are refused.
    EXPECT_EQ(m.add(new Camera(), -2), nullptr);
    EXPECT_EQ(m.add(nullptr, 1), nullptr);
}

// Follows cameras through a room's life: a data camera is cloned, room_start and room_end run, and
// the checks show who survives. The room-owned clone is freed, while the persistent clone and the
// data camera stay.
TEST(CameraManagerSlots, RoomCamerasCloneAndRoomEndFreesThem)
{
    // Static so that the lambda without captures below can return its address.
    static Room room;
    WorldServices saved = g_world_services;
    g_world_services.current_room = []() -> Room* { return &room; };
    CameraManager m;
    RoomView view;
    view.view_width = 320;
    view.view_height = 240;
    view.followed_object = 4;
    Camera* data = m.create_from_view(view);
    // Moves the search start past the data camera, so that the clones are placed in the slots
    // after it.
    m.set_first_search_index(m.cached_index() + 1);
    Camera* live = m.clone(data->id());
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->room_owned());
    EXPECT_EQ(live->follow(), 4);
    EXPECT_EQ(std::memcmp(live->view().m, data->view().m, 64), 0);
    Camera* keep = m.clone(data->id());
    keep->set_persistent(true);
    EXPECT_EQ(m.clone(99), nullptr);
    room.views[0].camera_id = live->id();
    room.views[2].camera_id = 77;
    // view_camera counts from the default camera: index 0 gives the default, and index n gives the
    // camera of room view n - 1. So index 1 finds the clone set in views[0], and index 3 reads
    // views[2], whose id 77 belongs to no camera and gives null.
    g_default_camera_id = data->id();
    m.room_start();
    EXPECT_NE(m.script_instance(), nullptr);
    EXPECT_EQ(m.view_camera(0), data);
    EXPECT_EQ(m.view_camera(1), live);
    EXPECT_EQ(m.view_camera(3), nullptr);
    // The id is kept because room_end frees this camera, after which the pointer may not be read.
    const int32_t live_id = live->id();
    m.room_end();
    EXPECT_EQ(m.get(live_id), nullptr);
    EXPECT_EQ(m.get(keep->id()), keep);
    EXPECT_EQ(m.get(data->id()), data);
    EXPECT_EQ(m.view_camera(1), nullptr);
    EXPECT_EQ(m.script_instance(), nullptr);
    g_default_camera_id = -1;
    g_world_services = saved;
}

// A typed stream as bytes: each item is its type byte (6 = s32, 8 = f32) and 4 little-endian bytes.
class ByteStream : public CameraStreamWriter, public CameraStreamReader {
public:
    std::vector<uint8_t> bytes;
    // Read position only; writes append at the end and do not move it. A stream can thus be
    // written and then read from its start without a rewind.
    size_t at = 0;
    void write_s32(int32_t v) override { put(6, &v); }
    void write_f32(float v) override { put(8, &v); }
    bool read_s32(int32_t& v) override { return get(6, &v); }
    bool read_f32(float& v) override { return get(8, &v); }

private:
    void put(uint8_t type, const void* v)
    {
        bytes.push_back(type);
        const auto* p = static_cast<const uint8_t*>(v);
        bytes.insert(bytes.end(), p, p + 4);
    }
    // Checks that a whole item is left before looking at its type byte, so it never reads past the
    // end. On failure the position and the output value stay as they were.
    bool get(uint8_t type, void* v)
    {
        if (at + 5 > bytes.size() || bytes[at] != type) return false;
        std::memcpy(v, &bytes[at + 1], 4);
        at += 5;
        return true;
    }
};

// Walks the stream without the C++ reader, so a mistake shared by save_state and load_state still
// shows. An empty slot is one item of 5 bytes; a used one is 1 + 1 + 96 + 9 + 4 + 2 = 113 items,
// 565 bytes, where the 96 are six matrices of 16. The last assert rejects leftover bytes.
const char* const STRUCT_WALK = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read(); at = 0
def item(kind):
    global at
    t, = struct.unpack_from('<B', data, at)
    assert t == {'i': 6, 'f': 8}[kind], (at, t)
    v, = struct.unpack_from('<' + kind, data, at + 1); at += 5; return v
count = item('i'); ids = []
for slot in range(count):
    if item('i'):
        ids.append(item('i'))
        mats = [item('f') for _ in range(96)]
        rect = [item('f') for _ in range(9)]
        ints = [item('i') for _ in range(4)]
        flags = [item('i') for _ in range(2)]
        assert all(f in (0, 1) for f in flags)
assert at == len(data), (at, len(data))
print(count, *ids)
)PY";

TEST(CameraManagerSave, CamerasSavedAtSlotsZeroTwoFiveLoadAtTheSameIds)
{
    CameraManager m;
    // Widths and follow targets differ by slot, so a camera loaded into the wrong slot is noticed.
    // Both ownership flags are set to true because the load is expected to clear them.
    for (int i = 0; i < 6; ++i) {
        Camera* c = m.create();
        c->set_view_width(100.0f + float(i));
        c->set_view_height(50);
        c->set_follow(1000 + i);
        c->set_room_owned(true);
        c->set_persistent(true);
        c->rebuild_view();
    }
    for (int id : {1, 3, 4}) m.destroy_camera(id);
    // The angle changes without a rebuild, so camera 5 is saved with matrices older than its
    // angle. Loading must return the angle, the old matrices and the dirty mark as they were, not
    // rebuild them.
    m.get(5)->set_angle(12.5f);
    m.get(5)->mark_dirty();
    ByteStream stream;
    m.save_state(stream);

    const std::string dir = make_temp_dir("camera_save");
    ASSERT_TRUE(write_file_bytes(dir + "/cams.bin", stream.bytes.data(), stream.bytes.size()));
    std::string out;
    ASSERT_TRUE(python_run_code(STRUCT_WALK, {dir + "/cams.bin"}, out)) << out;
    // The first number is the capacity, not the number of cameras: the stream has an entry for
    // every slot, including the empty ones.
    EXPECT_EQ(out, std::to_string(m.capacity()) + " 0 2 5\n");

    CameraManager loaded;
    loaded.create();  // replaced by the load
    ASSERT_TRUE(loaded.load_state(stream));
    for (int id : {0, 2, 5}) {
        SCOPED_TRACE(id);
        Camera* c = loaded.get(id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->id(), id);
        EXPECT_FLOAT_EQ(c->view_width(), 100.0f + float(id));
        EXPECT_EQ(c->follow(), 1000 + id);
        EXPECT_FALSE(c->room_owned());
        EXPECT_FALSE(c->persistent());
        EXPECT_EQ(std::memcmp(c->inverse_view_projection().m, m.get(id)->inverse_view_projection().m, 64), 0);
    }
    EXPECT_TRUE(loaded.get(5)->dirty());
    EXPECT_FLOAT_EQ(loaded.get(5)->angle(), 12.5f);
    for (int id : {1, 3, 4}) EXPECT_EQ(loaded.get(id), nullptr);

    // Writer -> reader -> writer gives the same bytes.
    ByteStream again;
    loaded.save_state(again);
    // The loaded cameras have lost their room-owned and persistent flags, yet the bytes must be
    // equal, so neither flag can be part of the stream. Equal bytes also need an equal slot count.
    EXPECT_EQ(again.bytes, stream.bytes);
}

TEST(CameraManagerSave, BadIdsAndShortStreamsFailTheLoad)
{
    CameraManager m;
    m.create();
    ByteStream good;
    m.save_state(good);
    ASSERT_EQ(good.bytes.size() % 5, 0u);
    // Offsets count items, not bytes: item 0 is the slot count, item 1 the first slot's used mark
    // and item 2 its camera id. The value of item 2 starts at byte 2 x 5 + 1 = 11, after its type
    // byte, which stays valid so that only the value is wrong.
    struct Case {
        const char* name;
        size_t offset;  // the item whose value is replaced; SIZE_MAX cuts the stream short instead
        int32_t value;
    };
    const Case cases[] = {
        {"id beyond the slot count", 2, 1},
        {"negative id", 2, -2},
        {"negative count", 0, -1},
        {"short stream", SIZE_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream bad;
        bad.bytes = good.bytes;
        if (c.offset == SIZE_MAX)
            bad.bytes.resize(bad.bytes.size() - 5);
        else
            std::memcpy(&bad.bytes[c.offset * 5 + 1], &c.value, 4);
        CameraManager target;
        // Gives the target a camera of its own, so the last check shows that a failed load leaves
        // slot 0 empty: neither the earlier camera nor a partly read one remains.
        target.create();
        EXPECT_FALSE(target.load_state(bad));
        EXPECT_EQ(target.get(0), nullptr);
    }
}

}  // namespace
