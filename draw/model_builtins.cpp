// draw/model_builtins.cpp: the script built-ins of recorded models.
#include <string>

#include "draw/builtins_3d.h"
#include "draw/model.h"
#include "draw/model_text.h"
#include "io/file_system.h"
#include "io/sandbox.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"
#include "runtime/value.h"

namespace {

// Lets scripts create, fill, store and draw recorded models. The functions that record geometry
// share add_from_args, which turns script arguments into one command of up to ten values, and the
// others pass their arguments on to the model and model text functions. Names given for loading
// and saving are first resolved to a path, and an empty path ends the call. Nothing here checks
// argc, so the caller must supply each argument a function reads.
#define UNUSED (void)self, (void)other, (void)argc

/// Adds a command from the arguments after the model index: `n` values, the integer ones
/// (colours, steps) read as integers, the closed flag as a boolean.
void add_from_args(uint32_t type, const ScriptValue* args, int n)
{
    // Slots beyond the first n stay 0, so MODEL_END, which passes n = 0, records ten zeros.
    double values[MODEL_COMMAND_VALUES] = {};
    for (int k = 0; k < n && k < MODEL_COMMAND_VALUES; ++k) {
        // Argument 0 is the model index, so value k comes from argument k + 1: the closed flag in
        // slot 8 is script argument 9. An ellipsoid's slot 8 holds its steps instead, hence the
        // test of the type.
        const bool closed_flag = (type == MODEL_CYLINDER || type == MODEL_CONE) && k == 8;
        // The flag is an integer slot too, so it must be caught before the integer branch to be
        // read as a boolean.
        if (closed_flag)
            values[k] = arg_bool(args, k + 1) ? 1 : 0;
        else if (model3d_value_is_integer(type, k) || type == MODEL_BEGIN)
            values[k] = arg_int(args, k + 1);
        else
            values[k] = arg_double(args, k + 1);
    }
    model3d_add_command(arg_int(args, 0), type, values);
}

}  // namespace

BUILTIN_3D(builtin_model_create) { UNUSED, (void)args; value_set_real(result, model3d_create()); }
BUILTIN_3D(builtin_model_destroy) { UNUSED, (void)result; model3d_destroy(arg_int(args, 0)); }
BUILTIN_3D(builtin_model_clear) { UNUSED, (void)result; model3d_clear(arg_int(args, 0)); }

BUILTIN_3D(builtin_model_load)
{
    UNUSED;
    const int32_t index = arg_int(args, 0);
    const char* name = arg_string(args, 1);
    const std::string path = path_resolve_existing(name);
    // Returning here leaves the model as it was, whereas model3d_load_file clears it before it
    // opens the file.
    if (path.empty()) {
        if (g_log_debug) g_log_debug->print("model_load: \"%s\" was not found\n", name);
        value_set_real(result, 0);
        return;
    }
    // 1 only when the model was read, not merely when the name was found.
    value_set_real(result, model3d_load_file(index, path.c_str()) ? 1 : 0);
}

BUILTIN_3D(builtin_model_save)
{
    UNUSED, (void)result;
    const int32_t index = arg_int(args, 0);
    const std::string path = path_resolve_save(arg_string(args, 1));
    if (path.empty()) return;
    // The folders must exist before the save, because fopen creates a file but not the directories
    // above it.
    path_create_parent_directories(path.c_str());
    model3d_save_file(index, path.c_str());
}

BUILTIN_3D(builtin_model_load_buffer)
{
    UNUSED, (void)result;
    if (g_log_debug) g_log_debug->print("model_load_buffer: reading a model from a buffer\n");
    model3d_load_buffer(arg_int(args, 0), arg_int(args, 1));
}

BUILTIN_3D(builtin_model_save_buffer)
{
    UNUSED, (void)result;
    model3d_save_buffer(arg_int(args, 0), arg_int(args, 1));
}

BUILTIN_3D(builtin_model_draw)
{
    UNUSED, (void)result;
    // The texture is given here and not while recording, so the same model can be drawn with a
    // different one on each call.
    model3d_draw(arg_int(args, 0), arg_float(args, 1), arg_float(args, 2), arg_float(args, 3), arg_handle(args, 4));
}

BUILTIN_3D(builtin_model_primitive_begin) { UNUSED, (void)result; add_from_args(MODEL_BEGIN, args, 1); }
BUILTIN_3D(builtin_model_primitive_end) { UNUSED, (void)result; add_from_args(MODEL_END, args, 0); }
BUILTIN_3D(builtin_model_vertex) { UNUSED, (void)result; add_from_args(MODEL_VERTEX, args, 3); }
// Five values: slot 3, script argument 4, is the colour and is read as an integer.
BUILTIN_3D(builtin_model_vertex_colour) { UNUSED, (void)result; add_from_args(MODEL_VERTEX_COLOUR, args, 5); }
BUILTIN_3D(builtin_model_vertex_texture) { UNUSED, (void)result; add_from_args(MODEL_VERTEX_TEXTURE, args, 5); }
BUILTIN_3D(builtin_model_vertex_texture_colour)
{
    UNUSED, (void)result;
    add_from_args(MODEL_VERTEX_TEXTURE_COLOUR, args, 7);
}
BUILTIN_3D(builtin_model_vertex_normal) { UNUSED, (void)result; add_from_args(MODEL_VERTEX_NORMAL, args, 6); }
BUILTIN_3D(builtin_model_vertex_normal_colour)
{
    UNUSED, (void)result;
    add_from_args(MODEL_VERTEX_NORMAL_COLOUR, args, 8);
}
BUILTIN_3D(builtin_model_vertex_normal_texture)
{
    UNUSED, (void)result;
    add_from_args(MODEL_VERTEX_NORMAL_TEXTURE, args, 8);
}
BUILTIN_3D(builtin_model_vertex_normal_texture_colour)
{
    UNUSED, (void)result;
    // This form fills all ten slots of a command, with the colour in slot 8.
    add_from_args(MODEL_VERTEX_NORMAL_TEXTURE_COLOUR, args, 10);
}
BUILTIN_3D(builtin_model_block) { UNUSED, (void)result; add_from_args(MODEL_BLOCK, args, 8); }
// Ten values, the last two being the closed flag (argument 9) and the steps (argument 10).
BUILTIN_3D(builtin_model_cylinder) { UNUSED, (void)result; add_from_args(MODEL_CYLINDER, args, 10); }
BUILTIN_3D(builtin_model_cone) { UNUSED, (void)result; add_from_args(MODEL_CONE, args, 10); }
BUILTIN_3D(builtin_model_ellipsoid) { UNUSED, (void)result; add_from_args(MODEL_ELLIPSOID, args, 9); }
BUILTIN_3D(builtin_model_wall) { UNUSED, (void)result; add_from_args(MODEL_WALL, args, 8); }
BUILTIN_3D(builtin_model_floor) { UNUSED, (void)result; add_from_args(MODEL_FLOOR, args, 8); }
