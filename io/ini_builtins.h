// io/ini_builtins.h: the script built-ins over one open INI document.
//
// One game document is open at a time (`g_ini_document`). Opening another one or closing writes
// the open one back first when it was changed and came from a file. Built-ins that need the
// document raise a runtime error that does not end the game when none is open.
#pragma once

#include <cstdint>

struct IniFile;
struct ScriptValue;
struct ScriptObject;

extern IniFile* g_ini_document;

/// Registers the eleven INI built-ins in their order: "ini_open_from_string", "ini_open",
/// "ini_close", "ini_read_string", "ini_read_real", "ini_write_string", "ini_write_real",
/// "ini_key_exists", "ini_section_exists", "ini_key_delete", "ini_section_delete".
void ini_builtins_register();
/// Destroys the open document without writing it (registration and tests start clean).
void ini_builtins_reset();
