// vm/stdlib/error_classes.cpp: throwing the standard error classes from native code (reported as interpreter errors until the error objects exist).
#include "vm/stdlib/error_classes.h"

#include "vm/interp.h"

void script_throw_type_error(const char* message)
{
    vm_error(g_running_context, "TypeError: %s", message);
}

void script_throw_reference_error(const char* message)
{
    vm_error(g_running_context, "ReferenceError: %s", message);
}
