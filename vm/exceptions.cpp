// vm/exceptions.cpp: try handlers, throwing and unwinding script exceptions.
#include "vm/exceptions.h"

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/text.h"
#include "vm/call.h"
#include "vm/code_object.h"
#include "vm/check/code_verifier.h"
#include "vm/interp.h"
#include "vm/item_release.h"
#include "vm/stdlib/error_classes.h"

ScriptValue g_exception_value = {};
bool g_exception_thrown = false;
bool g_exception_pending = false;
VmContext* g_exception_context = nullptr;
uint8_t* g_exception_stack = nullptr;
const char* const ERROR_CALL_STACK_PROPERTY = "stack";

namespace {

const char* const UNHANDLED_FORMAT = "Unhandled exception: %s\n%s";
const char* const NO_STACK_TEXT = "(no call stack was recorded)";

VmFrame* current_frame()
{
    VmContext* c = g_running_context;
    return c ? c->frame_base : nullptr;
}

// The thrown value's own call-stack property (an owned copy; unset when there is none).
void own_stack_text(const ScriptValue& value, ScriptValue* found)
{
    value_init_unset(found);
    if (value_kind(&value) != VALUE_OBJECT || !value.object) return;
    object_get_own_first_hook(value.object, found, ERROR_CALL_STACK_PROPERTY);
}

// Nothing catches the value: report it and stop every running context.
void report_unhandled()
{
    // The report's text may come from the value's own toString (an error object's): that call
    // must not read the unwind in progress as an exception of its own.
    ScriptValue thrown;
    value_set_released(&thrown);
    value_copy(&thrown, &g_exception_value);
    const bool pending = g_exception_pending;
    g_exception_pending = false;
    ScriptValue text;
    value_set_released(&text);
    const bool converted = value_to_string(&text, &thrown) == 0 && value_kind(&text) == VALUE_STRING;
    g_exception_pending = pending;
    if (converted) {
        ScriptValue stack;
        own_stack_text(thrown, &stack);
        const bool has_stack = value_kind(&stack) == VALUE_STRING && stack.text && stack.text->text;
        runtime_error_fmt(UNHANDLED_FORMAT, text.text && text.text->text ? text.text->text : "",
                          has_stack ? stack.text->text : NO_STACK_TEXT);
        value_clear(&stack);
    }
    value_clear(&text);
    value_clear(&thrown);
}

}  // namespace

void try_handlers_free(TryHandler*& list)
{
    while (list) {
        TryHandler* previous = list->previous;
        delete list;
        list = previous;
    }
}

void try_handler_push(ScriptValue*, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    VmContext* c = g_running_context;
    VmFrame* frame = current_frame();
    if (!frame) return;
    const int32_t catch_position = argc > 0 ? arg_int(args, 0) : -1;
    const int32_t finally_position = argc > 1 ? arg_int(args, 1) : -1;
    if (catch_position == -1 && finally_position == -1) return;  // nothing to resume at
    // Handler code only runs where the code's check saw it start: at the positions this very
    // call passes as constants, with the stack the try block begins with.
    const CodeShapes* shapes = c->record ? c->record->shapes : nullptr;
    const int32_t instruction = c->instruction_indices && c->current_offset >= 0 && c->current_offset < c->code_size
                                    ? c->instruction_indices[c->current_offset / 4]
                                    : -1;
    const TrySite* site = shapes ? shapes->try_site(instruction) : nullptr;
    if (!site || site->catch_offset != catch_position || site->finally_offset != finally_position) {
        vm_error(c, "A try block in %s names handler code at offsets %d and %d that its code does not declare",
                 c->code_name, catch_position, finally_position);
        return;
    }
    TryHandler* h = new TryHandler;
    h->catch_position = catch_position;
    h->finally_position = finally_position;
    h->resume_node = site->resume_node;
    h->previous = frame->try_handlers;
    frame->try_handlers = h;
}

void try_handler_pop(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    VmFrame* frame = current_frame();
    if (!frame || !frame->try_handlers) return;
    TryHandler* h = frame->try_handlers;
    frame->try_handlers = h->previous;
    delete h;
}

void exception_throw(ScriptValue*, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue undefined;
    value_set_released(&undefined);
    exception_throw_value(argc > 0 ? &args[0] : &undefined);
}

void exception_throw_value(const ScriptValue* value)
{
    value_clear(&g_exception_value);
    value_copy(&g_exception_value, value);
    g_exception_thrown = true;
    exception_unwind();
}

void builtin_exception_clear(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    g_exception_thrown = false;
    g_exception_context = nullptr;
}

void builtin_exception_take(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    if (!g_exception_thrown) return;
    exception_unwind();
    if (result) value_copy(result, &g_exception_value);
}

void native_throw_type_error(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    script_throw_type_error(SHARED_TYPE_ERROR_MESSAGE);
}

int32_t value_to_object_checked(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc,
                                const ScriptValue* argument)
{
    if (argc < 1 || !argument) return 1;
    switch (value_kind(argument)) {
    case VALUE_UNDEFINED:
    case VALUE_NULL:
        return 1;
    case VALUE_OBJECT:
        value_copy(result, argument);
        return 0;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_STRING:
    case VALUE_BOOL: {
        // The wrappers come from the Number, String and Boolean constructors.
        if (!g_to_object_wrapper) return 1;
        ScriptValue made;
        value_set_released(&made);
        const int32_t status = value_to_object(&made, argument);
        if (status != CONVERT_DONE) {
            value_clear(&made);
            return 1;
        }
        value_clear(result);
        *result = made;  // the result takes the new object
        return 0;
    }
    default:
        runtime_error_fmt("a value of kind %s cannot be converted to an object", value_kind_name(argument));
        return 1;
    }
}

void exception_unwind()
{
    for (VmContext* c = g_running_context; c; c = c->outer) {
        // Frames without a handler are popped. The first frame of a context stands at the
        // instruction that threw (or at the call that led to it in another context): its loop
        // releases its items. Every frame under it stands at a script call whose callee was just
        // popped (`above` ends its items): those items are released here.
        uint8_t* above = nullptr;
        while (c->call_depth > 0 && c->frame_base && !c->frame_base->try_handlers) {
            if (above) vm_call_site_items_release(*c, above, 0, false);
            above = vm_frame_pop(c->sp, c);
        }
        g_exception_pending = true;
        TryHandler* h = c->frame_base ? c->frame_base->try_handlers : nullptr;
        const int32_t target = !h ? -1 : h->catch_position != -1 ? h->catch_position : h->finally_position;
        if (target == -1) {
            if (above) vm_call_site_items_release(*c, above, 0, false);
            g_exception_stack = reinterpret_cast<uint8_t*>(c->frame_base);
            continue;
        }
        // This frame handles it: its items above the try block's stack are released and its
        // code resumes there with the thrown value on top.
        const CodeShapes* shapes = c->record ? c->record->shapes : nullptr;
        if (!shapes || size_t(h->resume_node) >= shapes->nodes.size() ||
            (above && !vm_call_site_items_release(*c, above, h->resume_node, true))) {
            g_exception_context = nullptr;
            vm_error(c, "The exception handler of %s cannot run: the stack its try block began with is gone",
                     c->code_name);
            return;
        }
        g_exception_stack = reinterpret_cast<uint8_t*>(c->frame_base) - shapes->depth(h->resume_node);
        c->position = target;
        c->instruction_index = c->instruction_indices[target / 4];
        g_exception_context = c;
        return;
    }
    // Nothing catches it: every loop leaves (the outermost run clears the flag) after the report.
    g_exception_context = nullptr;
    if (!g_running_context) g_exception_pending = false;  // no run to leave
    report_unhandled();
}

// For tests and the oracle that start the exception state afresh between runs.
void exceptions_reset()
{
    value_clear(&g_exception_value);
    g_exception_thrown = false;
    g_exception_pending = false;
    g_exception_context = nullptr;
    g_exception_stack = nullptr;
}
