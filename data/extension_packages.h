// data/extension_packages.h: the game's extension packages as the data file declares them: named
// groups of files, each naming a native library, the functions scripts call in it, its init and
// final functions and its constants. Read from the EXTN chunk, or record by record from a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/data_image.h"


/// Slots of argument kinds a function record keeps.
constexpr int32_t EXTENSION_KIND_SLOTS = 16;
/// The largest function id a data file may declare: a larger id (or a negative one) is a load
/// error, so the per-id tables stay small.
constexpr int32_t EXTENSION_ID_MAX = 65535;
/// Argument and result kinds.
constexpr int32_t EXTENSION_KIND_TEXT = 1;
constexpr int32_t EXTENSION_KIND_REAL = 2;

struct ExtensionFunction {
    std::string name;           ///< what scripts call it
    std::string external_name;  ///< the entry looked up in the library
    int32_t kind = 0;           ///< declared calling convention (12, or other)
    int32_t id = 0;             ///< its FunctionId is 500000 + id
    int32_t argument_count = -1;
    int32_t argument_kinds[EXTENSION_KIND_SLOTS] = {};
    int32_t result_kind = EXTENSION_KIND_REAL;
    /// Kind of argument slot `i`; slots past the kept ones read as real.
    int32_t argument_kind(int32_t i) const
    {
        return i >= 0 && i < EXTENSION_KIND_SLOTS ? argument_kinds[i] : EXTENSION_KIND_REAL;
    }
};

struct ExtensionConstant {
    std::string name, value;
};

struct ExtensionFile {
    std::string name;  ///< the native library's file name
    int32_t kind = 0;
    std::string init_name, final_name;
    std::vector<ExtensionFunction> functions;
    std::vector<ExtensionConstant> constants;
};

struct ExtensionPackage {
    std::string name;
    std::string second, third;  ///< kept, not used at run time
    std::vector<ExtensionFile> files;
};

/// The packages in chunk order; an empty slot (no package there, or dropped at binding) is null.
extern std::vector<std::unique_ptr<ExtensionPackage>> g_extension_packages;

/// Reads the EXTN chunk into g_extension_packages (replacing what was there). Every count,
/// record offset and text is checked against the chunk and the image; an id outside 0 to
/// EXTENSION_ID_MAX or a negative count is refused. False with the load error set.
bool extension_chunk_load(const ImageRegion& chunk);
/// Empties g_extension_packages.
void extension_packages_clear();
