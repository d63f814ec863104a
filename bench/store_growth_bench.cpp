// bench/store_growth_bench.cpp: costs that must grow linearly with what a game does, played by the
// player at n and 4n: new objects stored one after another into holders older than them (the
// global object, an aged instance, struct, array object or value array), new variable and property
// names (struct properties, a parsed object's keys, an array object filled by index, variables set
// by name), destroying and deactivating every instance of a room, making instances with the
// object model on, and a text built up with += in an instance variable.
//
// Each case is a small game written as a game author writes it (tools/game_listing), built by the
// writer tool and played by the player binary in a child process, headless, through the whole-game
// tests' harness. The game times its
// own loop with time_now_us (so start-up is not counted) and prints "T <seconds>"; it also prints
// what the loop left ("R ..."), which must be what the case expects before a time counts. Every
// case is measured at n and 4n (the median of STORE_GROWTH_ROUNDS rounds, default 3) beside a
// reference case that does linear work of the same shape (the same loop storing into a young
// holder, reusing names, pushing, creating), and one line per case gives both times and the
// ratio (time at 4n / time at n): about 4 is linear, 16 quadratic; the goal is at most 6.
//
// STORE_GROWTH_PLAYER_DIR names another build folder whose player and writer tool are measured (a
// copy of an earlier build, say); --benchmark_filter=<case> keeps some cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/timing.h"
#include "tests/support/game_harness.h"
#include "tools/game_listing/game_text.h"

namespace {

// Steps of churn before an "aged" case runs: 300 small structs a step into a list emptied every
// tenth step make the frame policy collect the older generations, which age what the game made at
// its start (the keeper instance, the structs and arrays the globals hold).
const char* const AGED_CREATE = R"(
    global.steps = 0;
    global.churn = ds_list_create();
    global.box = {o: 0};
    global.arr = [0];
    global.va = array_create(1, 0);
    self.list = array_create(1, 0);
    self.objs = [0];
    self.o = 0;
)";

// The timed part of a game: `loop` N times, then its seconds and `result` are printed and the game
// ends.
std::string timed_loop(const std::string& loop, const std::string& result)
{
    return R"(
    var t = time_now_us();
    for (var i = 0; i < N; i++) )" +
           loop + R"(;
    debug_message('T ' + string((time_now_us() - t) / 1000000));
    debug_message('R ' + string()" +
           result + R"());
    game_end();)";
}

std::string aged_step(const std::string& loop, const std::string& result)
{
    return R"(
    global.steps += 1;
    repeat (300) ds_list_add(global.churn, {n: 0});
    if (global.steps % 10 == 0) ds_list_clear(global.churn);
    if (global.steps == 60) {
        ds_list_clear(global.churn);)" +
           timed_loop(loop, result) + "\n    }";
}

// A loop in the keeper's create event, after `before` (untimed).
std::string timed_create(const std::string& before, const std::string& loop, const std::string& result)
{
    return before + timed_loop(loop, result);
}

// Instances made in the create event, then destroyed or deactivated (`how`) in the second step;
// the third step times from that call on, so the room's own removal at the end of the step counts.
const char* const MASS_CREATE = R"(
    global.steps = 0;
    var t = time_now_us();
    for (var i = 0; i < N; i++) instance_create_depth(0, 0, 0, thing);
    debug_message('C ' + string((time_now_us() - t) / 1000000));
)";

std::string mass_step(const std::string& how)
{
    return R"(
    global.steps += 1;
    if (global.steps == 2) {
        global.t = time_now_us();
        )" + how + R"(;
    }
    if (global.steps == 3) {
        debug_message('T ' + string((time_now_us() - global.t) / 1000000));
        debug_message('R ' + string(instance_number(thing)));
        game_end();
    }
)";
}

struct Case {
    const char* name;
    const char* header;     ///< header keys after the name
    std::string create;     ///< the keeper's create event
    std::string step;       ///< its step event (empty: none)
    int n;
    const char* reference;  ///< the linear case it stands beside (null: it is one)
    const char* timed;      ///< the prefix of the timing line
    std::string (*expected)(int n);
};

std::string text_of(int v) { return std::to_string(v); }
std::string zero(int) { return "0"; }
std::string last_index(int n) { return text_of(n - 1); }
std::string seven(int) { return "7"; }
std::string count(int n) { return text_of(n); }
std::string object(int) { return "object"; }
std::string fifty_bytes_each(int n) { return text_of(50 * n); }

// A 50-byte line (49 characters and a line feed), as a game builds up a log.
const std::string LINE_50 = "'a line of fifty bytes, as a log is built up .....\\n'";

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = [] {
        const char* model = "flags=0x8000";
        std::vector<Case> c;
        // Stores into the global object, the oldest holder there is, beside the same loop storing
        // into the keeper made this step.
        c.push_back({"global_variable", model, timed_create("", "global.o = {}", "typeof global.o"), "", 80000,
                     "young_self_variable", "T", object});
        c.push_back({"young_self_variable", model, timed_create("", "self.o = {}", "typeof self.o"), "", 80000, nullptr,
                     "T", object});
        // Stores into holders the collector has aged.
        auto aged = [&](const char* name, const char* loop, const char* result, std::string (*expected)(int)) {
            c.push_back({name, model, AGED_CREATE, aged_step(loop, result), 20000, "aged_no_store", "T", expected});
        };
        c.push_back({"aged_no_store", model, AGED_CREATE, aged_step("var o = {}", "0"), 20000, nullptr, "T", zero});
        aged("aged_self_variable", "self.o = {}", "typeof self.o", object);
        aged("aged_struct_member", "global.box.o = {}", "typeof global.box.o", object);
        aged("aged_array_object_element", "global.arr.[0] = {}", "typeof global.arr.[0]", object);
        aged("global_value_array_element", "global.va[0] = {}", "typeof global.va[0]", object);
        aged("aged_instance_value_array", "self.list[i] = {}", "typeof array_get(self.list, N - 1)", object);
        aged("aged_instance_array_object", "self.objs.[i] = {}", "self.objs.length", count);
        // New names, beside the same loops reusing a hundred names (or pushing, or a parsed array).
        c.push_back({"new_struct_properties", model,
                     timed_create("var s = {};", "s.['k' + string(i)] = i", "s.k7"), "", 25000,
                     "reused_struct_properties", "T", seven});
        c.push_back({"reused_struct_properties", model,
                     timed_create("var s = {};", "s.['k' + string(i % 100)] = i", "s.k7 % 100"), "", 25000, nullptr,
                     "T", seven});
        c.push_back({"json_object_keys", model,
                     "var parts = []; for (var i = 0; i < N; i++) parts.push('\"k' + string(i) + '\":' + string(i));"
                     "var text = '{' + parts.join(',') + '}';"
                     "var t = time_now_us(); var o = JSON.parse(text);"
                     "debug_message('T ' + string((time_now_us() - t) / 1000000));"
                     "debug_message('R ' + string(o.k7)); game_end();",
                     "", 50000, "json_array_numbers", "T", seven});
        c.push_back({"json_array_numbers", model,
                     "var parts = []; for (var i = 0; i < N; i++) parts.push(string(i));"
                     "var text = '[' + parts.join(',') + ']';"
                     "var t = time_now_us(); var o = JSON.parse(text);"
                     "debug_message('T ' + string((time_now_us() - t) / 1000000));"
                     "debug_message('R ' + string(o.[7])); game_end();",
                     "", 50000, nullptr, "T", seven});
        c.push_back({"array_object_by_index", model, timed_create("var a = [];", "a.[i] = i", "a.[N - 1]"), "", 100000,
                     "array_object_push", "T", last_index});
        c.push_back({"array_object_push", model, timed_create("var a = [];", "a.push(i)", "a.[N - 1]"), "", 100000,
                     nullptr, "T", last_index});
        c.push_back({"instance_var_set_new_names", model,
                     timed_create("", "instance_var_set(id, 'v' + string(i), i)", "instance_var_get(id, 'v7')"), "",
                     25000, "instance_var_set_reused_names", "T", seven});
        c.push_back({"instance_var_set_reused_names", model,
                     timed_create("", "instance_var_set(id, 'v' + string(i % 100), i)",
                                  "instance_var_get(id, 'v7') % 100"),
                     "", 25000, nullptr, "T", seven});
        // Every instance of a room leaving it, beside making them.
        c.push_back({"destroy_all_instances", "", MASS_CREATE, mass_step("with (thing) instance_destroy()"), 40000,
                     "create_all_instances", "T", zero});
        c.push_back({"deactivate_all_instances", "", MASS_CREATE, mass_step("instance_deactivate_object(thing)"), 40000,
                     "create_all_instances", "T", zero});
        c.push_back({"create_all_instances", "", MASS_CREATE, mass_step("with (thing) instance_destroy()"), 40000,
                     nullptr, "C", zero});
        // Making instances with the object model on, beside the same without it.
        c.push_back({"create_instances_object_model", model,
                     timed_create("", "instance_create_depth(0, 0, 0, thing)", "instance_number(thing)"), "", 2000,
                     "create_instances_plain", "T", count});
        c.push_back({"create_instances_plain", "",
                     timed_create("", "instance_create_depth(0, 0, 0, thing)", "instance_number(thing)"), "", 2000,
                     nullptr, "T", count});
        // A text built up with += of 50-byte lines in a variable of the instance: by its plain name,
        // through self, in a with-block over another instance and through other inside one, beside
        // the same in a local.
        auto append = [&](const char* name, const std::string& before, const std::string& to,
                          const std::string& read) {
            const char* local = "text_append_local";
            c.push_back({name, "",
                         timed_create(before + " = '';", to + " += " + LINE_50, "string_byte_length(" + read + ")"),
                         "", 30000, std::string(name) == local ? nullptr : local, "T", fifty_bytes_each});
        };
        const std::string thing = "instance_create_depth(0, 0, 0, thing); with (thing) ";
        append("text_append_local", "var s", "s", "s");
        append("text_append_plain_name", "s", "s", "s");
        append("text_append_self", "self.s", "self.s", "self.s");
        append("text_append_with", thing + "s", "with (thing) s", "thing.s");
        append("text_append_other", thing + "other.s", "with (thing) other.s", "s");
        return c;
    }();
    return all;
}

// The game of a case at size n: the keeper (create and step events) and an object to make.
std::string description(const Case& c, int n)
{
    game_listing::GameText game(std::string("name=") + c.name + " " + c.header);
    game.builtins("id");
    game.constant("N", n);
    game.code("create", c.create);
    std::string lines = "object keeper\nevent create 0 create\n";
    if (!c.step.empty()) {
        game.code("step", c.step);
        lines += "event step 0 step\n";
    }
    game.lines(lines + "object thing\nroom only speed=1000\ninstance 0 0 keeper\n");
    return game.text();
}

// Plays the case's game at size n; the loop's seconds, or a negative number with `why` filled.
double play(const Case& c, int n, std::string& why)
{
    std::string text;
    try {
        text = description(c, n);
    } catch (const std::exception& e) {
        why = std::string("the game does not compile: ") + e.what();
        return -1;
    }
    GameOptions options;
    options.timeout_s = 600;
    const GameResult r = game_play(std::string("store-growth-") + c.name + "-" + std::to_string(n), text, options);
    if (!r.built) {
        why = "the game did not build: " + r.build_log.substr(0, 300);
        return -1;
    }
    const std::string result = bench_line_after(r.output, "R ");
    if (r.exit_code != 0 || result != c.expected(n)) {
        why = "the game left '" + result + "', not '" + c.expected(n) + "': " + r.describe().substr(0, 300);
        return -1;
    }
    const std::string t = bench_line_after(r.output, std::string(c.timed) + " ");
    if (t.empty()) {
        why = "no timing line: " + r.describe().substr(0, 300);
        return -1;
    }
    return std::strtod(t.c_str(), nullptr);
}

int rounds()
{
    const char* r = std::getenv("STORE_GROWTH_ROUNDS");
    const int v = r ? std::atoi(r) : 3;
    return v > 0 ? v : 3;
}

// Medians by case and size, for the ratio lines.
std::map<std::string, std::map<int, double>> g_medians;

void measure(benchmark::State& state, const Case* c)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::vector<double> times;
        for (int r = 0; r < rounds(); ++r) {
            std::string why;
            const double t = play(*c, n, why);
            if (t < 0) {
                state.SkipWithError(why.c_str());
                return;
            }
            times.push_back(t);
        }
        const double median = bench_median(times);
        g_medians[c->name][n] = median;
        state.SetIterationTime(median);
    }
    state.counters["n"] = n;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("PLAYER_BINARY_DIR")) {
        const char* other = std::getenv("STORE_GROWTH_PLAYER_DIR");
        setenv("PLAYER_BINARY_DIR", other ? other : PLAYER_BUILD_DIR, 1);
    }
    for (const Case& c : cases())
        benchmark::RegisterBenchmark(c.name, measure, &c)
            ->Arg(c.n)
            ->Arg(4 * c.n)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("player %s, medians of %d rounds\n", game_player_binary().c_str(), rounds());
    auto ratio = [](const Case& c) {
        const auto m = g_medians.find(c.name);
        if (m == g_medians.end() || !m->second.count(c.n) || !m->second.count(4 * c.n) || m->second.at(c.n) <= 0)
            return -1.0;
        return m->second.at(4 * c.n) / m->second.at(c.n);
    };
    for (const Case& c : cases()) {
        const double r = ratio(c);
        if (r < 0) continue;
        const auto& m = g_medians[c.name];
        std::printf("%s: n = %d %.4f s, 4n %.4f s, ratio %.2f", c.name, c.n, m.at(c.n), m.at(4 * c.n), r);
        if (c.reference)
            for (const Case& ref : cases())
                if (std::string(ref.name) == c.reference && ratio(ref) > 0)
                    std::printf(" (beside %s: ratio %.2f, %.4f s at 4n)", ref.name, ratio(ref),
                                g_medians[ref.name].at(4 * ref.n));
        std::printf("\n");
    }
    return 0;
}
