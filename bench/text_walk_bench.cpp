// bench/text_walk_bench.cpp: walking a text by position with string_char_at, forward and then
// backward, in a byte-code loop, beside Lua 5.4 walking the same text with string.sub.
//
// Each pass steps i from 1 to the text's length and back down to 1, adding the byte of each
// character (string_byte_at of string_char_at, string.byte of string.sub) to a total. The Google
// Benchmark cases time one pass over 10,000, 20,000 and 40,000 characters of an ASCII text and
// of a text of one- to four-byte characters, counting the steps as items, so that a cost per
// step that grows with the position shows as a time per item that grows with the length. After
// them the ASCII walks (ten passes each) run interleaved with Lua (Debian's lua5.4, timing its
// own loop with os.clock; our side measures processor time too) for five rounds, and one line
// per length gives both medians and their ratio (ours / Lua) once the totals agree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/script_peer.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"
#include "tools/asm/bytecode_asm.h"
#include "vm/code_object.h"
#include "vm/interp.h"
#include "vm/stdlib/math_registration.h"
#include "world/hooks/hook_install.h"

namespace {

constexpr int LUA_PASSES = 10;
const char* const ASCII_PIECE = "abcdefghijklmnopqrstuvwxyz";
// a, e acute, euro sign, a four-byte emoji, z: five characters of 1, 2, 3, 4 and 1 bytes.
const char* const MIXED_PIECE = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";

// One step of the walk: adds the byte of the character at local.i to local.total, moves local.i on
// with `step` ("add" forward, "sub" backward) and branches back to `loop`.
std::string walk_step(const char* step, const char* loop)
{
    return std::string(R"(
    push.d 1
    conv.d.v
    pushloc.v local.i
    pushloc.v local.s
    call.i string_char_at 2
    call.i string_byte_at 2
    pushloc.v local.total
    add.v.v
    pop.v.v local.total
    pushloc.v local.i
    push.d 1
    )") + step + ".d.v\n    pop.v.v local.i\n    b " + loop + "\n";
}

// Code "walk": argument 0 the text, argument 1 the passes; answers the total of the bytes.
std::string listing()
{
    return std::string(R"(
.code walk
.args 2
.local s n i total pass
    push.v arg.0
    pop.v.v local.s
    push.d 0
    pop.v.d local.total
    push.d 0
    pop.v.d local.pass
passes:
    pushloc.v local.pass
    push.v arg.1
    cmp.v.v lt
    bf done
    pushloc.v local.s
    call.i string_length 1
    pop.v.v local.n
    push.d 1
    pop.v.d local.i
forward:
    pushloc.v local.i
    pushloc.v local.n
    cmp.v.v le
    bf turn)") + walk_step("add", "forward") + R"(turn:
    pushloc.v local.n
    pop.v.v local.i
backward:
    pushloc.v local.i
    push.d 1
    cmp.d.v ge
    bf next_pass)" + walk_step("sub", "backward") + R"(next_pass:
    pushloc.v local.pass
    push.d 1
    add.d.v
    pop.v.v local.pass
    b passes
done:
    pushloc.v local.total
    ret.v
)";
}

CodeObject* walk_code()
{
    static CodeObject* code = [] {
        builtins_register_math();
        AsmSymbols symbols;
        for (int32_t i = 0; i < g_builtins.count; ++i) symbols.functions[g_builtins.entries[i].name] = i;
        AsmModule module;
        AsmError err;
        if (!asm_assemble(listing(), symbols, module, err)) {
            std::fprintf(stderr, "listing line %d: %s\n", err.line, err.message.c_str());
            std::exit(1);
        }
        const AsmCode& c = module.codes.at(0);
        std::string why;
        CodeObject* made = code_object_from_bytes(c.name.c_str(), c.bytes.data(), int32_t(c.bytes.size()),
                                                  int32_t(c.locals_count), c.argument_word(), 0, why);
        if (!made) {
            std::fprintf(stderr, "walk: %s\n", why.c_str());
            std::exit(1);
        }
        return made;
    }();
    return code;
}

// An ASCII text of `characters` characters (the alphabet over and over).
std::string ascii_text(int characters)
{
    std::string s;
    while (int(s.size()) < characters) s += ASCII_PIECE;
    s.resize(size_t(characters));
    return s;
}

// A text of `characters` characters (a multiple of five) of one to four bytes each.
std::string mixed_text(int characters)
{
    std::string s;
    for (int n = 0; n < characters; n += 5) s += MIXED_PIECE;
    return s;
}

double walk(const std::string& text, int passes)
{
    ScriptValue args[2], result;
    for (ScriptValue& a : args) value_set_released(&a);
    value_set_released(&result);
    value_set_string(&args[0], text.c_str());
    value_set_real(&args[1], passes);
    vm_execute(walk_code(), nullptr, nullptr, &result, nullptr, 2, args, nullptr);
    const double total = value_kind(&result) == VALUE_REAL ? result.real : -1;
    value_clear(&result);
    for (ScriptValue& a : args) value_clear(&a);
    return total;
}

void BM_WalkAscii(benchmark::State& state)
{
    const std::string text = ascii_text(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(walk(text, 1));
    state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_WalkAscii)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_WalkMixed(benchmark::State& state)
{
    const std::string text = mixed_text(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(walk(text, 1));
    state.SetItemsProcessed(state.iterations() * 2 * state.range(0));
}
BENCHMARK(BM_WalkMixed)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

template <int N>
double walk_ascii()
{
    static const std::string text = ascii_text(N);
    return walk(text, LUA_PASSES);
}

// The Lua side: the same text, passes and loops.
#define LUA_WALK(N)                                                                      \
    "local s = string.sub(string.rep('abcdefghijklmnopqrstuvwxyz', " #N " // 26 + 1), 1, " #N ")\n" \
    "local t = os.clock()\n"                                                             \
    "local total, pass = 0.0, 0\n"                                                       \
    "while pass < 10 do\n"                                                               \
    "  local n = #s\n"                                                                   \
    "  local i = 1\n"                                                                    \
    "  while i <= n do total = total + string.byte(string.sub(s, i, i)); i = i + 1 end\n" \
    "  i = n\n"                                                                          \
    "  while i >= 1 do total = total + string.byte(string.sub(s, i, i)); i = i - 1 end\n" \
    "  pass = pass + 1\n"                                                                \
    "end\n"                                                                              \
    "io.write(os.clock() - t, ' ', string.format('%.0f', total), '\\n')\n"

const LuaComparison WALKS[] = {
    {"walk of 10,000 characters forward and back, string_char_at / string.sub", walk_ascii<10000>, LUA_WALK(10000)},
    {"walk of 20,000 characters forward and back, string_char_at / string.sub", walk_ascii<20000>, LUA_WALK(20000)},
    {"walk of 40,000 characters forward and back, string_char_at / string.sub", walk_ascii<40000>, LUA_WALK(40000)},
};
static_assert(LUA_PASSES == 10, "the Lua programs make ten passes");

}  // namespace

int main(int argc, char** argv)
{
    hooks_install();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    lua_compare_print(WALKS, sizeof WALKS / sizeof WALKS[0], 5);
    return 0;
}
