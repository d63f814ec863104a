// draw/builtins_3d.h: the 3D built-in family: the builder, shape and model built-ins, and the
// registration of the whole family (older block or newer block, with the common block in both).
#pragma once
#include <cstdint>

#include "draw/matrix_builtins.h"

/// One registration: script-visible name, function, argument count (-1: any).
struct Builtin3dEntry {
    const char* name;
    void (*function)(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*);
    int32_t argc;
};
constexpr int BUILTIN_3D_LEGACY_COUNT = 89;
constexpr int BUILTIN_3D_COMMON_COUNT = 14;
constexpr int BUILTIN_3D_NEWER_COUNT = 90;
extern const Builtin3dEntry BUILTIN_3D_LEGACY[BUILTIN_3D_LEGACY_COUNT];
extern const Builtin3dEntry BUILTIN_3D_COMMON[BUILTIN_3D_COMMON_COUNT];
extern const Builtin3dEntry BUILTIN_3D_NEWER[BUILTIN_3D_NEWER_COUNT];

/// Registers the family for the loaded file's generation: the older block (no newer systems),
/// the common block, or the newer block (which starts with an opaque white draw colour and an
/// identity base on the matrix stack).
void builtin_registration_3d();

BUILTIN_3D(builtin_draw3d_primitive_begin);
BUILTIN_3D(builtin_draw3d_primitive_begin_texture);
BUILTIN_3D(builtin_draw3d_primitive_end);
BUILTIN_3D(builtin_draw3d_vertex);
BUILTIN_3D(builtin_draw3d_vertex_colour);
BUILTIN_3D(builtin_draw3d_vertex_texture);
BUILTIN_3D(builtin_draw3d_vertex_texture_colour);
BUILTIN_3D(builtin_draw3d_vertex_normal);
BUILTIN_3D(builtin_draw3d_vertex_normal_colour);
BUILTIN_3D(builtin_draw3d_vertex_normal_texture);
BUILTIN_3D(builtin_draw3d_vertex_normal_texture_colour);
BUILTIN_3D(builtin_draw3d_block);
BUILTIN_3D(builtin_draw3d_cylinder);
BUILTIN_3D(builtin_draw3d_cone);
BUILTIN_3D(builtin_draw3d_ellipsoid);
BUILTIN_3D(builtin_draw3d_wall);
BUILTIN_3D(builtin_draw3d_floor);

BUILTIN_3D(builtin_model_create);
BUILTIN_3D(builtin_model_destroy);
BUILTIN_3D(builtin_model_clear);
BUILTIN_3D(builtin_model_load);
BUILTIN_3D(builtin_model_save);
BUILTIN_3D(builtin_model_load_buffer);
BUILTIN_3D(builtin_model_save_buffer);
BUILTIN_3D(builtin_model_draw);
BUILTIN_3D(builtin_model_primitive_begin);
BUILTIN_3D(builtin_model_primitive_end);
BUILTIN_3D(builtin_model_vertex);
BUILTIN_3D(builtin_model_vertex_colour);
BUILTIN_3D(builtin_model_vertex_texture);
BUILTIN_3D(builtin_model_vertex_texture_colour);
BUILTIN_3D(builtin_model_vertex_normal);
BUILTIN_3D(builtin_model_vertex_normal_colour);
BUILTIN_3D(builtin_model_vertex_normal_texture);
BUILTIN_3D(builtin_model_vertex_normal_texture_colour);
BUILTIN_3D(builtin_model_block);
BUILTIN_3D(builtin_model_cylinder);
BUILTIN_3D(builtin_model_cone);
BUILTIN_3D(builtin_model_ellipsoid);
BUILTIN_3D(builtin_model_wall);
BUILTIN_3D(builtin_model_floor);
