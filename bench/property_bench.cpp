// bench/property_bench.cpp: the property engine beside Lua 5.4 tables: reads through a three-deep prototype chain, assignments, and for-in over 10,000 properties.
//
// Our side drives the engine from native code (a read with getters, an assignment, a property
// walk); Lua runs the same work on tables (__index chains, field stores, pairs) in a child
// process (Debian's lua5.4) and times its own loop with os.clock, so process start-up is not
// counted. Both sides measure processor time. The Google Benchmark cases time our side alone;
// after them the two sides run interleaved, five rounds each, and one line per operation gives
// the medians and their ratio (ours / Lua), once both sides' results agree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/script_peer.h"
#include "runtime/convert.h"
#include "runtime/property_engine.h"
#include "runtime/property_iterator.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

namespace {

constexpr int64_t READS = 2000000;
constexpr int64_t WRITES = 2000000;
constexpr int PROPERTIES = 10000;
constexpr int WALKS = 50;

ScriptObject* plain(ScriptObject* prototype)
{
    ScriptObject* o = object_alloc(0, VALUE_UNSET, false);
    o->class_name = OBJECT_CLASS_NAME;
    o->prototype = prototype;
    object_hooks_set_standard(o);
    return o;
}

void define_real(ScriptObject* o, const char* name, double d)
{
    ScriptValue v;
    value_set_released(&v);
    value_set_real(&v, d);
    v.flags = 7;
    object_define_own_property(o, name, &v, false);
}

// The objects every operation works on: a chain o0 -> o1 -> o2 with `x` on o2, an object for
// assignments, and one with 10,000 properties.
struct Objects {
    ScriptObject* chain = nullptr;
    ScriptObject* target = nullptr;
    ScriptObject* wide = nullptr;
};

Objects& objects()
{
    static Objects o = [] {
        variable_tables_reset(0, 16);
        Objects made;
        ScriptObject* o2 = plain(nullptr);
        define_real(o2, "x", 1.5);
        made.chain = plain(plain(o2));
        made.target = plain(nullptr);
        define_real(made.target, "k", 0);
        made.wide = plain(nullptr);
        for (int i = 0; i < PROPERTIES; ++i) {
            std::string name = "p";
            name += std::to_string(i);
            define_real(made.wide, name.c_str(), i);
        }
        return made;
    }();
    return o;
}

double reads()
{
    ScriptObject* o = objects().chain;
    double sum = 0;
    for (int64_t i = 0; i < READS; ++i) {
        ScriptValue out;
        object_get_property_value(o, &out, "x");
        sum += out.real;
    }
    return sum;
}

double writes()
{
    ScriptObject* o = objects().target;
    ScriptValue v;
    value_set_released(&v);
    for (int64_t i = 1; i <= WRITES; ++i) {
        value_set_real(&v, double(i));
        object_put(o, &v, "k", false);
    }
    ScriptValue out;
    object_get_property_value(o, &out, "k");
    return out.real;
}

double walks()
{
    double count = 0;
    for (int w = 0; w < WALKS; ++w) {
        PropertyIterator it;
        property_iterator_init(&it, objects().wide);
        it.follow_prototypes = 1;
        ScriptValue name;
        value_set_released(&name);
        while (property_iterator_step(&it, &name)) {
            count += 1;
            value_clear(&name);
        }
    }
    return count;
}

using Operation = LuaComparison;  // lua prints the seconds of its loop, then its result

const Operation OPERATIONS[] = {
    {"reads through a three-deep prototype chain", reads,
     "local o2 = {x = 1.5}\n"
     "local o1 = setmetatable({}, {__index = o2})\n"
     "local o0 = setmetatable({}, {__index = o1})\n"
     "local t = os.clock()\n"
     "local sum = 0.0\n"
     "for i = 1, 2000000 do sum = sum + o0.x end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', sum), '\\n')\n"},
    {"assignments", writes,
     "local o = {k = 0.0}\n"
     "local t = os.clock()\n"
     "for i = 1, 2000000 do o.k = i + 0.0 end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', o.k), '\\n')\n"},
    {"for-in over 10,000 properties", walks,
     "local o = {}\n"
     "for i = 0, 9999 do o['p' .. i] = i end\n"
     "local t = os.clock()\n"
     "local count = 0\n"
     "for w = 1, 50 do for k in pairs(o) do count = count + 1 end end\n"
     "io.write(os.clock() - t, ' ', string.format('%.0f', count), '\\n')\n"},
};

void BM_Operation(benchmark::State& state)
{
    const Operation& op = OPERATIONS[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(op.ours());
    state.SetLabel(op.name);
}
BENCHMARK(BM_Operation)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    lua_compare_print(OPERATIONS, sizeof OPERATIONS / sizeof OPERATIONS[0], 5);
    return 0;
}
