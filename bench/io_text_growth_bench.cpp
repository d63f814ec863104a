// bench/io_text_growth_bench.cpp: work a game expects to cost in proportion to its size: a text
// file written line by line, a binary file written byte by byte, a text built up with +=, a walk
// of a map's text keys with find-first and find-next, a byte walk of a long text, and containers
// and buffers of every kind created in numbers and kept.
//
// Every case is game code in the script language of the whole-game tests: a set-up part (not
// timed) and a loop over n. Three measurements:
// - Google Benchmark runs each case's loop in this process through the interpreter at n and 4n,
//   beside a linear reference loop of the same shape (buffer writes, map finds, list adds), and one
//   line per case gives the time at 4n over the time at n ("ratio"; linear work gives about 4).
// - The release player plays each case as a game at a larger n and 4n; the game times its loop
//   with current_time_ms and prints it, and one line per case gives the two times and their ratio
//   (IO_GROWTH_GAMES=0 skips this, IO_GROWTH_ONLY=<start of a case's name> keeps the cases so named,
//   IO_GROWTH_SCALE=<factor> scales the sizes, IO_GROWTH_ROUNDS the interleaved rounds (3), and
//   IO_GROWTH_PLAYER_DIR names another build folder's player and data-file tool).
// - The text appends and the byte walk beside Lua 5.4 doing the same work per byte (a table of
//   pieces joined once, string.byte), in interleaved rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/run_times.h"
#include "bench/support/script_peer.h"
#include "bench/support/timing.h"
#include "io/buffer_builtins.h"
#include "io/buffer_table.h"
#include "io/ds_builtins.h"
#include "io/ds_destroy_all.h"
#include "io/file_builtins.h"
#include "io/sandbox.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"
#include "tools/asm/bytecode_asm.h"
#include "tools/game_listing/game_text.h"
#include "tools/game_listing/script_compiler.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "vm/stdlib/language_builtins.h"
#include "vm/stdlib/math_registration.h"
#include "world/hooks/hook_install.h"

namespace {

// A 50-byte line (49 characters and a line feed) and a 44-byte one for the files.
#define LINE_50 "'a line of fifty bytes, as a log is built up .....\\n'"
#define LINE_44 "'a line of text written by the game, 44 bytes'"

struct Case {
    const char* name;
    const char* setup;  ///< may set `state` (a local the loop reads)
    const char* loop;   ///< sets `result`, which both sizes must make plausible
    int n;              ///< in-process size (and 4n)
    int game_n;         ///< size in the player's game (and 4n)
};

// Each case, then its linear reference under the name "<case> reference".
const Case CASES[] = {
    {"file_text_write_string + file_text_writeln", "",
     "var f = file_text_open_write('lines.txt');"
     "for (var i = 0; i < n; i++) { file_text_write_string(f, " LINE_44 "); file_text_writeln(f); }"
     "file_text_close(f); f = file_bin_open('lines.txt', 0); result = file_bin_size(f); file_bin_close(f);"
     "", 20000, 100000},
    {"file_text_write_string + file_text_writeln reference", "",
     "var b = buffer_create(0, 1, 1);"
     "for (var i = 0; i < n; i++) { buffer_write(b, 13, " LINE_44 "); buffer_write(b, 13, '\\r\\n'); }"
     "result = buffer_tell(b); buffer_delete(b);", 20000, 100000},

    {"file_bin_write_byte", "",
     "var f = file_bin_open('bytes.bin', 1);"
     "for (var i = 0; i < n; i++) file_bin_write_byte(f, i & 255);"
     "result = file_bin_size(f); file_bin_close(f);", 200000, 800000},
    {"file_bin_write_byte reference", "",
     "var b = buffer_create(0, 1, 1);"
     "for (var i = 0; i < n; i++) buffer_write(b, 1, i & 255);"
     "result = buffer_tell(b); buffer_delete(b);", 200000, 800000},

    {"text += 50-byte line", "",
     "var s = ''; for (var i = 0; i < n; i++) s += " LINE_50 "; result = string_byte_length(s);", 20000, 80000},
    {"text += 50-byte line reference", "",
     "var l = ds_list_create(); for (var i = 0; i < n; i++) ds_list_add(l, " LINE_50 ");"
     "result = 50 * ds_list_size(l); ds_list_destroy(l);", 20000, 80000},

    {"text += 'x'", "",
     "var s = ''; for (var i = 0; i < n; i++) s += 'x'; result = string_byte_length(s);", 400000, 1600000},
    {"text += 'x' reference", "",
     "var l = ds_list_create(); for (var i = 0; i < n; i++) ds_list_add(l, 'x');"
     "result = ds_list_size(l); ds_list_destroy(l);", 400000, 1600000},

    {"ds_map_find_first / find_next over text keys",
     "state = ds_map_create(); for (var i = 0; i < n; i++) ds_map_add(state, 'key' + string(i), i);",
     "var k = ds_map_find_first(state);"
     "while (!value_is_undefined(k)) { result += ds_map_find_value(state, k); k = ds_map_find_next(state, k); }",
     20000, 50000},
    {"ds_map_find_first / find_next over text keys reference",
     "state = ds_map_create(); for (var i = 0; i < n; i++) ds_map_add(state, 'key' + string(i), i);",
     "for (var i = 0; i < n; i++) result += ds_map_find_value(state, 'key' + string(i));", 20000, 50000},

    {"string_byte_at / string_byte_length walk", "state = string_repeat('abcdefghij', n / 10);",
     "for (var i = 1; i <= string_byte_length(state); i++) result += string_byte_at(state, i);", 400000, 1600000},
    {"string_byte_at / string_byte_length walk reference", "state = string_repeat('abcdefghij', n / 10);",
     "var m = string_byte_length(state); for (var i = 1; i <= m; i++) result += (i - 1) % 10 + 97;", 400000, 1600000},

    {"ds_list_create", "", "for (var i = 0; i < n; i++) result = ds_list_create();", 50000, 200000},
    {"ds_map_create", "", "for (var i = 0; i < n; i++) result = ds_map_create(1);", 50000, 200000},
    {"ds_stack_create", "", "for (var i = 0; i < n; i++) result = ds_stack_create();", 50000, 200000},
    {"ds_queue_create", "", "for (var i = 0; i < n; i++) result = ds_queue_create();", 50000, 200000},
    {"ds_grid_create", "", "for (var i = 0; i < n; i++) result = ds_grid_create(1, 1);", 50000, 200000},
    {"ds_priority_create", "", "for (var i = 0; i < n; i++) result = ds_priority_create();", 50000, 200000},
    {"buffer_create", "", "for (var i = 0; i < n; i++) result = buffer_create(1, 0, 1);", 50000, 200000},
    {"containers reference", "state = ds_list_create();",
     "for (var i = 0; i < n; i++) { ds_list_add(state, i); result = ds_list_size(state) - 1; }", 50000, 200000},
};

// ---- in this process ----

struct Compiled {
    CodeObject* setup = nullptr;
    CodeObject* loop = nullptr;
};

// Every case's two codes, assembled as one module whose texts are the string table push.s reads.
std::vector<Compiled> g_compiled;

CodeObject* code_of(const AsmModule& module, const std::string& name)
{
    const AsmCode& c = *asm_find_code(module, name);
    std::string why;
    CodeObject* code = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                              int32_t(c.locals_count), c.argument_word(), 0, why);
    if (!code) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
        std::exit(1);
    }
    return code;
}

void compile_cases()
{
    game_listing::Names names;
    std::string listing;
    const std::string head = "var n = argument0; var state = argument1; var result = 0;";
    for (size_t i = 0; i < std::size(CASES); ++i) {
        const std::string k = std::to_string(i);
        listing += game_listing::compile("setup" + k, head + CASES[i].setup + " return state;", names, 2);
        listing += game_listing::compile("loop" + k, head + CASES[i].loop + " return result;", names, 2);
    }
    AsmSymbols symbols;
    for (int32_t i = 0; i < g_builtins.count; ++i) symbols.functions[g_builtins.entries[i].name] = i;
    AsmModule module;
    AsmError err;
    if (!asm_assemble(listing, symbols, module, err)) {
        std::fprintf(stderr, "listing line %d: %s\n", err.line, err.message.c_str());
        std::exit(1);
    }
    vm_strings_set(module.strings);
    for (size_t i = 0; i < std::size(CASES); ++i)
        g_compiled.push_back({code_of(module, "setup" + std::to_string(i)), code_of(module, "loop" + std::to_string(i))});
}

const Compiled& compiled(const Case& c) { return g_compiled[size_t(&c - CASES)]; }

// Runs `code` with (n, state); the answer in `out` (released by the caller).
void run(CodeObject* code, int n, const ScriptValue& state, ScriptValue& out)
{
    ScriptValue args[2];
    value_set_released(&args[0]);
    value_set_released(&args[1]);
    value_set_real(&args[0], n);
    value_copy(&args[1], &state);
    value_set_released(&out);
    vm_execute(code, nullptr, nullptr, &out, nullptr, 2, args, nullptr);
    value_clear(&args[0]);
    value_clear(&args[1]);
}

void run_case(benchmark::State& st, const Case* c, int n)
{
    const Compiled& k = compiled(*c);
    double result = 0;
    for (auto _ : st) {
        st.PauseTiming();
        ds_destroy_all();
        buffer_table_free_all();
        ScriptValue none, state, out;
        value_set_released(&none);
        run(k.setup, n, none, state);
        st.ResumeTiming();
        run(k.loop, n, state, out);
        st.PauseTiming();
        result = value_kind(&out) == VALUE_REAL ? out.real : -1;
        value_clear(&state);
        value_clear(&out);
        st.ResumeTiming();
    }
    st.counters["result"] = result;
}

std::string bench_name(const Case& c, int n) { return std::string(c.name) + "/" + std::to_string(n); }

// The time of a case's run at n, or -1 when it did not run (the run's name may carry the minimum
// time after it).
double run_time(const RunTimeReporter& reporter, const Case& c, int n)
{
    const std::string name = bench_name(c, n);
    for (const auto& [run, time] : reporter.times)
        if (run == name || run.starts_with(name + "/min_time")) return time;
    return -1;
}

void print_in_process_ratios(const RunTimeReporter& reporter)
{
    std::printf("\nIn this process (CPU time of the loop; linear work gives a ratio of about 4):\n");
    for (const Case& c : CASES) {
        const double a = run_time(reporter, c, c.n), b = run_time(reporter, c, 4 * c.n);
        if (a <= 0 || b < 0) continue;
        std::printf("%s: n=%d %.2f ms, 4n %.2f ms, ratio %.2f\n", c.name, c.n, a, b, b / a);
    }
}

// ---- the player ----

// Plays the case as a game at size n; the loop's milliseconds (negative when it did not run) and
// its result.
double play(const Case& c, int n, std::string& result)
{
    using game_listing::GameText;
    GameText game("name=io_growth systems=1");
    game.builtins("current_time_ms");
    game.code("create", "var n = " + std::to_string(n) + "; var state = undefined; var result = 0;" + c.setup +
                            "var t0 = current_time_ms;" + c.loop +
                            "var t = current_time_ms - t0; debug_message('T ' + string(t) + ' ' + string(result));"
                            "game_end();");
    game.lines("object obj_case\nevent create 0 create\nroom case_room speed=60\ninstance 0 0 obj_case");
    GameOptions options;
    options.timeout_s = 900;
    const GameResult r = game_play("io-growth", game.text(), options);
    const std::vector<std::string> t = r.lines_after("T ");
    if (r.exit_code != 0 || t.empty()) {
        std::fprintf(stderr, "%s at %d: %s\n", c.name, n, r.describe().c_str());
        return -1;
    }
    const size_t blank = t[0].find(' ');
    result = blank == std::string::npos ? "" : t[0].substr(blank + 1);
    std::error_code ignored;
    std::filesystem::remove_all(r.folder, ignored);
    return std::strtod(t[0].c_str(), nullptr);
}

void print_player_ratios()
{
    const char* only = std::getenv("IO_GROWTH_ONLY");
    const char* scale_text = std::getenv("IO_GROWTH_SCALE");
    const double scale = scale_text ? std::strtod(scale_text, nullptr) : 1.0;
    const char* rounds_text = std::getenv("IO_GROWTH_ROUNDS");
    const int rounds = std::max(1, rounds_text ? std::atoi(rounds_text) : 3);
    std::printf("\nThe player (%s), the loop timed by the game (medians of %d rounds):\n", game_player_binary().c_str(),
                rounds);
    for (const Case& c : CASES) {
        if (only && !std::string(c.name).starts_with(only)) continue;
        std::string r1, r4;
        const int n = std::max(10, int(c.game_n * scale));
        // Interleaved rounds at n and 4n; the medians.
        std::vector<double> at_n, at_4n;
        for (int round = 0; round < rounds; ++round) {
            at_n.push_back(play(c, n, r1));
            at_4n.push_back(at_n.back() < 0 ? -1 : play(c, 4 * n, r4));
            if (at_4n.back() < 0) break;
        }
        const double a = *std::min_element(at_n.begin(), at_n.end()) < 0 ? -1 : bench_median(at_n);
        const double b = *std::min_element(at_4n.begin(), at_4n.end()) < 0 ? -1 : bench_median(at_4n);
        if (a < 0 || b < 0) {
            std::printf("%s: did not run, ratio n/a\n", c.name);
            continue;
        }
        std::printf("%s: n=%d %.0f ms (result %s), 4n %.0f ms (result %s), ratio %.2f\n", c.name, n, a,
                    r1.c_str(), b, r4.c_str(), a > 0 ? b / a : 0.0);
        std::fflush(stdout);
    }
}

// ---- beside Lua ----

// The text appends and the byte walk, each at 1,600,000 bytes.
constexpr int LUA_BYTES = 1600000;

double ours(const Case& c, int n)
{
    const Compiled& k = compiled(c);
    ScriptValue none, state, out;
    value_set_released(&none);
    run(k.setup, n, none, state);
    run(k.loop, n, state, out);
    const double result = value_kind(&out) == VALUE_REAL ? out.real : -1;
    value_clear(&state);
    value_clear(&out);
    return result;
}

const Case& case_named(const std::string& name)
{
    for (const Case& c : CASES)
        if (name == c.name) return c;
    std::abort();
}

double append_lines() { return ours(case_named("text += 50-byte line"), LUA_BYTES / 50); }
double append_bytes() { return ours(case_named("text += 'x'"), LUA_BYTES); }
double byte_walk() { return ours(case_named("string_byte_at / string_byte_length walk"), LUA_BYTES); }

const LuaComparison LUA[] = {
    {"text += of 32,000 50-byte lines / a Lua table of pieces joined once", append_lines,
     "local t = os.clock()\n"
     "local parts = {}\n"
     "for i = 1, 32000 do parts[#parts + 1] = 'a line of fifty bytes, as a log is built up .....\\n' end\n"
     "local s = table.concat(parts)\n"
     "io.write(os.clock() - t, ' ', #s, '\\n')\n"},
    {"text += 'x' 1,600,000 times / a Lua table of pieces joined once", append_bytes,
     "local t = os.clock()\n"
     "local parts = {}\n"
     "for i = 1, 1600000 do parts[#parts + 1] = 'x' end\n"
     "local s = table.concat(parts)\n"
     "io.write(os.clock() - t, ' ', #s, '\\n')\n"},
    {"string_byte_at walk of 1,600,000 bytes / string.byte", byte_walk,
     "local s = string.rep('abcdefghij', 160000)\n"
     "local t = os.clock()\n"
     "local total = 0\n"
     "local i = 1\n"
     "while i <= #s do total = total + string.byte(s, i); i = i + 1 end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', total), '\\n')\n"},
};

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    builtins_register_math();
    language_builtins_register();  // names a script code's closing answer calls
    ds_builtins_register();
    buffer_builtins_register();
    file_builtins_register();
    // The file cases write into a save folder of their own.
    const std::string folder = make_temp_dir("io-growth-bench");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    sandbox_set_game_file((folder + "/game.dat").c_str(), folder.c_str());
    sandbox_set_game("io_growth", false, false);
    if (!std::getenv("PLAYER_BINARY_DIR")) {
        const char* other = std::getenv("IO_GROWTH_PLAYER_DIR");
        setenv("PLAYER_BINARY_DIR", other ? other : PLAYER_BUILD_DIR, 1);
    }

    compile_cases();
    for (const Case& c : CASES)
        for (int n : {c.n, 4 * c.n})
            benchmark::RegisterBenchmark(bench_name(c, n).c_str(), run_case, &c, n)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RunTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_in_process_ratios(reporter);

    const char* games = std::getenv("IO_GROWTH_GAMES");
    if (!games || std::string(games) != "0") print_player_ratios();
    const char* lua = std::getenv("IO_GROWTH_LUA");
    if (!lua || std::string(lua) != "0") {
        std::printf("\nBeside Lua 5.4 (ratio: ours / Lua):\n");
        lua_compare_print(LUA, sizeof LUA / sizeof LUA[0], 3);
    }
    benchmark::Shutdown();
    return 0;
}
