// draw/model.h: recorded 3D models: script-owned lists of builder commands, replayed into one
// cached primitive batch per texture and drawn from its static buffers.
#pragma once
#include <cstdint>
#include <vector>

struct PrimBatch;

enum Model3dCommandType : uint32_t {
    MODEL_BEGIN = 0, MODEL_END = 1, MODEL_VERTEX = 2, MODEL_VERTEX_COLOUR = 3, MODEL_VERTEX_TEXTURE = 4,
    MODEL_VERTEX_TEXTURE_COLOUR = 5, MODEL_VERTEX_NORMAL = 6, MODEL_VERTEX_NORMAL_COLOUR = 7,
    MODEL_VERTEX_NORMAL_TEXTURE = 8, MODEL_VERTEX_NORMAL_TEXTURE_COLOUR = 9, MODEL_BLOCK = 10, MODEL_CYLINDER = 11,
    MODEL_CONE = 12, MODEL_ELLIPSOID = 13, MODEL_WALL = 14, MODEL_FLOOR = 15,
};
constexpr int MODEL_COMMAND_VALUES = 10;

/// One command: a type and ten 32-bit values, float unless model3d_value_is_integer says otherwise.
struct Model3dCommand {
    uint32_t type = 0;
    union Value {
        float f;
        int32_t i;
    } value[MODEL_COMMAND_VALUES] = {};
};

/// Whether value k (0-based) of a command type is an integer: the colours of 3, 5, 7 and 9, the
/// closed flag and steps of 11 and 12, the steps of 13.
bool model3d_value_is_integer(uint32_t type, int k);

struct Model3d {
    std::vector<Model3dCommand> commands;
    PrimBatch* cache_head = nullptr;  ///< cached batches in creation order
    PrimBatch* cache_tail = nullptr;
    int cache_count = 0;
};

/// The models by index (null = free slot).
extern std::vector<Model3d*> g_model3d_table;

/// Null for an index that is negative, past the table or a free slot.
Model3d* model3d_get(int32_t index);
int32_t model3d_create();
void model3d_destroy(int32_t index);
void model3d_clear(int32_t index);
/// Frees every command and cached batch of the model.
void model3d_clear(Model3d& model);
/// Frees every model (game end).
void model3d_destroy_all();
/// Appends a command; float values given as reals are narrowed, integer ones truncated.
void model3d_add_command(int32_t index, uint32_t type, const double values[MODEL_COMMAND_VALUES]);
/// Draws the model at (x, y, z) with `texture` (a texture value as the builder takes it), building
/// the texture's cached batch on the first draw.
void model3d_draw(int32_t index, float x, float y, float z, int32_t texture);
