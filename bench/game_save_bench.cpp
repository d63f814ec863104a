// bench/game_save_bench.cpp: a room of 10,000 instances with 20 variables each written into the
// saved-game stream and read back, beside Debian's json-c writing and parsing the same fields as
// a JSON array of objects.
//
// Both sides run interleaved, three rounds each; after each round both compute the sum of every
// instance's x and variables from what they read back, and the ratio of medians (ours / json-c)
// is printed only when the sums agree.
#include <benchmark/benchmark.h>

#include <json.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "data/object_table.h"
#include "data/room.h"
#include "io/buffer.h"
#include "runtime/instance.h"
#include "runtime/script_object.h"
#include "runtime/variable_registry.h"
#include "world/hooks/hook_install.h"
#include "world/rooms/room_instances.h"
#include "world/save/room_saved_state.h"
#include "world/save/save_stream.h"

namespace {

// Builds one room before anything is timed and keeps it in g_room, the source that both round
// functions write out. Each round function returns a sum and hands its seconds back through a
// pointer, stopping its clock before it adds anything up. main installs the hooks, builds the
// room, lets the benchmark framework run both sides for its own table, and then runs a separate
// interleaved loop whose medians give the printed ratio. A sum of -1 stands for data that could
// not be read back.
constexpr int INSTANCES = 10000;
constexpr int VARIABLES = 20;
constexpr int ROUNDS = 3;

// Paired by position with the fields array in peer_round, whose length drives the loop there, so
// both lists must keep the same order and the same 20 entries. The name "x" is also looked up
// again when the parsed text is summed.
const char* const FLOAT_FIELDS[] = {"image_index", "image_speed", "scale_x", "scale_y", "angle", "alpha", "depth",
                                    "x", "y", "start_x", "start_y", "previous_x", "previous_y", "direction",
                                    "speed", "friction", "gravity_direction", "gravity", "hspeed", "vspeed"};

Room* g_room = nullptr;

void build_room()
{
    // Variables are addressed by slot number, 0 to 19, in this whole benchmark.
    variable_tables_reset(0, VARIABLES);
    if (object_count() == 0) object_add_empty();
    g_room = room_init(new Room);
    for (int k = 0; k < INSTANCES; ++k) {
        // Instances fill rows of 640, so k = 1000 lands at x 360, y 1. Ids run from 100001 to
        // 110000 without repeats.
        Instance* i = instance_init(float(k % 640), float(k / 640), 100001 + k, 0, false);
        i->flags &= ~INSTANCE_BBOX_STALE;
        // Each value is a multiple of 0.5, which a double holds exactly: k = 3, v = 2 gives 3.5.
        // The variables add up to 501,850,000 and the x positions to 3,147,000, so a full round
        // should sum to 504,997,000.
        for (int v = 0; v < VARIABLES; ++v) value_set_real(object_slot_at(i, v), k * 0.5 + v);
        room_instance_list_append(g_room->active, i);
    }
}

// Walks the active list through room_next. A variable absent from an instance adds nothing, so a
// nonzero value lost in the round trip shows up as a smaller sum.
double room_sum(const Room* room)
{
    double sum = 0;
    for (Instance* i = room->active.head; i; i = i->room_next) {
        sum += i->x;
        for (int v = 0; v < VARIABLES; ++v)
            if (const ScriptValue* s = object_slot_lookup(i, v)) sum += s->real;
    }
    return sum;
}

// Ours: write the room, read it into a fresh room; answers the read room's sum.
double ours_round(double* seconds)
{
    // The clock covers allocating the buffer and its growth beyond the first 1 MiB, as well as the
    // write and the read.
    const auto start = std::chrono::steady_clock::now();
    Buffer buffer(1 << 20, BUFFER_GROW, 1);
    SaveWriter out(&buffer);
    room_state_write(g_room, out);
    // The reader works directly on the writer's bytes and stops at used_size, so the buffer has to
    // stay alive and unchanged until the read is over.
    SaveReader in(buffer.data, buffer.used_size);
    Room* copy = room_init(new Room);
    room_state_read(copy, in, false);
    *seconds = bench_seconds_since(start);
    // Real sums here are positive, so -1 cannot be mistaken for one and fails the comparison with
    // a good json-c sum.
    const double sum = in.ok() ? room_sum(copy) : -1;
    room_destroy_record(copy);
    delete copy;
    return sum;
}

// json-c: the same fields as an array of objects, written to text and parsed back.
double peer_round(double* seconds)
{
    // Timed here are building the tree, printing it, releasing it and parsing the text.
    const auto start = std::chrono::steady_clock::now();
    json_object* array = json_object_new_array_ext(INSTANCES);
    for (Instance* i = g_room->active.head; i; i = i->room_next) {
        json_object* o = json_object_new_object();
        // json-c's add calls take over the reference to the value they are given, so the members
        // need no release of their own.
        json_object_object_add(o, "id", json_object_new_int(i->id));
        json_object_object_add(o, "flags", json_object_new_int64(i->flags));
        json_object_object_add(o, "object", json_object_new_int(i->object_index));
        json_object_object_add(o, "sprite", json_object_new_int(i->sprite_index));
        const float fields[] = {i->image_index, i->image_speed, i->scale_x, i->scale_y, i->angle, i->alpha, i->depth,
                                i->x, i->y, i->start_x, i->start_y, i->previous_x, i->previous_y, i->direction,
                                i->speed, i->friction, i->gravity_direction, i->gravity, i->horizontal_speed,
                                i->vertical_speed};
        for (size_t f = 0; f < sizeof fields / sizeof fields[0]; ++f)
            json_object_object_add(o, FLOAT_FIELDS[f], json_object_new_double(fields[f]));
        json_object* alarms = json_object_new_array_ext(INSTANCE_ALARM_COUNT);
        for (int32_t a : i->alarms) json_object_array_add(alarms, json_object_new_int(a));
        json_object_object_add(o, "alarms", alarms);
        json_object* vars = json_object_new_array_ext(VARIABLES);
        // The lookup result is used directly, which relies on build_room having set all 20 slots
        // of each instance.
        for (int v = 0; v < VARIABLES; ++v) json_object_array_add(vars, json_object_new_double(object_slot_lookup(i, v)->real));
        json_object_object_add(o, "vars", vars);
        json_object_array_add(array, o);
    }
    // The returned characters belong to the json object, so they are copied into a string before
    // the tree is released on the next line.
    const std::string text = json_object_to_json_string_ext(array, JSON_C_TO_STRING_PLAIN);
    json_object_put(array);
    json_object* parsed = json_tokener_parse(text.c_str());
    *seconds = bench_seconds_since(start);
    double sum = 0;
    // A failed parse gives a length of 0, which skips the loop.
    const size_t n = parsed ? json_object_array_length(parsed) : 0;
    for (size_t k = 0; k < n; ++k) {
        json_object* o = json_object_array_get_idx(parsed, k);
        json_object* x = nullptr;
        json_object* vars = nullptr;
        if (json_object_object_get_ex(o, "x", &x)) sum += json_object_get_double(x);
        if (json_object_object_get_ex(o, "vars", &vars))
            for (size_t v = 0; v < json_object_array_length(vars); ++v)
                sum += json_object_get_double(json_object_array_get_idx(vars, v));
    }
    json_object_put(parsed);
    return parsed ? sum : -1;
}

// The framework times the whole call, so summing and freeing the copy count in its table, unlike
// in the seconds that ours_round reports and main uses.
void BM_SaveLoadRoom10k(benchmark::State& state)
{
    for (auto _ : state) {
        double s = 0;
        benchmark::DoNotOptimize(ours_round(&s));
    }
}
BENCHMARK(BM_SaveLoadRoom10k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JsonCRoom10k(benchmark::State& state)
{
    for (auto _ : state) {
        double s = 0;
        benchmark::DoNotOptimize(peer_round(&s));
    }
}
BENCHMARK(BM_JsonCRoom10k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    build_room();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> ours, theirs;
    bool agree = true;
    double our_sum = 0, peer_sum = 0;
    for (int r = 0; r < ROUNDS; ++r) {
        double t = 0;
        our_sum = ours_round(&t);
        ours.push_back(t);
        peer_sum = peer_round(&t);
        theirs.push_back(t);
        // The tolerance is relative: with a sum near 505 million it allows a difference of about
        // 0.5. One round outside it withholds the ratio for the whole run.
        if (std::fabs(our_sum - peer_sum) > 1e-9 * std::fabs(peer_sum)) agree = false;
    }
    if (!agree) {
        std::printf("save and load of 10,000 instances: sums differ (ours %.17g, json-c %.17g): no ratio\n", our_sum,
                    peer_sum);
    } else {
        std::printf("save and load of 10,000 instances x 20 variables: ours %.2f ms, json-c %.2f ms: ratio %.2f "
                    "(ours / json-c)\n",
                    bench_median(ours) * 1e3, bench_median(theirs) * 1e3, bench_median(ours) / bench_median(theirs));
    }
    room_destroy_record(g_room);
    delete g_room;
    return 0;
}
