// io/object_type_ops.cpp: the script-object operation table for generic container storage.
#include "io/object_type_ops.h"

#include "runtime/script_object.h"
#include "runtime/value.h"
#include "runtime/variable_registry.h"

namespace {

// Makes, passes on and deletes script objects for storage code that reaches these routines only
// through the table at the end. Ownership of a new object goes to the caller, who gives it back
// through the destroy entry.
ScriptObject* object_type_make(int32_t capacity)
{
    return new ScriptObject(capacity, VALUE_UNDEFINED);
}

ScriptObject* object_type_pass(ScriptObject* object)
{
    return object;
}

int64_t object_type_make_for_read(ScriptObject** out, bool size_only)
{
    // Tested first, so a size query leaves `out` untouched.
    if (size_only) return static_cast<int64_t>(sizeof(ScriptObject));
    // With a null `out` no object is made, so none can leak.
    if (out) *out = new ScriptObject(g_instance_variable_names.capacity, VALUE_UNSET);
    return 0;
}

// A reference is stored as the object pointer itself.
int32_t object_type_reference_size(bool asked)
{
    return asked ? static_cast<int32_t>(sizeof(ScriptObject*)) : 0;
}

int32_t object_type_destroy(ScriptObject* object)
{
    delete object;
    return 0;
}

int32_t object_type_none()
{
    return 0;
}

}  // namespace

// The entries are matched by position and must keep the field order of ObjectTypeOps.
const ObjectTypeOps g_object_type_ops = {
    object_type_make, object_type_pass, object_type_make_for_read,
    object_type_reference_size, object_type_destroy, object_type_none,
};
