// net/net_constants.h: the named constants of networking and native library calls.
#pragma once

/// Registers the constants (called through the constant table's family hook).
void constants_register_networking();
