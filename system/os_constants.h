// system/os_constants.h: the named constants of the operating-system built-in family.
#pragma once

/// Registers the family's named constants that every game gets (the last family's, through the
/// constant table's hook).
void constants_register_os();
/// Registers the groups that only games of the older systems, or only of the newer ones, get.
void constants_register_os_groups();
