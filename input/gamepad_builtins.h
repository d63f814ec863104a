// input/gamepad_builtins.h: the script built-ins over the gamepad table (29 registrations), the
// mapping database start and the standard-controller back end's start.
#pragma once

/// Registers the gamepad built-ins, then starts the mapping database (SDL's database for this
/// platform, the mapping file, the environment variable) and the standard-controller back end.
void builtins_register_gamepad();

/// The fixed texts of the mapping and identifier built-ins.
extern const char* const GAMEPAD_NO_MAPPING_TEXT;
extern const char* const GAMEPAD_NO_IDENTIFIER_TEXT;
extern const char* const GAMEPAD_BAD_INDEX_TEXT;
