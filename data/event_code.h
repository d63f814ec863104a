// data/event_code.h: event handlers (EventCode): the compiled code of an object's events and timeline moments.
#pragma once
#include <cstdint>

class CodeObject;

/// One event handler: the compiled code of an object's (or a timeline moment's) event.
/// Handlers are shared: an object's descendants hold the same handler in their event maps
/// (inheritance copies the pointer), so a handler counts the maps and timelines that hold
/// it and is deleted, with its code object, when the last one lets go.
class EventCode {
public:
    explicit EventCode(int32_t owner_index) : owner(owner_index) {}
    virtual ~EventCode();
    EventCode(const EventCode&) = delete;
    EventCode& operator=(const EventCode&) = delete;

    CodeObject* code = nullptr;  ///< owned; null when the file carries no code for it
    int32_t owner = -1;          ///< object (or timeline) whose record defined the handler
    int32_t refs = 0;            ///< holders (event maps, timeline moments)
};

void event_code_retain(EventCode* handler);
/// Drops one holder; deletes the handler at zero. Null does nothing.
void event_code_release(EventCode* handler);

/// Makes the handler's code object from a code index of the loaded data file; -1 (or a
/// file without code) leaves the handler without code. False, with the load error set,
/// when the code fails its check.
bool event_code_load(EventCode* handler, int32_t code_index);
