// assets/asset_constants.h: the named constants of sprites and backgrounds.
#pragma once

/// Registers the constants (called through the constant table's family hook).
void constants_register_pictures();
