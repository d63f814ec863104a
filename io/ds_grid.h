// io/ds_grid.h: the grid container, a width × height array of script values (cell (x, y) is
// element x + y × width), with whole-grid, rectangle and disk operations.
//
// Sizes are checked in 64 bits: a negative size, or one whose cell count exceeds DS_GRID_MAX_CELLS,
// is refused with a runtime error and nothing allocated (a resize then keeps the grid as it was).
// Rows sort with a stable merge sort, so rows whose sort cells compare equal keep their order.
// Rectangles include both corners in any order; a disk holds the cells within distance r.
#pragma once
#include <cstdint>

#include "runtime/value.h"

struct DsGrid {
    ScriptValue* cells;  ///< null when either dimension is 0
    int32_t width;
    int32_t height;
};

/// The most cells a grid may hold.
inline constexpr int64_t DS_GRID_MAX_CELLS = int64_t{1} << 26;
/// The result of value searches that find nothing.
inline constexpr double DS_NOT_FOUND = -1.0;

/// Set by the built-in variant switch: grid minimum and maximum then warn about mixed kinds.
extern uint8_t g_checked_mode;

enum DsGridOp : int32_t { DS_GRID_SET = 1, DS_GRID_ADD = 2, DS_GRID_MULTIPLY = 3 };

/// A new grid in the lowest free grid slot; its id, or −1 (with the size error) when refused.
int32_t ds_grid_create(int64_t width, int64_t height);
/// A new unpublished grid, or null (with the size error) when refused.
DsGrid* ds_grid_new_detached(int64_t width, int64_t height);
/// Clears and frees the grid.
void ds_grid_free(DsGrid* grid);
/// Releases every cell and reallocates width × height cells of real 0; false when refused.
bool ds_grid_resize_clear(DsGrid* grid, int64_t width, int64_t height);
/// Keeps the overlapping cells; false (grid unchanged) when refused.
bool ds_grid_resize(DsGrid* grid, int64_t width, int64_t height);
void ds_grid_copy(DsGrid* grid, const DsGrid* source);

/// Releases cell (x, y) and copies the value in; the caller guarantees the coordinates.
void grid_cell_set(DsGrid* grid, int32_t x, int32_t y, const ScriptValue* value);
/// The op on cell (x, y) when inside; otherwise one line to the error log naming id, x, y and size.
void ds_grid_cell_op(int64_t id, int32_t op, int64_t x, int64_t y, const ScriptValue* value);
/// Applies an op (set, add, multiply) to one cell.
void ds_grid_apply(ScriptValue* cell, int32_t op, const ScriptValue* value);
void ds_grid_set_all(DsGrid* grid, const ScriptValue* value);

void ds_grid_region_op(DsGrid* grid, int32_t op, double x1, double y1, double x2, double y2, const ScriptValue* value);
void ds_grid_disk_op(DsGrid* grid, int32_t op, double x, double y, double r, const ScriptValue* value);
/// Applies op with each source cell of the rectangle onto the cell at the same offset from
/// (dx, dy); within one grid it behaves as a move of the whole block.
void ds_grid_region_from_grid(DsGrid* grid, int32_t op, const DsGrid* source, double x1, double y1, double x2,
                              double y2, double dx, double dy);

/// Minimum and maximum: `out` (holding a releasable value) gets a copy of the selected cell;
/// untouched when the area holds no cell.
void ds_grid_region_max(DsGrid* grid, double x1, double y1, double x2, double y2, ScriptValue* out);
void ds_grid_region_min(DsGrid* grid, double x1, double y1, double x2, double y2, ScriptValue* out);
void ds_grid_disk_max(DsGrid* grid, double x, double y, double r, ScriptValue* out);
void ds_grid_disk_min(DsGrid* grid, double x, double y, double r, ScriptValue* out);
/// Mean and disk sum read only cells that are plain reals; the rectangle sum reads every cell
/// as a number (argument conversion, numeric texts parsed, other kinds an argument error).
double ds_grid_region_mean(DsGrid* grid, double x1, double y1, double x2, double y2);
double ds_grid_disk_mean(DsGrid* grid, double x, double y, double r);
double ds_grid_disk_sum(DsGrid* grid, double x, double y, double r);
double ds_grid_region_sum(DsGrid* grid, double x1, double y1, double x2, double y2);
/// First cell in walk order equal to the value: 1 / its column / its row; else 0 / DS_NOT_FOUND.
double ds_grid_region_value_exists(DsGrid* grid, double x1, double y1, double x2, double y2, const ScriptValue* v);
double ds_grid_region_value_x(DsGrid* grid, double x1, double y1, double x2, double y2, const ScriptValue* v);
double ds_grid_region_value_y(DsGrid* grid, double x1, double y1, double x2, double y2, const ScriptValue* v);
double ds_grid_disk_value_exists(DsGrid* grid, double x, double y, double r, const ScriptValue* v);
double ds_grid_disk_value_x(DsGrid* grid, double x, double y, double r, const ScriptValue* v);
double ds_grid_disk_value_y(DsGrid* grid, double x, double y, double r, const ScriptValue* v);

/// 8 × width × height steps of four draws (x1, x2, y1, y2); different cells swap.
void ds_grid_shuffle(DsGrid* grid);
/// Stable sort of the rows by one column; a column outside the grid does nothing.
void ds_grid_sort(DsGrid* grid, int64_t column, bool ascending);
