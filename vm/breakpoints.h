// vm/breakpoints.h: the breakpoint table, patching code words with the break word, and the
// calls the break handler makes to the debugger link and the profiler.
//
// The interpreter runs each code's pre-decoded instructions (vm/code_object.h), so patching a
// word writes both the byte code and the decoded entry of every listed code whose record holds
// that address: the break takes effect in the running loop, and unpatching restores both.
#pragma once
#include <cstdint>

#include "runtime/value.h"

struct VmContext;
class CodeRecord;
struct TextObject;

/// One breakpoint. `address` is that of a code word inside a record's byte code;
/// BREAKPOINT_FREE marks a free entry.
struct Breakpoint {
    uint32_t saved_word = 0;               ///< the word the breakpoint replaces
    uintptr_t address = 0;                 ///< the patched word's address
    int32_t condition_length = 0;          ///< bytes of condition code
    const uint8_t* condition = nullptr;    ///< condition byte code (owned by the debugger link), null: none
};
constexpr uintptr_t BREAKPOINT_FREE = UINTPTR_MAX;
constexpr int BREAKPOINT_TABLE_SIZE = 256;

/// Set while the debugger link has lifted the breakpoints: patching does nothing.
extern uint8_t g_breakpoints_off;

/// What the break handler asks of the debugger link and the profiler (folders above the
/// interpreter fill it; the defaults: no link, no condition runner, nothing to pause).
struct VmDebugHooks {
    /// True while a debugger link exists.
    bool (*link_exists)() = nullptr;
    /// Holds the game until the debugger resumes or steps.
    void (*break_loop)() = nullptr;
    /// Runs condition code in the innermost frame's context and writes its result; an error
    /// sets g_error_happened.
    void (*code_run)(ScriptValue* result, const uint8_t* code, int32_t length) = nullptr;
    /// Pauses (true) or resumes the profiler; called only while the profiler runs.
    void (*profiler_set_paused)(bool paused) = nullptr;
    /// A step is pending and `c` reached one of its step stops: true to stop there.
    bool (*step_stop)(VmContext& c) = nullptr;
};
extern VmDebugHooks g_vm_debug_hooks;

/// Start-up: every entry free and the poll count 0.
void vm_debug_state_init();

/// Takes the first free entry for `address` with the word now there and the condition;
/// nothing when the address is already in the table or the table is full. Does not patch.
void debug_breakpoint_add(uintptr_t address, int32_t condition_length, const uint8_t* condition);
/// Frees the entry of `address`; the code word is left as it is.
void debug_breakpoint_remove(uintptr_t address);
/// The entry of `address`, or null.
Breakpoint* debug_breakpoint_find(uintptr_t address);
/// Writes the break word over every entry's code word (unless g_breakpoints_off).
void debug_breakpoints_patch();
/// Writes every entry's saved word back.
void debug_breakpoints_unpatch();
/// A listed code's record is about to be freed (its code already left the list): the breakpoints
/// and step stops inside its bytes that no other listed code holds get their words back (the
/// bytes may outlive the record) and are forgotten, so that nothing is written into freed bytes
/// later and no record made again from those bytes decodes a stop word.
void debug_breakpoints_record_gone(const CodeRecord* record);
/// Entry `index` of the table (0 to 255), for inspection.
const Breakpoint& debug_breakpoint_entry(int index);

/// Step stops: while the debugger's step is pending, the break word is planted at the
/// instruction starts where the step may stop. They carry no condition, are patched and
/// unpatched with the breakpoints and may be many: each keeps the records that hold its word.
/// Adds the instruction start `offset` of the pre-decoded `record` (every record whose bytes hold
/// the word must be added, so that none runs or decodes the patched word unawares); false, adding
/// nothing, when it is no instruction start. Does not patch.
bool debug_step_stop_add(CodeRecord* record, int32_t offset);
/// Takes every step stop out of the code (a word a breakpoint also holds is left to it) and
/// forgets them.
void debug_step_stops_clear();
/// Step stops planted (for inspection).
int32_t debug_step_stop_count();

/// The string table of the debugger code now running (watches and conditions bring their own):
/// its pushes of debugger strings take entry `index`. Null for an index outside it.
TextObject* vm_debug_string_get(int32_t index);
/// Installs `count` texts as that table (each held by the table) and hands back the table it
/// replaces, for vm_debug_strings_restore.
struct VmDebugStrings {
    TextObject** texts = nullptr;
    int32_t count = 0;
};
VmDebugStrings vm_debug_strings_install(const char* const* texts, int32_t count);
/// Releases the installed table and puts `previous` back.
void vm_debug_strings_restore(VmDebugStrings previous);

/// The break handler's stop (a word of immediate 0: a breakpoint or a step stop): runs the
/// entry's condition (a breakpoint) or asks the step hook (a step stop), pauses the profiler and
/// holds the game in the debugger's break loop when it should stop, and restores the replaced
/// word. When that word is an instruction of its own, g_vm_break_replay is set: the loop runs it
/// now and then patches the words again (only that word when the run went on without stopping).
/// Answers the stack pointer.
uint8_t* vm_break_stop(VmContext& c, uint8_t* sp);
/// Set by vm_break_stop for the loop: run the restored word at the current position, then
/// call debug_breakpoints_patch.
extern bool g_vm_break_replay;
