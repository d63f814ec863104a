// io/ds_grid_variant.h: the switch between the checked and the fast forms of the grid cell get
// and set built-ins.
#pragma once

#include "runtime/builtin_registry.h"

/// The two forms of each switched built-in; the grid built-ins fill this when they register.
struct DsGridCellBuiltins {
    BuiltinFunction get_checked = nullptr;
    BuiltinFunction get_fast = nullptr;
    BuiltinFunction set_checked = nullptr;
    BuiltinFunction set_fast = nullptr;
};
extern DsGridCellBuiltins g_ds_grid_cell_builtins;

/// Stores the flag in g_checked_mode and rebinds "ds_grid_get" and "ds_grid_set" to their checked
/// (flag set) or fast forms. A form not filled in leaves its built-in as it is.
void ds_builtins_rebind_checked(bool checked);
