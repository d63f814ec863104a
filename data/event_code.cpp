// data/event_code.cpp: event handlers (EventCode): the compiled code of an object's events and timeline moments.
#include "data/event_code.h"

#include <string>

#include "data/load_error.h"
#include "runtime/format_flags.h"
#include "vm/code_object.h"

// Counts the holders of a shared event handler and attaches compiled code to it, deleting both
// with the last holder.
EventCode::~EventCode() { delete code; }

void event_code_retain(EventCode* handler)
{
    if (handler) ++handler->refs;
}

void event_code_release(EventCode* handler)
{
    // A handler starts at 0 holders, so releasing one never retained deletes it too.
    if (handler && --handler->refs <= 0) delete handler;
}

bool event_code_load(EventCode* handler, int32_t code_index)
{
    if (code_index < 0 || !(g_format.code_present || g_format.code_precompiled)) return true;
    std::string why;
    CodeObject* code = nullptr;
    if (!code_object_init(code, code_index, 0, why))
        return load_error_set("event code %d cannot be used: %s", static_cast<int>(code_index), why.c_str());
    // Replaced only after the new code is made, so a failed load keeps the old.
    delete handler->code;
    handler->code = code;
    return true;
}
