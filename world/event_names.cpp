// world/event_names.cpp: names of events for messages and error reports.
#include "world/event_names.h"

#include "runtime/number_text.h"

const char* event_name(int32_t type, int32_t number)
{
    static char buffer[512];
    text_format(buffer, sizeof buffer, "event %d/%d", static_cast<int>(type), static_cast<int>(number));
    return buffer;
}
