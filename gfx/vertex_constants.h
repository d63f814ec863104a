// gfx/vertex_constants.h: the named constants of vertex formats: element types and usages.
#pragma once

/// Registers the constants (called through the constant table's family hook).
void constants_register_vertex_formats();
