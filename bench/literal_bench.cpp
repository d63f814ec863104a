// bench/literal_bench.cpp: object literals, array literals and objects of a script constructor made by byte code, beside Lua 5.4 table constructors.
//
// Each operation makes 1,000,000 objects in a byte-code loop over the language-support
// built-ins: an object literal of 8 properties, an array literal of 8 elements, or `new` on a
// script function that sets 4 fields of its new object. The work runs in 100 frames of 10,000
// objects with the collector's once-a-frame policy between them, as the game step runs it, so
// the dead objects are collected while the loop goes on. Lua runs the same loops with table
// constructors ({a = i, ...}, {i, 2, ...}, and a constructor function that fills a table with a
// metatable) in a child process (Debian's lua5.4) and times its own loop with os.clock. Both
// sides measure processor time; each operation runs five interleaved rounds of ours then Lua,
// and one line gives the medians and their ratio (ours / Lua) once the results agree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "data/script_store.h"
#include "bench/support/script_peer.h"
#include "runtime/builtin_registry.h"
#include "runtime/gc.h"
#include "runtime/instance.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "vm/stdlib/language_builtins.h"
#include "vm/stdlib/stdlib_setup.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int FRAMES = 100;
constexpr int PER_FRAME = 10000;

// One frame's loop: i runs from argument 0 for PER_FRAME steps; `make` leaves one object on
// the stack from local i; the result is the last object's `a`.
std::string frame_loop(const char* name, const std::string& make)
{
    return std::string(".code ") + name +
           "\n.args 1\n.local args i end o\n"
           "    push.v arg.0\n    pop.v.v local.i\n"
           "    push.v arg.0\n    push.d " + std::to_string(PER_FRAME) + "\n    conv.d.v\n    add.v.v\n    pop.v.v local.end\n"
           "loop:\n"
           "    pushloc.v local.i\n    pushloc.v local.end\n    cmp.v.v lt\n    bf done\n" +
           make +
           "    pop.v.v local.o\n"
           "    pushloc.v local.i\n    push.d 1\n    conv.d.v\n    add.v.v\n    pop.v.v local.i\n"
           "    b loop\n"
           "done:\n"
           "    pushloc.v local.o\n    push.v member.a\n    ret.v\n";
}

std::string push_real(int v) { return "    push.d " + std::to_string(v) + "\n    conv.d.v\n"; }
std::string push_text(const char* t) { return std::string("    push.s \"") + t + "\"\n    conv.s.v\n"; }

std::string listing()
{
    // An object literal: pairs pushed last first, so argument 0 is the first name.
    std::string object;
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (int k = 7; k >= 1; --k) object += push_real(k + 1) + push_text(names[k]);
    object += "    pushloc.v local.i\n" + push_text("a") + "    call.i object_literal 16\n";
    // An array literal whose element 0 is i; its `a` is read back through a property of the
    // array, so the array literal's loop reads element 0 instead.
    std::string array;
    for (int k = 7; k >= 1; --k) array += push_real(k + 1);
    array += "    pushloc.v local.i\n    call.i array_literal 8\n";
    std::string constructed = push_real(4) + push_real(3) + push_real(2) + "    pushloc.v local.i\n"
                              "    push.i 100000\n    conv.i.v\n    call.i function_make 1\n    call.i new 5\n";
    std::string text = frame_loop("objects", object) + frame_loop("arrays", array) + frame_loop("constructed", constructed);
    // The array loop's result: element 0 of the last array.
    const std::string read_a = "    pushloc.v local.o\n    push.v member.a\n";
    const size_t at = text.find(read_a, text.find(".code arrays"));
    text.replace(at, read_a.size(), "    push.d 0\n    conv.d.v\n    pushloc.v local.o\n    push.v memberkey.k\n");
    text += ".code Fields\n.args 4\n"
            "    push.v arg.0\n    pop.v.v self.a\n    push.v arg.1\n    pop.v.v self.b\n"
            "    push.v arg.2\n    pop.v.v self.c\n    push.v arg.3\n    pop.v.v self.d\n"
            "    push.d 0\n    conv.d.v\n    ret.v\n";
    return text;
}

// The standard library of a game with the object model, the language-support built-ins and the
// listing's codes; script 0 is the constructor.
struct World {
    std::map<std::string, CodeObject*> codes;
    World()
    {
        variable_tables_reset(0, 16);
        g_gc_enabled = true;
        global_object_create(0);
        language_builtins_register();
        AsmSymbols symbols;
        for (int32_t i = 0; i < g_builtins.count; ++i) symbols.functions[g_builtins.entries[i].name] = i;
        AsmModule module;
        AsmError err;
        if (!asm_assemble(listing(), symbols, module, err)) {
            std::fprintf(stderr, "listing line %d: %s\n", err.line, err.message.c_str());
            std::exit(1);
        }
        for (size_t i = 0; i < module.instance_variables.size(); ++i)
            variable_name_register(module.instance_variables[i].c_str(), VARIABLE_KIND_INSTANCE, int32_t(i));
        stdlib_setup();
        vm_strings_set(module.strings);
        for (const AsmCode& c : module.codes) {
            std::string why;
            codes[c.name] = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                                   int32_t(c.locals_count), c.argument_word(), 0, why);
            if (!codes[c.name]) {
                std::fprintf(stderr, "%s: %s\n", c.name.c_str(), why.c_str());
                std::exit(1);
            }
        }
        g_script_table.records = new Script*[1]();
        g_script_table.names = new char*[1]();
        g_script_table.count = g_script_table.capacity = 1;
        g_script_table.records[0] = new Script("Fields");
        g_script_table.records[0]->code = codes["Fields"];
        codes.erase("Fields");
    }
};

World& world()
{
    static World w;
    return w;
}

// 1,000,000 objects in frames, the collector's policy between frames; the last object's `a`.
double make_objects(const char* code)
{
    CodeObject* c = world().codes[code];
    double last = 0;
    for (int frame = 0; frame < FRAMES; ++frame) {
        gc_frame_policy();
        ScriptValue start, result;
        value_set_released(&start);
        value_set_released(&result);
        value_set_real(&start, double(frame) * PER_FRAME);
        vm_execute(c, nullptr, nullptr, &result, nullptr, 1, &start, nullptr);
        last = value_kind(&result) == VALUE_REAL ? result.real : -1;
        value_clear(&result);
    }
    return last;
}

double objects() { return make_objects("objects"); }
double arrays() { return make_objects("arrays"); }
double constructed() { return make_objects("constructed"); }

using Operation = LuaComparison;  // lua prints the seconds of its loop, then its result

const Operation OPERATIONS[] = {
    {"object literals of 8 properties", objects,
     "local t = os.clock()\n"
     "local o\n"
     "for i = 0, 999999 do o = {a = i + 0.0, b = 2.0, c = 3.0, d = 4.0, e = 5.0, f = 6.0, g = 7.0, h = 8.0} end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', o.a), '\\n')\n"},
    {"array literals of 8 elements", arrays,
     "local t = os.clock()\n"
     "local o\n"
     "for i = 0, 999999 do o = {i + 0.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0} end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', o[1]), '\\n')\n"},
    {"objects of a 4-field script constructor", constructed,
     "local Fields = {}\n"
     "local mt = {__index = Fields}\n"
     "local function new(a, b, c, d) local o = setmetatable({}, mt); o.a = a; o.b = b; o.c = c; o.d = d; return o end\n"
     "local t = os.clock()\n"
     "local o\n"
     "for i = 0, 999999 do o = new(i + 0.0, 2.0, 3.0, 4.0) end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', o.a), '\\n')\n"},
};

void BM_Literals(benchmark::State& state)
{
    const Operation& op = OPERATIONS[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(op.ours());
    state.SetLabel(op.name);
}
BENCHMARK(BM_Literals)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    lua_compare_print(OPERATIONS, sizeof OPERATIONS / sizeof OPERATIONS[0], 5);
    return 0;
}
