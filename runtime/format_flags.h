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
};
extern FormatFlags g_format;
