// bench/vm_bench.cpp: the interpreter on small programs, side by side with Lua 5.4 running the same programs.
//
// Each program is written once as a byte-code listing and once in Lua with the same
// shape of work (while loops over doubles and locals, recursive script calls, text
// concatenation, instance variables against table fields, three-argument script calls,
// reads and writes of a 1,000-element array). Codes other than "main" become scripts
// 0, 1, ... of the script store, called by name as function ids 100000 + index; code
// "main" runs with an instance of the listing's instance variables as self. The Google
// Benchmark cases time the interpreter; after them each program prints the results of
// both, whether they agree with each other and with the expected value, and a line with
// both times and their ratio (interpreter / Lua), each the median of the rounds (7, or
// VM_BENCH_ROUNDS, at least 5) that alternate between the two. Lua runs as a child
// process (Debian's lua5.4) and times its own loop with os.clock, so process start-up is
// not counted; the interpreter's runs are timed with the same processor-time clock, on the
// same processor (the run keeps itself and its children on the one it started on). The
// run fails when a result differs. VM_BENCH_ONLY=TEXT keeps the programs whose name
// contains TEXT. Last, a struct member named x (a built-in variable's name) runs beside one named
// px, the same loop through the member form and through self, with a ratio line each (x / px).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "data/script_store.h"
#include "runtime/builtin_variables.h"
#include "runtime/instance.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "tests/support/vm_programs.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "world/builtins/builtin_variables.h"
#include "world/hooks/hook_install.h"

namespace {

struct Program {
    const char* name;
    std::string listing;  // code "main" leaves the result on top
    const char* lua;      // prints the seconds of its loop, then the result
    double expected;
};

using namespace vm_programs;

// Counting loop: total = 1 + 2 + ... + 5,000,000.
// Nested loops: 2000 x 2000 iterations of total = total + i * j - (i + j) / 2.
const Program PROGRAMS[] = {
    {"counting loop", sum_loop("main", "5000000"),
     "local t = os.clock()\n"
     "local i, total = 1.0, 0.0\n"
     "while i <= 5000000 do total = total + i; i = i + 1 end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', total), '\\n')\n",
     12500002500000.0},
    {"nested loops with arithmetic",
     std::string("\n.code main\n"
                 ".local i j total\n") +
         START_TOTAL_AND_I + loop_while_at_most("outer", "i", "2000", "done") +
         "    push.d 1\n"
         "    pop.v.d local.j\n" +
         loop_while_at_most("inner", "j", "2000", "next") +
         "    pushloc.v local.total\n"
         "    pushloc.v local.i\n"
         "    pushloc.v local.j\n"
         "    mul.v.v\n"
         "    add.v.v\n"
         "    pushloc.v local.i\n"
         "    pushloc.v local.j\n"
         "    add.v.v\n"
         "    push.d 2\n"
         "    div.d.v\n"
         "    sub.v.v\n"
         "    pop.v.v local.total\n" +
         increment_local("j") + "    b inner\nnext:\n" + increment_local("i") + "    b outer\n" + RETURN_TOTAL,
     "local t = os.clock()\n"
     "local i, total = 1.0, 0.0\n"
     "while i <= 2000 do\n"
     "  local j = 1.0\n"
     "  while j <= 2000 do total = total + i * j - (i + j) / 2; j = j + 1 end\n"
     "  i = i + 1\n"
     "end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', total), '\\n')\n",
     3999999000000.0},
    {"fib(30) through script calls", fib_calls("30"),
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "local t = os.clock()\n"
     "local r = fib(30.0)\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', r), '\\n')\n",
     832040.0},
    {"string concatenation",
     std::string(R"(
.code main
.local i s a b total
    push.s "item"
    conv.s.v
    pop.v.v local.a
    push.s "42"
    conv.s.v
    pop.v.v local.b
)") + START_TOTAL_AND_I +
         loop_while_at_most("loop", "i", "1000000", "done") +
         "    pushloc.v local.a\n"
         "    push.s \"-\"\n"
         "    add.s.v\n"
         "    pushloc.v local.b\n"
         "    add.v.v\n"
         "    pop.v.v local.s\n" +
         increment_local("total") + increment_local("i") + "    b loop\n" + RETURN_TOTAL,
     "local t = os.clock()\n"
     "local a, b, s, total, i = 'item', '42', '', 0.0, 1.0\n"
     "while i <= 1000000 do s = a .. '-' .. b; total = total + 1; i = i + 1 end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', total), '\\n')\n",
     1000000.0},
    {"instance variables", std::string(R"(
.instvar px vx
.code main
.local i total
    push.d 0
    pop.v.d self.px
    push.d 1
    pop.v.d self.vx
)") + START_TOTAL_AND_I + loop_while_at_most("loop", "i", "1000000", "done") +
         "    push.v self.px\n"
         "    push.v self.vx\n"
         "    add.v.v\n"
         "    pop.v.v self.px\n"
         "    push.v self.vx\n"
         "    push.d 1\n"
         "    add.d.v\n"
         "    pop.v.v self.vx\n" +
         increment_local("i") + "    b loop\n" +
         "done:\n"
         "    push.v self.px\n"
         "    ret.v\n",
     "local o = {px = 0.0, vx = 1.0}\n"
     "local t = os.clock()\n"
     "local i = 1.0\n"
     "while i <= 1000000 do o.px = o.px + o.vx; o.vx = o.vx + 1; i = i + 1 end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', o.px), '\\n')\n",
     500000500000.0},
    {"script calls with three arguments",
     std::string(R"(
.code add3
.args 3
    push.v arg.0
    push.v arg.1
    add.v.v
    push.v arg.2
    sub.v.v
    ret.v
.code main
.local i total
)") + START_TOTAL_AND_I +
         loop_while_at_most("loop", "i", "1000000", "done") +
         "    push.d 1\n"
         "    conv.d.v\n"
         "    pushloc.v local.i\n"
         "    pushloc.v local.total\n"
         "    call.i add3 3\n"
         "    pop.v.v local.total\n" +
         increment_local("i") + "    b loop\n" + RETURN_TOTAL,
     "local function add3(a, b, c) return a + b - c end\n"
     "local t = os.clock()\n"
     "local i, total = 1.0, 0.0\n"
     "while i <= 1000000 do total = add3(total, i, 1.0); i = i + 1 end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', total), '\\n')\n",
     499999500000.0},
    // arr[k] = k for k = 0..999, then 1,000 rounds r of arr[k] = arr[k] + r; answers arr[999].
    {"1,000-element array",
     std::string(R"(
.code main
.local k r arr
    push.d 0
    pop.v.d local.k
)") + loop_while_at_most("fill", "k", "999", "filled") +
         "    pushloc.v local.k\n"
         "    pushloc.v local.k\n"
         "    conv.v.i\n"
         "    pop.v.v local.arr[]\n" +
         increment_local("k") + "    b fill\n" +
         "filled:\n"
         "    push.d 1\n"
         "    pop.v.d local.r\n" +
         loop_while_at_most("round", "r", "1000", "done") +
         "    push.d 0\n"
         "    pop.v.d local.k\n" +
         loop_while_at_most("each", "k", "999", "next") +
         "    pushloc.v local.k\n"
         "    conv.v.i\n"
         "    pushloc.v local.arr[]\n"
         "    pushloc.v local.r\n"
         "    add.v.v\n"
         "    pushloc.v local.k\n"
         "    conv.v.i\n"
         "    pop.v.v local.arr[]\n" +
         increment_local("k") + "    b each\n" +
         "next:\n" + increment_local("r") + "    b round\n" +
         "done:\n"
         "    push.i 999\n"
         "    pushloc.v local.arr[]\n"
         "    ret.v\n",
     "local arr = {}\n"
     "local t = os.clock()\n"
     "local k = 0\n"
     "while k <= 999 do arr[k + 1] = k; k = k + 1 end\n"
     "local r = 1.0\n"
     "while r <= 1000 do\n"
     "  k = 1\n"
     "  while k <= 1000 do arr[k] = arr[k] + r; k = k + 1 end\n"
     "  r = r + 1\n"
     "end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', arr[1000]), '\\n')\n",
     501499.0},
};

// Byte code of an assembled code, or exit with `what` named in the message.
CodeObject* code_or_exit(const AsmCode& c, const char* what)
{
    std::string why;
    CodeObject* code = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                              int32_t(c.locals_count), c.argument_word(), 0, why);
    if (!code) {
        std::fprintf(stderr, "%s: %s\n", what, why.c_str());
        std::exit(1);
    }
    return code;
}

// The codes of the loaded program that are not "main" become the script store's scripts.
void install_scripts(const AsmModule& module)
{
    script_store_clear();
    std::vector<const AsmCode*> scripts;
    for (const AsmCode& c : module.codes)
        if (c.name != "main") scripts.push_back(&c);
    if (scripts.empty()) return;
    g_script_table.records = new Script*[scripts.size()]();
    g_script_table.names = new char*[scripts.size()]();
    g_script_table.count = g_script_table.capacity = int32_t(scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i) {
        CodeObject* code = code_or_exit(*scripts[i], scripts[i]->name.c_str());
        Script* script = new Script(code->name);
        script->code = code;
        g_script_table.records[i] = script;
    }
}

// A loaded program: its "main" code and the instance it runs as (when it has instance variables).
struct Loaded {
    CodeObject* code = nullptr;
    Instance* self = nullptr;
};

Loaded load(const Program& p)
{
    AsmModule module;
    AsmError err;
    // Script names resolve to function ids in listing order, "main" excluded.
    AsmSymbols symbols;
    {
        std::string listing = p.listing;
        int32_t next = 100000;
        for (size_t at = listing.find(".code "); at != std::string::npos; at = listing.find(".code ", at + 1)) {
            const size_t end = listing.find('\n', at);
            const std::string name = listing.substr(at + 6, end - at - 6);
            if (name != "main") symbols.functions[name] = next++;
        }
    }
    if (!asm_assemble(p.listing, symbols, module, err)) {
        std::fprintf(stderr, "%s: line %d: %s\n", p.name, err.line, err.message.c_str());
        std::exit(1);
    }
    install_scripts(module);
    // The listing's texts become the string table that push.s reads.
    vm_strings_set(module.strings);
    Loaded loaded;
    loaded.code = code_or_exit(*asm_find_code(module, "main"), p.name);
    if (!module.instance_variables.empty()) {
        variable_tables_reset(4, int32_t(module.instance_variables.size()) + 4);
        for (size_t i = 0; i < module.instance_variables.size(); ++i)
            variable_name_register(module.instance_variables[i].c_str(), VARIABLE_KIND_INSTANCE, int32_t(i));
        loaded.self = instance_init(0, 0, 100001, 0, false);
    }
    return loaded;
}

void unload(Loaded& loaded)
{
    delete loaded.code;
    if (loaded.self) {
        instance_delete(loaded.self);
        variable_tables_reset(0, 0);
    }
    script_store_clear();
    vm_strings_clear();
    loaded = Loaded{};
}

double run_vm(const Loaded& loaded)
{
    ScriptValue result;
    value_set_released(&result);
    vm_execute(loaded.code, loaded.self, loaded.self, &result, nullptr, 0, nullptr, nullptr);
    const double r = value_as_real(&result);
    value_clear(&result);
    return r;
}

void BM_Program(benchmark::State& state)
{
    const Program& p = PROGRAMS[state.range(0)];
    Loaded loaded = load(p);
    for (auto _ : state) benchmark::DoNotOptimize(run_vm(loaded));
    state.SetLabel(p.name);
    unload(loaded);
}
BENCHMARK(BM_Program)->DenseRange(0, int(std::size(PROGRAMS)) - 1)->Unit(benchmark::kMillisecond);

// Processor seconds of this process, the clock Lua's os.clock reads: on a loaded machine both
// sides then leave out the time they waited for a processor.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor seconds of one interpreter run.
double time_vm(const Loaded& loaded, double& result)
{
    const double t0 = cpu_seconds();
    result = run_vm(loaded);
    return cpu_seconds() - t0;
}

// Seconds of one Lua run of the script at `path`, as the script measures its own loop
// (negative when lua5.4 cannot run).
double time_lua(const std::string& path, double& result)
{
    FILE* pipe = popen(("lua5.4 " + path).c_str(), "r");
    if (!pipe) return -1;
    char line[256] = "";
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !got) return -1;
    char* rest = nullptr;
    const double s = std::strtod(line, &rest);
    result = std::strtod(rest, nullptr);
    return s;
}

// The median of `times` (not empty).
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const size_t n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// Median seconds of both over `rounds` interleaved rounds, so that a change in the machine's
// load weighs on both alike; `lua` is negative when lua5.4 cannot run.
void time_both(const Program& p, int rounds, double& vm, double& vm_result, double& lua, double& lua_result)
{
    const std::string path = "/tmp/player_vm_bench_" + std::to_string(getpid()) + ".lua";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs(p.lua, f);
        std::fclose(f);
    }
    Loaded loaded = load(p);
    std::vector<double> vm_times, lua_times;
    bool lua_runs = f != nullptr;
    for (int i = 0; i < rounds; ++i) {
        vm_times.push_back(time_vm(loaded, vm_result));
        if (lua_runs) {
            const double s = time_lua(path, lua_result);
            if (s < 0) lua_runs = false;
            else lua_times.push_back(s);
        }
    }
    vm = median(vm_times);
    lua = lua_runs ? median(lua_times) : -1;
    unload(loaded);
    std::remove(path.c_str());
}

// A struct member named as a built-in variable (x) beside one named as the game's own (px): the
// same loop, p.NAME = p.NAME + p.vx; p.vx = p.vx + 1 a million times, through the member form (the
// struct in a local) and through self (the struct as self, as in a method or a with-block).
// Both names are struct members; only the id the byte code names them by differs.
std::string member_loop(const char* name, bool through_self)
{
    const int32_t x_index = builtin_variable_find("x");
    std::string out = ".builtin x " + std::to_string(x_index) + "\n.instvar vx px\n.code main\n.local i p\n"
                      "    push.v arg.0\n    pop.v.v local.p\n    push.d 1\n    pop.v.d local.i\n" +
                      loop_while_at_most("loop", "i", "1000000", "done");
    const std::string n = name;
    if (through_self) {
        out += "    push.v self." + n + "\n    push.v self.vx\n    add.v.v\n    pop.v.v self." + n + "\n"
               "    push.v self.vx\n    push.d 1\n    add.d.v\n    pop.v.v self.vx\n";
    } else {
        out += "    pushloc.v local.p\n    push.v member." + n + "\n    pushloc.v local.p\n    push.v member.vx\n"
               "    add.v.v\n    pushloc.v local.p\n    pop.v.v member." + n + "\n"
               "    pushloc.v local.p\n    push.v member.vx\n    push.d 1\n    add.d.v\n"
               "    pushloc.v local.p\n    pop.v.v member.vx\n";
    }
    return out + increment_local("i") + "    b loop\ndone:\n    pushloc.v local.p\n    push.v member." + n + "\n    ret.v\n";
}

struct MemberRun {
    CodeObject* code = nullptr;
    ScriptObject* p = nullptr;
    const char* name = nullptr;
};

// Assembles the loop for member `name` and makes the struct it runs on: a plain object with the
// standard property hooks whose members name and vx start at 0 and 1 (plain assignments).
MemberRun member_run_load(const char* name, bool through_self)
{
    AsmModule module;
    AsmError err;
    if (!asm_assemble(member_loop(name, through_self), AsmSymbols{}, module, err)) {
        std::fprintf(stderr, "member loop: line %d: %s\n", err.line, err.message.c_str());
        std::exit(1);
    }
    MemberRun run;
    run.name = name;
    run.code = code_or_exit(*asm_find_code(module, "main"), "member loop");
    run.p = object_alloc(g_instance_variable_names.capacity, VALUE_UNSET, false);
    run.p->class_name = OBJECT_CLASS_NAME;
    object_hooks_set_standard(run.p);
    object_set_real(run.p, name, 0, 7);
    object_set_real(run.p, "vx", 1, 7);
    return run;
}

// Processor seconds of one run of the loop and its answer; the members start again each run.
double member_run_time(MemberRun& run, bool through_self, double& result)
{
    object_set_real(run.p, run.name, 0, 7);
    object_set_real(run.p, "vx", 1, 7);
    ScriptValue arg, out;
    value_set_released(&out);
    value_set_released(&arg);
    value_set_object(&arg, run.p);
    const double t0 = cpu_seconds();
    vm_execute(run.code, through_self ? run.p : nullptr, through_self ? run.p : nullptr, &out, nullptr, 1, &arg, nullptr);
    const double t = cpu_seconds() - t0;
    result = value_as_real(&out);
    value_clear(&out);
    return t;
}

// One line per form: both medians over interleaved rounds (the order alternating) and their ratio
// (x / px). False when a run's answer is not the loop's.
bool member_names_compare(int rounds)
{
    // The listings number vx and px 0 and 1, as a data file's variable chunk would register them.
    variable_tables_reset(4, 16);
    variable_name_register("vx", VARIABLE_KIND_INSTANCE, 0);
    variable_name_register("px", VARIABLE_KIND_INSTANCE, 1);
    bool ok = true;
    for (const bool through_self : {false, true}) {
        MemberRun x = member_run_load("x", through_self), px = member_run_load("px", through_self);
        std::vector<double> x_times, px_times;
        double x_result = 0, px_result = 0;
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                x_times.push_back(member_run_time(x, through_self, x_result));
                px_times.push_back(member_run_time(px, through_self, px_result));
            } else {
                px_times.push_back(member_run_time(px, through_self, px_result));
                x_times.push_back(member_run_time(x, through_self, x_result));
            }
        }
        const char* form = through_self ? "through self" : "member form";
        const bool same = x_result == 500000500000.0 && px_result == x_result;
        ok = ok && same;
        const double xt = median(x_times), pt = median(px_times);
        std::printf("struct member x against px (%s): results %.0f / %.0f (%s)\n", form, x_result, px_result,
                    same ? "equal, as expected" : "MISMATCH");
        std::printf("struct member x against px (%s): x %.1f ms, px %.1f ms (medians of %d interleaved rounds), ratio %.2f\n",
                    form, xt * 1e3, pt * 1e3, rounds, xt / pt);
        delete x.code;
        delete px.code;
    }
    variable_tables_reset(0, 0);
    return ok;
}

}  // namespace

// Keeps this process, and the Lua children it starts, on the processor it runs on now: both sides
// of a comparison then share one processor's caches and neighbours.
void pin_to_this_processor()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

int main(int argc, char** argv)
{
    pin_to_this_processor();
    hooks_install();
    builtin_variables_register_all();  // as start-up does: the member loops name x by its index
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The side-by-side comparison: one line with "ratio" per program, after its results and
    // whether they agree with the expected value and with each other.
    // VM_BENCH_ONLY, when set, keeps the programs whose name contains it (for a profiler run).
    const char* only = std::getenv("VM_BENCH_ONLY");
    const char* rounds_text = std::getenv("VM_BENCH_ROUNDS");
    const int rounds = std::max(5, rounds_text ? std::atoi(rounds_text) : 7);
    int mismatches = 0;
    for (const Program& p : PROGRAMS) {
        if (only && !std::strstr(p.name, only)) continue;
        double vm = 0, vm_result = 0, lua = 0, lua_result = 0;
        time_both(p, rounds, vm, vm_result, lua, lua_result);
        const bool vm_ok = vm_result == p.expected;
        if (lua < 0) {
            std::printf("%s: interpreter %.1f ms, result %.0f (%s), lua5.4 not available, ratio n/a\n", p.name,
                        vm * 1e3, vm_result, vm_ok ? "as expected" : "NOT AS EXPECTED");
            mismatches += !vm_ok;
            continue;
        }
        const bool same = vm_ok && lua_result == p.expected;
        mismatches += !same;
        std::printf("%s: results %.0f / %.0f (%s)\n", p.name, vm_result, lua_result,
                    same ? "equal, as expected" : "MISMATCH");
        std::printf("%s: interpreter %.1f ms, lua5.4 %.1f ms (medians of %d rounds), ratio %.2f\n", p.name, vm * 1e3,
                    lua * 1e3, rounds, vm / lua);
    }
    if ((!only || std::strstr("struct member x against px", only)) && !member_names_compare(rounds)) ++mismatches;
    if (mismatches) return 1;
    return 0;
}
