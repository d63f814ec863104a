// world/builtins/constant_families.h: the families' named constants, in their fixed order.
#pragma once

/// Every family's constants that all games get, in the fixed family order, the operating-system
/// family last (installed as the constant table's family hook).
void constants_register_families();
/// Every family's constants that depend on the data file's header: the groups of the newer or the
/// older systems (installed as the constant table's group hook).
void constants_register_family_groups();
