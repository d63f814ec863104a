// world/instances/motion_grid.h: motion-planning grids (room rectangles cut into free or blocked cells,
// searched breadth first for a route written into a path) and the step planners that move an
// instance a little towards a goal at each call.
#pragma once
#include <cstdint>
#include <vector>

struct Instance;
struct Path;

/// Cell values: blocked, free; a positive value is a label that lives only during a search.
inline constexpr int32_t MOTION_CELL_BLOCKED = -1;
inline constexpr int32_t MOTION_CELL_FREE = 0;
/// The most cells a grid may hold: 2^24 (64 MB of cells).
inline constexpr int64_t MOTION_GRID_MAX_CELLS = int64_t{1} << 24;
/// The shared queue's first storage.
inline constexpr int32_t MOTION_QUEUE_FIRST_CAPACITY = 4096;

struct MotionGrid {
    int32_t left = 0, top = 0;
    int32_t cell_width = 1, cell_height = 1;
    int32_t columns = 0, rows = 0;
    /// columns × rows values, column after column: cell (column, row) is column × rows + row.
    std::vector<int32_t> cells;
    int32_t cell_count = 0;

    void clear_all();
    /// The cell value, -1 outside the grid.
    int32_t cell(int32_t column, int32_t row) const;
    void add_rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void clear_rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void add_instance(Instance* instance, bool precise);
    void draw() const;
};

/// The shared ring queue of cell indices: at most capacity - 1 entries wait; the storage grows
/// (4096 entries, then doubling) and is kept between searches.
struct MotionQueue {
    std::vector<int32_t> storage;
    int32_t capacity = 0;
    int32_t head = 0, tail = 0, count = 0;
};
extern MotionQueue g_motion_queue;
void motion_queue_push(int32_t value);
/// -1 when empty.
int32_t motion_queue_pop();

struct PlannerSettings {
    float max_rotation = 30.0f;
    float rotation_step = 10.0f;
    float ahead = 3.0f;
    bool rotate_on_spot = true;
};
extern PlannerSettings g_planner_settings;
/// The planner's settings as every game starts with them (each pass of the restart loop).
inline void planner_settings_reset() { g_planner_settings = PlannerSettings{}; }

/// The grid table; a destroyed grid leaves a null slot that the next creation reuses.
extern std::vector<MotionGrid*> g_motion_grids;

/// A new grid (every cell free): its slot index, or -1 when refused (a cell size below 1, a
/// negative count, or more cells than MOTION_GRID_MAX_CELLS).
int32_t motion_grid_create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cell_width,
                           int32_t cell_height);
/// The grid of a slot, or null.
MotionGrid* motion_grid_get(int32_t grid);
void motion_grid_destroy(int32_t grid);
void motion_grid_clear_all(int32_t grid);
void motion_grid_add_cell(int32_t grid, int32_t column, int32_t row);
void motion_grid_clear_cell(int32_t grid, int32_t column, int32_t row);
int32_t motion_grid_get_cell(int32_t grid, int32_t column, int32_t row);
void motion_grid_add_rectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void motion_grid_clear_rectangle(int32_t grid, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void motion_grid_add_instance(int32_t grid, Instance* instance, bool precise);
/// The breadth-first search; on success the path holds start, cell centres and goal.
bool motion_grid_find_path(MotionGrid* grid, Path* path, int32_t x_start, int32_t y_start, int32_t x_goal,
                           int32_t y_goal, bool diagonal);
bool motion_grid_path(int32_t grid, Path* path, int32_t x_start, int32_t y_start, int32_t x_goal, int32_t y_goal,
                      bool diagonal);
void motion_grid_draw(int32_t grid);
/// Copies the cells into a data-structure grid of the same size (runtime errors otherwise).
void motion_grid_to_ds_grid(int32_t grid, int32_t ds_grid);
int32_t motion_grids_count();
void motion_grids_free_all();

float planner_direction_to(float x1, float y1, float x2, float y2);
bool planner_position_free(Instance* instance, float x, float y, int32_t target, bool check_all);
bool planner_linear_step(Instance* instance, float x_goal, float y_goal, float step, int32_t target, bool check_all);
bool planner_linear_path(Instance* instance, Path* path, float x_goal, float y_goal, float step, int32_t target,
                         bool check_all);
void planner_potential_settings(float max_rotation, float rotation_step, float ahead, bool rotate_on_spot);
bool planner_try_direction(float direction, Instance* instance, float step, int32_t target, bool check_all);
bool planner_potential_step(Instance* instance, float x_goal, float y_goal, float step, int32_t target,
                            bool check_all);
bool planner_potential_path(Instance* instance, Path* path, float x_goal, float y_goal, float step, float factor,
                            int32_t target, bool check_all);
