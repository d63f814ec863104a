// assets/shader_builtins.cpp: the shader family of built-ins and the joining of shaders to the reader.
#include "assets/shader_builtins.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "assets/shader_store.h"
#include "assets/texture_page.h"
#include "data/chunk_container.h"
#include "data/load_error.h"
#include "data/post_load.h"
#include "gfx/device.h"
#include "gfx/pipeline_state.h"
#include "gfx/shader_program.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_array.h"

namespace {

#define SHADER_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)

/// The shader of argument 0; a runtime error (without abort) naming the built-in when it is missing.
Shader* arg_shader(const ScriptValue* args, const char* what)
{
    const int32_t index = arg_int(args, 0);
    Shader* s = shader_get(index);
    if (!s) {
        char text[128];
        std::snprintf(text, sizeof text, "%s: shader %d does not exist", what, index);
        runtime_error(text, false);
    }
    return s;
}

/// A real as the integer a shader receives: truncated with its low 32 bits kept, as integer arguments
/// are read, so a colour word with its alpha byte on top keeps every bit (and no real is out of range).
int32_t uniform_int(double d) { return int32_t(uint32_t(uint64_t(real_to_int64_trunc(d)))); }

/// The program the next draw uses (after the pending shader is applied), -1 for none.
int32_t current_program()
{
    shader_prepare_write();
    return g_shader_current ? g_shader_current->program : -1;
}

/// The first row of an array argument; null (after a runtime error) when it is not an array or
/// the row is empty.
const ValueArrayRow* arg_row(const ScriptValue* args, int32_t i, const char* what, int32_t minimum)
{
    const ScriptValue& v = args[i];
    if (value_kind(&v) != VALUE_ARRAY || !v.array) {
        char text[128];
        std::snprintf(text, sizeof text, "%s: the values must be an array", what);
        runtime_error(text, false);
        return nullptr;
    }
    const ValueArrayRow* row = v.array->row_count > 0 ? &v.array->rows[0] : nullptr;
    if (!row || row->count < minimum) {
        char text[128];
        std::snprintf(text, sizeof text, "%s: the array holds too few values", what);
        runtime_error(text, false);
        return nullptr;
    }
    return row;
}

SHADER_BUILTIN(builtin_shader_set)
{
    (void)result, (void)argc;
    shader_set(arg_int(args, 0));
}

SHADER_BUILTIN(builtin_shader_get_name)
{
    (void)argc;
    value_set_undefined(result);
    const int32_t index = arg_int(args, 0);
    const Shader* s = shader_get(index);
    if (!s) {
        runtime_error_fmt("shader_get_name: shader %d does not exist", index);
        return;
    }
    value_set_string(result, s->name ? s->name : "");
}

SHADER_BUILTIN(builtin_shader_reset)
{
    (void)result, (void)argc, (void)args;
    shader_reset();
}

SHADER_BUILTIN(builtin_shader_current)
{
    (void)argc, (void)args;
    value_set_real(result, g_shader_pending ? g_shader_pending->index : -1);
}

SHADER_BUILTIN(builtin_shader_get_uniform)
{
    (void)argc;
    value_set_real(result, -1);
    if (const Shader* s = arg_shader(args, "shader_get_uniform"))
        value_set_real(result, shader_program_uniform(s->program, arg_string(args, 1)));
}

SHADER_BUILTIN(builtin_shader_get_sampler_index)
{
    (void)argc;
    value_set_real(result, -1);
    if (const Shader* s = arg_shader(args, "shader_get_sampler_index"))
        value_set_real(result, shader_program_sampler(s->program, arg_string(args, 1)));
}

SHADER_BUILTIN(builtin_shader_set_uniform_i)
{
    (void)result;
    const int32_t program = current_program();
    // As many components as values follow the handle, at most four; with none nothing is set.
    const int32_t n = std::min(argc - 1, 4);
    if (n < 1) return;
    int32_t v[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) v[i] = uniform_int(arg_double(args, i + 1));
    shader_program_set_int(program, arg_int(args, 0), n, 1, v);
}

SHADER_BUILTIN(builtin_shader_set_uniform_f)
{
    (void)result;
    const int32_t program = current_program();
    // As many components as values follow the handle, at most four; with none nothing is set.
    const int32_t n = std::min(argc - 1, 4);
    if (n < 1) return;
    float v[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) v[i] = arg_float(args, i + 1);
    shader_program_set_float(program, arg_int(args, 0), n, 1, v);
}

SHADER_BUILTIN(builtin_shader_set_uniform_i_array)
{
    (void)result, (void)argc;
    const int32_t program = current_program();
    const ValueArrayRow* row = arg_row(args, 1, "shader_set_uniform_i_array", 1);
    if (!row) return;
    std::vector<int32_t> v(size_t(row->count), 0);
    for (int32_t i = 0; i < row->count; ++i) v[size_t(i)] = uniform_int(value_as_real(&row->items[i]));
    shader_program_write(program, arg_int(args, 0), v.data(), 4 * row->count);
}

SHADER_BUILTIN(builtin_shader_set_uniform_f_array)
{
    (void)result, (void)argc;
    const int32_t program = current_program();
    const ValueArrayRow* row = arg_row(args, 1, "shader_set_uniform_f_array", 1);
    if (!row) return;
    std::vector<float> v(size_t(row->count), 0.0f);
    for (int32_t i = 0; i < row->count; ++i) v[size_t(i)] = float(value_as_real(&row->items[i]));
    shader_program_write(program, arg_int(args, 0), v.data(), 4 * row->count);
}

SHADER_BUILTIN(builtin_shader_set_uniform_matrix)
{
    (void)result, (void)argc;
    const int32_t program = current_program();
    float world[16];
    gfx_get_matrix(MATRIX_WORLD, world);
    shader_program_set_matrix(program, arg_int(args, 0), 1, world);
}

SHADER_BUILTIN(builtin_shader_set_uniform_matrix_array)
{
    (void)result, (void)argc;
    const int32_t program = current_program();
    const ValueArrayRow* row = arg_row(args, 1, "shader_set_uniform_matrix_array", 16);
    if (!row) return;
    const int32_t matrices = row->count / 16;
    std::vector<float> v(size_t(matrices) * 16);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(value_as_real(&row->items[i]));
    shader_program_set_matrix(program, arg_int(args, 0), matrices, v.data());
}

SHADER_BUILTIN(builtin_shader_is_compiled)
{
    (void)argc;
    value_set_real(result, 0);
    if (const Shader* s = arg_shader(args, "shader_is_compiled")) value_set_real(result, s->has_error ? 0 : 1);
}

SHADER_BUILTIN(builtin_shaders_are_supported)
{
    (void)argc, (void)args;
    value_set_real(result, gfx_shaders_supported() ? 1 : 0);
}

/// The device texture a texture value resolves to: a slot in use, or a page entry whose slot is
/// in use; null otherwise.
Texture* resolve_texture(int32_t value)
{
    if (value == -1) return nullptr;
    return texture_get(texture_value_slot(value));
}

SHADER_BUILTIN(builtin_texture_set_stage)
{
    (void)result, (void)argc;
    const int32_t stage = arg_int(args, 0), value = arg_int(args, 1);
    if (stage < 0 || stage >= 8) return;
    gfx_batch_flush();
    Texture* t = resolve_texture(value);
    // An entry whose slot is not in use changes nothing; -1 and an unused slot unbind.
    if (!t && value >= TEXTURE_VALUE_ENTRY_BASE) return;
    gfx_bind_texture(stage, t, false);
}

SHADER_BUILTIN(builtin_texture_get_texel_width)
{
    (void)argc;
    value_set_real(result, 1);
    const Texture* t = resolve_texture(arg_int(args, 0));
    if (t && t->width > 0) value_set_real(result, 1.0 / t->width);
}

SHADER_BUILTIN(builtin_texture_get_texel_height)
{
    (void)argc;
    value_set_real(result, 1);
    const Texture* t = resolve_texture(arg_int(args, 0));
    if (t && t->height > 0) value_set_real(result, 1.0 / t->height);
}

bool shaders_read(const ImageRegion& r)
{
    load_log_info("Reading the shaders");
    return shader_load_chunk(r);
}

}  // namespace

void shader_register_builtins()
{
    builtin_register("shader_set", builtin_shader_set, 1);
    builtin_register("shader_get_name", builtin_shader_get_name, 1);
    builtin_register("shader_reset", builtin_shader_reset, 1, 0, 0);  // the argument is not read
    builtin_register("shader_current", builtin_shader_current, 0);
    builtin_register("shader_get_uniform", builtin_shader_get_uniform, 2);
    builtin_register("shader_get_sampler_index", builtin_shader_get_sampler_index, 2);
    builtin_register("shader_set_uniform_i", builtin_shader_set_uniform_i, BUILTIN_ARGC_ANY);
    builtin_register("shader_set_uniform_i_array", builtin_shader_set_uniform_i_array, 2);
    builtin_register("shader_set_uniform_f", builtin_shader_set_uniform_f, BUILTIN_ARGC_ANY);
    builtin_register("shader_set_uniform_f_array", builtin_shader_set_uniform_f_array, 2);
    builtin_register("shader_set_uniform_matrix", builtin_shader_set_uniform_matrix, 1);
    builtin_register("shader_set_uniform_matrix_array", builtin_shader_set_uniform_matrix_array, 2);
    builtin_register("shader_is_compiled", builtin_shader_is_compiled, 1);
    builtin_register("shaders_are_supported", builtin_shaders_are_supported, 0);
    builtin_register("texture_set_stage", builtin_texture_set_stage, 2);
    builtin_register("texture_get_texel_width", builtin_texture_get_texel_width, 1);
    builtin_register("texture_get_texel_height", builtin_texture_get_texel_height, 1);
}

void shader_hooks_install()
{
    chunk_reader_add(chunk_tag("SHDR"), shaders_read);
    asset_store_hooks_add(shader_store_clear, shader_store_clear);
}
