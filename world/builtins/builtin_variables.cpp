// world/builtins/builtin_variables.cpp: the registration pass of the built-in variable table, and the six
// read-only variables of the operating-system family.
#include "world/builtins/builtin_variables.h"

#include <sys/utsname.h>

#include <cstdio>

#include "gfx/main_window.h"
#include "runtime/builtin_variables.h"
#include "runtime/value.h"

namespace {

// The kernel release as one number: major × 65536 + minor; -1 when it cannot be read.
double os_version_number()
{
    utsname u{};
    int major = 0, minor = 0;
    // uname must succeed before the release text is parsed, and both numbers must be found. A
    // release starting with 6.8 gives 6 × 65536 + 8 = 393224, and whatever follows the minor
    // number is ignored.
    if (uname(&u) != 0 || std::sscanf(u.release, "%d.%d", &major, &minor) != 2) return -1.0;
    return double(major) * 65536.0 + minor;
}

bool get_display_area_height(Instance*, int32_t, ScriptValue* out)
{
    // This is the client height of the game window at the moment of reading, not the size of the
    // monitor.
    value_set_real(out, window_client_height());
    return true;
}
bool get_display_area_width(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, window_client_width());
    return true;
}
// One getter serves both os_invalid_a and os_invalid_b, so changing its value changes both
// variables.
bool get_minus_one(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, -1.0);
    return true;
}
bool get_os_version(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, os_version_number());
    return true;
}
bool get_zero(Instance*, int32_t, ScriptValue* out)
{
    value_set_real(out, 0.0);
    return true;
}

}  // namespace

void builtin_variables_register_os()
{
    builtin_variable_register("display_area_height", get_display_area_height, nullptr);
    builtin_variable_register("display_area_width", get_display_area_width, nullptr);
    builtin_variable_register("os_invalid_a", get_minus_one, nullptr);
    builtin_variable_register("os_invalid_b", get_minus_one, nullptr);
    builtin_variable_register("os_version", get_os_version, nullptr);
    builtin_variable_register("os_reserved", get_zero, nullptr);
}

void builtin_variables_register_all()
{
    builtin_variables_begin();
    builtin_variables_register_instance();
    // The mark records how many entries the instance pass added, so it must be taken after that
    // pass and before the global one. Instance variables lie below it, global and operating-system
    // ones from it upwards.
    g_builtin_variable_mark = g_builtin_variable_count;
    builtin_variables_register_global();
    builtin_variables_register_os();
}
