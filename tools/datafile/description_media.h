// tools/datafile/description_media.h: the game description's statements for media read from files
// beside it: tile sets (backgrounds with tile information), sounds with their audio groups, and
// skeleton sprites.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/datafile/audio_writer.h"
#include "tools/datafile/pictures_writer.h"

namespace datafile {

using KeyValues = std::map<std::string, std::string>;

/// The sounds of a description: the SOND, AGRP and AUDO chunks of the data file, and the AUDO
/// entries of the groups that live in side files (audio_group_<n>.dat) by group number.
struct DescribedAudio {
    AudioDesc chunks;
    std::map<int32_t, std::vector<std::optional<std::vector<uint8_t>>>> group_files;
    bool empty() const { return chunks.sounds.empty() && !chunks.groups; }
};

/// tileset <name> <file.png> [tile_width=N] [tile_height=N] [border_x=N] [border_y=N] [columns=N]
///         [frames=N] [frame_length=MICROSECONDS] [ids=a,b,c,...]
/// A background on a texture page of its own. With a tile size it is a tile set: `columns` defaults
/// to the tiles that fit across the picture, the tile-id table to every tile of the picture once
/// (tile t names image tile t) unless `ids` lists it (tile count x frames entries).
void add_tileset(PicturesDesc& pictures, const std::string& name, const std::string& path, const KeyValues& kv);

/// audio_group <name>: a further audio group (group 0, "audiogroup_default", is made with the first).
void add_audio_group(DescribedAudio& audio, const std::string& name);

/// sound <name> <file.wav|file.ogg> [kind=wav|decode|stream|stream_memory|N] [group=<name>|N]
///       [gain=F] [pan=F] [effects=N]
/// The file's bytes become an AUDO entry: of the data file for group 0 or when the description
/// has no audio groups, else of that group's side file. `kind` defaults to wav for .wav files and
/// decode for others; stream names the file itself, which must lie beside the data file.
void add_sound(DescribedAudio& audio, const std::string& name, const std::string& path, const std::string& file_name,
               const KeyValues& kv);

/// skeleton_sprite <name> <skeleton.json> <file.atlas> [width=N] [height=N] [origin_x=N] [origin_y=N]
/// A skeleton sprite whose pages are the PNG files the atlas names (beside the atlas, in its order).
void add_skeleton_sprite(PicturesDesc& pictures, const std::string& name, const std::string& skeleton_path,
                         const std::string& atlas_path, const KeyValues& kv);

/// The bytes of a file; refused with a message naming it when it cannot be read.
std::vector<uint8_t> file_bytes(const std::string& path);
/// A PNG file's bytes and size (from its header chunk); refused when it is not a PNG.
std::vector<uint8_t> png_file(const std::string& path, int32_t& width, int32_t& height);

}  // namespace datafile
