// bench/vm_bench.cpp: the interpreter on small programs, side by side with Lua 5.4 running the same programs.
//
// Each program is written once as a byte-code listing and once in Lua with the same
// shape of work (while loops over doubles and locals, recursive script calls, text
// concatenation). Codes other than "main" become scripts 0, 1, ... of the script store,
// called by name as function ids 100000 + index. The Google Benchmark cases
// time the interpreter; after them one line per program gives the time of both and
// their ratio (interpreter / Lua). Lua runs as a child process (Debian's lua5.4)
// and times its own loop with os.clock, so process start-up is not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/script_store.h"
#include "runtime/value.h"
#include "tests/support/vm_programs.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "world/hook_install.h"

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
     0.0},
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

CodeObject* load(const Program& p)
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
    return code_or_exit(*asm_find_code(module, "main"), p.name);
}

double run_vm(CodeObject* code)
{
    ScriptValue result;
    value_set_released(&result);
    vm_execute(code, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    return result.real;
}

void BM_Program(benchmark::State& state)
{
    const Program& p = PROGRAMS[state.range(0)];
    CodeObject* code = load(p);
    for (auto _ : state) benchmark::DoNotOptimize(run_vm(code));
    state.SetLabel(p.name);
    delete code;
    script_store_clear();
}
BENCHMARK(BM_Program)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Seconds of the best of `rounds` interpreter runs.
double time_vm(const Program& p, int rounds, double& result)
{
    CodeObject* code = load(p);
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        result = run_vm(code);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    delete code;
    script_store_clear();
    return best;
}

// Seconds of the best of `rounds` Lua runs (negative when lua5.4 cannot run).
double time_lua(const Program& p, int rounds, double& result)
{
    const char* path = "/tmp/player_vm_bench.lua";
    FILE* f = std::fopen(path, "w");
    if (!f) return -1;
    std::fputs(p.lua, f);
    std::fclose(f);
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        FILE* pipe = popen("lua5.4 /tmp/player_vm_bench.lua", "r");
        if (!pipe) return -1;
        char line[256] = "";
        const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
        if (pclose(pipe) != 0 || !got) return -1;
        char* rest = nullptr;
        const double s = std::strtod(line, &rest);
        result = std::strtod(rest, nullptr);
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The side-by-side comparison: one line with "ratio" per program.
    for (const Program& p : PROGRAMS) {
        double vm_result = 0, lua_result = 0;
        const double vm = time_vm(p, 3, vm_result);
        const double lua = time_lua(p, 3, lua_result);
        if (lua < 0) {
            std::printf("%s: interpreter %.1f ms, lua5.4 not available, ratio n/a\n", p.name, vm * 1e3);
            continue;
        }
        std::printf("%s: interpreter %.1f ms, lua5.4 %.1f ms, ratio %.2f (results %.0f / %.0f)\n", p.name,
                    vm * 1e3, lua * 1e3, vm / lua, vm_result, lua_result);
    }
    return 0;
}
