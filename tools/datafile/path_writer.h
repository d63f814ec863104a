// tools/datafile/path_writer.h: writes the PATH chunk (paths with their control points) into a data file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace datafile {

struct PathPointDesc {
    float x = 0.0f, y = 0.0f, speed = 100.0f;
};

struct PathDesc {
    bool empty = false;  // an empty slot (offset 0)
    std::string name;
    int32_t kind = 0;    // 0 straight, 1 smooth; written as it is
    bool closed = true;
    int32_t precision = 4;  // written as it is
    std::vector<PathPointDesc> points;
};

// The PATH chunk body for chunk data starting at image offset `base`: an i32 count, the record
// offsets (0 for empty slots), then each record {name offset, kind, closed, precision, count,
// count x (x, y, speed) as f32} with its name stored in the chunk.
std::vector<uint8_t> paths_chunk(const std::vector<PathDesc>& paths, uint32_t base);

// Builds the data file of `desc` with a PATH chunk added (where `desc.order` names it, else
// after the other chunks). `inner` builds the file (default: `build`), so other writers can
// wrap this one.
using PathInnerBuild = std::function<std::vector<uint8_t>(const GameDesc&, Manifest*)>;
std::vector<uint8_t> build_with_paths(GameDesc desc, const std::vector<PathDesc>& paths, Manifest* manifest = nullptr,
                                      const PathInnerBuild& inner = {});

}  // namespace datafile
