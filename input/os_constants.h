// input/os_constants.h: the named constants of the operating-system built-in family.
#pragma once

/// Registers the family's named constants (called last by constants_register_builtin, through its hooks).
void constants_register_os();
