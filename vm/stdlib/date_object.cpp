// vm/stdlib/date_object.cpp: the Date standard object.
#include "vm/stdlib/date_object.h"

#include <cmath>
#include <ctime>
#include <string_view>

#include "runtime/builtin_args.h"
#include "runtime/convert.h"
#include "runtime/function_object.h"
#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "vm/exceptions.h"
#include "vm/stdlib/date_calendar.h"
#include "vm/stdlib/date_text.h"
#include "vm/stdlib/error_classes.h"
#include "vm/stdlib/global_functions.h"
#include "vm/stdlib/native_arguments.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/primitive_wrappers.h"
#include "vm/stdlib/stdlib_setup.h"

// Provides the script Date class on top of the calendar and text helpers. The constructor and the
// static functions reduce their arguments to one double, the time in milliseconds; construction
// stores it as an own primitive value on a new object, and toISOString reads it back from there.
// Setup must run before a Date is made, because new objects are linked to the prototype it
// creates. Arguments can fail to convert, which leaves an exception pending while the natives
// still return normally.
const char* const DATE_MSG_INVALID = "Date.prototype.toISOString needs a Date with a valid time";
ScriptObject* g_date_prototype = nullptr;

namespace {

constexpr uint32_t DATE_ATTRIBUTES_NONE = 0;
constexpr uint32_t DATE_ATTRIBUTES_METHOD = VALUE_FLAG_WRITABLE | VALUE_FLAG_CONFIGURABLE;
// Far more than a clipped time needs: the latest one, +275760-09-13T00:00:00.000Z, takes 27
// characters.
constexpr int32_t ISO_BUFFER = 1024;

// The prototype's members in their binding order; null marks the one that works.
const char* const PROTOTYPE_MEMBERS[] = {
    "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
    "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
    "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
    "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime",
    "setMilliseconds", "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes",
    "setHours", "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear",
    "setUTCFullYear", "toUTCString", "toISOString", "toJSON",
};

void bind(ScriptObject* holder, const char* name, NativeFunction native, int32_t length, uint32_t attributes)
{
    FunctionObject* f = native_function_object_new(native, length, false);
    f->native_name = name;
    object_set_object(holder, name, f, attributes);
}

// Argument i read as a real, or `absent` when it was not passed.
double component(int32_t argc, const ScriptValue* args, int32_t i, double absent)
{
    // The default depends on the argument count alone; an undefined that was passed explicitly
    // still goes through the number conversion.
    return i < argc ? arg_double(args, i) : absent;
}

// The time of year, month, ... milliseconds components (the 0 to 99 year rule applied).
double time_from_components(int32_t argc, const ScriptValue* args, double absent_year, double absent_month)
{
    // All seven components are read before the pending exception is checked, so a failing
    // conversion does not stop the later ones from being read.
    double year = component(argc, args, 0, absent_year);
    const double month = component(argc, args, 1, absent_month);
    const double date = component(argc, args, 2, 1);
    const double hours = component(argc, args, 3, 0);
    const double minutes = component(argc, args, 4, 0);
    const double seconds = component(argc, args, 5, 0);
    const double ms = component(argc, args, 6, 0);
    // Two-digit years mean the 1900s: 99 becomes 1999, while 100 stays 100.
    if (!std::isnan(year) && year >= 0 && year <= 99) year += 1900;
    // The 0 is a filler, since the pending exception is what the script will see.
    if (g_exception_pending) return 0;
    // Months count from 0 and the date from 1, so the arguments (99, 1) give 1999-02-01T00:00:00.
    return date_time_clip(date_make_date(date_make_day(year, month, date), date_make_time(hours, minutes, seconds, ms)));
}

double constructed_time(int32_t argc, const ScriptValue* args)
{
    if (argc <= 0) return date_now_ms();
    if (argc == 1) {
        // Text is parsed as a date, and a value of another kind is converted to a number and taken
        // as milliseconds.
        const double t = args[0].kind == VALUE_STRING ? date_parse_text(arg_string(args, 0)) : arg_double(args, 0);
        // A time outside the range becomes NaN: 8640000000000001 is one past the limit, and the
        // object is still created but toISOString refuses it.
        return date_time_clip(t);
    }
    return time_from_components(argc, args, 0, 0);
}

}  // namespace

// time() counts whole seconds, so two calls within the same second give the same value.
double date_now_ms() { return double(std::time(nullptr)) * 1000.0; }

void date_object_new(ScriptValue* result, double t)
{
    ScriptObject* o = plain_object_new();
    // Keeps the new object alive while its time is stored; the root is dropped once `result`
    // refers to it.
    gc_root_push(o);
    o->prototype = g_date_prototype;
    gc_write_barrier(o, g_date_prototype);
    o->class_name = DATE_CLASS_NAME;
    object_set_real(o, PRIMITIVE_VALUE_PROPERTY, t, DATE_ATTRIBUTES_NONE);
    value_set_object(result, o);
    gc_root_pop();
}

void date_object_setup()
{
    ScriptObject* prototype = plain_object_new();
    g_date_prototype = prototype;
    // Must come before the loop below, which creates a function object for each member while the
    // prototype hangs from this global alone.
    stdlib_object_keep(&g_date_prototype);
    prototype->prototype = g_object_prototype;
    gc_write_barrier(prototype, g_object_prototype);
    prototype->class_name = DATE_CLASS_NAME;
    for (const char* name : PROTOTYPE_MEMBERS) {
        // Compares the characters, not the pointers. The other names are bound as well, so looking
        // one up finds a function, and the error appears when it is called.
        const bool works = std::string_view(name) == "toISOString";
        bind(prototype, name, works ? date_proto_to_iso_string : native_not_supported, 0, DATE_ATTRIBUTES_METHOD);
    }
    FunctionObject* constructor = native_function_object_new(date_constructor_call, 7, false);
    // The static functions below are created while nothing else refers to the constructor, so it
    // needs a root until it is linked to the prototype.
    gc_root_push(constructor);
    constructor->native_name = DATE_CLASS_NAME;
    // `new Date(...)` enters here and yields an object, while a plain call enters
    // date_constructor_call and goes on to convert the object to text.
    constructor->construct = date_construct;
    bind(constructor, "now", date_now, 0, DATE_ATTRIBUTES_NONE);
    bind(constructor, "UTC", date_utc, 7, DATE_ATTRIBUTES_NONE);
    bind(constructor, "parse", date_parse, 0, DATE_ATTRIBUTES_NONE);
    object_set_object(prototype, "constructor", constructor, DATE_ATTRIBUTES_NONE);
    object_set_object(constructor, "prototype", prototype, DATE_ATTRIBUTES_METHOD);
    if (g_global_object) object_set_object(g_global_object, DATE_CLASS_NAME, constructor, DATE_ATTRIBUTES_NONE);
    gc_root_pop();
}

void date_construct(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    date_object_new(result, constructed_time(argc, args));
}

void date_constructor_call(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    ScriptValue made;
    // Gives the local a defined empty state before date_object_new stores into it.
    value_set_released(&made);
    date_object_new(&made, constructed_time(argc, args));
    // The conversion can call back into the runtime, so the temporary object is rooted for its
    // duration.
    gc_root_push(made.object);
    value_to_string(result, &made);  // throws: the prototype's toString and valueOf are unsupported
    gc_root_pop();
    value_clear(&made);
}

void date_now(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, date_now_ms());
}

void date_utc(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    // With no arguments the year defaults to 0, which the two-digit rule turns into 1900, so the
    // answer is the time of 1900-01-01.
    value_set_real(result, time_from_components(argc, args, 0, 0));
}

void date_parse(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)
{
    const ScriptValue* text = native_argument(argc, args, 0);
    // The parsed time is returned without the range clip that the constructor applies to the same
    // text.
    value_set_real(result, date_parse_text(arg_string(text, 0)));
}

void date_proto_to_iso_string(ScriptValue* result, ScriptObject* self, ScriptObject*, int32_t, const ScriptValue*)
{
    ScriptValue found;
    value_set_released(&found);
    // A null self leaves `found` empty, so it ends in the same RangeError as an object without a
    // time. The test looks at the stored value, not at the class name.
    if (self) object_hook_get_own(self, &found, PRIMITIVE_VALUE_PROPERTY);
    const bool has_time = value_kind(&found) == VALUE_REAL && std::isfinite(found.real);
    const double t = has_time ? found.real : 0;
    // The time has been copied to `t`, so the value can be released here once for both the failing
    // and the working path.
    value_clear(&found);
    if (!has_time) {
        script_throw_range_error(DATE_MSG_INVALID);
        return;
    }
    char text[ISO_BUFFER];
    date_iso_text(t, text, sizeof text);
    value_set_string(result, text);
}
