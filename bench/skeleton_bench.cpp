// bench/skeleton_bench.cpp: posing 1,000 skeletons of 64 bones — two animations applied, then
// world transforms — against numpy computing the same world matrices batched over the skeletons.
//
// Each round runs ours, then python3 with numpy on the local values our animations produced
// (interleaved, ROUNDS rounds). numpy's matrices must equal ours before any ratio is printed.
// The figure is the ratio of the medians (numpy's time / ours: above 1 means faster than numpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "skeleton/animation.h"
#include "skeleton/runtime_hooks.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_data.h"
#include "skeleton/timeline.h"
#include "tests/support/python_run.h"

namespace {

// Each round is one benchmark iteration that poses all the skeletons once. The script receives
// SKELETONS and BONES as arguments, while the byte layout of the two files is fixed separately in
// the C++ and Python code, so the two must change together.
constexpr int ROUNDS = 5;
constexpr int SKELETONS = 1000;
constexpr int BONES = 64;

// numpy's side: the world matrices of every skeleton, one bone at a time over all skeletons.
const char* kNumpyPeer = R"PY(
import sys, time
import numpy as np
n, bones = int(sys.argv[3]), int(sys.argv[4])
parents = np.fromfile(sys.argv[1], dtype=np.int32, count=bones)
local = np.fromfile(sys.argv[1], dtype=np.float32, offset=4 * bones).reshape(n, bones, 7).astype(np.float64)
ours = np.fromfile(sys.argv[2], dtype=np.float32).reshape(n, bones, 6)
start = time.perf_counter()
world = np.empty((n, bones, 6))
rad = np.pi / 180
for b in range(bones):
    x, y, r, sx, sy, hx, hy = (local[:, b, k] for k in range(7))
    la, lb = np.cos((r + hx) * rad) * sx, np.cos((r + 90 + hy) * rad) * sy
    lc, ld = np.sin((r + hx) * rad) * sx, np.sin((r + 90 + hy) * rad) * sy
    p = parents[b]
    if p < 0:
        world[:, b] = np.stack([la, lb, lc, ld, x, y], axis=1)
        continue
    pa, pb, pc, pd, px, py = (world[:, p, k] for k in range(6))
    world[:, b] = np.stack([pa * la + pb * lc, pa * lb + pb * ld, pc * la + pd * lc, pc * lb + pd * ld,
                            pa * x + pb * y + px, pc * x + pd * y + py], axis=1)
elapsed = time.perf_counter() - start
err = np.max(np.abs(world - ours) / np.maximum(1, np.abs(world)))
print(elapsed, err)
)PY";

// build() fills these once before any benchmark runs, and main destroys them after the figures are
// printed. All the skeletons are made from the single definition.
SkeletonDefinition* g_definition;
std::vector<Skeleton*> g_skeletons;
Animation* g_walk;
Animation* g_wave;
// Seconds per round, appended in pairs and only after numpy's matrices matched, so a rejected
// round never reaches the medians.
std::vector<double> g_ours, g_numpy;
bool g_failed;

template <typename T>
T** list_of(int32_t n)
{
    // n counts pointers, not objects or bytes. The slots start zeroed and the caller fills them
    // in.
    return static_cast<T**>(runtime_alloc_zeroed(static_cast<size_t>(n), sizeof(T*), __FILE__, __LINE__));
}

void build()
{
    g_definition = skeleton_definition_create();
    g_definition->bones_count = BONES;
    g_definition->bones = list_of<BoneDefinition>(BONES);
    for (int i = 0; i < BONES; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "bone%d", i);
        // The bones form a binary tree: bone 5 hangs from bone 2, and bone 63 reaches the root
        // through 31, 15, 7, 3 and 1. A parent's index is always lower than its child's, so its
        // pointer is already stored when it is read here. The script relies on the same order,
        // because it reads a parent's world matrix before computing the child's.
        BoneDefinition* bone = bone_definition_create(i, name, i ? g_definition->bones[(i - 1) / 2] : nullptr);
        bone->x = i ? 12.0f : 0;
        // Spreads the setup angles over -45 to 44 degrees without random numbers: bone 3 gets 111
        // % 90 - 45 = -24.
        bone->rotation = static_cast<float>((i * 37) % 90 - 45);
        bone->length = 12;
        g_definition->bones[i] = bone;
    }
    // walk: every bone rotates and moves over three keys with Bezier curves.
    g_walk = animation_create("walk", 2 * BONES);
    g_walk->duration = 2;
    for (int i = 0; i < BONES; i++) {
        ValueTimeline* rotate = value_timeline_create(TIMELINE_ROTATE, 3);
        rotate->target_index = i;
        rotate_timeline_set_key(rotate, 0, 0, 0);
        // The middle key peaks at 20 to 26 degrees depending on the bone, and the outer keys are
        // both 0, so the motion joins up when the animation loops.
        rotate_timeline_set_key(rotate, 1, 1, static_cast<float>(20 + i % 7));
        rotate_timeline_set_key(rotate, 2, 2, 0);
        // Three keys leave two intervals, so curves are set for keys 0 and 1 and none for the last
        // key.
        curve_timeline_set_curve(rotate, 0, 0.25f, 0, 0.75f, 1);
        curve_timeline_set_curve(rotate, 1, 0.25f, 0, 0.75f, 1);
        ValueTimeline* translate = value_timeline_create(TIMELINE_TRANSLATE, 3);
        translate->target_index = i;
        pair_timeline_set_key(translate, 0, 0, 0, 0);
        pair_timeline_set_key(translate, 1, 1, 2, -1);
        pair_timeline_set_key(translate, 2, 2, 0, 0);
        // Two timelines per bone fill all 2 * BONES slots: bone 63 takes 126 and 127.
        g_walk->timelines[2 * i] = rotate;
        g_walk->timelines[2 * i + 1] = translate;
    }
    // wave: half the bones scale and turn, mixed in at half strength.
    g_wave = animation_create("wave", BONES);
    g_wave->duration = 1.5f;
    // Stepping by two lets i serve as the bone index and i, i + 1 as the timeline slots. The 32
    // even bones thus fill exactly BONES slots, which works only while BONES is even.
    for (int i = 0; i < BONES; i += 2) {
        ValueTimeline* rotate = value_timeline_create(TIMELINE_ROTATE, 2);
        rotate->target_index = i;
        rotate_timeline_set_key(rotate, 0, 0, -30);
        rotate_timeline_set_key(rotate, 1, 1.5f, 30);
        ValueTimeline* scale = value_timeline_create(TIMELINE_SCALE, 2);
        scale->target_index = i;
        pair_timeline_set_key(scale, 0, 0, 1, 1);
        pair_timeline_set_key(scale, 1, 1.5f, 1.2f, 0.9f);
        g_wave->timelines[i] = rotate;
        g_wave->timelines[i + 1] = scale;
    }
    for (int s = 0; s < SKELETONS; s++)
        g_skeletons.push_back(skeleton_create(g_definition));
}

void pose_all(float base_time)
{
    for (int s = 0; s < SKELETONS; s++) {
        Skeleton* skeleton = g_skeletons[static_cast<size_t>(s)];
        // Each skeleton runs a millisecond behind the next, so the thousand poses of a round
        // differ and cover about one second of animation.
        const float time = base_time + 0.001f * static_cast<float>(s);
        // The order matters: walk is applied at full strength, then wave is mixed at half strength
        // into the pose walk left. World transforms come last because they are computed from the
        // finished local values.
        animation_apply(g_walk, skeleton, time, time, true, nullptr, 1, BLEND_SETUP, DIRECTION_IN);
        animation_apply(g_wave, skeleton, time, time, true, nullptr, 0.5f, BLEND_REPLACE, DIRECTION_IN);
        skeleton_update_world_transform(skeleton);
    }
}

bool write_floats(const std::string& path, const std::vector<int32_t>& head, const std::vector<float>& values)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty head passes, since writing zero items returns zero; the worlds file is written that
    // way.
    bool ok = std::fwrite(head.data(), sizeof(int32_t), head.size(), f) == head.size() &&
              std::fwrite(values.data(), sizeof(float), values.size(), f) == values.size();
    // The file is closed even after a failed write, and the result of closing counts too, because
    // buffered data may only reach the disk then.
    return std::fclose(f) == 0 && ok;
}

void BM_PoseSkeletonsVsNumpy(benchmark::State& state)
{
    const std::string dir = make_temp_dir("skeleton-bench");
    const std::string script = dir + "/peer.py", locals = dir + "/locals.bin", worlds = dir + "/worlds.bin";
    write_file_bytes(script, kNumpyPeer, std::strlen(kNumpyPeer));
    int round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The base time moves on by 0.37 s per round, so every round poses different frames. In
        // the fifth it is 1.48 s, which carries some skeletons past the end of both animations and
        // into the loop.
        pose_all(0.37f * static_cast<float>(round++));
        const double ours = bench_seconds_since(start);

        std::vector<int32_t> parents;
        // Repeats the parent formula of build(); -1 marks the root, which the script tests as p <
        // 0.
        for (int i = 0; i < BONES; i++)
            parents.push_back(i ? (i - 1) / 2 : -1);
        std::vector<float> local, world;
        for (Skeleton* s : g_skeletons)
            for (int i = 0; i < BONES; i++) {
                const Bone* b = s->bones[i];
                // Seven local and six world floats per bone, in the order the script unpacks them.
                // Reordering either list breaks the comparison.
                local.insert(local.end(), {b->x, b->y, b->rotation, b->scale_x, b->scale_y, b->shear_x, b->shear_y});
                world.insert(world.end(), {b->a, b->b, b->c, b->d, b->world_x, b->world_y});
            }
        std::string out;
        if (!write_floats(locals, parents, local) || !write_floats(worlds, {}, world) ||
            !python_run(script, {locals, worlds, std::to_string(SKELETONS), std::to_string(BONES)}, out)) {
            state.SkipWithError("python3 with numpy did not run");
            g_failed = true;
            return;
        }
        double peer = 0, error = 1;
        // Written as !(error < 1e-4) so that a NaN error is also rejected; error > 1e-4 would let
        // it through.
        if (std::sscanf(out.c_str(), "%lf %lf", &peer, &error) != 2 || !(error < 1e-4)) {
            state.SkipWithError("numpy's world matrices differ from ours");
            std::fprintf(stderr, "numpy answered: %s\n", out.c_str());
            g_failed = true;
            return;
        }
        g_ours.push_back(ours);
        g_numpy.push_back(peer);
        // Reports only the posing time, leaving out the file writing and the python3 run that
        // share the iteration.
        state.SetIterationTime(ours);
    }
}
BENCHMARK(BM_PoseSkeletonsVsNumpy)->Iterations(ROUNDS)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    build();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double ours = bench_median(g_ours), theirs = bench_median(g_numpy);
    if (!g_failed && ours > 0 && theirs > 0) {
        std::printf("Two animations and world transforms: %.2f us per skeleton (%d skeletons of %d bones)\n",
                    ours * 1e6 / SKELETONS, SKELETONS, BONES);
        std::printf("Pose 1,000 skeletons: ours %.1f ms, numpy world matrices only %.1f ms, ratio %.2f (numpy's time / "
                    "ours; medians of %zu interleaved rounds)\n",
                    ours * 1e3, theirs * 1e3, theirs / ours, g_ours.size());
    }
    // Skeletons go before the definition they were created from.
    for (Skeleton* s : g_skeletons)
        skeleton_destroy(s);
    animation_destroy(g_walk);
    animation_destroy(g_wave);
    // The animations are not in the definition's list: destroyed above.
    skeleton_definition_destroy(g_definition);
    return g_failed ? 1 : 0;
}
