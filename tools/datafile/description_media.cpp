// tools/datafile/description_media.cpp: tile sets, sounds and skeleton sprites of a game description.
#include "tools/datafile/description_media.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace datafile {

namespace {

// Turns the tile-set, sound and skeleton-sprite statements of a description into records for the
// chunk writers. Each adder loads its media file whole, reads optional settings from the key/value
// map through value_of and int_of, and appends a record to the PicturesDesc or DescribedAudio it
// was given. Records refer to each other by list position, so an index is taken from a list's size
// just before the push. Audio groups have to be added before the sounds that name them, because
// add_sound looks only at the groups present at that moment. Bad input ends in
// std::invalid_argument.
double value_of(const KeyValues& kv, const char* key, double fallback)
{
    const auto it = kv.find(key);
    if (it == kv.end()) return fallback;
    char* end = nullptr;
    const std::string& s = it->second;
    // end is left at the first character not consumed, which the next check uses. "0x1F" takes the
    // integer branch and gives 31.
    const double v = s.rfind("0x", 0) == 0 ? double(std::strtoull(s.c_str(), &end, 16)) : std::strtod(s.c_str(), &end);
    // The whole text must be consumed: "12px" stops at the p and is refused. The empty text needs
    // its own test, since there end already points at the terminating zero.
    if (s.empty() || *end != 0) throw std::invalid_argument(std::string(key) + " is not a number: " + s);
    return v;
}

// Fractions are cut toward zero, so "2.9" gives 2.
int32_t int_of(const KeyValues& kv, const char* key, int32_t fallback)
{
    return int32_t(value_of(kv, key, double(fallback)));
}

// A page holding the whole picture and one entry covering it; answers the entry's index.
int32_t whole_picture_entry(PicturesDesc& p, std::vector<uint8_t> png, int32_t width, int32_t height)
{
    // The entry stores its sizes as int16_t, and a larger value would not survive the casts below.
    if (width > 32767 || height > 32767) throw std::invalid_argument("pictures larger than 32767 pixels");
    PageDesc page;
    page.png = std::move(png);
    page.width = width;
    page.height = height;
    EntryDesc e;
    e.source_width = e.target_width = e.bounding_width = int16_t(width);
    e.source_height = e.target_height = e.bounding_height = int16_t(height);
    // Taken before the push, so it equals the index the new page is about to get.
    e.page = int16_t(p.pages.size());
    p.pages.push_back(std::move(page));
    p.entries.push_back(e);
    return int32_t(p.entries.size() - 1);
}

// The page file names of an atlas text, in order: a page starts with a line naming a picture file
// (no colon, not indented) after an empty line or at the start.
std::vector<std::string> atlas_pages(const std::string& atlas)
{
    std::vector<std::string> pages;
    std::istringstream in(atlas);
    std::string line;
    // Starts true so that a page name on the very first line counts without an empty line before
    // it.
    bool page_next = true;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of CRLF files. Kept, it would end up in the page's
        // file name and stop an empty line from being recognised.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) {
            page_next = true;
            continue;
        }
        // For the lines "hero.png", "size: 64,64", "head" only the first is taken: the second has
        // a colon, and the third, a plain name, comes when page_next is already false.
        if (page_next && line.find(':') == std::string::npos && line[0] != ' ' && line[0] != '\t')
            pages.push_back(line);
        page_next = false;
    }
    return pages;
}

// "art/hero.atlas" gives "art", and a bare "hero.atlas" gives "." so that the caller can append
// "/" and a page name in both cases.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::vector<uint8_t> file_bytes(const std::string& path)
{
    // Binary mode keeps line-ending translation from altering the bytes. An empty file is no error
    // and gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::invalid_argument("cannot read " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> png_file(const std::string& path, int32_t& width, int32_t& height)
{
    std::vector<uint8_t> bytes = file_bytes(path);
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes are the 8 of the signature, 4 of chunk length, 4 of "IHDR" and 4 each of width and
    // height, so the reads at 16 and 20 stay inside the buffer.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), SIGNATURE, 8) != 0 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        throw std::invalid_argument(path + " is not a PNG file");
    auto be32 = [&](size_t at) {
        // The bytes are widened to unsigned before shifting, so a high first byte does not
        // overflow a signed int. Such a size comes out negative and fails the check for less than
        // 1.
        return int32_t(uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3]);
    };
    width = be32(16);
    height = be32(20);
    if (width < 1 || height < 1 || width > 16384 || height > 16384) throw std::invalid_argument(path + ": bad picture size");
    return bytes;
}

void add_tileset(PicturesDesc& p, const std::string& name, const std::string& path, const KeyValues& kv)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> png = png_file(path, width, height);
    BackgroundDesc b;
    b.name = name;
    b.transparent = true;
    b.entry = whole_picture_entry(p, std::move(png), width, height);
    b.tile_width = int_of(kv, "tile_width", 0);
    b.tile_height = int_of(kv, "tile_height", 0);
    // With either size missing or 0 the picture stays a plain background, and the remaining tile
    // keys are not read.
    if (b.tile_width > 0 && b.tile_height > 0) {
        const int32_t bx = int_of(kv, "border_x", 0), by = int_of(kv, "border_y", 0);
        // The border lies on both sides of a tile. A picture 256 wide with 32-pixel tiles and
        // border 2 holds 256 / 36 = 7 columns.
        const int32_t columns = int_of(kv, "columns", width / (b.tile_width + 2 * bx));
        const int32_t rows = height / (b.tile_height + 2 * by);
        if (bx < 0 || by < 0 || columns < 1 || rows < 1) throw std::invalid_argument("tile set " + name + ": no whole tile fits");
        b.tileset_words[0] = bx;
        b.tileset_words[1] = by;
        b.tileset_words[2] = columns;
        b.frames_per_tile = int_of(kv, "frames", 1);
        // Read through value_of because int_of would squeeze the 64-bit length into 32 bits.
        b.frame_length = int64_t(value_of(kv, "frame_length", 0));
        if (b.frames_per_tile < 1) throw std::invalid_argument("tile set " + name + ": frames must be 1 or more");
        if (kv.count("ids")) {
            std::stringstream list(kv.at("ids"));
            std::string id;
            while (std::getline(list, id, ',')) b.tile_ids.push_back(int32_t(std::strtol(id.c_str(), nullptr, 0)));
            if (b.tile_ids.size() % size_t(b.frames_per_tile) != 0)
                throw std::invalid_argument("tile set " + name + ": ids must be tiles x frames entries");
        } else {
            // Every frame of a tile starts out as the tile itself: with frames=2 the table runs 0,
            // 0, 1, 1, 2, 2.
            for (int32_t t = 0; t < columns * rows; ++t)
                for (int32_t f = 0; f < b.frames_per_tile; ++f) b.tile_ids.push_back(t);
        }
        // Counts tiles, not table entries: 42 ids with 2 frames make 21 tiles. With an explicit
        // list the count follows the list, not the picture.
        b.tile_count = int32_t(b.tile_ids.size()) / b.frames_per_tile;
    }
    p.backgrounds.push_back(std::move(b));
    p.write_backgrounds = true;
}

void add_audio_group(DescribedAudio& audio, const std::string& name)
{
    // The default group takes index 0, so the first group named by a description gets index 1.
    if (!audio.chunks.groups) audio.chunks.groups = std::vector<std::string>{"audiogroup_default"};
    audio.chunks.groups->push_back(name);
}

void add_sound(DescribedAudio& audio, const std::string& name, const std::string& path, const std::string& file_name,
               const KeyValues& kv)
{
    SoundDesc s;
    s.name = name;
    const size_t dot = file_name.rfind('.');
    s.extension = dot == std::string::npos ? "" : file_name.substr(dot);
    s.file = file_name;
    const std::string kind = kv.count("kind") ? kv.at("kind") : s.extension == ".wav" ? "wav" : "decode";
    // The numeric branch is reached only when the kind key holds some other text, so its fallback
    // of 101 is never used.
    s.kind = kind == "wav" ? 101 : kind == "decode" ? 103 : kind == "stream" ? 1 : kind == "stream_memory" ? 102
                                                                                   : int_of(kv, "kind", 101);
    s.gain = float(value_of(kv, "gain", 1.0));
    s.pan = float(value_of(kv, "pan", 0.0));
    s.effects = int_of(kv, "effects", 0);
    if (kv.count("group")) {
        const std::string& g = kv.at("group");
        s.group = -1;
        // Names are tried before numbers, so a group called "2" wins over group number 2. The loop
        // runs to the end, and of two groups with one name the later is chosen.
        if (audio.chunks.groups)
            for (size_t i = 0; i < audio.chunks.groups->size(); ++i)
                if ((*audio.chunks.groups)[i] == g) s.group = int32_t(i);
        // No name matched, so the text has to be a number; anything else makes value_of throw.
        if (s.group < 0) s.group = int_of(kv, "group", 0);
    }
    std::vector<uint8_t> bytes = file_bytes(path);
    // Without audio groups every entry lies in the data file and the group word is kept as given
    // (the older sound path reads it as the preload flag).
    auto& entries = audio.chunks.groups && s.group > 0 ? audio.group_files[s.group] : audio.chunks.entries;
    if (audio.chunks.groups && (s.group < 0 || size_t(s.group) >= audio.chunks.groups->size()))
        throw std::invalid_argument("sound " + name + ": no audio group " + kv.at("group"));
    // The index counts within the chosen list, so each side file numbers its entries from 0,
    // independently of the data file.
    s.audo_index = int32_t(entries.size());
    entries.push_back(std::move(bytes));
    audio.chunks.sounds.push_back(std::move(s));
}

void add_skeleton_sprite(PicturesDesc& p, const std::string& name, const std::string& skeleton_path,
                         const std::string& atlas_path, const KeyValues& kv)
{
    const std::vector<uint8_t> skeleton = file_bytes(skeleton_path), atlas = file_bytes(atlas_path);
    SkeletonBlockDesc block;
    block.skeleton.assign(skeleton.begin(), skeleton.end());
    block.atlas.assign(atlas.begin(), atlas.end());
    for (const std::string& page : atlas_pages(block.atlas)) {
        SkeletonBlockDesc::Page pg;
        // Page names are relative to the atlas file, not to the working directory. png_file also
        // fills in the page's size.
        pg.bytes = png_file(folder_of(atlas_path) + "/" + page, pg.width, pg.height);
        block.pages.push_back(std::move(pg));
    }
    SpriteDesc s;
    s.name = name;
    s.extended = true;
    s.kind = 2;
    s.width = int_of(kv, "width", 64);
    s.height = int_of(kv, "height", 64);
    // Right and bottom are inclusive: a width of 64 gives 63.
    s.right = s.width - 1;
    s.bottom = s.height - 1;
    s.origin_x = int_of(kv, "origin_x", 0);
    s.origin_y = int_of(kv, "origin_y", 0);
    s.collision = int_of(kv, "precise", 1) != 0 ? 1 : 0;
    if (kv.count("speed")) s.speed = float(std::strtod(kv.at("speed").c_str(), nullptr));
    s.speed_type = int_of(kv, "speed_type", s.speed_type);
    s.skeleton_data = skeleton_block(block);
    p.sprites.push_back(std::move(s));
}

}  // namespace datafile
