// vm/stdlib/date_object.h: the Date standard object: the constructor with now, UTC and parse, and a prototype whose only working member is toISOString.
//
// Every time is UTC. The prototype's other 42 members throw the ReferenceError of unsupported
// natives, so a Date converts neither to a text nor to a number. The current time has a
// resolution of whole seconds.
#pragma once
#include <cstdint>

struct ScriptObject;
struct ScriptValue;

// DATE_CLASS_NAME ("Date") is declared in runtime/convert.h, whose ToPrimitive hints by it.
extern const char* const DATE_MSG_INVALID;
extern ScriptObject* g_date_prototype;

/// Builds the prototype, the constructor with now, UTC and parse, and binds Date in the global object.
void date_object_setup();
/// Makes `result` a new Date object holding the time value `t`.
void date_object_new(ScriptValue* result, double t);
/// The current time in milliseconds, a multiple of 1000.
double date_now_ms();

#define DATE_NATIVE(name) \
    void name(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
DATE_NATIVE(date_constructor_call);
DATE_NATIVE(date_construct);
DATE_NATIVE(date_now);
DATE_NATIVE(date_utc);
DATE_NATIVE(date_parse);
DATE_NATIVE(date_proto_to_iso_string);
#undef DATE_NATIVE
