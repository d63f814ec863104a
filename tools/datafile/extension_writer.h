// tools/datafile/extension_writer.h: writes the EXTN chunk (extension packages, their files and
// functions) into a data file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace datafile {

struct ExtensionFunctionDesc {
    bool empty = false;  // an empty slot (offset 0)
    std::string name, external_name;
    int32_t id = 0;
    int32_t kind = 12;
    int32_t result_kind = 2;          // 1 text, 2 real
    std::vector<int32_t> argument_kinds;  // all written; the count is their number
};

struct ExtensionFileDesc {
    bool empty = false;
    std::string name, init_name, final_name;  // an empty text is written as offset 0
    int32_t kind = 1;
    std::vector<ExtensionFunctionDesc> functions;
};

struct ExtensionPackageDesc {
    bool empty = false;
    std::string name, second, third;
    std::vector<ExtensionFileDesc> files;
};

// The EXTN chunk body for chunk data starting at image offset `base`: an i32 package count and
// the package offsets, then the records {name, second, third, file count, file offsets}, {name,
// final name, init name, kind, function count, function offsets}, {name, id, kind, result kind,
// external name, argument count, argument kinds}, with every text stored in the chunk.
std::vector<uint8_t> extensions_chunk(const std::vector<ExtensionPackageDesc>& packages, uint32_t base);

// Builds the data file of `desc` with an EXTN chunk added (where `desc.order` names it, else
// after the other chunks). `inner` builds the file (default: `build`).
using ExtensionInnerBuild = std::function<std::vector<uint8_t>(const GameDesc&, Manifest*)>;
std::vector<uint8_t> build_with_extensions(GameDesc desc, const std::vector<ExtensionPackageDesc>& packages,
                                           Manifest* manifest = nullptr, const ExtensionInnerBuild& inner = {});

}  // namespace datafile
