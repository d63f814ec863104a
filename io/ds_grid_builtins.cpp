// io/ds_grid_builtins.cpp: the grid built-ins. The cell get and set come in a checked form (cells
// outside the grid are logged) and a fast form that logs nothing; both stay inside the grid.
#include "io/ds_builtin_support.h"
#include "io/ds_builtins.h"
#include "io/ds_grid.h"
#include "io/ds_grid_variant.h"
#include "io/ds_text_form.h"
#include "runtime/log.h"

namespace {

// Connects script calls to the grid container. Each built-in reads its arguments by position,
// looks the grid up by the id in argument 0, and passes the work to the container's functions or
// writes a cell directly; a failed lookup ends the call. Region, disk and grid-to-grid writes
// share one helper per shape that takes the operation as a parameter, and the area queries are
// stamped out by macros. The table near the end gives the names and argument counts, and the
// register function publishes it along with the checked and fast cell functions.
DsGrid* grid_arg(const ScriptValue* args) { return ds_arg_container(g_ds_grids, args); }

// The cell (x, y) of a grid, or null outside it.
ScriptValue* cell_at(DsGrid* grid, int64_t x, int64_t y)
{
    // The lower bounds must be tested as well as the upper ones: at width 4, cell (-1, 1) would
    // otherwise index element 3, a real cell of another row.
    if (x < 0 || y < 0 || x >= grid->width || y >= grid->height) return nullptr;
    return &grid->cells[x + y * grid->width];
}

// The checked cell: null, with one line on the error log, outside the grid.
ScriptValue* checked_cell(DsGrid* grid, const ScriptValue* args)
{
    // Coordinates come from arguments 1 and 2, so a built-in using this helper must keep the order
    // id, x, y.
    const int32_t x = arg_int(args, 1), y = arg_int(args, 2);
    ScriptValue* cell = cell_at(grid, x, y);
    if (!cell)
        g_log_error->print("Grid %d: cell (%d, %d) is outside its %d x %d cells\n", arg_int(args, 0), x, y,
                           grid->width, grid->height);
    return cell;
}

// A refused size yields -1 as the script's result, which is the value ds_grid_create returns in
// place of an id.
DS_BUILTIN(builtin_ds_grid_create) { ds_result_real(result, ds_grid_create(arg_int(args, 0), arg_int(args, 1))); }

DS_BUILTIN(builtin_ds_grid_destroy)
{
    DsGrid* grid = grid_arg(args);
    if (!grid) return;
    // The slot is given up before the grid is freed, so the id is out of use by the time its cells
    // go. A later create takes the lowest free slot, so the same id can then name a different
    // grid.
    ds_slot_free(g_ds_grids, arg_int(args, 0));
    ds_grid_free(grid);
}

DS_BUILTIN(builtin_ds_grid_copy)
{
    // Argument 0 is the destination and argument 1 the source. Both must resolve before anything
    // changes, so a bad source id leaves the destination as it was. The same id twice is harmless,
    // as ds_grid_copy returns at once.
    DsGrid* dest = grid_arg(args);
    if (!dest) return;
    if (DsGrid* source = ds_arg_container(g_ds_grids, args, 1)) ds_grid_copy(dest, source);
}

DS_BUILTIN(builtin_ds_grid_resize)
{
    // The returned success flag is not passed to the script; on a refused size the grid keeps its
    // cells and its size.
    if (DsGrid* grid = grid_arg(args)) ds_grid_resize(grid, arg_int(args, 1), arg_int(args, 2));
}

DS_BUILTIN(builtin_ds_grid_width)
{
    // Without a grid the result is not written here.
    if (DsGrid* grid = grid_arg(args)) ds_result_real(result, grid->width);
}

DS_BUILTIN(builtin_ds_grid_height)
{
    if (DsGrid* grid = grid_arg(args)) ds_result_real(result, grid->height);
}

DS_BUILTIN(builtin_ds_grid_clear)
{
    // Fills the cells with argument 1 and keeps the grid's size. A pending quit can end the fill
    // between columns.
    if (DsGrid* grid = grid_arg(args)) ds_grid_set_all(grid, &args[1]);
}

DS_BUILTIN(builtin_ds_grid_set_checked)
{
    // The value is argument 3, after id, x and y. Both lookups must succeed before the write.
    if (DsGrid* grid = grid_arg(args))
        if (ScriptValue* cell = checked_cell(grid, args)) value_copy(cell, &args[3]);
}

// The fast set tests nothing it need not: a missing grid or a cell outside is passed over silently.
DS_BUILTIN(builtin_ds_grid_set_fast)
{
    // Looks the slot up directly instead of through grid_arg, and uses cell_at instead of
    // checked_cell, which is where the log line is written. The bounds test itself stays.
    if (DsGrid* grid = ds_slot_get(g_ds_grids, arg_int(args, 0)))
        if (ScriptValue* cell = cell_at(grid, arg_int(args, 1), arg_int(args, 2))) value_copy(cell, &args[3]);
}

DS_BUILTIN(builtin_ds_grid_set_return_new)
{
    if (DsGrid* grid = grid_arg(args))
        if (ScriptValue* cell = checked_cell(grid, args)) {
            value_copy(cell, &args[3]);
            // Copies the result from the argument that was stored. When the cell is outside the
            // grid neither copy happens, so the result is not written.
            ds_result_copy(result, &args[3]);
        }
}

DS_BUILTIN(builtin_ds_grid_set_return_old)
{
    if (DsGrid* grid = grid_arg(args))
        if (ScriptValue* cell = checked_cell(grid, args)) {
            // The result must be taken before the write, which replaces the old value. For a cell
            // holding 5, setting 7 returns 5 and leaves 7 in the grid.
            ds_result_copy(result, cell);
            value_copy(cell, &args[3]);
        }
}

// Passes the id instead of a grid, because ds_grid_cell_op does its own lookup, range test and
// logging.
DS_BUILTIN(builtin_ds_grid_add) { ds_grid_cell_op(arg_int(args, 0), DS_GRID_ADD, arg_int(args, 1), arg_int(args, 2), &args[3]); }
DS_BUILTIN(builtin_ds_grid_multiply)
{
    // Takes the same route as the add; a text on either side leaves the cell unchanged.
    ds_grid_cell_op(arg_int(args, 0), DS_GRID_MULTIPLY, arg_int(args, 1), arg_int(args, 2), &args[3]);
}

// Shared body of the three rectangle writes, with arguments id, x1, y1, x2, y2, value. Corners are
// read as integers and may come in any order or lie outside the grid, since the walk orders and
// clips them.
void region_op(const ScriptValue* args, int32_t op)
{
    if (DsGrid* grid = grid_arg(args))
        ds_grid_region_op(grid, op, arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4), &args[5]);
}

DS_BUILTIN(builtin_ds_grid_set_region) { region_op(args, DS_GRID_SET); }
DS_BUILTIN(builtin_ds_grid_add_region) { region_op(args, DS_GRID_ADD); }
DS_BUILTIN(builtin_ds_grid_multiply_region) { region_op(args, DS_GRID_MULTIPLY); }

// Shared body of the three disk writes, with arguments id, x, y, r, value, so the value is
// argument 4 and not 5. Centre and radius stay fractional: centre (1.5, 1.5) with r = 0.8 covers
// the four cells from (1, 1) to (2, 2), each at distance squared 0.5 against 0.64.
void disk_op(const ScriptValue* args, int32_t op)
{
    if (DsGrid* grid = grid_arg(args))
        ds_grid_disk_op(grid, op, arg_double(args, 1), arg_double(args, 2), arg_double(args, 3), &args[4]);
}

DS_BUILTIN(builtin_ds_grid_set_disk) { disk_op(args, DS_GRID_SET); }
DS_BUILTIN(builtin_ds_grid_add_disk) { disk_op(args, DS_GRID_ADD); }
DS_BUILTIN(builtin_ds_grid_multiply_disk) { disk_op(args, DS_GRID_MULTIPLY); }

// Shared body of the three grid-to-grid writes: destination id, source id, the source rectangle in
// arguments 2 to 5, and the destination corner in 6 and 7. Both ids may name the same grid,
// because the copy picks its direction to suit overlapping blocks.
void grid_region_op(const ScriptValue* args, int32_t op)
{
    DsGrid* grid = grid_arg(args);
    if (!grid) return;
    if (DsGrid* source = ds_arg_container(g_ds_grids, args, 1))
        ds_grid_region_from_grid(grid, op, source, arg_int(args, 2), arg_int(args, 3), arg_int(args, 4),
                                 arg_int(args, 5), arg_int(args, 6), arg_int(args, 7));
}

DS_BUILTIN(builtin_ds_grid_set_grid_region) { grid_region_op(args, DS_GRID_SET); }
DS_BUILTIN(builtin_ds_grid_add_grid_region) { grid_region_op(args, DS_GRID_ADD); }
DS_BUILTIN(builtin_ds_grid_multiply_grid_region) { grid_region_op(args, DS_GRID_MULTIPLY); }

DS_BUILTIN(builtin_ds_grid_get_checked)
{
    // A cell outside the grid arrives as null and is passed on, so the result is still set; a
    // missing grid skips the call altogether.
    if (DsGrid* grid = grid_arg(args)) ds_result_copy(result, checked_cell(grid, args));
}

// The fast get: undefined for a missing grid or a cell outside, with nothing logged.
DS_BUILTIN(builtin_ds_grid_get_fast)
{
    // A missing grid and an outside cell both become a null cell, so one call sets the result in
    // each case.
    DsGrid* grid = ds_slot_get(g_ds_grids, arg_int(args, 0));
    ds_result_copy(result, grid ? cell_at(grid, arg_int(args, 1), arg_int(args, 2)) : nullptr);
}

// Rectangle queries: (id, x1, y1, x2, y2).
#define DS_GRID_REGION_REAL(name, routine)                                                                   \
    DS_BUILTIN(name)                                                                                          \
    {                                                                                                         \
        if (DsGrid* grid = grid_arg(args))                                                                    \
            ds_result_real(result, routine(grid, arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4))); \
    }
// These routines write through their last parameter instead of returning a number, because the
// selected cell may hold a text. The result slot is passed directly, so it keeps what it held on
// entry when the area has no cell.
#define DS_GRID_REGION_PICK(name, routine)                                                                   \
    DS_BUILTIN(name)                                                                                          \
    {                                                                                                         \
        if (DsGrid* grid = grid_arg(args))                                                                    \
            routine(grid, arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4), result);   \
    }
// Disk queries: (id, x, y, r).
#define DS_GRID_DISK_REAL(name, routine)                                                                     \
    DS_BUILTIN(name)                                                                                          \
    {                                                                                                         \
        if (DsGrid* grid = grid_arg(args))                                                                    \
            ds_result_real(result, routine(grid, arg_double(args, 1), arg_double(args, 2), arg_double(args, 3))); \
    }
// As with the rectangle pick, the result slot is the output; the coordinates are read as doubles
// so that a disk can be centred between cells.
#define DS_GRID_DISK_PICK(name, routine)                                                                     \
    DS_BUILTIN(name)                                                                                          \
    {                                                                                                         \
        if (DsGrid* grid = grid_arg(args))                                                                    \
            routine(grid, arg_double(args, 1), arg_double(args, 2), arg_double(args, 3), result);            \
    }
// Value searches: (id, x1, y1, x2, y2, value) and (id, x, y, r, value).
#define DS_GRID_REGION_FIND(name, routine)                                                                   \
    DS_BUILTIN(name)                                                                                          \
    {                                                                                                         \
        if (DsGrid* grid = grid_arg(args))                                                                    \
            ds_result_real(result,                                                                            \
                           routine(grid, arg_int(args, 1), arg_int(args, 2), arg_int(args, 3), arg_int(args, 4), &args[5])); \
    }
// The searched value sits at argument 4 here, one place earlier than in the rectangle form,
// because a disk takes three numbers where a rectangle takes four.
#define DS_GRID_DISK_FIND(name, routine)                                                                     \
    DS_BUILTIN(name)                                                                                          \
    {                                                                                                         \
        if (DsGrid* grid = grid_arg(args))                                                                    \
            ds_result_real(result, routine(grid, arg_double(args, 1), arg_double(args, 2), arg_double(args, 3), &args[4])); \
    }

// The macro has to fit both the area and the way the routine answers: REAL and FIND wrap routines
// that return a double, PICK those that write to the result. Changing a routine's parameters
// therefore means changing its macro and the others that use it.
DS_GRID_REGION_REAL(builtin_ds_grid_get_sum, ds_grid_region_sum)
DS_GRID_REGION_PICK(builtin_ds_grid_get_max, ds_grid_region_max)
DS_GRID_REGION_PICK(builtin_ds_grid_get_min, ds_grid_region_min)
DS_GRID_REGION_REAL(builtin_ds_grid_get_mean, ds_grid_region_mean)
DS_GRID_DISK_REAL(builtin_ds_grid_get_disk_sum, ds_grid_disk_sum)
DS_GRID_DISK_PICK(builtin_ds_grid_get_disk_max, ds_grid_disk_max)
DS_GRID_DISK_PICK(builtin_ds_grid_get_disk_min, ds_grid_disk_min)
DS_GRID_DISK_REAL(builtin_ds_grid_get_disk_mean, ds_grid_disk_mean)
DS_GRID_REGION_FIND(builtin_ds_grid_value_exists, ds_grid_region_value_exists)
DS_GRID_REGION_FIND(builtin_ds_grid_value_x, ds_grid_region_value_x)
DS_GRID_REGION_FIND(builtin_ds_grid_value_y, ds_grid_region_value_y)
DS_GRID_DISK_FIND(builtin_ds_grid_value_disk_exists, ds_grid_disk_value_exists)
DS_GRID_DISK_FIND(builtin_ds_grid_value_disk_x, ds_grid_disk_value_x)
DS_GRID_DISK_FIND(builtin_ds_grid_value_disk_y, ds_grid_disk_value_y)

DS_BUILTIN(builtin_ds_grid_shuffle)
{
    if (DsGrid* grid = grid_arg(args)) ds_grid_shuffle(grid);
}

DS_BUILTIN(builtin_ds_grid_write)
{
    if (DsGrid* grid = grid_arg(args)) ds_result_text(result, ds_grid_write_text(grid));
}

DS_BUILTIN(builtin_ds_grid_read)
{
    // The text is argument 1. This is the one built-in here that uses argc, handing it to the
    // helper that works out the legacy flag.
    if (DsGrid* grid = grid_arg(args)) ds_grid_read_text(grid, arg_string(args, 1), ds_arg_legacy(argc, args));
}

DS_BUILTIN(builtin_ds_grid_sort)
{
    // Argument 1 is the column and argument 2 is true for ascending order. Whole rows move
    // together, and a column outside the grid leaves them as they are.
    if (DsGrid* grid = grid_arg(args)) ds_grid_sort(grid, arg_int(args, 1), arg_bool(args, 2));
}

// Pairs each script name with its function and argument count. The count is one more than the
// highest position the function indexes directly: ds_grid_set_region reads up to argument 5 and
// lists 6, ds_grid_set_disk reads up to 4 and lists 5. Keep the two in step when changing a
// built-in. The get and set entries name the checked forms; the fast forms do not appear here and
// are reached through the record filled in during registration.
const DsBuiltinSpec GRID[] = {
    {"ds_grid_create", builtin_ds_grid_create, 2},
    {"ds_grid_destroy", builtin_ds_grid_destroy, 1},
    {"ds_grid_copy", builtin_ds_grid_copy, 2},
    {"ds_grid_resize", builtin_ds_grid_resize, 3},
    {"ds_grid_width", builtin_ds_grid_width, 1},
    {"ds_grid_height", builtin_ds_grid_height, 1},
    {"ds_grid_clear", builtin_ds_grid_clear, 2},
    {"ds_grid_set", builtin_ds_grid_set_checked, 4},
    {"ds_grid_set_return_new", builtin_ds_grid_set_return_new, 4},
    {"ds_grid_set_return_old", builtin_ds_grid_set_return_old, 4},
    {"ds_grid_add", builtin_ds_grid_add, 4},
    {"ds_grid_multiply", builtin_ds_grid_multiply, 4},
    {"ds_grid_set_region", builtin_ds_grid_set_region, 6},
    {"ds_grid_add_region", builtin_ds_grid_add_region, 6},
    {"ds_grid_multiply_region", builtin_ds_grid_multiply_region, 6},
    {"ds_grid_set_disk", builtin_ds_grid_set_disk, 5},
    {"ds_grid_add_disk", builtin_ds_grid_add_disk, 5},
    {"ds_grid_multiply_disk", builtin_ds_grid_multiply_disk, 5},
    {"ds_grid_set_grid_region", builtin_ds_grid_set_grid_region, 8},
    {"ds_grid_add_grid_region", builtin_ds_grid_add_grid_region, 8},
    {"ds_grid_multiply_grid_region", builtin_ds_grid_multiply_grid_region, 8},
    {"ds_grid_get", builtin_ds_grid_get_checked, 3},
    {"ds_grid_get_sum", builtin_ds_grid_get_sum, 5},
    {"ds_grid_get_max", builtin_ds_grid_get_max, 5},
    {"ds_grid_get_min", builtin_ds_grid_get_min, 5},
    {"ds_grid_get_mean", builtin_ds_grid_get_mean, 5},
    {"ds_grid_get_disk_sum", builtin_ds_grid_get_disk_sum, 4},
    {"ds_grid_get_disk_max", builtin_ds_grid_get_disk_max, 4},
    {"ds_grid_get_disk_min", builtin_ds_grid_get_disk_min, 4},
    {"ds_grid_get_disk_mean", builtin_ds_grid_get_disk_mean, 4},
    {"ds_grid_value_exists", builtin_ds_grid_value_exists, 6},
    {"ds_grid_value_x", builtin_ds_grid_value_x, 6},
    {"ds_grid_value_y", builtin_ds_grid_value_y, 6},
    {"ds_grid_value_disk_exists", builtin_ds_grid_value_disk_exists, 5},
    {"ds_grid_value_disk_x", builtin_ds_grid_value_disk_x, 5},
    {"ds_grid_value_disk_y", builtin_ds_grid_value_disk_y, 5},
    {"ds_grid_shuffle", builtin_ds_grid_shuffle, 1},
    {"ds_grid_write", builtin_ds_grid_write, 1},
    {"ds_grid_read", builtin_ds_grid_read, 2},
    {"ds_grid_sort", builtin_ds_grid_sort, 3},
};

}  // namespace

// Sets up the grid built-ins in their checked state: the mode flag, the record of cell functions
// and the table must agree, so a change to the default form has to be made in all three.
void ds_grid_builtins_register()
{
    // The table binds the checked forms; the mode follows them, whatever form an earlier game in
    // this process switched to before its table was freed.
    g_checked_mode = 1;
    // Filled by position: the get pair, then the set pair, each with the checked form before the
    // fast one. The four functions share one signature, so a swapped pair would still compile and
    // bind the wrong form.
    g_ds_grid_cell_builtins = {builtin_ds_grid_get_checked, builtin_ds_grid_get_fast, builtin_ds_grid_set_checked,
                               builtin_ds_grid_set_fast};
    // Comes last, after the mode and the cell functions are in place.
    ds_register_table(GRID);
}
