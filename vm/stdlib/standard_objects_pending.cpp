// vm/stdlib/standard_objects_pending.cpp: set-ups of the standard objects that are not built yet (see the header).
#include "vm/stdlib/standard_objects_pending.h"

#include "runtime/gc.h"
#include "runtime/property_engine.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"
#include "vm/stdlib/native_function.h"
#include "vm/stdlib/stdlib_setup.h"

void date_object_setup() {}
