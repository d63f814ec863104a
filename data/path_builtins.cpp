// data/path_builtins.cpp: the script built-ins over the path store and paths.
#include "data/path_builtins.h"

#include "data/path.h"
#include "data/path_store.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace {

// Exposes paths to scripts as functions that unpack their arguments, look up the path by the index
// in argument 0 and hand the work to the path functions or the path store. The macro supplies the
// common signature, so result and args are the names available in each body. Getters turn a
// missing path into a fallback value, most setters and edits skip it silently, and duplicate,
// assign, append and delete report an error. builtins_register_paths binds the script names, and
// its argument counts must agree with the indices each body reads.
#define PATH_BUILTIN(name) void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)

// Resolves argument 0 afresh on each call and may answer null, so callers test the pointer before
// using it.
Path* arg_path(const ScriptValue* args) { return path_get(arg_int(args, 0)); }

PATH_BUILTIN(builtin_path_get_name) { value_set_string(result, path_name(arg_int(args, 0))); }
PATH_BUILTIN(builtin_path_exists) { value_set_real(result, path_exists(arg_int(args, 0)) ? 1 : 0); }

PATH_BUILTIN(builtin_path_get_length)
{
    const Path* p = arg_path(args);
    value_set_real(result, p ? double(path_length(p)) : PATH_MISSING_VALUE);
}

// Argument 1 multiplies the stored weighted length: 25 with a factor of 2 gives 50. The product is
// formed in float and only then widened.
PATH_BUILTIN(builtin_path_get_weighted_length)
{
    const Path* p = arg_path(args);
    value_set_real(result, p ? double(path_weighted_length(p) * arg_float(args, 1)) : PATH_MISSING_VALUE);
}

// A missing path gives -1, which cannot be mistaken for straight (0) or smooth (1).
PATH_BUILTIN(builtin_path_get_kind)
{
    const Path* p = arg_path(args);
    value_set_real(result, p ? path_kind(p) : -1);
}

// A missing path answers 0, the same as an open one; a script has to ask path_exists to tell them
// apart.
PATH_BUILTIN(builtin_path_get_closed)
{
    const Path* p = arg_path(args);
    value_set_real(result, p && path_closed(p) ? 1 : 0);
}

// Reports the stored precision, which for a path loaded from a file can lie outside the 0 to 8
// used when generating.
PATH_BUILTIN(builtin_path_get_precision)
{
    const Path* p = arg_path(args);
    value_set_real(result, p ? path_precision(p) : -1);
}

// Counts control points, not generated ones, so 0 is an existing empty path and -1 a missing one.
PATH_BUILTIN(builtin_path_get_number)
{
    const Path* p = arg_path(args);
    value_set_real(result, p ? path_point_count(p) : -1);
}

// One body serves x, y and speed, with the field chosen at compile time by a member pointer. An
// index outside the path is not treated as a missing path: it reads the default point, giving 0, 0
// and 100.
template <float PathControlPoint::*Field>
PATH_BUILTIN(builtin_path_get_point)
{
    const Path* p = arg_path(args);
    value_set_real(result, p ? double(path_get_point(p, arg_int(args, 1)).*Field) : PATH_MISSING_VALUE);
}

// Argument 1 is a fraction of the plain length, clamped to 0..1, not a point index. Each call
// repeats the whole search along the polyline, so reading x, y and speed costs three searches.
template <float PathPosition::*Field>
PATH_BUILTIN(builtin_path_get_at)
{
    const Path* p = arg_path(args);
    value_set_real(result, p ? double(path_position_at(p, arg_float(args, 1)).*Field) : PATH_MISSING_VALUE);
}

PATH_BUILTIN(builtin_path_set_kind)
{
    (void)result;
    // No range check is needed here, as path_set_kind stores 0 for a value other than 0 or 1.
    if (Path* p = arg_path(args)) path_set_kind(p, arg_int(args, 1));
}

PATH_BUILTIN(builtin_path_set_closed)
{
    (void)result;
    if (Path* p = arg_path(args)) path_set_closed(p, arg_bool(args, 1));
}

PATH_BUILTIN(builtin_path_set_precision)
{
    (void)result;
    if (Path* p = arg_path(args)) path_set_precision(p, arg_int(args, 1));
}

// Has no arguments to read, so the signature is written out with args unnamed instead of using the
// macro.
void builtin_path_add(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_real(result, path_add());
}

PATH_BUILTIN(builtin_path_duplicate)
{
    // Tested before the store is asked, so a missing source gives an error and 0, while an
    // existing one gives whatever the store answers.
    if (!arg_path(args)) {
        runtime_error("path_duplicate: the path does not exist", false);
        value_set_real(result, 0);
        return;
    }
    value_set_real(result, path_store_duplicate(arg_int(args, 0)));
}

PATH_BUILTIN(builtin_path_assign)
{
    (void)result;
    // Both indices go to the store unchecked; one message covers whatever reason it has for
    // answering false.
    if (!path_store_assign(arg_int(args, 0), arg_int(args, 1)))
        runtime_error("path_assign: the path cannot be assigned", false);
}

PATH_BUILTIN(builtin_path_append)
{
    (void)result;
    Path* p = arg_path(args);
    if (!p) {
        runtime_error("path_append: the destination path does not exist", false);
        runtime_error("path_append: nothing was appended", false);
        return;
    }
    // Only the destination is reported when missing. A missing source arrives as null, which
    // path_append ignores, and naming the same path twice doubles its points.
    path_append(p, path_get(arg_int(args, 1)));
}

PATH_BUILTIN(builtin_path_delete)
{
    // Separates the two ways to get 0: a missing path also raises an error, while a deletion the
    // store turns down gives 0 with no message from here.
    if (!arg_path(args)) {
        runtime_error("path_delete: the path does not exist", false);
        value_set_real(result, 0);
        return;
    }
    value_set_real(result, path_store_delete(arg_int(args, 0)) ? 1 : 0);
}

PATH_BUILTIN(builtin_path_add_point)
{
    (void)result;
    // The index answered by path_add_point is dropped, so a script that needs it has to read
    // path_get_number and subtract 1.
    if (Path* p = arg_path(args)) path_add_point(p, arg_float(args, 1), arg_float(args, 2), arg_float(args, 3));
}

// The index may equal the point count, which appends. Other indices outside the path are ignored
// without an error.
PATH_BUILTIN(builtin_path_insert_point)
{
    (void)result;
    if (Path* p = arg_path(args))
        path_insert_point(p, arg_int(args, 1), arg_float(args, 2), arg_float(args, 3), arg_float(args, 4));
}

// Unlike insertion, the index must name an existing point: with 3 points, 3 is valid for inserting
// but does nothing here.
PATH_BUILTIN(builtin_path_change_point)
{
    (void)result;
    if (Path* p = arg_path(args))
        path_change_point(p, arg_int(args, 1), arg_float(args, 2), arg_float(args, 3), arg_float(args, 4));
}

PATH_BUILTIN(builtin_path_delete_point)
{
    (void)result;
    if (Path* p = arg_path(args)) path_delete_point(p, arg_int(args, 1));
}

// Wraps an edit that needs nothing but the path. The function is a template argument, so each edit
// becomes its own instance with the signature the registry takes.
template <void (*Edit)(Path*)>
PATH_BUILTIN(builtin_path_edit)
{
    (void)result;
    if (Path* p = arg_path(args)) Edit(p);
}

// Argument 1 is in degrees and turns the path from its present shape, so repeated calls add up.
PATH_BUILTIN(builtin_path_rotate)
{
    (void)result;
    if (Path* p = arg_path(args)) path_rotate(p, arg_float(args, 1));
}

// The two factors apply to x and y separately about the bounding box centre. A negative factor
// mirrors that axis, and 0 flattens the path in a way no later scaling can undo.
PATH_BUILTIN(builtin_path_scale)
{
    (void)result;
    if (Path* p = arg_path(args)) path_scale(p, arg_float(args, 1), arg_float(args, 2));
}

PATH_BUILTIN(builtin_path_shift)
{
    (void)result;
    if (Path* p = arg_path(args)) path_shift(p, arg_float(args, 1), arg_float(args, 2));
}

#undef PATH_BUILTIN

}  // namespace

// The last number is one more than the highest argument index the body reads, for example 5 for
// path_insert_point, which reads 0 to 4. The bodies ignore the count they are passed, so this
// number must change together with them.
void builtins_register_paths()
{
    builtin_register("path_get_name", builtin_path_get_name, 1);
    builtin_register("path_exists", builtin_path_exists, 1);
    // A second script name for the function registered as path_get_name.
    builtin_register("path_name", builtin_path_get_name, 1);
    builtin_register("path_get_length", builtin_path_get_length, 1);
    builtin_register("path_get_weighted_length", builtin_path_get_weighted_length, 2);
    builtin_register("path_get_kind", builtin_path_get_kind, 1);
    builtin_register("path_get_closed", builtin_path_get_closed, 1);
    builtin_register("path_get_precision", builtin_path_get_precision, 1);
    builtin_register("path_get_number", builtin_path_get_number, 1);
    builtin_register("path_get_point_x", builtin_path_get_point<&PathControlPoint::x>, 2);
    builtin_register("path_get_point_y", builtin_path_get_point<&PathControlPoint::y>, 2);
    builtin_register("path_get_point_speed", builtin_path_get_point<&PathControlPoint::speed>, 2);
    builtin_register("path_get_x", builtin_path_get_at<&PathPosition::x>, 2);
    builtin_register("path_get_y", builtin_path_get_at<&PathPosition::y>, 2);
    builtin_register("path_get_speed", builtin_path_get_at<&PathPosition::speed>, 2);
    builtin_register("path_set_kind", builtin_path_set_kind, 2);
    builtin_register("path_set_closed", builtin_path_set_closed, 2);
    builtin_register("path_set_precision", builtin_path_set_precision, 2);
    builtin_register("path_add", builtin_path_add, 0);
    builtin_register("path_duplicate", builtin_path_duplicate, 1);
    builtin_register("path_assign", builtin_path_assign, 2);
    builtin_register("path_append", builtin_path_append, 2);
    builtin_register("path_delete", builtin_path_delete, 1);
    builtin_register("path_add_point", builtin_path_add_point, 4);
    builtin_register("path_insert_point", builtin_path_insert_point, 5);
    builtin_register("path_change_point", builtin_path_change_point, 5);
    builtin_register("path_delete_point", builtin_path_delete_point, 2);
    // Removes the points but keeps the path, its index and its settings, unlike path_delete.
    builtin_register("path_clear_points", builtin_path_edit<path_clear>, 1);
    builtin_register("path_reverse", builtin_path_edit<path_reverse>, 1);
    builtin_register("path_mirror", builtin_path_edit<path_mirror>, 1);
    builtin_register("path_flip", builtin_path_edit<path_flip>, 1);
    builtin_register("path_rotate", builtin_path_rotate, 2);
    builtin_register("path_scale", builtin_path_scale, 3);
    builtin_register("path_shift", builtin_path_shift, 3);
}
