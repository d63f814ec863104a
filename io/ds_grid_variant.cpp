// io/ds_grid_variant.cpp: checked and fast grid cell built-ins.
#include "io/ds_grid_variant.h"

#include "io/ds_grid.h"

// Switches ds_grid_get and ds_grid_set between two forms while the program runs; until
// registration fills these pointers, a switch changes only g_checked_mode.
DsGridCellBuiltins g_ds_grid_cell_builtins;

void ds_builtins_rebind_checked(bool checked)
{
    g_checked_mode = checked ? 1 : 0;
    const DsGridCellBuiltins& b = g_ds_grid_cell_builtins;
    if (BuiltinFunction get = checked ? b.get_checked : b.get_fast) builtin_rebind("ds_grid_get", get);
    if (BuiltinFunction set = checked ? b.set_checked : b.set_fast) builtin_rebind("ds_grid_set", set);
}
