// io/ds_builtins.cpp: the general container built-ins and the registration of every family.
#include "io/ds_builtins.h"

#include "io/ds_builtin_support.h"
#include "io/value_compare.h"

// Registers the container built-ins, starting with the two that belong to no single family. Each
// family registers its own table through a function called from ds_builtins_register.
const char* const DS_NO_VALUE_TEXT = "No value given to add to the container";

namespace {

// Leaves the result untouched.
DS_BUILTIN(builtin_ds_set_precision) { value_epsilon_set(arg_double(args, 0)); }

DS_BUILTIN(builtin_ds_exists) { ds_result_flag(result, ds_exists(arg_int(args, 0), arg_int(args, 1))); }

const DsBuiltinSpec GENERAL[] = {
    {"ds_set_precision", builtin_ds_set_precision, 1},
    {"ds_exists", builtin_ds_exists, 2},
};

}  // namespace

void ds_builtins_register()
{
    // The order of these calls is the registration order, so a new family changes the position of
    // those after it.
    ds_register_table(GENERAL);
    ds_stack_builtins_register();
    ds_queue_builtins_register();
    ds_list_builtins_register();
    ds_map_builtins_register();
    ds_priority_builtins_register();
    ds_grid_builtins_register();
}
