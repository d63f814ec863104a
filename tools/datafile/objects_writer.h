// tools/datafile/objects_writer.h: writes the OBJT, SCPT and TMLN chunks (objects with their events, scripts, timelines) into a data file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datafile/datafile_writer.h"

namespace datafile {

// An event entry: {int32 event number, int32 code index}; code -1 means no code.
struct EventDesc {
    int32_t type = 0;
    int32_t number = 0;
    int32_t code = -1;
};

struct ObjectDesc {
    bool empty = false;  // an empty slot (offset 0)
    std::string name;
    uint32_t sprite_word = 0xFFFFFFFFu;  // as stored (bits 28-30 clear: bit 31 is a marker)
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    // Physics block (format version 6 and later).
    bool uses_physics = false, sensor = false, awake = true, kinematic = false;
    int32_t shape_kind = 0, collision_group = 0;
    float density = 0.5f, restitution = 0.1f, linear_damping = 0.1f, angular_damping = 0.1f, friction = 0.2f;
    std::vector<std::pair<float, float>> points;
    std::vector<EventDesc> events;
};

struct ScriptDesc {
    bool empty = false;
    std::string name;
    int32_t code = -1;  // CODE entry index
};

struct MomentDesc {
    int32_t time = 0;
    int32_t code = -1;
};

struct TimelineDesc {
    bool empty = false;
    std::string name;
    std::vector<MomentDesc> moments;
};

struct AssetsDesc {
    std::vector<ObjectDesc> objects;      // OBJT, written when non-empty (or `write_objects`)
    std::vector<ScriptDesc> scripts;      // SCPT
    std::vector<TimelineDesc> timelines;  // TMLN
    bool write_objects = false, write_scripts = false, write_timelines = false;
    int32_t event_types = 15;             // event lists per object
};

// The chunk bodies for a file of the given format version whose chunk data starts at image
// offset `base` (every offset inside them is absolute, names are stored in the chunk).
std::vector<uint8_t> objects_chunk(const AssetsDesc& assets, int format_version, uint32_t base);
std::vector<uint8_t> scripts_chunk(const AssetsDesc& assets, uint32_t base);
std::vector<uint8_t> timelines_chunk(const AssetsDesc& assets, uint32_t base);

// Builds the data file of `desc` with the asset chunks added as raw chunks: where
// `desc.order` names them, else SCPT, TMLN and OBJT just before the byte-code chunks (as the
// player expects: FUNC resolves script names).
std::vector<uint8_t> build_with_assets(GameDesc desc, const AssetsDesc& assets, Manifest* manifest = nullptr);

}  // namespace datafile
