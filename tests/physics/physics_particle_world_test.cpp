// tests/physics/physics_particle_world_test.cpp: particles in script units: destroy-in shapes
// judged by shapely, particle data judged by struct.pack, drawn quads judged by numpy, and the
// edge cases of groups, shapes and colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assets/sprite.h"
#include "assets/sprite_store.h"
#include "assets/texture_page.h"
#include "data/room.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/transform.h"
#include "gfx/vertex_batch.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_list.h"
#include "io/ds_registry.h"
#include "physics/physics_builtins.h"
#include "physics/physics_particle_draw.h"
#include "physics/physics_particle_world.h"
#include "physics/physics_particles.h"
#include "runtime/builtin_registry.h"
#include "runtime/world_services.h"
#include "tests/physics/physics_support.h"
#include "tests/support/python_run.h"
#include "world/hooks/hook_install.h"

namespace {

// Exercises particle creation, groups, region removal, data export and drawing through a small
// physics world, calling either the C++ functions or the script builtins by name. Larger results
// are written as text and recomputed by Python scripts, whose exit code decides the check; edge
// cases are checked directly. Script units are pixels and the world is scaled by 0.1, so stored
// positions are a tenth of the values passed in. The fixture shares its room with the builtins
// through this global, and the drawing fixture collects vertices in a second one, because the
// lambdas installed as hooks capture nothing.
Room* g_room = nullptr;
// Vertices pile up here across flushes, so a test clears it before each draw it wants to look at.
std::vector<VertexTextured> g_captured;

// Base fixture with a fresh world for each test. The member w and room.physics_world point to the
// same world: direct calls use the first, builtins find it through the current room.
class PhysicsParticleWorld : public ::testing::Test {
public:
    Room room;
    PhysicsWorld* w = nullptr;
    void SetUp() override
    {
        physics_errors_reset();
        // The builtin registry outlives a single test, so the physics functions are registered
        // only when a lookup does not find them.
        if (builtin_find("physics_world_create") < 0) builtins_register_physics();
        w = physics_world_init(0.1f, 60);
        room.physics_world = w;
        g_room = &room;
        // Empty hooks keep the world apart from the rest of the program; TearDown puts the normal
        // ones back.
        g_physics_world_hooks = PhysicsWorldHooks{};
        // Mechanism test: the current room is the fixture's own room with its physics world.
        g_world_services.current_room = []() { return g_room; };
    }
    void TearDown() override
    {
        // This frees the world that w also points to, so it must happen once only. The pointer in
        // the room is cleared before the room member itself is destroyed.
        physics_world_free(room.physics_world);
        room.physics_world = nullptr;
        g_room = nullptr;
        // Back to the hooks the program installs at start-up.
        hooks_install();
        physics_errors_reset();
    }
    PhysicsParticles& ps() { return *w->particles; }
    void step() { physics_world_step_frame(w, nullptr, 60, false); }
    // Runs a builtin the way a script would, with real numbers as arguments. The array has 16
    // extra zeros, so a function that looks past the given arguments reads a valid value, while
    // the count passed is the true one. The result starts at -999, which is what comes back if the
    // function does not set it.
    double call(const char* name, std::vector<double> values)
    {
        const int32_t index = builtin_find(name);
        EXPECT_GE(index, 0) << name;
        std::vector<ScriptValue> args(values.size() + 16);
        for (size_t k = 0; k < args.size(); ++k) value_set_real(&args[k], k < values.size() ? values[k] : 0.0);
        ScriptValue result;
        value_set_real(&result, -999);
        g_builtins.entries[index].function(&result, nullptr, nullptr, int32_t(values.size()), args.data());
        return value_get_real(&result);
    }
    // Puts a new list straight into a slot of the shared list table and returns the slot number,
    // which is the id the builtins take.
    int32_t list_of(const std::vector<double>& values)
    {
        const int32_t id = ds_slot_alloc(g_ds_lists);
        g_ds_lists.slots[id] = ds_list_new_detached();
        for (double v : values) {
            ScriptValue s;
            value_set_real(&s, v);
            ds_list_add(g_ds_lists.slots[id], &s);
        }
        return id;
    }
    // Positions in pixels and the removal marks, as text for python.
    std::string positions_and_marks()
    {
        std::ostringstream o;
        // Nine significant digits are enough to bring a float back from text unchanged.
        o.precision(9);
        for (int32_t i = 0; i < ps().count(); ++i)
            o << ps().position[size_t(i)].x / 0.1f << ' ' << ps().position[size_t(i)].y / 0.1f << ' '
              << ((ps().flags[size_t(i)] & PARTICLE_ZOMBIE) ? 1 : 0) << '\n';
        return o.str();
    }
};

TEST_F(PhysicsParticleWorld, DestroyInShapesRemovesWhatShapelyFindsInside)
{
    std::mt19937 random(7);
    // The particles spread evenly over 200 by 200 pixels. The smallest shape, the 100 by 60 box,
    // should hold about 600 * 6000 / 40000 = 90 of them, well above the 20 demanded below.
    std::uniform_real_distribution<float> at(0, 200);
    for (int i = 0; i < 600; ++i) physics_particle_create(w, 0, at(random), at(random), 0, 0, 0xFFFFFF, 1, 0);
    // Each shape is described twice: as Python code giving an inside test and a distance to the
    // edge, and as the builtin call. The box call takes a centre and half sizes, so 90, 110, 50,
    // 30 means x from 40 to 140 and y from 80 to 140.
    struct Shape {
        const char* name;
        std::string judge;
        void (*destroy)(PhysicsParticleWorld*);
    } shapes[] = {
        {"circle", "inside = lambda x, y: math.hypot(x - 100, y - 90) < 60; edge = lambda x, y: abs(math.hypot(x - 100, y - 90) - 60)",
         [](PhysicsParticleWorld* t) { t->call("physics_particle_delete_region_circle", {100, 90, 60}); }},
        {"box", "P = box(40, 80, 140, 140); inside = lambda x, y: P.contains(Point(x, y)); edge = lambda x, y: P.exterior.distance(Point(x, y))",
         [](PhysicsParticleWorld* t) { t->call("physics_particle_delete_region_box", {90, 110, 50, 30}); }},
        {"polygon",
         "P = Polygon([(20, 20), (180, 40), (160, 170), (60, 190), (10, 100)]); inside = lambda x, y: P.contains(Point(x, y)); "
         "edge = lambda x, y: P.exterior.distance(Point(x, y))",
         [](PhysicsParticleWorld* t) {
             // The list is flat, x then y, so these ten values are the same five corners as in the
             // Python polygon.
             const int32_t list = t->list_of({20, 20, 180, 40, 160, 170, 60, 190, 10, 100});
             t->call("physics_particle_delete_region_poly", {double(list)});
         }},
    };
    for (const Shape& s : shapes) {
        // Clears the marks of the previous shape. Without this, particles marked by the circle
        // would count as errors for the box. No step runs inside the loop, so each shape sees all
        // 600 particles.
        physics_particles_set_flags(w, 0, 0);
        s.destroy(this);
        int32_t marked = 0;
        for (uint32_t f : ps().flags) marked += (f & PARTICLE_ZOMBIE) ? 1 : 0;
        EXPECT_GT(marked, 20) << s.name;
        // Points closer than 0.001 pixel to the edge are skipped, since scaling to world units and
        // back in float can move them across it. For the others the mark must agree with the judge
        // in both directions: none missed and none added.
        const std::string code = std::string("import sys, math\nfrom shapely.geometry import Point, Polygon, box\n") + s.judge +
                                 "\nbad = 0\nfor line in open(sys.argv[1]):\n    x, y, m = line.split(); x = float(x); y = float(y)\n"
                                 "    if edge(x, y) < 1e-3: continue\n"
                                 "    if inside(x, y) != (m == '1'): bad += 1; print(x, y, m)\n"
                                 "sys.exit(1 if bad else 0)\n";
        const std::string file = make_temp_dir("particle_shapes") + "/particles.txt";
        FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        const std::string text = positions_and_marks();
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        std::string report;
        EXPECT_TRUE(python_run_code(code, {file}, report)) << s.name << "\n" << report;
        std::remove(file.c_str());
    }
    // The removal happens at the end of the step.
    int32_t marked = 0;
    // These are the marks of the polygon, the last shape run. They are counted before the step
    // because the step removes the particles that carry them.
    for (uint32_t f : ps().flags) marked += (f & PARTICLE_ZOMBIE) ? 1 : 0;
    const int32_t before = ps().count();
    step();
    EXPECT_EQ(ps().count(), before - marked);
}

TEST_F(PhysicsParticleWorld, GroupShapeAndColourEdgeCases)
{
    // Sets up the pending group definition at pixel 100, 100, without flags or velocity. Creating
    // a group leaves the definition in place, so the calls below can build equal groups from it
    // again.
    auto def = [&](uint32_t flags = 0) { physics_group_def_set(w, flags, 0, 100, 100, 0, 0, 0, 0, 0xFF, 1, 1, 0); };
    def();
    physics_group_shape_box(w, 20, 20);
    EXPECT_EQ(physics_particle_group_create(w), 0);
    EXPECT_EQ(physics_particle_group_create(w), 1);
    const double one = physics_particle_group_get(w, 0, PhysicsGroupQuery::COUNT);
    ASSERT_GT(one, 0);
    // Ids are slots and are reused.
    physics_particle_group_delete(w, 0);
    // The count reads 0 at once, before any step has run.
    EXPECT_EQ(physics_particle_group_get(w, 0, PhysicsGroupQuery::COUNT), 0);
    EXPECT_EQ(physics_particle_group_create(w), 0);
    step();
    // Joining moves b into a and frees b; joining a group with itself does nothing.
    physics_particle_group_join(w, 0, 1);
    // Group 0 was rebuilt from the same definition as group 1, so both held the same number of
    // particles and the joined group holds exactly twice that.
    EXPECT_EQ(physics_particle_group_get(w, 0, PhysicsGroupQuery::COUNT), 2 * one);
    EXPECT_EQ(physics_particle_group_get(w, 1, PhysicsGroupQuery::COUNT), 0);
    physics_particle_group_join(w, 0, 0);
    EXPECT_EQ(physics_particle_group_get(w, 0, PhysicsGroupQuery::COUNT), 2 * one);
    EXPECT_EQ(physics_particle_group_create(w), 1);
    // A group whose last particle goes is gone: its slot is empty and its id free again.
    int32_t start = 0, end = 0;
    // Confirms that the new group 1 has a range, so its later disappearance really is caused by
    // the removal.
    ASSERT_TRUE(physics_particle_group_range(w, 1, &start, &end));
    // Half sizes of 100 around 100, 100 reach from 0 to 200 on both axes, which takes in every
    // particle of both groups.
    physics_particles_destroy_in_box(w, 100, 100, 100, 100);
    step();
    EXPECT_EQ(ps().count(), 0);
    EXPECT_EQ(physics_particle_group_get(w, 0, PhysicsGroupQuery::COUNT), 0);
    EXPECT_EQ(physics_particle_group_create(w), 0);
    step();

    // A box half width of 0 is one pixel; negative or non-finite sizes and short polygons refuse.
    physics_group_shape_box(w, 0, 20);
    // One pixel times the scale of 0.1 gives 0.1 in world units.
    EXPECT_FLOAT_EQ(ps().def.shape.points[1].x, 0.1f);
    struct Refusal {
        const char* what;
        void (*shape)(PhysicsWorld*);
    } refusals[] = {
        {"negative half width", [](PhysicsWorld* v) { physics_group_shape_box(v, -5, 5); }},
        {"infinite half height", [](PhysicsWorld* v) { physics_group_shape_box(v, 5, INFINITY); }},
        {"negative radius", [](PhysicsWorld* v) { physics_group_shape_circle(v, -3); }},
        {"NaN radius", [](PhysicsWorld* v) { physics_group_shape_circle(v, NAN); }},
        {"empty polygon", [](PhysicsWorld* v) { physics_group_shape_polygon(v); }},
        {"two points", [](PhysicsWorld* v) {
             physics_group_shape_polygon(v);
             physics_group_shape_add_point(v, 0, 0);
             physics_group_shape_add_point(v, 50, 0);
         }},
        {"three points on a line", [](PhysicsWorld* v) {
             physics_group_shape_polygon(v);
             // The points 0, 0 and 10, 5 and 20, 10 lie on one line, so the polygon encloses no
             // area although it has enough points.
             for (int k = 0; k < 3; ++k) physics_group_shape_add_point(v, 10.0f * k, 5.0f * k);
         }},
    };
    for (const Refusal& r : refusals) {
        // Errors are reset for each case, so the expected count of 1 means this shape, and not an
        // earlier one, reported exactly once.
        physics_errors_reset();
        r.shape(w);
        EXPECT_EQ(physics_particle_group_create(w), -1) << r.what;
        EXPECT_EQ(g_error_shown, 1) << r.what;
    }
    physics_errors_reset();
    // The group created before the refusals still sits around 100, 100. Code that squared the
    // radius of -50 or ignored the NaN would therefore have particles to mark, and the checks
    // below would notice.
    const int32_t count = ps().count();
    physics_particles_destroy_in_circle(w, 100, 100, -50);
    physics_particles_destroy_in_box(w, 100, 100, NAN, 50);
    const float line[] = {0, 0, 100, 100, 200, 200};
    // The last argument counts points, not floats: six values make three points.
    physics_particles_destroy_in_polygon(w, line, 3);
    for (uint32_t f : ps().flags) EXPECT_FALSE(f & PARTICLE_ZOMBIE);
    EXPECT_EQ(ps().count(), count);
    // The radius setter takes positive finite values only.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) {
        physics_errors_reset();
        physics_particles_set_radius(w, bad);
        EXPECT_EQ(g_error_shown, 1) << bad;
    }
    // Nothing earlier in this test sets a radius, so 10 pixels is the world's starting value, and
    // the refused values have left it alone.
    EXPECT_FLOAT_EQ(float(physics_particles_radius(w)), 10.0f);

    // Alpha bytes are clamped, NaN is 0.
    struct AlphaCase {
        double alpha;
        int byte;
    } alphas[] = {{1.5, 255}, {1.0, 255}, {0.5, 127}, {-0.2, 0}, {NAN, 0}, {INFINITY, 255}};
    // The conversion cuts off instead of rounding: 0.5 * 255 is 127.5 and gives 127. Clamping
    // covers infinity as well as values just outside 0 to 1.
    for (const AlphaCase& c : alphas) {
        const int32_t i = physics_particle_create(w, 0, 0, 0, 0, 0, 0, c.alpha, 0);
        EXPECT_EQ(ps().colour[size_t(i)].a, c.byte) << c.alpha;
    }
    // A polygon from 10 values has 5 points; from 20 only the first 8 count.
    step();
    // Both indices are used below as plain array positions. They stay valid because no step, which
    // could remove and move particles, runs before the checks.
    const int32_t kept = physics_particle_create(w, 0, 300, 300, 0, 0, 0, 1, 0);
    const int32_t gone = physics_particle_create(w, 0, 150, 150, 0, 0, 0, 1, 0);
    // The first four points form a square from 100 to 200 and the next four lie inside it. The
    // last two would stretch the hull to about x = 333 at y = 300, so the particle at 300, 300
    // would be marked if they counted. The one at 150, 150 is inside either way.
    std::vector<double> twenty = {100, 100, 200, 100, 200, 200, 100, 200, 110, 110, 120, 120, 130, 130, 140, 140, 400, 400, 100, 400};
    call("physics_particle_delete_region_poly", {double(list_of(twenty))});
    EXPECT_FALSE(ps().flags[size_t(kept)] & PARTICLE_ZOMBIE) << "the 9th and 10th points are ignored";
    EXPECT_TRUE(ps().flags[size_t(gone)] & PARTICLE_ZOMBIE);
    // Particle data for fields 2 | 8 is 12 bytes a particle: two floats and one unsigned word.
    const int32_t id = buffer_create(1, BUFFER_GROW, 1);
    call("physics_particle_get_data", {double(id), 2 | 8});
    EXPECT_EQ(buffer_get(id)->used_size, 12 * ps().count());
    EXPECT_EQ(buffer_get(id)->position, 0);
    buffer_destroy(id);
    // A missing list or buffer reports its error.
    physics_errors_reset();
    call("physics_particle_delete_region_poly", {9999});
    EXPECT_EQ(g_error_shown, 1);
    physics_errors_reset();
    call("physics_particle_get_data", {9999, 2});
    EXPECT_EQ(g_error_shown, 1);
}

TEST_F(PhysicsParticleWorld, ParticleDataIsWhatStructPackMakesOfTheExportedValues)
{
    // A small radius packs particles closely, so even these small shapes hold several of them.
    physics_particles_set_radius(w, 2);
    // The two groups differ in flags, velocity signs, colour, alpha and user data, so a swapped
    // field or a lost sign changes the bytes.
    physics_group_def_set(w, 5, 0, 50, 50, 0, 3, -4, 0, 0x102030, 0.25, 1, 77);
    physics_group_shape_box(w, 4, 4);
    ASSERT_EQ(physics_particle_group_create(w), 0);
    physics_group_def_set(w, 9, 0, 150, 50, 0, -1, 2, 0, 0xABCDEF, 1, 1, -3);
    physics_group_shape_circle(w, 6);
    ASSERT_EQ(physics_particle_group_create(w), 1);
    physics_particle_create(w, 0xFFFFFFFFu, 12.5f, -7.25f, 1, 2, 0x00FF00, 0.9, 123456);
    const int32_t n = ps().count();
    ASSERT_GT(n, 6);
    int32_t g_start = 0, g_end = 0;
    // Start is included and end is not, which matches the row slices taken by the Python judge. No
    // step runs in this test, so the range stays correct.
    ASSERT_TRUE(physics_particle_group_range(w, 1, &g_start, &g_end));

    std::ostringstream values;
    values.precision(9);
    // Values are written in stored world units, not pixels. The judge does the scaling itself and
    // so checks that part of the export too.
    for (int32_t i = 0; i < n; ++i) {
        const auto& c = ps().colour[size_t(i)];
        values << ps().flags[size_t(i)] << ' ' << ps().position[size_t(i)].x << ' ' << ps().position[size_t(i)].y << ' '
               << ps().velocity[size_t(i)].x << ' ' << ps().velocity[size_t(i)].y << ' ' << int(c.r) << ' ' << int(c.g) << ' '
               << int(c.b) << ' ' << int(c.a) << ' ' << ps().user_data[size_t(i)] << '\n';
    }
    std::ostringstream got;
    // The buffer starts at 16 bytes, less than one full record of 28, so the export has to make it
    // grow. That is why b->data is read again after each call and not kept in a pointer.
    const int32_t id = buffer_create(16, BUFFER_GROW, 1);
    Buffer* b = buffer_get(id);
    struct Range {
        const char* name;
        int32_t start, end;
    } ranges[] = {{"all", 0, n}, {"group", g_start, g_end}, {"particle", 3, 4}};
    // Five field bits give 32 combinations, including 0, which must write nothing. With all bits
    // set, one particle takes 4 + 8 + 8 + 4 + 4 = 28 bytes.
    for (uint32_t fields = 0; fields < 32; ++fields)
        for (const Range& r : ranges) {
            // Writing starts at the odd offset 5, which shows that data goes to the current
            // position without alignment. The fill with 0xEE makes a byte that was skipped show up
            // as a difference.
            b->position = 5;
            b->used_size = 0;
            std::memset(b->data, 0xEE, size_t(b->size));
            if (std::string(r.name) == "all") call("physics_particle_get_data", {double(id), double(fields)});
            else if (std::string(r.name) == "group") call("physics_particle_group_get_data", {1, double(id), double(fields)});
            else call("physics_particle_get_data_particle", {3, double(id), double(fields)});
            // The export writes from the position but does not move it.
            EXPECT_EQ(b->position, 5);
            got << fields << ' ' << r.start << ' ' << r.end << ' ';
            // When nothing is written, used_size stays 0 and the difference is -5, so it is held
            // at 0. The line then has no fourth part, which the judge reads as empty data.
            const int32_t bytes = std::max(0, b->used_size - 5);
            for (int32_t k = 0; k < bytes; ++k) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b->data[5 + k]);
                got << hex;
            }
            got << '\n';
        }
    // Ranges outside the count write nothing.
    for (double index : {-1.0, double(n), 1e9}) {
        // A negative index, the index just past the end and a huge one must each leave the buffer
        // untouched. Group 7 below, which was not created, must do the same.
        b->used_size = 0;
        b->position = 0;
        call("physics_particle_get_data_particle", {index, double(id), 31});
        EXPECT_EQ(b->used_size, 0) << index;
    }
    call("physics_particle_group_get_data", {7, double(id), 31});
    EXPECT_EQ(b->used_size, 0);
    buffer_destroy(id);

    const std::string dir = make_temp_dir("particle_judge") + "/";
    auto save = [](const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    save(dir + "values.txt", values.str());
    save(dir + "bytes.txt", got.str());
    std::string report;
    // The judge packs the chosen fields in order of their bits, little-endian. Colour is exported
    // with red above blue: red 0x30, green 0x20, blue 0x10 and alpha 0x3F make 0x3F302010.
    // Positions and velocities are multiplied as doubles by one over the float scale and only then
    // become floats, which matters because the bytes must be equal.
    EXPECT_TRUE(python_run_code(R"(
import sys, struct, numpy as np
scale = float(np.float32(0.1)); inv = 1.0 / scale
rows = [l.split() for l in open(sys.argv[1])]
bad = 0
for line in open(sys.argv[2]):
    parts = line.split(); fields, start, end = int(parts[0]), int(parts[1]), int(parts[2])
    data = bytes.fromhex(parts[3]) if len(parts) > 3 else b''
    want = b''
    for r in rows[start:end]:
        flags, x, y, vx, vy = int(r[0]), float(r[1]), float(r[2]), float(r[3]), float(r[4])
        cr, cg, cb, ca, user = int(r[5]), int(r[6]), int(r[7]), int(r[8]), int(r[9])
        if fields & 1: want += struct.pack('<I', flags)
        if fields & 2: want += struct.pack('<ff', float(np.float32(x)) * inv, float(np.float32(y)) * inv)
        if fields & 4: want += struct.pack('<ff', float(np.float32(vx)) * inv, float(np.float32(vy)) * inv)
        if fields & 8: want += struct.pack('<I', ca << 24 | cr << 16 | cg << 8 | cb)
        if fields & 16: want += struct.pack('<i', user)
    if want != data: bad += 1; print(fields, start, end, len(want), len(data))
sys.exit(1 if bad else 0)
)",
                                {dir + "values.txt", dir + "bytes.txt"}, report))
        << report;
    std::remove((dir + "values.txt").c_str());
    std::remove((dir + "bytes.txt").c_str());
}

// Adds a sprite with one frame and intercepts the vertex batch, so that the quads can be read as
// numbers instead of pixels.
class PhysicsParticleDrawing : public PhysicsParticleWorld {
protected:
    Texture texture;
    TexturePageEntry entry;
    int32_t sprite = -1;
    void SetUp() override
    {
        PhysicsParticleWorld::SetUp();
        texture.width = 64;
        texture.height = 32;
        // On the 64 by 32 texture this rectangle gives u from 8/64 to 13/64 and v from 16/32 to
        // 23/32.
        entry.source_x = 8, entry.source_y = 16, entry.source_width = 5, entry.source_height = 7;
        entry.target_x = 2, entry.target_y = 3, entry.target_width = 5, entry.target_height = 7;
        entry.texture = int16_t(texture_create_for_device(&texture, 64, 32));
        sprite = sprite_add_empty();
        Sprite* s = sprite_get(sprite);
        s->frame_count = 1;
        s->page_entries = {&entry};
        // The offset of 2, 3 less the origin of 4, 2 puts the quad's corner at -2, +1 from the
        // particle, so a wrong sign in either would show.
        s->origin_x = 4;
        s->origin_y = 2;
        g_draw_depth = 0.25;
        // Anything still batched is sent out before the capture starts, so it cannot end up among
        // the vertices of this test.
        gfx_batch_flush();
        g_captured.clear();
        // Vertices are copied and appended, because the pointer belongs to the batch and a draw
        // may arrive in more than one call.
        g_batch_capture_test_seam = [](int primitive, const Texture*, int format, const void* v, int count) {
            EXPECT_EQ(primitive, PRIM_TRIANGLE_LIST);
            EXPECT_EQ(format, VERTEX_FORMAT_TEXTURED);
            const auto* t = static_cast<const VertexTextured*>(v);
            g_captured.insert(g_captured.end(), t, t + count);
        };
    }
    void TearDown() override
    {
        // The last flush runs while the capture is still in place. The entry and the texture are
        // members of this fixture, so the sprite's pointer is dropped and the texture slots are
        // forgotten, not freed.
        gfx_batch_flush();
        g_batch_capture_test_seam = nullptr;
        Sprite* s = sprite_get(sprite);
        s->page_entries.clear();
        s->frame_count = 0;
        sprite_store_clear();
        texture_slots_forget();
        g_draw_depth = 0;
        PhysicsParticleWorld::TearDown();
    }
};

TEST_F(PhysicsParticleDrawing, QuadsAreTheNumpyEvaluationOfBothFormulas)
{
    // Flags and user data are mixed so that each draw below selects a different kind of subset. A
    // particle is drawn if its flags are 0 or share a bit with the mask, and if the user value
    // asked for is 0 or equals its own.
    struct P {
        uint32_t flags;
        float x, y;
        int32_t colour;
        double alpha;
        int32_t user;
    } particles[] = {{0, 10, 20, 0x112233, 1, 0}, {4, 55.5f, 7.25f, 0xFF0000, 0.5, 3}, {8, -30, 40, 0x00FF00, 0.1, 3},
                     {0, 100, 100, 0x0000FF, 0.75, 9}, {12, 5, 5, 0xABCDEF, 0.3, 0}};
    for (const P& p : particles) physics_particle_create(w, p.flags, p.x, p.y, 0, 0, p.colour, p.alpha, p.user);
    // For example, mask 4 with user 0 selects the two particles without flags and those with flags
    // 4 and 12, four quads or 24 vertices. The extended draws add a negative scale, which flips
    // the quad, and turns of 30 and 90 degrees.
    struct Draw {
        bool ext;
        uint32_t mask;
        int32_t user;
        float xs, ys, angle;
    } draws[] = {{false, 0, 0, 1, 1, 0},  {false, 4, 0, 1, 1, 0},   {false, 12, 3, 1, 1, 0}, {true, 0xFF, 0, 1.5f, -2, 0},
                 {true, 8, 0, 1, 1, 30},  {true, 0xFF, 3, 0.5f, 2, 90}, {true, 0, 0, 1, 1, 30}};
    std::ostringstream o;
    o.precision(9);
    for (const Draw& d : draws) {
        g_captured.clear();
        // Frame numbers 7 and -3 lie outside the single frame, yet the judge expects its texture
        // coordinates in both cases.
        if (d.ext) physics_draw_particles_ext(w, d.mask, d.user, sprite, 7, d.xs, d.ys, d.angle, 0x123456, 0.7);
        else physics_draw_particles(w, d.mask, d.user, sprite, -3);
        // Flushing after each draw keeps the captured vertices, and the count written in the
        // header line, to that draw alone.
        gfx_batch_flush();
        o << "draw " << d.ext << ' ' << d.mask << ' ' << d.user << ' ' << d.xs << ' ' << d.ys << ' ' << d.angle << ' '
          << g_captured.size() << '\n';
        for (const VertexTextured& v : g_captured)
            o << v.x << ' ' << v.y << ' ' << v.z << ' ' << v.u << ' ' << v.v << ' ' << v.colour << '\n';
    }
    // Drawing with flag mask 0 and user data 0 draws the particles whose flags are 0: two quads.
    g_captured.clear();
    physics_draw_particles(w, 0, 0, sprite, 0);
    gfx_batch_flush();
    EXPECT_EQ(g_captured.size(), 12u);
    // A sprite that does not exist draws nothing.
    g_captured.clear();
    physics_draw_particles(w, 0xFF, 0, sprite + 100, 0);
    gfx_batch_flush();
    EXPECT_TRUE(g_captured.empty());

    std::ostringstream ps_text;
    ps_text.precision(9);
    for (int32_t i = 0; i < ps().count(); ++i) {
        const auto& c = ps().colour[size_t(i)];
        ps_text << ps().flags[size_t(i)] << ' ' << ps().position[size_t(i)].x << ' ' << ps().position[size_t(i)].y << ' '
                << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b) << ' ' << int(c.a) << ' ' << ps().user_data[size_t(i)] << '\n';
    }
    const std::string dir = make_temp_dir("particle_judge") + "/";
    auto save = [](const std::string& path, const std::string& text) {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    save(dir + "draws.txt", o.str());
    save(dir + "particles.txt", ps_text.str());
    std::string report;
    // The plain draw takes colour and alpha from the particle; the extended one uses only its
    // arguments, where alpha 0.7 becomes int(178.5) = 178. A plain quad for the particle at 10, 20
    // runs from 8, 21 to 13, 28. Each quad is two triangles in corner order 0, 1, 2, 2, 3, 0.
    // Positive angles turn counter-clockwise on a screen whose y points down. Coordinates may
    // differ by 0.001, colours not at all, and the order of the particles counts.
    EXPECT_TRUE(python_run_code(R"(
import sys, numpy as np
f32 = np.float32
parts = [l.split() for l in open(sys.argv[2])]
lines = open(sys.argv[1]).read().split('\n')
inv = 1.0 / float(f32(0.1))
u0, v0, u1, v1 = 8 / 64, 16 / 32, 13 / 64, 23 / 32
left0, top0, tw, th = 2 - 4, 3 - 2, 5, 7
bad = 0; i = 0
while i < len(lines) and lines[i].startswith('draw'):
    _, ext, mask, user, xs, ys, angle, n = lines[i].split(); i += 1
    ext = ext == '1'; mask = int(mask); user = int(user); xs = float(xs); ys = float(ys); angle = float(angle)
    got = np.array([[float(t) for t in lines[i + k].split()] for k in range(int(n))]).reshape(-1, 6); i += int(n)
    want = []
    for p in parts:
        flags, px, py = int(p[0]), float(f32(float(p[1]))) * inv, float(f32(float(p[2]))) * inv
        r, g, b, a, ud = int(p[3]), int(p[4]), int(p[5]), int(p[6]), int(p[7])
        if not ((flags == 0 or flags & mask) and (user == 0 or ud == user)): continue
        if ext:
            l, t = left0 * xs, top0 * ys; rr, bb = l + tw * xs, t + th * ys
            th_ = angle * np.pi / 180; c, s = np.cos(th_), np.sin(th_)
            corners = [(l, t), (rr, t), (rr, bb), (l, bb)]
            pts = [(px + dx * c + dy * s, py - dx * s + dy * c) if abs(th_) >= 1e-5 else (px + dx, py + dy) for dx, dy in corners]
            colour = min(255, max(0, int(0.7 * 255))) << 24 | 0x123456
        else:
            x0, y0 = px + left0, py + top0
            pts = [(x0, y0), (x0 + tw, y0), (x0 + tw, y0 + th), (x0, y0 + th)]
            colour = min(255, max(0, int(a / 255 * 255))) << 24 | b << 16 | g << 8 | r
        uv = [(u0, v0), (u1, v0), (u1, v1), (u0, v1)]
        for k in (0, 1, 2, 2, 3, 0):
            want.append([pts[k][0], pts[k][1], 0.25, uv[k][0], uv[k][1], colour])
    want = np.array(want).reshape(-1, 6)
    if want.shape != got.shape or np.abs(want[:, :5] - got[:, :5]).max(initial=0) > 1e-3 or np.any(want[:, 5] != got[:, 5]):
        bad += 1; print('draw', ext, mask, user, angle, want.shape, got.shape)
sys.exit(1 if bad else 0)
)",
                                {dir + "draws.txt", dir + "particles.txt"}, report))
        << report;
    std::remove((dir + "draws.txt").c_str());
    std::remove((dir + "particles.txt").c_str());
}

}  // namespace
