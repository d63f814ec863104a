// gfx/vertex_format_builtins.cpp: the script built-ins that build vertex formats element by element.
#include <cstdio>

#include "gfx/vertex_format.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace {

// Scripts build one vertex format at a time through these calls: begin allocates it, each add call
// appends an element in call order, and end passes it to vformat_register and answers the id. The
// pointer and the next element bit are the state the calls share, so an add or end without a begin
// reports an error and changes nothing. The typed add calls and the custom one all go through add,
// which gives each element its own bit.
VertexFormat* g_building = nullptr;
// Single bit for the next element, starting at 1. It is 0 when nothing is being built and also
// when the format is full, so add tests g_building first to tell the two apart.
uint32_t g_next_bit = 0;

#define VFORMAT_BUILTIN(name) \
    void name(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t argc, const ScriptValue* args)

/// Adds an element to the format being built; a runtime error (the game goes on) when there is none
/// or it is full.
void add(const char* who, int32_t type, int32_t usage)
{
    char text[160];
    if (!g_building) {
        std::snprintf(text, sizeof text, "%s: no vertex format is being built", who);
        runtime_error(text, false);
        return;
    }
    // The 32nd element takes bit 0x80000000 and the shift then leaves 0, so a 33rd call stops here
    // before it can write past the elements array.
    if (g_next_bit == 0) {
        std::snprintf(text, sizeof text, "%s: a vertex format holds at most %d elements", who, VFORMAT_MAX_ELEMENTS);
        runtime_error(text, false);
        return;
    }
    g_building->add_element(type, usage, g_next_bit);
    g_next_bit <<= 1;  // 0 after the 32nd element
}

VFORMAT_BUILTIN(vertex_format_begin)
{
    (void)args;
    value_set_real(result, 0);
    if (argc != 0) {
        runtime_error("vertex_format_begin: takes no arguments", false);
        return;
    }
    // The format already begun keeps its elements and can still be ended.
    if (g_building) {
        runtime_error("vertex_format_begin: another vertex format is being built", false);
        return;
    }
    g_building = new VertexFormat;
    g_next_bit = 1;
}

VFORMAT_BUILTIN(vertex_format_end)
{
    (void)args;
    // Set before the checks, so a failed end answers -1, while begin answers 0 whether it fails or
    // not.
    value_set_real(result, -1);
    if (argc != 0) {
        runtime_error("vertex_format_end: takes no arguments", false);
        return;
    }
    if (!g_building) {
        runtime_error("vertex_format_end: no vertex format is being built", false);
        return;
    }
    // The registry owns the format from here, so the pointer is dropped without a delete.
    const int32_t id = vformat_register(g_building);
    g_building = nullptr;
    g_next_bit = 0;
    value_set_real(result, id);
}

VFORMAT_BUILTIN(vertex_format_delete)
{
    (void)result, (void)argc;
    vformat_delete(arg_int(args, 0));
}

VFORMAT_BUILTIN(vertex_format_add_position) { (void)result, (void)argc, (void)args; add("vertex_format_add_position", VTYPE_FLOAT2, VUSAGE_POSITION); }
VFORMAT_BUILTIN(vertex_format_add_position_3d) { (void)result, (void)argc, (void)args; add("vertex_format_add_position_3d", VTYPE_FLOAT3, VUSAGE_POSITION); }
VFORMAT_BUILTIN(vertex_format_add_colour) { (void)result, (void)argc, (void)args; add("vertex_format_add_colour", VTYPE_COLOUR, VUSAGE_COLOUR); }
VFORMAT_BUILTIN(vertex_format_add_normal) { (void)result, (void)argc, (void)args; add("vertex_format_add_normal", VTYPE_FLOAT3, VUSAGE_NORMAL); }
VFORMAT_BUILTIN(vertex_format_add_texcoord) { (void)result, (void)argc, (void)args; add("vertex_format_add_texcoord", VTYPE_FLOAT2, VUSAGE_TEXCOORD); }

VFORMAT_BUILTIN(vertex_format_add_custom)
{
    (void)result, (void)argc;
    const int32_t type = arg_int(args, 0);
    int32_t usage = arg_int(args, 1);
    char text[160];
    if (type < VTYPE_FLOAT1 || type > VTYPE_UBYTE4) {
        std::snprintf(text, sizeof text, "vertex_format_add_custom: unknown element type %d (1 to 6)", type);
        runtime_error(text, false);
        return;
    }
    if (usage < 1 || usage > 14) {
        std::snprintf(text, sizeof text, "vertex_format_add_custom: unknown element usage %d (1 to 14)", usage);
        runtime_error(text, false);
        return;
    }
    // Both are stored as texture coordinates and share their running index: a usage 5 element
    // after one texcoord is the second of usage 4.
    if (usage == 5 || usage == 6) usage = VUSAGE_TEXCOORD;
    add("vertex_format_add_custom", type, usage);
}

}  // namespace

// Inspection for tests: the format being built.
VertexFormat* vformat_building() { return g_building; }

void vformat_builder_reset()
{
    // The format was never registered, so the builder still owns it; deleting null does nothing.
    delete g_building;
    g_building = nullptr;
    g_next_bit = 0;
}

void vformat_builtins_register()
{
    // Begin and end accept any argument count here because they test argc themselves and report
    // their own error.
    builtin_register("vertex_format_begin", vertex_format_begin, BUILTIN_ARGC_ANY);
    builtin_register("vertex_format_end", vertex_format_end, BUILTIN_ARGC_ANY);
    builtin_register("vertex_format_delete", vertex_format_delete, 1);
    builtin_register("vertex_format_add_position", vertex_format_add_position, 0);
    builtin_register("vertex_format_add_position_3d", vertex_format_add_position_3d, 0);
    builtin_register("vertex_format_add_colour", vertex_format_add_colour, 0);
    builtin_register("vertex_format_add_color", vertex_format_add_colour, 0);
    builtin_register("vertex_format_add_normal", vertex_format_add_normal, 0);
    builtin_register("vertex_format_add_textcoord", vertex_format_add_texcoord, 0);
    builtin_register("vertex_format_add_texcoord", vertex_format_add_texcoord, 0);
    builtin_register("vertex_format_add_custom", vertex_format_add_custom, 2);
}
