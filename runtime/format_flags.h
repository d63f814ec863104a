// runtime/format_flags.h: what the loaded data file says about its own format, as one record.
//
// The data-file reader fills it while it reads the header and the code chunks; every other
// folder only reads it, so none of them needs a reader header for a flag.
#pragma once
#include <cstdint>

struct FormatFlags {
    int32_t id = 0;                ///< 800 from the pre-pass; 700 for "GEN7"/"GENL" in the main pass
    int32_t version = 0;           ///< header byte 1 as the main pass read it
    bool new_bytecode = false;     ///< format version 15 or more
    bool new_systems = false;      ///< header word at +44 is 2 or more
    bool code_present = false;     ///< the file carries byte code (a CODE chunk)
    bool code_precompiled = false; ///< game code is native, compiled into the program
    bool old_code_converted = false; ///< the main pass has converted this file's old byte code
};
extern FormatFlags g_format;

/// Whether the CODE chunk's old byte code (format version 14 and older) still waits for its
/// conversion by the main pass: code objects made before it (OBJT, SCPT, GLOB or rooms read
/// earlier in the file) are checked only once it is converted.
inline bool code_conversion_pending()
{
    return !g_format.new_bytecode && g_format.code_present && !g_format.old_code_converted;
}
