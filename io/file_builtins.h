// io/file_builtins.h: the script's file family: binary and text file slots, the older
// single-file text interface, file and folder tests and changes, directory listing, file-name
// parts, running programs and the command-line parameters; the same registration also adds the
// INI, HTTP, JSON, zip and CSV built-ins in their places.
//
// Every name a script passes goes through the sandbox (io/sandbox.h): a name read is looked for
// in the save folder, then in the game folder; everything written goes to the save folder.
// With the game's sandbox-off setting the resolvers pass names unchanged.
//
// The five HTTP built-ins keep their places here with placeholders that write "NAME: not
// available" on the debug channel and answer -1 (the empty text for the last one); the HTTP
// client (net/http_builtins.h) puts the real ones in those places at start-up.
#pragma once

#include <string>
#include <vector>

/// The command-line tokens the parameter built-ins read (installed by the world's hooks; null:
/// no tokens).
extern const std::vector<std::string>* g_command_line_tokens;

/// The fixed name of text handles made from a string (15 bytes).
inline constexpr const char* FILE_STRING_HANDLE_NAME = "(from a string)";

/// Closes every slot and drops the listing, without writing anything, then registers the 75
/// built-ins in their order (docs/format.md, "File built-ins").
void file_builtins_register();
/// Shut-down: closes every open binary slot and every writing text slot (both write back), every
/// reading text slot, and the single-file interface's stream; frees the names and the listing.
void file_slots_free();
