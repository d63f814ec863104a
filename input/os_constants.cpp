// input/os_constants.cpp: the named constants of the operating-system built-in family.
// Seam: the operating-system built-ins are not part of the player yet, so none of their named
// constants is registered.
#include "input/os_constants.h"

void constants_register_os() {}
