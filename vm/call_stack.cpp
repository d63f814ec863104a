// vm/call_stack.cpp: walks the running contexts and their frames to list where script code is running.
#include "vm/call_stack.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_registry.h"
#include "vm/code_object.h"
#include "runtime/error_dialog.h"
#include "vm/interp.h"
#include "vm/text_helpers.h"

const char* const CALL_STACK_SEPARATOR = ":";
const char* const CALL_STACK_NONE_TEXT = "(no script code is running)\n";

namespace {

// One entry: the code's name and the source line of a byte position in it.
struct CallStackEntry {
    const char* name;
    bool has_line_table;
    int32_t line;
};

CallStackEntry entry_at(const char* name, const CodeRecord* line_table, const char* debug_text, int32_t position)
{
    CallStackEntry e{name ? name : "", line_table != nullptr, -1};
    if (line_table && line_table->bytes) {
        const auto* table = reinterpret_cast<const DebugLineEntry*>(line_table->bytes);
        e.line = debug_source_line(debug_line_entry_find(table, line_table->length, position), debug_text, nullptr);
    }
    return e;
}

// The frame a saved offset names: offsets count from the end of the context's block.
const VmFrame* frame_at_offset(const VmContext& c, int32_t offset)
{
    if (offset < 0 || !c.block || offset > c.block_size) return nullptr;
    return reinterpret_cast<const VmFrame*>(c.block + c.block_size - offset);
}

// Visits the entries of one context, innermost first, until `visit` answers false.
template <class Visit>
bool context_entries(const VmContext& c, Visit&& visit)
{
    if (!visit(entry_at(c.code_name, c.line_table, c.debug_text, c.current_offset))) return false;
    const VmFrame* frame = c.frame_base;
    for (int32_t depth = 0; frame && depth < c.call_depth; ++depth) {
        const CodeObject* caller = frame->saved_code;
        if (!caller) break;
        if (!visit(entry_at(caller->name, caller->line_table, caller->debug_text, frame->saved_position)))
            return false;
        if (frame->saved_frame_offset < 0) break;
        frame = frame_at_offset(c, frame->saved_frame_offset);
    }
    return true;
}

// One place in code as the error report shows it: the source name (when the debug text names
// one) or the code name, the source line, and the line's text.
struct ReportLine {
    std::string name;
    bool from_source = false;  // the name is the debug text's source name, not the code's name
    bool has_line_table = false;
    int32_t line = -1;
    std::string text;
};

ReportLine report_line(const char* code_name, const CodeRecord* line_table, const char* debug_text, int32_t position)
{
    ReportLine r;
    r.name = code_name ? code_name : "";
    if (!line_table || !line_table->bytes) return r;
    r.has_line_table = true;
    const auto* table = reinterpret_cast<const DebugLineEntry*>(line_table->bytes);
    const DebugLineEntry* entry = debug_line_entry_find(table, line_table->length, position);
    char* source_name = nullptr;
    r.line = debug_source_line(entry, debug_text, &source_name);
    if (source_name) {
        r.name = source_name;
        r.from_source = true;
        mem_free(source_name);
    }
    r.text = debug_source_line_text(entry, debug_text);
    return r;
}

constexpr const char REPORT_TITLE[] = "call stack:\n";

// An error report lists at most this many calls at each end of the call stack.
constexpr int64_t REPORT_CALLS_KEPT = 50;

// The source name of an event's code may carry the number of the action it belongs to, after a
// fixed prefix ("action_no_3"): error headers then show that number instead of 1. A name with
// the prefix but no trailing digits gives 0.
constexpr const char ACTION_SOURCE_PREFIX[] = "action_no_";
static_assert(sizeof ACTION_SOURCE_PREFIX - 1 == 10);

void event_number_from_source(const ReportLine& line, int32_t& event_number)
{
    if (!line.from_source || line.name.compare(0, sizeof ACTION_SOURCE_PREFIX - 1, ACTION_SOURCE_PREFIX) != 0) return;
    size_t start = line.name.size();
    while (start > sizeof ACTION_SOURCE_PREFIX - 1 && line.name[start - 1] >= '0' && line.name[start - 1] <= '9') --start;
    int64_t value = 0;
    for (size_t i = start; i < line.name.size(); ++i) {
        value = value * 10 + (line.name[i] - '0');
        if (value > INT32_MAX) value = INT32_MAX;  // more digits than a number holds: the largest
    }
    event_number = int32_t(value);
}

}  // namespace

void call_stack_error_report(TextBufferChannel& innermost, TextBufferChannel& call_stack, int32_t& event_number)
{
    // The report's calls, innermost first: each context's running code, then its callers.
    struct Call {
        const VmContext* context;
        const CodeObject* code;  // null for the context's running code
        int32_t position;
    };
    auto visit_calls = [](auto&& visit) {
        for (const VmContext* c = g_running_context; c; c = c->outer) {
            visit(Call{c, nullptr, c->current_offset});
            const VmFrame* frame = c->frame_base;
            for (int32_t depth = 0; frame && depth < c->call_depth && frame->saved_code; ++depth) {
                visit(Call{c, frame->saved_code, frame->saved_position});
                if (frame->saved_frame_offset < 0) break;
                frame = frame_at_offset(*c, frame->saved_frame_offset);
            }
        }
    };
    int64_t total = 0;
    visit_calls([&](const Call&) { ++total; });

    // Calls between the innermost and the outermost REPORT_CALLS_KEPT are left out (a runaway
    // recursion would otherwise report its whole depth at every level). Their source names still
    // give the number shown in the header; the same place in the same code is read once.
    const CodeObject* skipped_code = nullptr;
    int32_t skipped_position = -1;
    int64_t index = 0;
    visit_calls([&](const Call& call) {
        const int64_t at = index++;
        const bool shown = at < REPORT_CALLS_KEPT || at >= total - REPORT_CALLS_KEPT;
        if (!shown) {
            if (at == REPORT_CALLS_KEPT)
                text_buffer_appendf(call_stack, "    ... %lld calls left out ...\n",
                                    static_cast<long long>(total - 2 * REPORT_CALLS_KEPT));
            if (call.code && (call.code != skipped_code || call.position != skipped_position)) {
                skipped_code = call.code;
                skipped_position = call.position;
                event_number_from_source(
                    report_line(call.code->name, call.code->line_table, code_object_debug_text(call.code), call.position),
                    event_number);
            }
            return;
        }
        if (!call.code) {
            const VmContext* c = call.context;
            const ReportLine here = report_line(c->code_name, c->line_table, c->debug_text, c->current_offset);
            if (c == g_running_context) {
                event_number_from_source(here, event_number);
                if (here.has_line_table)
                    text_buffer_appendf(innermost, "in %s at line %d: %s\n", here.name.c_str(), here.line, here.text.c_str());
                else
                    text_buffer_appendf(innermost, "in %s\n", here.name.c_str());
                if (here.has_line_table)
                    text_buffer_appendf(call_stack, "%s    %s (line %d)\n", REPORT_TITLE, here.name.c_str(), here.line);
                else
                    text_buffer_appendf(call_stack, "%s    %s\n", REPORT_TITLE, here.name.c_str());
            } else if (here.has_line_table) {
                text_buffer_appendf(call_stack, "    %s (line %d): %s\n", here.name.c_str(), here.line, here.text.c_str());
            } else {
                text_buffer_appendf(call_stack, "    %s\n", here.name.c_str());
            }
            return;
        }
        const ReportLine caller =
            report_line(call.code->name, call.code->line_table, code_object_debug_text(call.code), call.position);
        event_number_from_source(caller, event_number);
        if (caller.has_line_table)
            text_buffer_appendf(call_stack, "    %s (line %d): %s\n", caller.name.c_str(), caller.line, caller.text.c_str());
        else
            text_buffer_appendf(call_stack, "    %s\n", caller.name.c_str());
    });
}

char* vm_call_stack_text()
{
    if (!g_running_context) return cstring_dup(CALL_STACK_NONE_TEXT);
    std::string text;
    for (const VmContext* c = g_running_context; c; c = c->outer) {
        context_entries(*c, [&](const CallStackEntry& e) {
            text += e.name;
            text += CALL_STACK_SEPARATOR;
            text += std::to_string(e.line);
            text += '\n';
            return true;
        });
    }
    return cstring_dup(text.c_str());
}

void builtin_debug_call_stack(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    int32_t total = 0;
    for (const VmContext* c = g_running_context; c; c = c->outer) total += c->call_depth + 1;

    value_clear(result);
    value_make_real_array_from(result, 0, nullptr);
    // Rows grow on write: the last element first makes room for all of them as reals 0.
    ScriptValue* last = value_array_element_for_write(result, total);
    if (last) value_set_real(last, 0.0);

    int32_t written = 0;
    for (const VmContext* c = g_running_context; c && written < total && written < CALL_STACK_BUILTIN_LIMIT;
         c = c->outer) {
        context_entries(*c, [&](const CallStackEntry& e) {
            if (written >= total) return false;
            std::string text = e.name;
            if (e.has_line_table) {
                text += CALL_STACK_SEPARATOR;
                text += std::to_string(e.line);
            }
            ScriptValue* element = value_array_element_for_write(result, written++);
            if (element) value_set_string(element, text.c_str());
            return true;
        });
    }
}

void call_stack_builtins_register()
{
    builtin_register("debug_call_stack", builtin_debug_call_stack, 0);
    g_error_code_reporter = call_stack_error_report;
    // The runtime links a plain fallback for the error dialog; naming the dialog's own
    // procedure here links the real dialog in wherever the interpreter's built-ins are.
    static int (*volatile const dialog_procedure)(int32_t) = error_dialog_procedure;
    (void)dialog_procedure;
}
