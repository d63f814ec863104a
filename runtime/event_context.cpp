// runtime/event_context.cpp: the running event handler and event names.
#include "runtime/event_context.h"

#include "runtime/number_text.h"

EventContext g_event_context;

const char* event_name(int32_t type, int32_t number)
{
    static char buffer[512];
    text_format(buffer, sizeof buffer, "event %d/%d", static_cast<int>(type), static_cast<int>(number));
    return buffer;
}
