// gfx/vertex_constants.cpp: the named constants of vertex formats: the element types and usages
// that a custom element takes.
#include "gfx/vertex_constants.h"

#include "gfx/vertex_format.h"
#include "runtime/constants.h"

namespace {

constexpr NamedConstant VERTEX_FORMATS[] = {
    {"vertex_type_float1", VTYPE_FLOAT1},          {"vertex_type_float2", VTYPE_FLOAT2},
    {"vertex_type_float3", VTYPE_FLOAT3},          {"vertex_type_float4", VTYPE_FLOAT4},
    {"vertex_type_colour", VTYPE_COLOUR},          {"vertex_type_ubyte4", VTYPE_UBYTE4},
    {"vertex_usage_position", VUSAGE_POSITION},    {"vertex_usage_colour", VUSAGE_COLOUR},
    {"vertex_usage_normal", VUSAGE_NORMAL},        {"vertex_usage_texcoord", VUSAGE_TEXCOORD},
};

}  // namespace

void constants_register_vertex_formats() { constants_add_table(VERTEX_FORMATS); }
