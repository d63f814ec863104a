// world/event_context.cpp: the running event handler.
#include "world/event_context.h"

EventContext g_event_context;
