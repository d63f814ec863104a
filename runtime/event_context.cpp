// runtime/event_context.cpp: the running event handler.
#include "runtime/event_context.h"

EventContext g_event_context;
