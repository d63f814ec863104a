// assets/shader_builtins.h: the shader family of built-ins and the joining of shaders to the reader.
#pragma once

/// Registers the 17 shader built-ins in their fixed order.
void shader_register_builtins();
/// Adds the SHDR reader to the main chunk pass and the shader table to the clearing at the start
/// of a load and the freeing at shut-down. Again is harmless.
void shader_hooks_install();
