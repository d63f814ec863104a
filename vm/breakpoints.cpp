// vm/breakpoints.cpp: the breakpoint table and the patching of code words.
#include "vm/breakpoints.h"

#include <cstring>

#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/profiler_samples.h"
#include "vm/code_object.h"
#include "vm/instruction.h"
#include "vm/interp.h"

uint8_t g_breakpoints_off = 0;
VmDebugHooks g_vm_debug_hooks;
bool g_vm_break_replay = false;

namespace {

Breakpoint s_table[BREAKPOINT_TABLE_SIZE] = {};
bool s_ready = false;

void ensure_ready()
{
    if (s_ready) return;
    for (Breakpoint& b : s_table) b = Breakpoint{0, BREAKPOINT_FREE, 0, nullptr};
    s_ready = true;
}

// Writes `word` at `address` and into the decoded entry of every listed record holding that
// word; `restore` takes the record's own handler back, else the break word's.
void write_code_word(uintptr_t address, uint32_t word, bool restore)
{
    for (CodeObject* code = g_code_list_head; code; code = code->next) {
        CodeRecord* r = code->record;
        if (!r || !r->bytes) continue;
        const uintptr_t start = reinterpret_cast<uintptr_t>(r->bytes);
        if (address < start || address >= start + uintptr_t(r->length)) continue;
        // Decoding reads instruction lengths from the words: it must see the code unpatched.
        if (!r->decoded && !code->check_deferred) vm_predecode(r);
        if (!r->decoded) continue;
        const int32_t offset = int32_t(address - start);
        if (offset % 4) continue;
        const int32_t i = r->instruction_index[offset / 4];
        if (i >= r->instruction_count || r->decoded[i].offset != offset) continue;
        if (!restore) vm_decoded_unfuse(r);
        r->decoded[i].word = word;
        r->decoded[i].handler = restore ? r->handlers[i] : uint8_t(instr_opcode(word));
    }
    std::memcpy(reinterpret_cast<void*>(address), &word, 4);
}

}  // namespace

void vm_debug_state_init()
{
    s_ready = false;
    ensure_ready();
    g_vm_poll_count = 0;
}

void vm_hook_noop_a() {}
void vm_hook_noop_b() {}

void debug_breakpoint_add(uintptr_t address, int32_t condition_length, const uint8_t* condition)
{
    ensure_ready();
    if (address == BREAKPOINT_FREE || debug_breakpoint_find(address)) return;
    for (Breakpoint& b : s_table) {
        if (b.address != BREAKPOINT_FREE) continue;
        b.address = address;
        std::memcpy(&b.saved_word, reinterpret_cast<const void*>(address), 4);
        b.condition_length = condition_length;
        b.condition = condition;
        return;
    }
}

void debug_breakpoint_remove(uintptr_t address)
{
    if (Breakpoint* b = debug_breakpoint_find(address)) *b = Breakpoint{0, BREAKPOINT_FREE, 0, nullptr};
}

Breakpoint* debug_breakpoint_find(uintptr_t address)
{
    ensure_ready();
    if (address == BREAKPOINT_FREE) return nullptr;
    for (Breakpoint& b : s_table)
        if (b.address == address) return &b;
    return nullptr;
}

void debug_breakpoints_patch()
{
    ensure_ready();
    if (g_breakpoints_off) return;
    for (const Breakpoint& b : s_table)
        if (b.address != BREAKPOINT_FREE) write_code_word(b.address, BREAK_WORD, false);
}

void debug_breakpoints_unpatch()
{
    ensure_ready();
    for (const Breakpoint& b : s_table)
        if (b.address != BREAKPOINT_FREE) write_code_word(b.address, b.saved_word, true);
}

const Breakpoint& debug_breakpoint_entry(int index)
{
    ensure_ready();
    return s_table[index];
}

uint8_t* vm_break_stop(VmContext& c, uint8_t* sp)
{
    const uintptr_t here = reinterpret_cast<uintptr_t>(c.code_bytes + c.current_offset);
    bool stop = true;
    if (g_format.new_systems) {
        const Breakpoint* b = debug_breakpoint_find(here);
        if (b && b->condition && g_vm_debug_hooks.code_run) {
            ScriptValue result;
            value_set_released(&result);  // value_set_real releases what it replaces: nothing here
            value_set_real(&result, 0);
            g_vm_debug_hooks.code_run(&result, b->condition, b->condition_length);
            stop = g_error_happened || value_as_real(&result) > 0.5;
            if (value_needs_release(&result)) value_release(&result);
            g_error_happened = 0;
        }
    }
    if (stop && g_profiler_samples.on && g_vm_debug_hooks.profiler_set_paused)
        g_vm_debug_hooks.profiler_set_paused(true);
    // Back to the replaced word, restored for the time the debugger holds the game.
    c.position = c.current_offset;
    debug_breakpoints_unpatch();
    if (stop && g_vm_debug_hooks.link_exists && g_vm_debug_hooks.link_exists() && g_vm_debug_hooks.break_loop)
        g_vm_debug_hooks.break_loop();
    g_running_context = &c;
    uint32_t word = 0;
    std::memcpy(&word, c.code_bytes + c.current_offset, 4);
    if (instr_top_byte(word) == 0xFF && instr_immediate(word) == 0) {
        // Still a stop word (a step stop nobody took back): running it again would stop again
        // for ever, so the run goes on past it.
        debug_breakpoints_patch();
        return sp;
    }
    g_vm_break_replay = true;
    return sp;
}
