// vm/call_stack.cpp: walks the running contexts and their frames to list where script code is running.
#include "vm/call_stack.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/builtin_registry.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/value_array.h"
#include "runtime/variable_names.h"
#include "vm/code_object.h"
#include "vm/error_dialog.h"
#include "vm/interp.h"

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
        if (!frame->saved_record) break;
        if (!visit(entry_at(frame->saved_code_name, frame->saved_line_table, frame->saved_debug_text,
                            frame->saved_position)))
            return false;
        if (frame->saved_frame_offset < 0) break;
        frame = frame_at_offset(c, frame->saved_frame_offset);
    }
    return true;
}

}  // namespace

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
    // The runtime links a plain fallback for the error dialog; naming the dialog's own
    // procedure here links the real dialog in wherever the interpreter's built-ins are.
    static int (*volatile const dialog_procedure)(int32_t) = error_dialog_procedure;
    (void)dialog_procedure;
}
