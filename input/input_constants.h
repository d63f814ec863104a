// input/input_constants.h: the named constants of input and the run-time services.
#pragma once

/// Registers the constants (called through the constant table's family hook).
void constants_register_input();
