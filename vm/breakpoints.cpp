// vm/breakpoints.cpp: the breakpoint table and the patching of code words.
#include "vm/breakpoints.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/memory.h"
#include "runtime/profiler_samples.h"
#include "runtime/text.h"
#include "vm/code_object.h"
#include "vm/instruction.h"
#include "vm/interp.h"

uint8_t g_breakpoints_off = 0;
VmDebugHooks g_vm_debug_hooks;
bool g_vm_break_replay = false;

namespace {

Breakpoint s_table[BREAKPOINT_TABLE_SIZE] = {};
bool s_ready = false;

/// A step stop: the word's address, the word it replaces and the records (with the word's
/// instruction index in each) whose decoded form runs it.
struct StepStop {
    uintptr_t address = 0;
    uint32_t saved_word = 0;
    std::vector<std::pair<CodeRecord*, int32_t>> holders;
};
std::vector<StepStop> s_steps;
std::unordered_map<uintptr_t, size_t> s_step_at;
std::unordered_set<CodeRecord*> s_unfused;
/// A run went on past one stop word: the next patch puts back only that word.
bool s_patch_one = false;
uintptr_t s_patch_one_address = 0;
/// A breakpoint's condition is running.
bool s_in_condition = false;
/// The code list as it was when the holders were last checked against it.
const CodeObject* s_list_head = nullptr;
int32_t s_list_count = -1;

/// Drops the holders whose code left the list since (a record freed with its code must never be
/// written), and the stops left without a holder (their bytes may be gone with it).
void step_holders_check()
{
    if (s_steps.empty() || (g_code_list_head == s_list_head && g_code_list_count == s_list_count)) return;
    std::unordered_set<const CodeRecord*> live;
    for (const CodeObject* code = g_code_list_head; code; code = code->next)
        if (code->record) live.insert(code->record);
    std::vector<StepStop> kept;
    for (StepStop& st : s_steps) {
        auto& h = st.holders;
        h.erase(std::remove_if(h.begin(), h.end(), [&](const auto& p) { return !live.count(p.first); }), h.end());
        if (!h.empty()) kept.push_back(std::move(st));
    }
    s_steps = std::move(kept);
    s_step_at.clear();
    for (size_t i = 0; i < s_steps.size(); ++i) s_step_at.emplace(s_steps[i].address, i);
    for (auto it = s_unfused.begin(); it != s_unfused.end();) it = live.count(*it) ? std::next(it) : s_unfused.erase(it);
    s_list_head = g_code_list_head;
    s_list_count = g_code_list_count;
}

void step_stop_write(const StepStop& s, bool patched)
{
    const uint32_t word = patched ? BREAK_WORD : s.saved_word;
    for (const auto& [r, i] : s.holders) {
        r->decoded[i].word = word;
        r->decoded[i].handler = patched ? uint8_t(instr_opcode(word)) : r->handlers[i];
    }
    std::memcpy(reinterpret_cast<void*>(s.address), &word, 4);
}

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

VmDebugStrings s_debug_strings;

TextObject* vm_debug_string_get(int32_t index)
{
    return index >= 0 && index < s_debug_strings.count ? s_debug_strings.texts[index] : nullptr;
}

VmDebugStrings vm_debug_strings_install(const char* const* texts, int32_t count)
{
    const VmDebugStrings previous = s_debug_strings;
    s_debug_strings = VmDebugStrings{};
    if (count > 0) {
        s_debug_strings.texts = static_cast<TextObject**>(mem_alloc(sizeof(TextObject*) * size_t(count)));
        for (int32_t i = 0; i < count; ++i) s_debug_strings.texts[i] = text_object_create(texts[i]);
        s_debug_strings.count = count;
    }
    return previous;
}

void vm_debug_strings_restore(VmDebugStrings previous)
{
    for (int32_t i = 0; i < s_debug_strings.count; ++i) text_release(s_debug_strings.texts[i]);
    mem_free(s_debug_strings.texts);
    s_debug_strings = previous;
}

void vm_debug_state_init()
{
    s_ready = false;
    ensure_ready();
    g_vm_poll_count = 0;
}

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
    step_holders_check();
    if (s_patch_one) {
        // Only the word a run went on past was taken out: it alone goes back.
        s_patch_one = false;
        if (debug_breakpoint_find(s_patch_one_address)) write_code_word(s_patch_one_address, BREAK_WORD, false);
        const auto it = s_step_at.find(s_patch_one_address);
        if (it != s_step_at.end()) step_stop_write(s_steps[it->second], true);
        return;
    }
    for (const Breakpoint& b : s_table)
        if (b.address != BREAKPOINT_FREE) write_code_word(b.address, BREAK_WORD, false);
    for (const StepStop& s : s_steps) step_stop_write(s, true);
}

void debug_breakpoints_unpatch()
{
    ensure_ready();
    s_patch_one = false;
    step_holders_check();
    for (const Breakpoint& b : s_table)
        if (b.address != BREAKPOINT_FREE) write_code_word(b.address, b.saved_word, true);
    for (const StepStop& s : s_steps) step_stop_write(s, false);
}

bool debug_step_stop_add(CodeRecord* record, int32_t offset)
{
    ensure_ready();
    if (!record || !record->bytes || !record->decoded || offset < 0 || offset % 4 || offset >= record->length)
        return false;
    const int32_t i = record->instruction_index[offset / 4];
    if (i >= record->instruction_count || record->decoded[i].offset != offset) return false;
    step_holders_check();
    if (s_steps.empty()) {
        s_list_head = g_code_list_head;
        s_list_count = g_code_list_count;
    }
    if (s_unfused.insert(record).second) vm_decoded_unfuse(record);
    const uintptr_t address = reinterpret_cast<uintptr_t>(record->bytes) + uintptr_t(offset);
    const auto it = s_step_at.find(address);
    if (it != s_step_at.end()) {
        auto& holders = s_steps[it->second].holders;
        if (std::find(holders.begin(), holders.end(), std::make_pair(record, i)) == holders.end())
            holders.emplace_back(record, i);
        return true;
    }
    StepStop s;
    s.address = address;
    if (const Breakpoint* b = debug_breakpoint_find(address))
        s.saved_word = b->saved_word;
    else
        std::memcpy(&s.saved_word, record->bytes + offset, 4);
    s.holders.emplace_back(record, i);
    s_step_at.emplace(address, s_steps.size());
    s_steps.push_back(std::move(s));
    return true;
}

void debug_step_stops_clear()
{
    step_holders_check();
    for (const StepStop& s : s_steps)
        if (!debug_breakpoint_find(s.address)) step_stop_write(s, false);
    if (s_patch_one && !debug_breakpoint_find(s_patch_one_address)) s_patch_one = false;
    s_steps.clear();
    s_step_at.clear();
    s_unfused.clear();
}

void debug_breakpoints_record_gone(const CodeRecord* record)
{
    if (!s_ready || !record || !record->bytes) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(record->bytes);
    const uintptr_t end = start + uintptr_t(record->length > 0 ? record->length : 0);
    // Another listed code over the same bytes keeps the word (and the stop) alive.
    auto held_elsewhere = [](uintptr_t address) {
        for (const CodeObject* code = g_code_list_head; code; code = code->next) {
            const CodeRecord* r = code->record;
            if (!r || !r->bytes) continue;
            const uintptr_t s = reinterpret_cast<uintptr_t>(r->bytes);
            if (address >= s && address < s + uintptr_t(r->length)) return true;
        }
        return false;
    };
    for (Breakpoint& b : s_table) {
        if (b.address == BREAKPOINT_FREE || b.address < start || b.address >= end || held_elsewhere(b.address))
            continue;
        std::memcpy(reinterpret_cast<void*>(b.address), &b.saved_word, 4);
        if (s_patch_one && s_patch_one_address == b.address) s_patch_one = false;
        b = Breakpoint{0, BREAKPOINT_FREE, 0, nullptr};
    }
    if (!s_steps.empty()) {
        std::vector<StepStop> kept;
        for (StepStop& st : s_steps) {
            auto& h = st.holders;
            h.erase(std::remove_if(h.begin(), h.end(), [&](const auto& p) { return p.first == record; }), h.end());
            if (!h.empty()) {
                kept.push_back(std::move(st));
                continue;
            }
            if (st.address >= start && st.address < end && !debug_breakpoint_find(st.address))
                std::memcpy(reinterpret_cast<void*>(st.address), &st.saved_word, 4);
            if (s_patch_one && s_patch_one_address == st.address && !debug_breakpoint_find(st.address))
                s_patch_one = false;
        }
        s_steps = std::move(kept);
        s_step_at.clear();
        for (size_t i = 0; i < s_steps.size(); ++i) s_step_at.emplace(s_steps[i].address, i);
    }
    s_unfused.erase(const_cast<CodeRecord*>(record));
}

// Inspection for tests: the pending step stops.
int32_t debug_step_stop_count() { return int32_t(s_steps.size()); }

const Breakpoint& debug_breakpoint_entry(int index)
{
    ensure_ready();
    return s_table[index];
}

uint8_t* vm_break_stop(VmContext& c, uint8_t* sp)
{
    const uintptr_t here = reinterpret_cast<uintptr_t>(c.code_bytes + c.current_offset);
    step_holders_check();
    const Breakpoint* b = debug_breakpoint_find(here);
    const auto step = s_step_at.find(here);
    // A step stop alone runs on unless the step hook stops there; a breakpoint (or a break word
    // nobody planted) stops.
    bool stop = b || step == s_step_at.end();
    if (g_format.new_systems) {
        if (b && b->condition && g_vm_debug_hooks.code_run) {
            ScriptValue result;
            value_set_released(&result);  // value_set_real releases what it replaces: nothing here
            value_set_real(&result, 0);
            // Code the condition runs never stops for a step: it is the debugger's, not the game's.
            const bool outer_condition = s_in_condition;
            s_in_condition = true;
            g_vm_debug_hooks.code_run(&result, b->condition, b->condition_length);
            s_in_condition = outer_condition;
            stop = g_error_happened || value_as_real(&result) > 0.5;
            if (value_needs_release(&result)) value_release(&result);
            g_error_happened = 0;
        }
    }
    // (Looked up again: code the condition ran may have changed the stops.)
    if (!s_in_condition && s_step_at.count(here) && g_vm_debug_hooks.step_stop && g_vm_debug_hooks.step_stop(c))
        stop = true;
    if (!stop) {
        // Runs on: only this word goes back to its instruction for the replay, and the patch
        // after it puts back only this word.
        const auto again = s_step_at.find(here);  // the hook may have ended the step
        if (b) write_code_word(here, b->saved_word, true);
        if (again != s_step_at.end()) step_stop_write(s_steps[again->second], false);
        s_patch_one = true;
        s_patch_one_address = here;
        c.position = c.current_offset;
        g_running_context = &c;
        g_vm_break_replay = true;
        return sp;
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
