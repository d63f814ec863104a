// diagnostics/debugger_step.cpp: stepping by line and call depth over step stops planted in the code.
#include "diagnostics/debugger_step.h"

#include <unordered_map>
#include <vector>

#include "diagnostics/debugger_link.h"
#include "runtime/variable_registry.h"
#include "vm/breakpoints.h"
#include "vm/code_object.h"
#include "vm/interp.h"

namespace {

struct StepReference {
    int32_t mode = -1;
    int32_t line = -1;
    const CodeObject* code = nullptr;  ///< null: no running context when the step was asked
    int32_t depth = 0;
};
StepReference s_ref;

/// The byte offsets where `code`'s lines start (its start offset first), from its line data.
std::vector<int32_t> line_starts(const CodeObject* code)
{
    std::vector<int32_t> out{code->start_offset};
    if (code->line_table && code->line_table->bytes) {
        const int32_t n = code->line_table->length / 8;
        const auto* table = reinterpret_cast<const DebugLineEntry*>(code->line_table->bytes);
        for (int32_t i = 0; i < n; ++i) out.push_back(table[i].code_offset);
    }
    return out;
}

/// Plants a stop at every line start of every listed code. Codes sharing bytes are planted
/// together, each record at each start, so no record runs (or later decodes) a patched word
/// unawares; bytes that a code whose check is still deferred holds are left alone.
void plant()
{
    std::unordered_map<const uint8_t*, std::vector<CodeObject*>> by_bytes;
    for (CodeObject* code = g_code_list_head; code; code = code->next)
        if (code->record && code->record->bytes && code->kind > 0) by_bytes[code->record->bytes].push_back(code);
    for (auto& [bytes, codes] : by_bytes) {
        bool deferred = false;
        for (CodeObject* code : codes) deferred = deferred || code->check_deferred;
        if (deferred) continue;
        for (CodeObject* code : codes)
            if (!code->record->decoded) vm_predecode(code->record);
        for (CodeObject* code : codes)
            for (int32_t offset : line_starts(code))
                for (CodeObject* holder : codes)
                    if (offset >= 0 && offset < holder->record->length) debug_step_stop_add(holder->record, offset);
    }
}

}  // namespace

int32_t debugger_code_line(const CodeObject* code, int32_t offset)
{
    if (!code) return -1;
    if (!code->line_table || !code->line_table->bytes) return -1;
    const auto* table = reinterpret_cast<const DebugLineEntry*>(code->line_table->bytes);
    return debug_source_line(debug_line_entry_find(table, code->line_table->length, offset), code->debug_text, nullptr);
}

int32_t debugger_total_depth(const VmContext* c)
{
    int32_t depth = 0;
    for (; c; c = c->outer) depth += c->call_depth + 1;
    return depth;
}

void debugger_step_begin(int32_t mode)
{
    debug_step_stops_clear();
    s_ref = StepReference{};
    s_ref.mode = mode;
    if (const VmContext* c = g_running_context) {
        s_ref.code = c->code;
        s_ref.line = debugger_code_line(c->code, c->current_offset);
        s_ref.depth = debugger_total_depth(c);
    }
    g_debug_step_mode = mode;
    plant();
}

void debugger_step_end()
{
    debug_step_stops_clear();
    s_ref = StepReference{};
    g_debug_step_mode = -1;
}

bool debugger_step_should_stop(VmContext& c)
{
    if (g_debug_step_mode < 0) {
        // A step ended elsewhere (pause, run) while its stops were still planted.
        debug_step_stops_clear();
        return false;
    }
    const int32_t depth = debugger_total_depth(&c);
    const bool elsewhere = c.code != s_ref.code || debugger_code_line(c.code, c.current_offset) != s_ref.line;
    bool stop;
    if (!s_ref.code) {
        stop = true;
    } else if (s_ref.mode == DEBUGGER_STEP_OVER) {
        stop = depth < s_ref.depth || (depth == s_ref.depth && elsewhere);
    } else if (s_ref.mode == DEBUGGER_STEP_OUT) {
        stop = depth < s_ref.depth ||
               (s_ref.depth <= 1 && depth <= 1 && c.code && c.current_offset == c.code->start_offset);
    } else {
        stop = depth != s_ref.depth || elsewhere;
    }
    if (stop) debugger_step_end();
    return stop;
}
