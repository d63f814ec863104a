// tests/diagnostics/debugger_interpreter_test.cpp: the debugger link inside running byte code.
// Breakpoint conditions sent by the debugger, run by the break handler: a true condition stops,
// a false one does not, one that raises or cannot be read stops; a breakpoint set again keeps its
// first condition and a cleared one forgets it. A long-running script services the link through
// the interpreter's periodic hook, at most once in each service interval.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/bytecode_link.h"
#include "io/buffer.h"
#include "io/ds_destroy_all.h"
#include "io/ds_grid.h"
#include "io/ds_list.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_priority.h"
#include "io/ds_queue.h"
#include "io/ds_registry.h"
#include "io/ds_stack.h"
#include "diagnostics/debugger_data.h"
#include "diagnostics/debugger_dispatch.h"
#include "diagnostics/debugger_link.h"
#include "diagnostics/debugger_step.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"
#include "runtime/script_object.h"
#include "runtime/value_array.h"
#include "runtime/world_services.h"
#include "tests/support/vm_programs.h"
#include "tests/vm/vm_test_util.h"
#include "tools/asm/bytecode_asm.h"
#include "tools/datafile/datafile_writer.h"
#include "vm/breakpoints.h"
#include "vm/interp.h"
#include "world/hooks/hook_install.h"
#include "world/start/startup.h"

namespace {

int g_stops = 0;

void put_u32(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

/// A code block in request form (name, code, no fixups, no strings, no end marks) from a listing.
std::vector<uint8_t> block_of(const std::string& body)
{
    AsmModule m;
    AsmError err;
    EXPECT_TRUE(asm_assemble(".code c\n" + body, AsmSymbols{}, m, err)) << err.message;
    std::vector<uint8_t> out;
    put_u32(out, 2);
    out.insert(out.end(), {'c', 0});
    const std::vector<uint8_t>& code = m.codes.at(0).bytes;
    put_u32(out, uint32_t(code.size()));
    out.insert(out.end(), code.begin(), code.end());
    for (int i = 0; i < 4; ++i) put_u32(out, 0);
    return out;
}

class DebuggerConditions : public ::testing::Test {
protected:
    vmtest::World w;
    CodeObject* code = nullptr;

    void SetUp() override
    {
        hooks_install();
        vm_debug_state_init();
        g_breakpoints_off = 0;
        g_format.new_systems = true;
        w.load(vm_programs::sum_loop("sum", "10"));
        code = w.code("sum");
        code->index = 1 << 30;  // listed, so the link finds its words
        code->unlisted = 0;
        code->next = g_code_list_head;
        g_code_list_head = code;
        ++g_code_list_count;
        // Mechanism test: the link and its break loop are fakes, to count the interpreter's stops without a
        // peer.
        g_vm_debug_hooks.link_exists = [] { return true; };
        g_vm_debug_hooks.break_loop = [] { ++g_stops; };
    }
    void TearDown() override
    {
        apply(false, {});
        g_code_list_head = code->next;
        --g_code_list_count;
        hooks_install();  // the debugger hooks as the player fills them at start-up
        g_format.new_systems = false;
    }

    /// Sends one breakpoint on the code's first word, then patches as the frame does.
    void apply(bool enabled, const std::vector<uint8_t>& condition)
    {
        std::vector<uint8_t> packet(16, 0);
        const uint32_t head[4] = {0xBE11C0DEu, 44, 0, 9};
        std::memcpy(packet.data(), head, 16);
        put_u32(packet, 1);
        const uint64_t reference = uint64_t(reinterpret_cast<uintptr_t>(code->record->bytes));
        const uint8_t* r = reinterpret_cast<const uint8_t*>(&reference);
        packet.insert(packet.end(), r, r + 8);
        put_u32(packet, enabled ? 1u : 0u);
        put_u32(packet, uint32_t(condition.size()));
        packet.insert(packet.end(), condition.begin(), condition.end());
        const uint32_t total = uint32_t(packet.size());
        std::memcpy(packet.data() + 8, &total, 4);
        Buffer reply;
        debugger_command_dispatch(nullptr, &reply, packet.data(), packet.size());
        debug_breakpoints_patch();
    }

    int stops_of_a_run()
    {
        g_stops = 0;
        ScriptValue r = w.run("sum");
        EXPECT_EQ(vmtest::real_of(r), 55.0) << "the run goes on past the break";
        value_clear(&r);
        return g_stops;
    }
};

TEST_F(DebuggerConditions, StopOnlyWhenTrueOrFailing)
{
    std::vector<uint8_t> truncated = block_of("push.d 1\nconv.d.v\nret.v\n");
    truncated.resize(truncated.size() - 6);
    const struct {
        const char* what;
        std::vector<uint8_t> block;
        int stops;
    } rows[] = {
        {"true", block_of("push.d 1\nconv.d.v\nret.v\n"), 1},
        {"false", block_of("push.d 0\nconv.d.v\nret.v\n"), 0},
        {"one half is not above one half", block_of("push.d 0.5\nconv.d.v\nret.v\n"), 0},
        {"raises", block_of("push.d 1\npush.d 0\nmod.d.d\nconv.d.v\nret.v\n"), 1},
        {"cut short", truncated, 1},
        {"no condition", {}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        apply(true, row.block);
        EXPECT_EQ(stops_of_a_run(), row.stops);
        EXPECT_EQ(g_error_happened, 0);
        apply(false, {});
        EXPECT_EQ(stops_of_a_run(), 0) << "cleared";
    }
}

TEST_F(DebuggerConditions, SettingAgainKeepsTheFirstCondition)
{
    apply(true, block_of("push.d 0\nconv.d.v\nret.v\n"));
    apply(true, block_of("push.d 1\nconv.d.v\nret.v\n"));
    EXPECT_EQ(stops_of_a_run(), 0);
    apply(false, {});
    apply(true, block_of("push.d 1\nconv.d.v\nret.v\n"));
    EXPECT_EQ(stops_of_a_run(), 1) << "a cleared breakpoint forgets its condition";
}

// A debugger gone while its breakpoints are in the code (the service thread polls with them in)
// puts the code's words back with the table cleared: no stray break word holds the game later.
TEST_F(DebuggerConditions, DisconnectWithBreakpointsInTheCodeRestoresItsWords)
{
    const std::vector<uint8_t> original(code->record->bytes, code->record->bytes + code->record->length);
    apply(true, {});
    ASSERT_NE(std::memcmp(code->record->bytes, original.data(), original.size()), 0);
    debugger_set_connected(false);
    EXPECT_EQ(std::memcmp(code->record->bytes, original.data(), original.size()), 0);
    debug_breakpoints_patch();
    EXPECT_EQ(stops_of_a_run(), 0);
}

std::vector<uint8_t> g_frame;

// At a breakpoint the frame reply names the running code, the position, self and other, the
// locals and the self instance's block.
TEST_F(DebuggerConditions, FrameAtABreakpointDescribesTheRunningCode)
{
    g_vm_debug_hooks.break_loop = [] {
        uint8_t paused = 1;
        uint8_t* saved = g_debugger_paused;
        g_debugger_paused = &paused;
        uint32_t words[5] = {0xBE11C0DEu, 44, 20, 11, DEBUGGER_FRAME_LOCALS | DEBUGGER_FRAME_SELF | DEBUGGER_FRAME_CALLS};
        Buffer reply;
        debugger_command_dispatch(nullptr, &reply, reinterpret_cast<const uint8_t*>(words), sizeof words);
        g_frame.assign(reply.data, reply.data + reply.position);
        g_debugger_paused = saved;
    };
    Instance* self = w.instance(100123, 3);
    apply(true, {});
    ScriptValue r = w.run("sum", self, self);
    value_clear(&r);
    // Header (magic, length, word), paused, memory, 0, then the current frame.
    ASSERT_GE(g_frame.size(), size_t(12 + 4 + 4 + 8 + 8 + 4 + 4 + 4 + 4));
    auto u32_at = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, g_frame.data() + at, 4);
        return v;
    };
    uint64_t reference;
    std::memcpy(&reference, g_frame.data() + 28, 8);
    EXPECT_EQ(u32_at(12), 1u) << "paused";
    EXPECT_EQ(reference, uint64_t(reinterpret_cast<uintptr_t>(code->record->bytes)));
    EXPECT_EQ(u32_at(36), 0u) << "the breakpoint's offset";
    EXPECT_EQ(u32_at(40), 100123u) << "self";
    EXPECT_EQ(u32_at(44), 100123u) << "other";
    const uint32_t locals = u32_at(48);
    EXPECT_EQ(locals, uint32_t(code->locals_count));
    size_t at = 52;
    for (uint32_t i = 0; i < locals; ++i) {
        EXPECT_EQ(u32_at(at), i);
        at += 8;  // slot and an unset value's kind word
        ASSERT_LT(at, g_frame.size());
    }
    EXPECT_EQ(u32_at(at), 1u) << "the self instance follows";
    EXPECT_EQ(u32_at(at + 4), 100123u);
}

/// A data request's reply fields (after magic, length and reply word).
std::vector<uint8_t> data_request(uint32_t command, const std::vector<uint8_t>& fields)
{
    std::vector<uint8_t> packet(16, 0);
    const uint32_t head[4] = {0xBE11C0DEu, 44, 0, command};
    std::memcpy(packet.data(), head, 16);
    packet.insert(packet.end(), fields.begin(), fields.end());
    const uint32_t total = uint32_t(packet.size());
    std::memcpy(packet.data() + 8, &total, 4);
    Buffer reply;
    debugger_command_dispatch(nullptr, &reply, packet.data(), packet.size());
    return std::vector<uint8_t>(reply.data + 12, reply.data + reply.position);
}

struct Fields {
    const std::vector<uint8_t>& d;
    size_t at = 0;
    template <typename T> T take()
    {
        T v{};
        EXPECT_LE(at + sizeof(T), d.size());
        if (at + sizeof(T) <= d.size()) std::memcpy(&v, d.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
};

void put_u64(std::vector<uint8_t>& out, const void* p)
{
    const uint64_t v = uint64_t(reinterpret_cast<uintptr_t>(p));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + 8);
}

// Structs and arrays are answered only for references the game can reach; anything else (a
// freed array, an instance, a made-up number) is not found. Arrays come in pages of ten rows.
TEST_F(DebuggerConditions, StructsAndArraysAreFoundOnlyAmongLiveOnes)
{
    ScriptObject* g = g_global_object;
    ASSERT_TRUE(g && g->slots && g->capacity >= 3);
    ScriptObject* st = object_alloc(2, int32_t(VALUE_UNSET), true);
    value_set_real(&st->slots[0], 7.5);
    st->slot_count = 1;
    value_set_object(&g->slots[0], st);
    double reals[12];
    for (int i = 0; i < 12; ++i) reals[i] = i;
    value_make_real_array_from(&g->slots[1], 12, reals);  // one row of twelve
    ValueArray* grid = g->slots[1].array;
    for (int r = 1; r < 12; ++r) {
        ScriptValue v;
        value_set_real(&v, 100 + r);
        value_array_set(&g->slots[1], &v, r * ARRAY_ROW_STRIDE + r);  // row r: r + 1 items
    }
    ASSERT_EQ(g->slots[1].array->row_count, 12);
    grid = g->slots[1].array;
    g->slot_count = std::max(g->slot_count, 2);
    Instance* inst = w.instance(100200, 1);
    int on_stack = 0;

    std::vector<uint8_t> ask;
    put_u32(ask, 4);
    for (const void* p : {static_cast<const void*>(st), static_cast<const void*>(inst), static_cast<const void*>(&on_stack),
                          static_cast<const void*>(nullptr)})
        put_u64(ask, p);
    std::vector<uint8_t> reply = data_request(8, ask);
    Fields f{reply};
    ASSERT_EQ(f.take<uint32_t>(), 4u);
    EXPECT_EQ(f.take<uint64_t>(), uint64_t(reinterpret_cast<uintptr_t>(st)));
    ASSERT_EQ(f.take<uint32_t>(), 1u) << "the struct a global holds";
    ASSERT_EQ(f.take<uint32_t>(), 1u) << "one variable";
    f.at += f.take<uint32_t>();  // its name
    EXPECT_EQ(f.take<uint32_t>(), uint32_t(VALUE_REAL));
    EXPECT_EQ(f.take<double>(), 7.5);
    for (int k = 0; k < 3; ++k) {
        f.take<uint64_t>();
        EXPECT_EQ(f.take<uint32_t>(), 0u) << "not a live struct: " << k;
    }
    EXPECT_EQ(f.at, reply.size());

    // Pages: (first row asked, rows sent, first row answered).
    const struct {
        int32_t first;
        uint32_t first_answered, sent;
    } pages[] = {{0, 0, 10}, {10, 10, 2}, {12, 12, 0}, {-1, 0, 0}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.first);
        ask.clear();
        put_u32(ask, 2);
        put_u64(ask, grid);
        put_u32(ask, uint32_t(p.first));
        put_u64(ask, &on_stack);
        put_u32(ask, 0);
        reply = data_request(12, ask);
        Fields a{reply};
        ASSERT_EQ(a.take<uint32_t>(), 2u);
        a.take<uint64_t>();
        EXPECT_EQ(a.take<uint32_t>(), 12u) << "rows";
        EXPECT_EQ(a.take<uint32_t>(), p.first_answered);
        ASSERT_EQ(a.take<uint32_t>(), p.sent);
        for (uint32_t r = 0; r < p.sent; ++r) {
            const uint32_t row = p.first_answered + r;
            ASSERT_EQ(a.take<uint32_t>(), row == 0 ? 12u : row + 1) << row;
            for (uint32_t i = 0; i < (row == 0 ? 12u : row + 1); ++i) {
                const uint32_t kind = a.take<uint32_t>();
                const double v = kind == VALUE_REAL ? a.take<double>() : -1;
                if (row == 0) {
                    EXPECT_EQ(v, double(i));
                } else if (i == row) {
                    EXPECT_EQ(v, 100.0 + row);
                }
            }
        }
        a.take<uint64_t>();
        EXPECT_EQ(a.take<uint32_t>(), 0u) << "a number that names no array";
        EXPECT_EQ(a.take<uint32_t>(), 0u);
        EXPECT_EQ(a.take<uint32_t>(), 0u);
        EXPECT_EQ(a.at, reply.size());
    }
    value_clear(&g->slots[0]);
    value_clear(&g->slots[1]);
    object_release(st, false);
}

// Stepping: a script "outer" (lines 1 to 3) calls "inner" (lines 10 and 11) twice. Each stop
// records where the game stands and asks the next step of its row; the run's result shows every
// instruction ran once, and afterwards no step stop remains and the code is as loaded.
const char* const STEP_LISTING = R"(
.code inner
    push.d 1
    conv.d.v
    discard.v
    push.d 2
    conv.d.v
    ret.v
.code outer
    call.i inner 0
    discard.v
    push.d 5
    conv.d.v
    call.i inner 0
    add.v.v
    ret.v
)";

struct StepStopSeen {
    std::string code;
    int32_t line;
    bool operator==(const StepStopSeen& o) const { return code == o.code && line == o.line; }
};
std::vector<StepStopSeen> g_seen;
std::vector<uint32_t> g_next_steps;

/// A line table over the record's instructions: instruction i starts line lines[i] (0: no entry),
/// with a text whose line n begins at byte 2 (n - 1).
struct LineData {
    CodeRecord table;
    std::vector<DebugLineEntry> entries;
    std::string text;
    void attach(CodeObject* code, const std::vector<std::pair<int32_t, int32_t>>& index_line)
    {
        vm_predecode(code->record);
        for (auto [index, line] : index_line)
            entries.push_back({code->record->decoded[index].offset, 2 * (line - 1)});
        for (int i = 0; i < 20; ++i) text += "x\n";
        table.bytes = reinterpret_cast<const uint8_t*>(entries.data());
        table.length = int32_t(entries.size() * sizeof(DebugLineEntry));
        code->line_table = &table;
        code->debug_text = text.c_str();
    }
};

// Structs and instances keep their variables in map storage, keyed by the variable's slot: the
// struct view names each by its own name (x too, a built-in variable's name), and the instance
// view sends each variable's id and value.
TEST_F(DebuggerConditions, VariablesInMapStorageAreSentByTheirOwnNamesAndIds)
{
    ScriptObject* st = object_alloc(g_instance_variable_names.capacity, int32_t(VALUE_UNSET), false);  // as structs are made
    for (const auto& [name, value] : {std::pair{"px", 1.5}, std::pair{"x", 2.5}}) {
        ScriptValue v;
        value_set_real(&v, value);
        variable_set_by_id(st, VARIABLE_ID_USER_BASE + instance_variable_slot_get(name), ARRAY_INDEX_NONE, &v);
    }
    ASSERT_EQ(st->slots, nullptr);
    Buffer reply;
    debugger_struct_vars_write(&reply, st, true);
    std::vector<uint8_t> bytes(reply.data, reply.data + reply.position);
    Fields f{bytes};
    ASSERT_EQ(f.take<uint32_t>(), 2u);
    std::map<std::string, double> seen;
    for (int k = 0; k < 2; ++k) {
        const uint32_t length = f.take<uint32_t>();
        ASSERT_LE(f.at + length, bytes.size());
        const std::string name(reinterpret_cast<const char*>(bytes.data() + f.at));
        f.at += length;
        EXPECT_EQ(f.take<uint32_t>(), uint32_t(VALUE_REAL));
        seen[name] = f.take<double>();
    }
    EXPECT_EQ(seen, (std::map<std::string, double>{{"px", 1.5}, {"x", 2.5}}));

    Instance* inst = w.instance(100201, 1);
    const int32_t hp = instance_variable_slot_get("hp");
    ScriptValue v;
    value_set_real(&v, 4);
    variable_set_by_id(inst, VARIABLE_ID_USER_BASE + hp, ARRAY_INDEX_NONE, &v);
    ASSERT_EQ(inst->slots, nullptr);
    Buffer instance_reply;
    debugger_instance_vars_write(&instance_reply, inst, true);
    std::vector<uint8_t> instance_bytes(instance_reply.data, instance_reply.data + instance_reply.position);
    Fields g{instance_bytes};
    ASSERT_EQ(g.take<uint32_t>(), 1u);
    EXPECT_EQ(g.take<int32_t>(), VARIABLE_ID_USER_BASE + hp);
    EXPECT_EQ(g.take<uint32_t>(), uint32_t(VALUE_REAL));
    EXPECT_EQ(g.take<double>(), 4.0);
    EXPECT_EQ(g.at, instance_bytes.size());
}

TEST(DebuggerStep, IntoOverAndOutByLineAndDepth)
{
    const struct {
        const char* what;
        const char* breakpoint_in;
        std::vector<uint32_t> steps;
        std::vector<StepStopSeen> stops;
        /// A second breakpoint on line 3 whose condition calls "inner": the condition's own run
        /// never stops for the step.
        bool conditional_line_3 = false;
    } rows[] = {
        {"into", "outer", {0, 0, 0, 0, 0, 0},
         {{"outer", 1}, {"inner", 10}, {"inner", 11}, {"outer", 2}, {"outer", 3}, {"inner", 10}, {"inner", 11}}},
        {"over", "outer", {1, 1, 1}, {{"outer", 1}, {"outer", 2}, {"outer", 3}}},
        {"out, then the breakpoint again", "inner", {2}, {{"inner", 10}, {"outer", 2}, {"inner", 10}}},
        {"over at the last line of a call returns to the caller", "inner", {1, 1}, {{"inner", 10}, {"inner", 11}, {"outer", 2}, {"inner", 10}}},
        {"a condition's call is not stepped into", "outer", {1, 0}, {{"outer", 1}, {"outer", 2}, {"outer", 3}}, true},
    };
    for (bool from_file : {false, true})
    for (bool plain : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (plain ? " (plain form)" : " (translated form)") +
                         (from_file ? ", lines from the debug-info file" : ", lines from the codes' tables"));
            g_vm_plain_handlers = plain;
            hooks_install();
            vm_debug_state_init();
            g_breakpoints_off = 0;
            vmtest::World w;
            w.symbols.functions["inner"] = CALL_ID_SCRIPT;
            w.load(STEP_LISTING);
            w.scripts({"inner"});
            CodeObject* inner = w.code("inner");
            CodeObject* outer = w.code("outer");
            LineData inner_lines, outer_lines;
            if (!from_file) {
                inner_lines.attach(inner, {{0, 10}, {3, 11}});
                outer_lines.attach(outer, {{0, 1}, {2, 2}, {4, 3}});
            } else {
                // Code indices 0 (inner) and 1 (outer) in the file's table of {offset, source
                // position} pairs; line n of each source starts at position 2 (n - 1). The codes
                // take their tables and sources as the loader gives them.
                datafile::DebugInfoDesc d;
                vm_predecode(inner->record);
                vm_predecode(outer->record);
                auto at = [](CodeObject* c, int i, uint32_t line) {
                    return std::pair{uint32_t(c->record->decoded[i].offset), 2 * (line - 1)};
                };
                d.lines = {{at(inner, 0, 10), at(inner, 3, 11)}, {at(outer, 0, 1), at(outer, 2, 2), at(outer, 4, 3)}};
                std::string source;
                for (int i = 0; i < 20; ++i) source += "x\n";
                d.sources = {source, source};
                const std::vector<uint8_t> file = datafile::build_debug_info(d);
                uint8_t* copy = static_cast<uint8_t*>(std::malloc(file.size()));
                std::memcpy(copy, file.data(), file.size());
                ASSERT_TRUE(debug_info_load(copy, uint32_t(file.size())));
                for (uint32_t index : {0u, 1u}) {
                    uint32_t count = 0;
                    const uint8_t* words = nullptr;
                    ASSERT_TRUE(debug_lines_get(index, count, words));
                    code_object_debug_lines_set(index == 0 ? inner : outer, words, count, debug_source_get(index));
                }
            }
            const std::vector<uint8_t> inner_bytes(inner->record->bytes, inner->record->bytes + inner->record->length);
            const std::vector<uint8_t> outer_bytes(outer->record->bytes, outer->record->bytes + outer->record->length);
            for (CodeObject* c : {inner, outer}) {
                c->index = from_file ? (c == inner ? 0 : 1) : 1 << 29;
                c->unlisted = 0;
                c->next = g_code_list_head;
                g_code_list_head = c;
                ++g_code_list_count;
            }
            g_vm_debug_hooks.link_exists = [] { return true; };
            g_vm_debug_hooks.break_loop = [] {
                const VmContext* c = g_running_context;
                g_seen.push_back({c->code->name, debugger_code_line(c->code, c->current_offset)});
                if (g_next_steps.empty()) return;
                uint8_t paused = 1;
                uint8_t* saved = g_debugger_paused;
                g_debugger_paused = &paused;
                const uint32_t words[5] = {0xBE11C0DEu, 44, 20, 6, g_next_steps.front()};
                g_next_steps.erase(g_next_steps.begin());
                Buffer reply;
                debugger_command_dispatch(nullptr, &reply, reinterpret_cast<const uint8_t*>(words), sizeof words);
                EXPECT_EQ(paused, 0) << "a step lets the game run";
                g_debugger_paused = saved;
            };
            CodeObject* at = std::string(row.breakpoint_in) == "inner" ? inner : outer;
            debug_breakpoint_add(reinterpret_cast<uintptr_t>(at->record->bytes), 0, nullptr);
            std::vector<uint8_t> condition;
            const uintptr_t line_3 = reinterpret_cast<uintptr_t>(outer->record->bytes) + uintptr_t(outer->record->decoded[4].offset);
            g_format.new_systems = row.conditional_line_3;
            if (row.conditional_line_3) {
                AsmModule cm;
                AsmError err;
                AsmSymbols symbols;
                symbols.functions["inner"] = CALL_ID_SCRIPT;
                ASSERT_TRUE(asm_assemble(".code c\ncall.i inner 0\nret.v\n", symbols, cm, err)) << err.message;
                put_u32(condition, 2);
                condition.insert(condition.end(), {'c', 0});
                put_u32(condition, uint32_t(cm.codes[0].bytes.size()));
                condition.insert(condition.end(), cm.codes[0].bytes.begin(), cm.codes[0].bytes.end());
                for (int i = 0; i < 4; ++i) put_u32(condition, 0);
                debug_breakpoint_add(line_3, int32_t(condition.size()), condition.data());
            }
            debug_breakpoints_patch();
            g_seen.clear();
            g_next_steps = row.steps;
            ScriptValue r = w.run("outer");
            EXPECT_EQ(vmtest::real_of(r), 7.0);
            value_clear(&r);
            EXPECT_EQ(g_seen.size(), row.stops.size());
            for (size_t i = 0; i < std::min(g_seen.size(), row.stops.size()); ++i)
                EXPECT_TRUE(g_seen[i] == row.stops[i]) << i << ": " << g_seen[i].code << " " << g_seen[i].line;

            // A step still pending when the run ends is taken back by the next run command.
            debugger_resume_game();
            EXPECT_EQ(debug_step_stop_count(), 0);
            EXPECT_EQ(g_debug_step_mode, -1);
            debug_breakpoints_unpatch();
            debug_breakpoint_remove(reinterpret_cast<uintptr_t>(at->record->bytes));
            debug_breakpoint_remove(line_3);
            g_format.new_systems = false;
            EXPECT_EQ(std::vector<uint8_t>(inner->record->bytes, inner->record->bytes + inner->record->length), inner_bytes);
            EXPECT_EQ(std::vector<uint8_t>(outer->record->bytes, outer->record->bytes + outer->record->length), outer_bytes);
            g_code_list_head = g_code_list_head->next->next;
            g_code_list_count -= 2;
            for (CodeObject* c : {inner, outer}) {
                if (from_file) code_object_debug_lines_set(c, nullptr, 0, nullptr);  // frees the copied table
                c->line_table = nullptr;
                c->debug_text = nullptr;
                c->unlisted = 1;
            }
            hooks_install();  // the debugger hooks as the player fills them at start-up
            g_vm_plain_handlers = false;
            if (from_file) debug_info_free();
        }
    }
}

// A watch brings its own texts: its debugger-string pushes take them by index, and they are
// gone once the watch ran (a later watch without texts pushes a null text).
TEST_F(DebuggerConditions, WatchesPushTheirOwnTexts)
{
    AsmModule m;
    AsmError err;
    ASSERT_TRUE(asm_assemble(".code w\npush.g 1\nconv.s.v\nret.v\n", AsmSymbols{}, m, err)) << err.message;
    const std::vector<uint8_t>& code = m.codes.at(0).bytes;
    auto watch = [&](const std::vector<std::string>& texts) {
        std::vector<uint8_t> out;
        put_u32(out, 1);  // one watch
        put_u32(out, 7);  // its id
        put_u32(out, 2);
        out.insert(out.end(), {'w', 0});
        put_u32(out, uint32_t(code.size()));
        out.insert(out.end(), code.begin(), code.end());
        put_u32(out, 0);
        put_u32(out, 0);
        put_u32(out, uint32_t(texts.size()));
        for (const std::string& t : texts) {
            put_u32(out, uint32_t(t.size() + 1));
            out.insert(out.end(), t.begin(), t.end());
            out.push_back(0);
        }
        put_u32(out, 0);
        return data_request(10, out);
    };
    std::vector<uint8_t> reply = watch({"first", "second"});
    Fields f{reply};
    ASSERT_EQ(f.take<uint32_t>(), 1u);
    EXPECT_EQ(f.take<uint32_t>(), 7u);
    ASSERT_EQ(f.take<uint32_t>(), uint32_t(VALUE_STRING));
    const uint32_t length = f.take<uint32_t>();
    ASSERT_EQ(length, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data() + f.at)), "second");

    reply = watch({});
    Fields g{reply};
    ASSERT_EQ(g.take<uint32_t>(), 1u);
    EXPECT_EQ(g.take<uint32_t>(), 7u);
    const uint32_t kind = g.take<uint32_t>();
    if (kind == VALUE_STRING) {
        EXPECT_EQ(g.take<uint32_t>(), 1u) << "an empty text, not the last watch's";
    }
}

// A struct held only by a container (any of the six kinds, a map by key or by value), or by an
// array only a container holds, is found; once the containers are gone it is not.
TEST_F(DebuggerConditions, StructsHeldOnlyByContainersAreFound)
{
    const char* kinds[] = {"list", "stack", "queue", "priority", "grid", "map value", "map key", "array in a list"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const std::string k = kind;
        ScriptObject* st = object_alloc(2, int32_t(VALUE_UNSET), true);
        value_set_real(&st->slots[0], 4.25);
        st->slot_count = 1;
        ScriptValue held, real;
        value_init_unset(&held);
        value_init_unset(&real);
        value_set_object(&held, st);
        value_set_real(&real, 1);
        if (k == "array in a list") {
            ScriptValue array;
            value_init_unset(&array);
            const double one = 1;
            value_make_real_array_from(&array, 1, &one);
            value_array_set(&array, &held, 0);
            value_clear(&held);
            held = array;
        }
        if (k == "list" || k == "array in a list") {
            const int32_t id = ds_list_new();
            ds_list_add(g_ds_lists.slots[id], &real);
            ds_list_add(g_ds_lists.slots[id], &held);
        } else if (k == "stack") {
            const int32_t id = ds_slot_alloc(g_ds_stacks);
            g_ds_stacks.slots[id] = ds_stack_new_detached();
            ds_stack_push(g_ds_stacks.slots[id], &held);
        } else if (k == "queue") {
            const int32_t id = ds_queue_new();
            ds_queue_enqueue(g_ds_queues.slots[id], &real);
            ds_queue_enqueue(g_ds_queues.slots[id], &held);
        } else if (k == "priority") {
            const int32_t id = ds_slot_alloc(g_ds_priorities);
            g_ds_priorities.slots[id] = ds_priority_new_detached();
            ds_priority_add(g_ds_priorities.slots[id], &held, &real);
        } else if (k == "grid") {
            const int32_t id = ds_grid_create(3, 2);
            grid_cell_set(g_ds_grids.slots[id], 2, 1, &held);
        } else {
            const int32_t id = ds_map_new();
            if (k == "map value") ds_map_set(g_ds_maps.slots[id], &real, &held);
            else ds_map_set(g_ds_maps.slots[id], &held, &real);
        }
        value_clear(&held);  // the container's copy is the only holder now

        std::vector<uint8_t> ask;
        put_u32(ask, 1);
        put_u64(ask, st);
        std::vector<uint8_t> reply = data_request(8, ask);
        Fields f{reply};
        ASSERT_EQ(f.take<uint32_t>(), 1u);
        f.take<uint64_t>();
        ASSERT_EQ(f.take<uint32_t>(), 1u) << "found through the container";
        ASSERT_EQ(f.take<uint32_t>(), 1u);
        f.at += f.take<uint32_t>();
        EXPECT_EQ(f.take<uint32_t>(), uint32_t(VALUE_REAL));
        EXPECT_EQ(f.take<double>(), 4.25);

        ds_destroy_all();  // the struct itself stays (freed below): its address names nothing live
        reply = data_request(8, ask);
        Fields g{reply};
        g.take<uint32_t>();
        g.take<uint64_t>();
        EXPECT_EQ(g.take<uint32_t>(), 0u) << "no container holds it any more";
        object_release(st, false);
    }
}

// Puts a code at the head of the global code list, as loading lists a game's codes.
void list_code(CodeObject* c)
{
    c->index = 1 << 29;
    c->unlisted = 0;
    c->next = g_code_list_head;
    g_code_list_head = c;
    ++g_code_list_count;
}

// A code freed while a step is pending (a new game loaded, say) is never written again: its
// stops are dropped, the others stay.
TEST(DebuggerStep, StopsOfAFreedCodeAreDropped)
{
    hooks_install();
    vm_debug_state_init();
    vmtest::World w;
    w.symbols.functions["inner"] = CALL_ID_SCRIPT;
    w.load(STEP_LISTING);
    CodeObject* kept = w.code("outer");
    AsmModule m;
    AsmError err;
    ASSERT_TRUE(asm_assemble(".code gone\npush.d 1\nconv.d.v\nret.v\n", AsmSymbols{}, m, err)) << err.message;
    std::string why;
    CodeObject* gone = code_object_from_bytes("gone", m.codes[0].bytes.data(), int32_t(m.codes[0].bytes.size()), 0, 0, 0, why);
    ASSERT_NE(gone, nullptr) << why;
    for (CodeObject* c : {kept, gone}) list_code(c);
    debugger_step_begin(DEBUGGER_STEP_INTO);
    EXPECT_EQ(debug_step_stop_count(), 2) << "one at each code's start";
    debug_breakpoints_patch();
    debug_breakpoints_unpatch();
    g_code_list_head = kept;  // "gone" was listed last, so it heads the list
    --g_code_list_count;
    gone->unlisted = 1;
    delete gone;
    debug_breakpoints_patch();  // under ASan: writing the freed record would be caught here
    EXPECT_EQ(debug_step_stop_count(), 1);
    uint32_t word;
    std::memcpy(&word, kept->record->bytes, 4);
    EXPECT_EQ(word, BREAK_WORD);
    debugger_step_end();
    std::memcpy(&word, kept->record->bytes, 4);
    EXPECT_NE(word, BREAK_WORD);
    g_code_list_head = kept->next;
    --g_code_list_count;
    kept->unlisted = 1;
    hooks_install();  // the debugger hooks as the player fills them at start-up
}

// A step still pending when the link goes (the game ends, or relaunches, between the step and its
// stop) ends with the link: its stops are taken out and the next link starts without a step, whose
// break loop would otherwise return at once instead of pausing at a breakpoint. Two links in a
// row, as a relaunch makes them.
TEST(DebuggerStep, APendingStepEndsWithTheLink)
{
    hooks_install();
    vm_debug_state_init();
    vmtest::World w;
    w.symbols.functions["inner"] = CALL_ID_SCRIPT;
    w.load(STEP_LISTING);
    CodeObject* outer = w.code("outer");
    list_code(outer);
    uint32_t original, word;
    std::memcpy(&original, outer->record->bytes, 4);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_NE(debugger_link_create(true), nullptr);
        debugger_step_begin(DEBUGGER_STEP_INTO);
        debug_breakpoints_patch();
        std::memcpy(&word, outer->record->bytes, 4);
        ASSERT_EQ(word, BREAK_WORD);
        debugger_link_destroy();
        EXPECT_EQ(g_debug_step_mode, -1);
        EXPECT_EQ(debug_step_stop_count(), 0);
        std::memcpy(&word, outer->record->bytes, 4);
        EXPECT_EQ(word, original);
    }
    g_code_list_head = outer->next;
    --g_code_list_count;
    outer->unlisted = 1;
    debugger_step_end();
    hooks_install();  // the debugger hooks as the player fills them at start-up
}

// The call stack of a breakpoint inside a recursion lists the script calls saved inside the
// running context, newest first: each caller's code, the position past its call, its arguments.
std::vector<uint8_t> g_calls_frame;
int g_calls_stop = 0;

TEST(DebuggerCallStack, ListsTheScriptCallsInsideOneContext)
{
    hooks_install();
    vm_debug_state_init();
    g_breakpoints_off = 0;
    g_calls_stop = 0;  // the test's own count of stops, from zero on every run
    g_calls_frame.clear();
    vmtest::World w;
    w.symbols.functions["fib"] = CALL_ID_SCRIPT;
    w.load(vm_programs::fib_calls("3"));
    w.scripts({"fib"});
    CodeObject* fib = w.code("fib");
    CodeObject* main_code = w.code("main");
    fib->index = 1 << 29;  // listed, as loaded code is: the break handler restores listed records
    fib->unlisted = 0;
    fib->next = g_code_list_head;
    g_code_list_head = fib;
    ++g_code_list_count;
    g_vm_debug_hooks.link_exists = [] { return true; };
    g_vm_debug_hooks.break_loop = [] {
        if (++g_calls_stop != 3) return;  // fib(3), fib(2), then fib(1)
        uint8_t paused = 1;
        uint8_t* saved = g_debugger_paused;
        g_debugger_paused = &paused;
        const uint32_t words[5] = {0xBE11C0DEu, 44, 20, 11, DEBUGGER_FRAME_CALLS};
        Buffer reply;
        debugger_command_dispatch(nullptr, &reply, reinterpret_cast<const uint8_t*>(words), sizeof words);
        g_calls_frame.assign(reply.data + 12, reply.data + reply.position);
        g_debugger_paused = saved;
    };
    debug_breakpoint_add(reinterpret_cast<uintptr_t>(fib->record->bytes), 0, nullptr);
    debug_breakpoints_patch();
    ScriptValue r = w.run("main");
    EXPECT_EQ(vmtest::real_of(r), 2.0);
    value_clear(&r);
    debug_breakpoints_unpatch();
    debug_breakpoint_remove(reinterpret_cast<uintptr_t>(fib->record->bytes));
    hooks_install();  // the debugger hooks as the player fills them at start-up
    g_code_list_head = fib->next;
    --g_code_list_count;
    fib->unlisted = 1;

    Fields f{g_calls_frame};
    EXPECT_EQ(f.take<uint32_t>(), 1u) << "paused";
    f.take<uint32_t>();
    f.take<uint64_t>();
    EXPECT_EQ(f.take<uint64_t>(), uint64_t(reinterpret_cast<uintptr_t>(fib->record->bytes)));
    EXPECT_EQ(f.take<uint32_t>(), 0u) << "at fib's entry";
    f.take<uint32_t>();
    f.take<uint32_t>();
    EXPECT_EQ(f.take<uint32_t>(), 0u) << "no locals asked";
    EXPECT_EQ(f.take<uint32_t>(), 0u) << "no self block asked";
    ASSERT_EQ(f.take<uint32_t>(), 1u) << "the running call's one argument";
    ASSERT_EQ(f.take<uint32_t>(), uint32_t(VALUE_REAL));
    EXPECT_EQ(f.take<double>(), 1.0);
    ASSERT_EQ(f.take<uint32_t>(), 3u) << "fib(2), fib(3), main";
    const struct {
        CodeObject* code;
        double argument;  // -1: none
    } frames[] = {{fib, 2}, {fib, 3}, {main_code, -1}};
    for (const auto& frame : frames) {
        EXPECT_EQ(f.take<uint64_t>(), uint64_t(reinterpret_cast<uintptr_t>(frame.code->record->bytes)));
        const uint32_t position = f.take<uint32_t>();
        ASSERT_GE(position, 4u);
        uint32_t before;  // the word before the saved position is the call's (operand or call word)
        std::memcpy(&before, frame.code->record->bytes + position - 8, 4);
        EXPECT_EQ(instr_opcode(before), OP_CALL) << "the position lies past a call";
        f.take<uint32_t>();
        f.take<uint32_t>();
        const uint32_t argc = f.take<uint32_t>();
        ASSERT_EQ(argc, frame.argument < 0 ? 0u : 1u);
        if (argc) {
            ASSERT_EQ(f.take<uint32_t>(), uint32_t(VALUE_REAL));
            EXPECT_EQ(f.take<double>(), frame.argument);
        }
        const uint32_t locals = f.take<uint32_t>();
        for (uint32_t i = 0; i < locals; ++i) {
            f.take<uint32_t>();
            const uint32_t kind = f.take<uint32_t>();
            if (kind == VALUE_REAL) f.take<double>();
        }
    }
}

int g_services = 0;

TEST(DebuggerService, LongScriptsServiceTheLinkOncePerInterval)
{
    hooks_install();
    g_services = 0;  // the test's own count of services, from zero on every run
    vmtest::World w;
    w.load(vm_programs::sum_loop("long", "5000"));  // more branches than one pump interval
    ASSERT_NE(debugger_link_create(true), nullptr);
    const uint8_t run_flag = g_run_flag;
    g_run_flag = 1;
    g_vm_world.pump_messages = vm_pump_and_service;
    g_world_services.frames_per_second = [] {
        ++g_services;  // read by every service while the game runs
        return 60;
    };
    auto run = [&] {
        ScriptValue r = w.run("long");
        EXPECT_EQ(vmtest::real_of(r), 5000.0 * 5001.0 / 2);
        value_clear(&r);
    };
    // A clock the test steps: however slowly the scripts run on a loaded machine, only the
    // steps below move it.
    static int64_t now_us;
    now_us = 1'000'000;
    g_time_now_test_seam = [] { return now_us; };
    struct ClockBack {
        ~ClockBack() { g_time_now_test_seam = nullptr; }
    } clock_back;
    debugger_frame_update();
    EXPECT_EQ(g_services, 1);
    now_us += DEBUGGER_SERVICE_INTERVAL_US;
    run();
    EXPECT_EQ(g_services, 1) << "serviced a moment ago";
    now_us += 1;
    run();
    EXPECT_EQ(g_services, 2) << "due: the script's pump services it";
    run();
    EXPECT_EQ(g_services, 2);

    g_vm_world.pump_messages = [] {};
    g_run_flag = run_flag;
    debugger_link_destroy();
    hooks_install();
}

// A close request (a disconnect command) still pending when the link goes ends with it: the next
// link, a relaunched game's, is not closed at its first service before any debugger connects.
// Two links in a row, as a relaunch makes them.
TEST(DebuggerService, ACloseRequestEndsWithTheLink)
{
    hooks_install();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_NE(debugger_link_create(true), nullptr);
        g_debugger_close_request = true;  // as a disconnect command leaves it
        debugger_link_destroy();
        ASSERT_NE(debugger_link_create(true), nullptr);
        debugger_frame_update();
        EXPECT_NE(g_debugger_link, nullptr) << "the new link stays open";
        debugger_link_destroy();
    }
    hooks_install();
}

}  // namespace
