// tools/datafile/room_writer.cpp: writes the ROOM chunk (rooms with views, backgrounds, instances and tiles) and reads rooms and objects from a game description.
#include "tools/datafile/room_writer.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tools/builtin_names/builtin_name_table.h"

namespace datafile {

namespace {

// A chunk body being laid out: words at local offsets, fixed up by the chunk's base.
struct Body {
    std::vector<uint8_t> bytes;
    uint32_t base = 0;
    uint32_t size() const { return uint32_t(bytes.size()); }
    // Grows the body by n zero bytes and answers the local offset of the first. Callers keep
    // offsets and not pointers, because a later call may move the buffer. Words that are never
    // written stay 0, and the lists use that to mark absent entries.
    uint32_t reserve(uint32_t n)
    {
        uint32_t at = size();
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
    // Copies the word in the host's byte order; memcpy lets `at` be any byte position. The four
    // bytes must have been reserved before, as put does not grow the body.
    void put(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void put_i(uint32_t at, int32_t v) { put(at, uint32_t(v)); }
    void put_f(uint32_t at, float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        put(at, v);
    }
    // An absolute offset of a local position.
    uint32_t abs(uint32_t local) const { return base + local; }
    // A NUL-terminated text in the body; answers its absolute offset (0 for the empty text
    // when `none_if_empty`).
    uint32_t text(const std::string& s, bool none_if_empty)
    {
        if (s.empty() && none_if_empty) return 0;
        // The extra byte is the terminator, already 0 from reserve. The padding after it keeps the
        // body a whole number of words: "abc" takes 4 bytes and "abcd" takes 8. An empty text that
        // is not skipped above takes 4 bytes as well.
        uint32_t at = reserve(uint32_t(s.size()) + 1);
        std::memcpy(bytes.data() + at, s.data(), s.size());
        while (bytes.size() % 4) bytes.push_back(0);
        return abs(at);
    }
};

int32_t boolean(bool b) { return b ? 1 : 0; }

}  // namespace

// Writes the room list first, then for each room a 92-byte record followed by its backgrounds,
// views, instances, tiles, layer block and texts. Positions are handled as local offsets and
// turned into image offsets by abs when they are stored. `base` changes only the values of those
// offsets and not the number of bytes, and build_with_rooms depends on that when it calls this
// twice.
std::vector<uint8_t> rooms_chunk(const std::vector<RoomDesc>& rooms, uint32_t base, int32_t first_instance_id,
                                 int32_t first_tile_id)
{
    Body b;
    b.base = base;
    b.reserve(4 + 4 * uint32_t(rooms.size()));
    b.put(0, uint32_t(rooms.size()));
    // Both counters run on through all rooms and do not restart per room, so ids handed out here
    // are unique among themselves and follow room order.
    int32_t next_instance = first_instance_id, next_tile = first_tile_id;
    for (size_t r = 0; r < rooms.size(); ++r) {
        const RoomDesc& room = rooms[r];
        // An empty room still has its slot in the list, with offset 0, so the rooms after it keep
        // their index.
        if (room.empty) continue;
        if (room.backgrounds.size() > 8 || room.views.size() > 8)
            throw std::invalid_argument("room " + room.name + " has more than 8 backgrounds or views");
        uint32_t rec = b.reserve(92);
        b.put(4 + 4 * uint32_t(r), b.abs(rec));
        b.put_i(rec + 8, room.width);
        b.put_i(rec + 12, room.height);
        b.put_i(rec + 16, room.speed);
        b.put_i(rec + 20, boolean(room.persistent));
        b.put(rec + 24, room.colour);
        b.put_i(rec + 28, boolean(room.show_colour));
        b.put_i(rec + 32, room.creation_code);
        // Packs two 16-bit values into one word, the flags in the low half and the version in the
        // high half: flags 0x3 and version 2 give 0x00020003.
        b.put(rec + 36, uint32_t(room.flags) | uint32_t(uint16_t(room.version)) << 16);
        b.put_i(rec + 56, boolean(room.physics));
        b.put_f(rec + 76, room.gravity_x);
        b.put_f(rec + 80, room.gravity_y);
        b.put_f(rec + 84, room.pixels_to_metres);
        // Holds for rooms of version 0 or 1. From version 2 on, the offset of the layer block
        // replaces this word further down.
        b.put(rec + 88, room.word_88);
        // Backgrounds.
        uint32_t list = b.reserve(4 + 4 * uint32_t(room.backgrounds.size()));
        // `list` stays a local offset for the writes that follow, and only the stored word is an
        // image offset: with base 1000, a list at local 100 is stored as 1100. Passing an abs
        // value to put would write at the wrong place.
        b.put(rec + 40, b.abs(list));
        b.put(list, uint32_t(room.backgrounds.size()));
        for (size_t i = 0; i < room.backgrounds.size(); ++i) {
            const RoomBackgroundDesc& g = room.backgrounds[i];
            // As with empty rooms, an absent slot keeps offset 0 and the slots after it keep their
            // number.
            if (!g.present) continue;
            uint32_t at = b.reserve(40);
            b.put(list + 4 + 4 * uint32_t(i), b.abs(at));
            b.put_i(at + 0, boolean(g.visible));
            b.put_i(at + 4, boolean(g.foreground));
            b.put_i(at + 8, g.index);
            b.put_i(at + 12, g.x);
            b.put_i(at + 16, g.y);
            b.put_i(at + 20, boolean(g.tile_horizontal));
            b.put_i(at + 24, boolean(g.tile_vertical));
            b.put_i(at + 28, g.speed_horizontal);
            b.put_i(at + 32, g.speed_vertical);
            b.put_i(at + 36, boolean(g.stretch));
        }
        // Views.
        list = b.reserve(4 + 4 * uint32_t(room.views.size()));
        b.put(rec + 44, b.abs(list));
        b.put(list, uint32_t(room.views.size()));
        for (size_t i = 0; i < room.views.size(); ++i) {
            const RoomViewDesc& v = room.views[i];
            if (!v.present) continue;
            uint32_t at = b.reserve(56);
            b.put(list + 4 + 4 * uint32_t(i), b.abs(at));
            // The order of this array is the record's layout: word k goes to +4k, and 14 words
            // fill the 56 bytes. Moving an element moves its field in the file.
            const int32_t words[14] = {boolean(v.visible), v.view_x,         v.view_y,          v.view_width,
                                       v.view_height,      v.port_x,         v.port_y,          v.port_width,
                                       v.port_height,      v.border_horizontal, v.border_vertical, v.speed_horizontal,
                                       v.speed_vertical,   v.followed_object};
            for (int k = 0; k < 14; ++k) b.put_i(at + 4 * uint32_t(k), words[k]);
        }
        // Instances.
        if (room.write_instance_list) {
            // When the list is not written, the word at +48 stays 0 and the room's instances take
            // no ids from the counter. An empty list that is written differs from that: it has an
            // offset and a count of 0.
            list = b.reserve(4 + 4 * uint32_t(room.instances.size()));
            b.put(rec + 48, b.abs(list));
            b.put(list, uint32_t(room.instances.size()));
            for (size_t i = 0; i < room.instances.size(); ++i) {
                const RoomInstanceDesc& d = room.instances[i];
                uint32_t at = b.reserve(48);
                b.put(list + 4 + 4 * uint32_t(i), b.abs(at));
                b.put_i(at + 0, d.x);
                b.put_i(at + 4, d.y);
                b.put_i(at + 8, d.object);
                // An id of 0 asks for the next free one, and the counter moves only then. With a
                // first id of 100001, instances with ids 0, 500, 0 are written as 100001, 500,
                // 100002. parse_world_description counts in the same way for its layer lists, so
                // the two must change together.
                b.put_i(at + 12, d.id != 0 ? d.id : next_instance++);
                b.put_i(at + 16, d.creation_code);
                b.put_f(at + 20, d.scale_x);
                b.put_f(at + 24, d.scale_y);
                b.put_f(at + 28, d.image_speed);
                b.put_i(at + 32, d.image_index);
                b.put(at + 36, d.colour);
                b.put_f(at + 40, d.angle);
                b.put_i(at + 44, d.pre_create_code);
            }
        }
        // Tiles.
        if (room.write_tile_list) {
            list = b.reserve(4 + 4 * uint32_t(room.tiles.size()));
            b.put(rec + 52, b.abs(list));
            b.put(list, uint32_t(room.tiles.size()));
            for (size_t i = 0; i < room.tiles.size(); ++i) {
                const RoomTileDesc& t = room.tiles[i];
                uint32_t at = b.reserve(48);
                b.put(list + 4 + 4 * uint32_t(i), b.abs(at));
                // Nine words fill +0 to +32, which puts the scales at +36 and +40. The ninth is
                // the id, given by the same rule as for instances but from the tile counter.
                const int32_t words[9] = {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth,
                                          t.id != 0 ? t.id : next_tile++};
                for (int k = 0; k < 9; ++k) b.put_i(at + 4 * uint32_t(k), words[k]);
                b.put_f(at + 36, t.scale_x);
                b.put_f(at + 40, t.scale_y);
                b.put(at + 44, t.colour);
            }
        }
        if (room.version >= 2) {
            // The layer block starts at the current end of the body. That is a multiple of 4,
            // because each piece reserved so far is made of whole words and text pads itself. The
            // block stores absolute offsets, so it has to be told its image offset before it is
            // built.
            const uint32_t layers = b.size();
            const std::vector<uint8_t> block = room_layers_block(room.layers, b.abs(layers));
            b.bytes.insert(b.bytes.end(), block.begin(), block.end());
            // Replaces word_88 written above, so a value given there has no effect in a room of
            // version 2 or later.
            b.put(rec + 88, b.abs(layers));
        }
        // A room's name gets a text even when it is empty, while an empty caption is stored as
        // offset 0. Both texts come after the lists, so the record's first two words are filled in
        // last.
        b.put(rec + 0, b.text(room.name, false));
        b.put(rec + 4, b.text(room.caption, true));
    }
    return b.bytes;
}

// Adds the ROOM chunk to the description and builds the file with `inner`, or with plain build
// when `inner` is empty. The description is taken by value, so the raised last ids and the added
// chunk do not reach the caller's copy.
std::vector<uint8_t> build_with_rooms(GameDesc desc, const std::vector<RoomDesc>& rooms, Manifest* manifest,
                                      const InnerBuild& inner)
{
    InnerBuild run = inner ? inner : InnerBuild([](const GameDesc& d, Manifest* m) { return build(d, m); });
    // Without a header, numbering starts at these fixed values. The instance start must equal the
    // one in parse_world_description, as layers already hold ids counted from there.
    int32_t first_instance = desc.header ? desc.header->last_instance + 1 : 100001;
    int32_t first_tile = desc.header ? desc.header->last_tile + 1 : 10000001;
    // Ids given by the writer stay at or below the header's last ids, where the player's id
    // counters start.
    if (desc.header) {
        int32_t instances = 0, tiles = 0;
        for (const RoomDesc& r : rooms) {
            // The comparison adds 1 for each instance that has no id of its own. With a last
            // instance of 100000 and two such instances, they get 100001 and 100002, and the
            // header's last id becomes 100002.
            for (const RoomInstanceDesc& i : r.instances) instances += i.id == 0;
            for (const RoomTileDesc& t : r.tiles) tiles += t.id == 0;
        }
        // The first ids are taken before the header's values are raised below. In the other order
        // the new ids would start above the last ids the header states.
        first_instance = desc.header->last_instance + 1;
        first_tile = desc.header->last_tile + 1;
        desc.header->last_instance += instances;
        desc.header->last_tile += tiles;
    }
    // The chunk's size does not depend on where it lands: lay the file out once with a
    // placeholder, then write the real body at the offset found.
    size_t k = desc.raw.size();
    // The placeholder is built with the same first ids as the real body, so the two differ only in
    // their offsets. The index k remembers which raw chunk to replace.
    desc.raw.push_back({"ROOM", rooms_chunk(rooms, 0, first_instance, first_tile)});
    Manifest first;
    run(desc, &first);
    // Stays 0 if the first run's manifest lists no ROOM chunk; otherwise it becomes the chunk's
    // offset in that run.
    uint32_t base = 0;
    for (const Manifest::Chunk& c : first.chunks)
        if (c.tag == "ROOM") base = c.offset;
    // The new body has the placeholder's size, so in the second run the chunk lands where the
    // first run found it. Anything that made the size depend on `base` would break this.
    desc.raw[k].data = rooms_chunk(rooms, base, first_instance, first_tile);
    return run(desc, manifest);
}

namespace {

// Splits at white space, so a value in a statement cannot contain blanks. A blank line gives an
// empty vector, and callers must check for that before they read word 0.
std::vector<std::string> words_of(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

double number_of(const std::string& s)
{
    char* end = nullptr;
    // Text that starts with 0x is read as unsigned hexadecimal, so 0xFF gives 255; anything else
    // goes through strtod, which also takes signs, fractions and exponents. A double holds each
    // 32-bit value exactly, so colours pass through unchanged.
    double v = s.rfind("0x", 0) == 0 ? double(std::strtoull(s.c_str(), &end, 16)) : std::strtod(s.c_str(), &end);
    // The first test catches text with no number at all, the empty text included, and the second
    // catches trailing characters, as in "12px". The exception type matters: event_type_of and
    // parse_world_description catch invalid_argument.
    if (end == s.c_str() || *end != 0) throw std::invalid_argument("not a number: " + s);
    return v;
}

// A number, or the name of one of the player's named constants with a number for a value.
double number_or_constant(const std::string& s)
{
    // Only text that begins with a letter or an underscore is looked up as a constant; signs and
    // digits go to number_of. The cast is needed because isalpha is undefined for negative char
    // values.
    const bool word = !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
    if (!word || s.rfind("0x", 0) == 0) return number_of(s);
    const BuiltinConstantEntry* at = builtin_constant_entry(s);
    if (!at) throw std::invalid_argument("unknown name " + s + ": not a number and no named constant");
    return at->value;
}

// An event type by its name or its number; a word that is neither is refused with the names.
int32_t event_type_of(const std::string& s)
{
    // A type without a name in this table, such as 11, can still be given by its number.
    static const std::vector<std::pair<std::string, int32_t>> types = {
        {"create", 0}, {"destroy", 1},  {"alarm", 2},     {"step", 3},        {"collision", 4},
        {"keyboard", 5}, {"mouse", 6},  {"other", 7},     {"draw", 8},        {"keypress", 9},
        {"keyrelease", 10}, {"cleanup", 12}, {"gesture", 13}, {"precreate", 14},
    };
    std::vector<std::string> names;
    for (const auto& [name, type] : types) {
        if (name == s) return type;
        names.push_back(name);
    }
    // The exception from number_of is dropped on purpose, so that the message below, with the
    // nearest and the accepted names, is reported in its place.
    try {
        return int32_t(number_of(s));
    } catch (const std::invalid_argument&) {
    }
    std::string expected;
    for (const std::string& name : names) expected += (expected.empty() ? "" : ", ") + name;
    throw std::invalid_argument("unknown event type '" + s + "'" + names_nearest_hint(s, names) +
                                ": expected one of " + expected + ", or a number");
}

// Statements of sounds, skeleton sprites and extensions, read by their own functions below.
bool world_statement(const std::string& word)
{
    // parse_world_description takes lines that start with one of these words for itself and hands
    // the others to parse_description. A new statement therefore needs its word here as well as
    // its own branch in the last pass.
    return word == "object" || word == "event" || word == "room" || word == "instance" || word == "tile" ||
           word == "background" || word == "view" || word == "script" || word == "sprite" || word == "layer" ||
           word == "layer_tile" || word == "layer_sprite" || word == "timeline" || word == "moment" ||
           word == "tileset" || word == "cells" || word == "audio_group" || word == "sound" ||
           word == "skeleton_sprite" || word == "path" || word == "point" || word == "vector_sprite" ||
           word == "font" || word == "shader" || word == "extension" ||
           word == "extension_function";
}

// Empty items are dropped: "real,,text" gives two items, and an empty text gives none.
// add_extension relies on the latter when args= is left out.
std::vector<std::string> comma_list(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

// path <name> [kind=0|1] [closed=0|1] [precision=N] starts a path; point <x> <y> [speed] adds a
// control point to the last one (speed 100 when left out).
void path_statement(std::vector<PathDesc>& paths, const std::string& cmd, const std::vector<std::string>& args,
                    std::map<std::string, std::string>& kv)
{
    // The count test has to come first: kv[key] on a missing key would insert an empty value,
    // which number_of refuses.
    auto num = [&](const char* key, double fallback) { return kv.count(key) ? number_of(kv[key]) : fallback; };
    if (cmd == "path") {
        if (args.empty()) throw std::invalid_argument("usage: path <name> [kind=0|1] [closed=0|1] [precision=N]");
        PathDesc p;
        p.name = args[0];
        // Keys that are left out give kind 0, a closed path and precision 4.
        p.kind = int32_t(num("kind", 0));
        p.closed = num("closed", 1) != 0;
        p.precision = int32_t(num("precision", 4));
        paths.push_back(p);
        return;
    }
    if (args.size() < 2) throw std::invalid_argument("usage: point <x> <y> [speed]");
    // A point carries no path name and goes to the path added last, so the order of the statements
    // decides where it belongs.
    if (paths.empty()) throw std::invalid_argument("point before any path");
    paths.back().points.push_back({float(number_of(args[0])), float(number_of(args[1])),
                                   float(args.size() > 2 ? number_of(args[2]) : 100)});
}

// A font statement: a named font without glyphs or texture-page entry.
FontDesc font_statement(const std::string& name, std::map<std::string, std::string>& kv)
{
    FontDesc f;
    f.name = name;
    // Without face=, the font's own name also serves as the face.
    f.face = kv.count("face") ? kv["face"] : name;
    // The size and the character range are set only when given; otherwise the defaults of FontDesc
    // stay.
    if (kv.count("size")) f.size = float(number_of(kv["size"]));
    if (kv.count("first")) f.first = uint16_t(number_of(kv["first"]));
    if (kv.count("last")) f.last = int32_t(number_of(kv["last"]));
    return f;
}

// A shader statement: a named entry with optional GLSL sources (slots 2 and 3), given inline
// (a text without blanks) or as files beside the description (vertex_file=, fragment_file=).
ShaderDesc shader_statement(const std::string& name, std::map<std::string, std::string>& kv,
                            const std::function<std::string(const std::string&)>& beside)
{
    ShaderDesc sh;
    sh.name = name;
    // Reads the file named by the key's value, located through `beside`, and keeps its bytes as
    // they are, line breaks included. It is called only after the key is known to exist.
    auto text_of = [&](const char* key) {
        const std::vector<uint8_t> bytes = file_bytes(beside(kv[key]));
        return std::string(bytes.begin(), bytes.end());
    };
    if (kv.count("vertex")) sh.sources[2] = kv["vertex"];
    if (kv.count("fragment")) sh.sources[3] = kv["fragment"];
    // The file keys are handled after the inline ones, so when both are given for a slot, the
    // file's text wins.
    if (kv.count("vertex_file")) sh.sources[2] = text_of("vertex_file");
    if (kv.count("fragment_file")) sh.sources[3] = text_of("fragment_file");
    return sh;
}

// Adds a chunk whose body holds image offsets to a build: the file is laid out once with the body
// made for offset 0, then the body is written for the offset the chunk got (its size does not
// depend on the offset).
InnerBuild with_placed_chunk(const std::string& tag, std::function<std::vector<uint8_t>(uint32_t)> body,
                             InnerBuild rest)
{
    // The three arguments are captured by value, because the returned builder runs after this
    // function has ended. Each such wrapper runs the rest of the build twice, so nested wrappers
    // multiply: one for fonts, one for shaders and the two runs for rooms give at least 2 x 2 x 2
    // = 8 inner builds.
    return [tag, body, rest](const GameDesc& d, Manifest* m) {
        // Ends the chain: an empty `rest` means no further part has to be added, so the plain
        // build is called.
        auto run = [&rest](const GameDesc& g, Manifest* out) { return rest ? rest(g, out) : build(g, out); };
        GameDesc placed = d;
        // The chunk is pushed last on a local copy, which is why raw.back() is still the right
        // chunk when the real body replaces the placeholder.
        placed.raw.push_back({tag, body(0)});
        Manifest first;
        run(placed, &first);
        uint32_t base = 0;
        for (const Manifest::Chunk& c : first.chunks)
            if (c.tag == tag) base = c.offset;
        // Safe to swap only because body(base) has as many bytes as body(0); otherwise the offset
        // found would no longer fit the second run.
        placed.raw.back().data = body(base);
        return run(placed, m);
    };
}

// A sprite of `frames` equal frames side by side in one PNG, on a page of its own.
void add_sprite(PicturesDesc& p, const std::string& name, const std::string& path, int32_t frames, int32_t ox, int32_t oy,
                int32_t masks = 0)
{
    PageDesc page;
    page.png = png_file(path, page.width, page.height);
    // Testing frames < 1 first also keeps the remainder from dividing by 0. A picture 96 pixels
    // wide with 4 frames gives frames of 24 pixels, while 5 frames are refused.
    if (frames < 1 || page.width % frames != 0) throw std::invalid_argument("frames must divide the picture's width");
    const int32_t fw = page.width / frames, fh = page.height;
    // The frame sizes are stored as int16_t in the entries below, and 32767 is the largest value
    // that fits.
    if (fw > 32767 || fh > 32767) throw std::invalid_argument("frames larger than 32767 pixels");
    SpriteDesc s;
    s.name = name;
    s.width = fw;
    s.height = fh;
    s.left = 0;
    s.top = 0;
    // The right and bottom edges are inclusive: a frame 24 pixels wide spans 0 to 23.
    s.right = fw - 1;
    s.bottom = fh - 1;
    s.origin_x = ox;
    s.origin_y = oy;
    // The sprite statement leaves this at the default of 0; sprite_collision_keys sets it
    // afterwards if masks= is given.
    s.masks_from_alpha = masks;
    for (int32_t k = 0; k < frames; ++k) {
        EntryDesc e;
        // Frame k starts k frame widths into the picture, so with 24-pixel frames frame 2 starts
        // at x = 48. Each frame uses the full height.
        e.source_x = int16_t(k * fw);
        e.source_width = e.target_width = e.bounding_width = int16_t(fw);
        e.source_height = e.target_height = e.bounding_height = int16_t(fh);
        // The page is added only after this loop, so the current page count is the index it will
        // get. Pushing the page earlier would make the entries point one page too far.
        e.page = int16_t(p.pages.size());
        // The index is read before the push on the next line, so it is that of the entry about to
        // be added. Entries are shared by all sprites, hence the first frame need not be entry 0.
        s.frames.push_back(int32_t(p.entries.size()));
        p.entries.push_back(e);
    }
    p.pages.push_back(std::move(page));
    p.sprites.push_back(std::move(s));
}

// The collision keys of a sprite statement: collision=0|1|2 (bounding box, precise, separating
// axis; precise unless given), bbox=L,T,R,B (the whole frame unless given) and masks=N (N packed
// masks made from the frames' alpha: 0 none, 1 one shared mask, or one per frame).
void sprite_collision_keys(SpriteDesc& s, PageDesc& page, std::map<std::string, std::string>& kv)
{
    // Without the key, the SpriteDesc keeps its own default.
    if (kv.count("collision")) s.collision = int32_t(number_of(kv["collision"]));
    if (kv.count("masks")) {
        // The masks are made from the page's pixels: decode the picture for them.
        s.masks_from_alpha = int32_t(number_of(kv["masks"]));
        // libpng's simplified reader wants the structure zeroed and its version set before reading
        // begins. The begin call then fills in the picture's width and height, which the buffer
        // below is sized by.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, page.png.data(), page.png.size()))
            throw std::invalid_argument("cannot decode the picture of sprite " + s.name);
        // Must stand between the begin and the finish call: begin sets the format found in the
        // file, and this asks for four 8-bit channels in its place, whatever the PNG holds. The
        // buffer has one element per pixel, and the row stride of 0 means tightly packed rows.
        image.format = PNG_FORMAT_RGBA;
        page.rgba.assign(size_t(image.width) * image.height, 0);
        if (!png_image_finish_read(&image, nullptr, page.rgba.data(), 0, nullptr))
            throw std::invalid_argument("cannot decode the picture of sprite " + s.name);
    }
    // Replaces the whole-frame box set by add_sprite. For example, bbox=2,0,13,15 sets left 2, top
    // 0, right 13 and bottom 15, inclusive like the default. The number of values is checked
    // before any side is changed, so a short list does not leave a mixed box.
    if (kv.count("bbox")) {
        std::stringstream list(kv["bbox"]);
        std::string part;
        std::vector<int32_t> box;
        while (std::getline(list, part, ',')) box.push_back(int32_t(number_of(part)));
        if (box.size() != 4) throw std::invalid_argument("bbox is L,T,R,B");
        s.left = box[0];
        s.top = box[1];
        s.right = box[2];
        s.bottom = box[3];
    }
}

// A vector sprite of one frame: one solid rectangle over (0, 0)..(width, height) pixels in the
// colour word of the vector data (0xAABBGGRR), without a stroke. With `fringe` its four edges carry
// the anti-aliasing fringe, its offsets pointing out of the corners.
void add_vector_sprite(PicturesDesc& p, const std::string& name, int32_t width, int32_t height, uint32_t colour,
                       int32_t ox, int32_t oy, bool fringe)
{
    if (width < 1 || height < 1 || width > 32767 || height > 32767)
        throw std::invalid_argument("vector sprite sides must lie in 1..32767");
    constexpr float UNITS_PER_PIXEL = 20.0f;  // the vector data's units
    // The shape's geometry is in vector units while the sprite's own size stays in pixels: 16 by 8
    // pixels become 320 by 160 units.
    const float w = float(width) * UNITS_PER_PIXEL, h = float(height) * UNITS_PER_PIXEL;
    VectorItemDesc shape;
    shape.type = 1;
    shape.id = 1;
    VectorSubshapeDesc sub;
    VectorFillDesc fill;
    fill.type = 1;
    fill.colour = colour;
    sub.fills.push_back(fill);
    VectorMeshDesc mesh;
    mesh.fill_style = 0;
    mesh.word2 = uint32_t(-1);  // no line style
    // Four corners as x, y pairs, running from (0, 0) along the top and round to (0, h). The
    // triangles below index them and share the diagonal from corner 0 to corner 2, so together
    // they cover the rectangle once.
    mesh.vertices = {0, 0, w, 0, w, h, 0, h};
    mesh.triangles = {0, 1, 2, 0, 2, 3};
    if (fringe) {
        // Corner indices in pairs, one pair per edge: 0-1, 1-2, 2-3 and 3-0. The next list has one
        // x, y direction for each corner in the same order, such as (-1, -1) for the corner at (0,
        // 0). Both must follow the order of the vertices.
        mesh.list_b = {0, 1, 1, 2, 2, 3, 3, 0};
        mesh.list_d = {-1, -1, 1, -1, 1, 1, -1, 1};
    }
    // push_back stores a copy here and in the steps below, so each part has to be complete before
    // it is put into the one around it; a later change to `mesh` or `sub` would not reach the
    // block.
    sub.meshes.push_back(mesh);
    shape.subshapes.push_back(sub);
    VectorBlockDesc block;
    block.version = 7;
    block.items.push_back(shape);
    // Only slots 1 and 3 of the bounds are set, to the width and height in vector units; slots 0
    // and 2 keep their defaults. The frame's bounds are filled in the same way.
    block.bounds[1] = w;
    block.bounds[3] = h;
    VectorFrameDesc frame;
    frame.bounds[1] = w;
    frame.bounds[3] = h;
    VectorPlacementDesc placement;
    placement.kept[0] = 1;  // a character is present: character 0, depth 1, no clip
    placement.kept[1] = 0;
    placement.kept[2] = 1;
    frame.placements.push_back(placement);
    block.frames.push_back(frame);
    SpriteDesc s;
    s.name = name;
    s.extended = true;
    s.kind = 1;
    // Repeats the version given to the block above, so the two should be changed together.
    s.vector_version = 7;
    s.width = width;
    s.height = height;
    s.right = width - 1;
    s.bottom = height - 1;
    s.origin_x = ox;
    s.origin_y = oy;
    s.vector_data = vector_block(block);
    p.sprites.push_back(std::move(s));
}

// A file of an extension package (the package made by its first file), or a function of the last file.
void add_extension(std::vector<ExtensionPackageDesc>& packages, const std::string& cmd,
                   const std::vector<std::string>& args, std::map<std::string, std::string>& kv)
{
    if (cmd == "extension") {
        if (args.size() < 2) throw std::invalid_argument("usage: extension <package> <library> [init=N] [final=N] [kind=N]");
        ExtensionPackageDesc* package = nullptr;
        for (ExtensionPackageDesc& p : packages)
            if (p.name == args[0]) package = &p;
        if (!package) {
            // The pointer is taken after the vector has grown, since growing may move the packages
            // and invalidate pointers into them.
            packages.emplace_back();
            package = &packages.back();
            package->name = args[0];
        }
        ExtensionFileDesc file;
        file.name = args[1];
        // operator[] gives an empty text when init= or final= is missing, so no test is needed for
        // these two.
        file.init_name = kv["init"];
        file.final_name = kv["final"];
        if (kv.count("kind")) file.kind = int32_t(number_of(kv["kind"]));
        package->files.push_back(file);
        return;
    }
    if (args.empty()) throw std::invalid_argument("usage: extension_function <name> [external=N] [id=N] [result=real|text] [args=...]");
    // Both vectors must be non-empty for the back() calls at the end of this function.
    if (packages.empty() || packages.back().files.empty()) throw std::invalid_argument("extension_function before any extension");
    // Counts the functions of all packages declared so far, not only those of the current one:
    // with three functions already present, one without id= gets id 3.
    int32_t next_id = 0;
    for (const ExtensionPackageDesc& p : packages)
        for (const ExtensionFileDesc& f : p.files) next_id += int32_t(f.functions.size());
    // Maps "text" to 1 and "real" to 2, and takes anything else as the number itself. So
    // args=real,text gives the kinds 2 and 1.
    auto kind_of = [](const std::string& k) { return k == "text" ? 1 : k == "real" ? 2 : int32_t(number_of(k)); };
    ExtensionFunctionDesc f;
    f.name = args[0];
    f.external_name = kv.count("external") ? kv["external"] : args[0];
    f.id = kv.count("id") ? int32_t(number_of(kv["id"])) : next_id;
    if (kv.count("result")) f.result_kind = kind_of(kv["result"]);
    for (const std::string& a : comma_list(kv["args"])) f.argument_kinds.push_back(kind_of(a));
    packages.back().files.back().functions.push_back(f);
}

// The layer of that name in the room; the description names a layer before using it.
RoomLayerDesc& layer_named(RoomDesc& room, const std::string& name)
{
    // If two layers share a name, the first one is found. The reference answered points into
    // room.layers and is good only until another layer is added, so callers use it within the same
    // statement.
    for (RoomLayerDesc& l : room.layers)
        if (l.name == name) return l;
    throw std::invalid_argument("no layer named " + name + " in room " + room.name);
}

}  // namespace

// Works in passes over the text. It first sets the world statements aside, then numbers the names
// they define, then lets parse_description read the remaining text, and finally carries out the
// world statements in order. Names are numbered before anything uses them, so a statement or
// listing may refer to an asset defined further down.
WorldDesc parse_world_description(const std::string& text, const std::string& folder)
{
    // First pass: everything but the world statements goes to the game description.
    std::istringstream in(text);
    std::string line, rest;
    // Keeps each world statement with its line number in the source text, so that the last pass
    // can name the line in an error.
    std::vector<std::pair<int, std::string>> mine;
    bool in_asm = false;
    int line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        std::vector<std::string> w = words_of(line);
        // Between a line starting with "asm" and one starting with "end", no line is taken as a
        // world statement. Without this, a listing line that begins with a word such as "point"
        // would be cut out of its listing.
        if (!in_asm && !w.empty() && world_statement(w[0])) {
            mine.emplace_back(line_no, line);
            rest += "\n";  // keep the line numbers of the rest
            continue;
        }
        // The asm and end lines are themselves passed on, as parse_description needs to see the
        // whole listing.
        if (!w.empty() && w[0] == "asm") in_asm = true;
        if (!w.empty() && w[0] == "end") in_asm = false;
        rest += line + "\n";
    }
    // Objects first, so rooms and listings may name them wherever they stand.
    std::map<std::string, int32_t> objects;
    for (const auto& [no, l] : mine) {
        std::vector<std::string> w = words_of(l);
        // Since C++17 the right side of an assignment is evaluated first, so size() does not yet
        // count the new name: the first object gets 0, the second 1.
        if (w[0] == "object" && w.size() >= 2) objects[w[1]] = int32_t(objects.size());
    }
    // Every other asset a listing may name where it pushes a number, indexed as its statements
    // stand. A name two kinds share gives the later kind's index, in the order the player walks
    // the kinds for its asset names.
    ListingNames names;
    names.objects = objects;
    // Each string is one kind with its own numbering. The three sprite statements stand together
    // because they share one list of sprites; the loop's order also decides which kind wins a
    // shared name, since later kinds overwrite earlier ones.
    for (const char* kinds : {"sprite skeleton_sprite vector_sprite", "sound", "tileset", "path", "font", "timeline",
                              "script", "room", "shader"}) {
        const std::vector<std::string> statements = words_of(kinds);
        // Restarts for each kind, so the first sound and the first path both have index 0.
        int32_t next = 0;
        for (const auto& [no, l] : mine) {
            std::vector<std::string> w = words_of(l);
            // A statement without a name is passed over here and refused in the last pass, where
            // its line number can be reported.
            if (w.size() < 2 || std::find(statements.begin(), statements.end(), w[0]) == statements.end()) continue;
            names.assets[w[1]] = next++;
        }
    }
    for (const auto& [no, l] : mine) {
        std::vector<std::string> w = words_of(l);
        // These names are gathered before parse_description runs, so it knows them wherever their
        // statements stand.
        if ((w[0] == "script" || w[0] == "extension_function") && w.size() >= 2) names.own_functions.insert(w[1]);
    }
    WorldDesc world;
    // `names` must be complete by now. Code blocks exist only after this call, which is why
    // code_index is defined below it and is used in the last pass alone.
    world.game = parse_description(rest, names);
    // Searches the codes by name and answers the position of the first match. An unknown name
    // throws, and the last pass adds the line number to the message.
    auto code_index = [&](const std::string& name) -> int32_t {
        for (size_t i = 0; i < world.game.codes.size(); ++i)
            if (world.game.codes[i].name == name) return int32_t(i);
        throw std::invalid_argument("no code named " + name);
    };
    // Sprites (skeleton sprites among them) likewise, in the order they stand.
    std::map<std::string, int32_t> sprites;
    for (const auto& [no, l] : mine) {
        std::vector<std::string> w = words_of(l);
        // The index counts all three sprite statements together, in text order. The last pass adds
        // the pictures in that same order, and the numbers have to agree with it.
        if ((w[0] == "sprite" || w[0] == "skeleton_sprite" || w[0] == "vector_sprite") && w.size() >= 2)
            sprites.emplace(w[1], int32_t(sprites.size()));
    }
    // Background assets (tile sets) likewise.
    std::map<std::string, int32_t> backgrounds;
    for (const auto& [no, l] : mine) {
        std::vector<std::string> w = words_of(l);
        if (w[0] == "tileset" && w.size() >= 2) backgrounds.emplace(w[1], int32_t(backgrounds.size()));
    }
    // An asset by name or by index; a name the description does not define says so.
    auto asset_index = [](const std::map<std::string, int32_t>& names, const std::string& s, const char* kind) {
        // The name lookup comes first, so a defined name is found even if it could also be read as
        // a number.
        auto it = names.find(s);
        if (it != names.end()) return it->second;
        // Text that looks like a word but was not found is reported as an unknown asset, which
        // says more than number_of's message would. Numbers go on, so "-1" gives -1.
        const bool word = !s.empty() && (std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_');
        if (word && s.rfind("0x", 0) != 0)
            throw std::invalid_argument(std::string("unknown ") + kind + " " + s + ": no " + kind + " statement names it");
        return int32_t(number_of(s));
    };
    auto object_index = [&](const std::string& s) { return asset_index(objects, s, "object"); };
    auto sprite_index = [&](const std::string& s) { return asset_index(sprites, s, "sprite"); };
    auto background_index = [&](const std::string& s) { return asset_index(backgrounds, s, "tileset"); };
    // An empty name or a path starting with a slash is used as it is, and anything else is taken
    // relative to the description's folder: "art/a.png" in folder "game" becomes "game/art/a.png".
    auto beside = [&](const std::string& file) { return file.empty() || file[0] == '/' ? file : folder + "/" + file; };
    // Instances without an id= get the ids the writer gives them: counted up from the header's
    // last instance id, in room order; a layer's instance list names them by those ids.
    int32_t next_instance_id = world.game.header ? world.game.header->last_instance + 1 : 100001;
    for (const auto& [no, l] : mine) {
        // Any invalid_argument from a statement, the helpers included, is caught at the end of the
        // loop body and thrown again with the line number in front. Exceptions of other types pass
        // through unchanged.
        try {
            std::vector<std::string> w = words_of(l);
            const std::string& cmd = w[0];
            std::map<std::string, std::string> kv;
            std::vector<std::string> args;
            for (size_t i = 1; i < w.size(); ++i) {
                // Splits at the first equals sign only, so a value may contain more of them:
                // "fragment=a=b" has the key "fragment" and the value "a=b". A word without one is
                // a positional argument, wherever it stands in the line.
                size_t eq = w[i].find('=');
                if (eq == std::string::npos)
                    args.push_back(w[i]);
                else
                    kv[w[i].substr(0, eq)] = w[i].substr(eq + 1);
            }
            // The fallback applies only when the key is missing. A key with nothing after the
            // equals sign counts as given, and number_of refuses its empty value.
            auto num = [&](const char* key, double fallback) { return kv.count(key) ? number_of(kv[key]) : fallback; };
            // Counts positional arguments only, so keys cannot stand in for missing ones. The
            // args[n] reads after it rely on this check.
            auto need = [&](size_t n, const char* usage) {
                if (args.size() < n) throw std::invalid_argument(std::string("usage: ") + usage);
            };
            if (cmd == "object") {
                need(1, "object <name> [key=value]...");
                ObjectDesc o;
                o.name = args[0];
                o.depth = int32_t(num("depth", 0));
                o.persistent = num("persistent", 0) != 0;
                o.visible = num("visible", 1) != 0;
                o.solid = num("solid", 0) != 0;
                // The field is an unsigned word, so sprite=-1 is stored as 0xFFFFFFFF.
                if (kv.count("sprite")) o.sprite_word = uint32_t(sprite_index(kv["sprite"]));
                // The parent may stand later in the text, because all objects were numbered before
                // this pass.
                if (kv.count("parent")) o.parent = object_index(kv["parent"]);
                if (kv.count("mask")) o.mask = sprite_index(kv["mask"]);
                // Physics properties: shape circle, box or shape (a polygon of points=x:y,x:y,...).
                o.uses_physics = num("physics", 0) != 0;
                o.sensor = num("sensor", 0) != 0;
                o.kinematic = num("kinematic", 0) != 0;
                o.awake = num("awake", 1) != 0;
                if (kv.count("shape")) {
                    const std::string& k = kv["shape"];
                    // The three words stand for 0, 1 and 2; any other text must be a number, which
                    // is taken as the kind.
                    o.shape_kind = k == "circle" ? 0 : k == "box" ? 1 : k == "shape" ? 2 : int32_t(number_of(k));
                }
                o.collision_group = int32_t(num("group", 0));
                // Here and in the next four lines the fallback is the field's own value, so the
                // defaults are kept in ObjectDesc alone.
                o.density = float(num("density", o.density));
                o.restitution = float(num("restitution", o.restitution));
                o.linear_damping = float(num("linear_damping", o.linear_damping));
                o.angular_damping = float(num("angular_damping", o.angular_damping));
                o.friction = float(num("friction", o.friction));
                if (kv.count("points")) {
                    std::stringstream list(kv["points"]);
                    std::string point;
                    while (std::getline(list, point, ',')) {
                        // Each item is split at its colon: points=0:0,16:0,8:12 gives the three
                        // points (0, 0), (16, 0) and (8, 12).
                        const size_t colon = point.find(':');
                        if (colon == std::string::npos) throw std::invalid_argument("points are x:y,x:y,...");
                        o.points.emplace_back(float(number_of(point.substr(0, colon))),
                                              float(number_of(point.substr(colon + 1))));
                    }
                }
                world.assets.objects.push_back(o);
            } else if (cmd == "sprite") {
                need(2, "sprite <name> <file.png> [frames=N] [origin_x=N] [origin_y=N] [collision=0|1|2] "
                        "[bbox=L,T,R,B] [masks=N]");
                const std::string path = args[1].empty() || args[1][0] == '/' ? args[1] : folder + "/" + args[1];
                add_sprite(world.pictures, args[0], path, int32_t(num("frames", 1)), int32_t(num("origin_x", 0)),
                           int32_t(num("origin_y", 0)));
                // Has to follow add_sprite directly, since back() must be the sprite and the page
                // that call has just added.
                sprite_collision_keys(world.pictures.sprites.back(), world.pictures.pages.back(), kv);
            } else if (cmd == "vector_sprite") {
                need(3, "vector_sprite <name> <width> <height> [colour=0xAABBGGRR] [origin_x=N] [origin_y=N] "
                        "[fringe=0|1]");
                add_vector_sprite(world.pictures, args[0], int32_t(number_of(args[1])), int32_t(number_of(args[2])),
                                  uint32_t(num("colour", 0xFFFFFFFFu)), int32_t(num("origin_x", 0)),
                                  int32_t(num("origin_y", 0)), num("fringe", 0) != 0);
            } else if (cmd == "tileset") {
                need(2, "tileset <name> <file.png> [key=value]...");
                add_tileset(world.pictures, args[0], beside(args[1]), kv);
            } else if (cmd == "audio_group") {
                need(1, "audio_group <name>");
                add_audio_group(world.audio, args[0]);
            } else if (cmd == "sound") {
                need(2, "sound <name> <file> [key=value]...");
                add_sound(world.audio, args[0], beside(args[1]), args[1], kv);
            } else if (cmd == "skeleton_sprite") {
                need(3, "skeleton_sprite <name> <skeleton.json> <file.atlas> [key=value]...");
                add_skeleton_sprite(world.pictures, args[0], beside(args[1]), beside(args[2]), kv);
            } else if (cmd == "extension" || cmd == "extension_function") {
                add_extension(world.extensions, cmd, args, kv);
            } else if (cmd == "script") {
                need(2, "script <name> <code>");
                // The code must be defined in the game description part, which has been read
                // completely by now, so it may stand before or after this line.
                world.assets.scripts.push_back({false, args[0], code_index(args[1])});
            } else if (cmd == "event") {
                need(3, "event <type> <number> <code>");
                if (world.assets.objects.empty()) throw std::invalid_argument("event before any object");
                // A collision event's number may name the other object.
                const int32_t type = event_type_of(args[0]);
                // Another event's number may be a named constant (a key: vk_left).
                const int32_t number = type == 4 ? object_index(args[1]) : int32_t(number_or_constant(args[1]));
                // Events go to the object added last, so they have to follow their object
                // statement and precede the next one.
                world.assets.objects.back().events.push_back({type, number, code_index(args[2])});
            } else if (cmd == "room") {
                need(1, "room <name> [key=value]...");
                RoomDesc r;
                r.name = args[0];
                r.width = int32_t(num("width", 640));
                r.height = int32_t(num("height", 480));
                r.speed = int32_t(num("speed", 30));
                r.persistent = num("persistent", 0) != 0;
                r.colour = uint32_t(num("colour", 0xC0C0C0));
                r.version = int16_t(num("version", 1));
                // views=1 sets bit 0 of the flags and clear_views=0, below, clears bit 1. The
                // other bits keep the RoomDesc defaults. If the flags were 0x3, clearing bit 1
                // would leave 0x1.
                if (num("views", 0) != 0) r.flags |= 0x1;
                if (kv.count("caption")) r.caption = kv["caption"];
                if (kv.count("code")) r.creation_code = code_index(kv["code"]);
                if (num("clear_views", 1) == 0) r.flags &= uint16_t(~0x2);
                r.show_colour = num("show_colour", 1) != 0;
                r.physics = num("physics", 0) != 0;
                // The room's own values serve as fallbacks for gravity and ptm, as with the
                // object's physics keys.
                r.gravity_x = float(num("gravity_x", r.gravity_x));
                r.gravity_y = float(num("gravity_y", r.gravity_y));
                r.pixels_to_metres = float(num("ptm", r.pixels_to_metres));
                world.rooms.push_back(r);
            } else if (cmd == "path" || cmd == "point") {
                path_statement(world.paths, cmd, args, kv);
            } else if (cmd == "timeline") {
                need(1, "timeline <name>");
                // Starts with no moments; the moment statements that follow add theirs to the
                // timeline added last.
                world.assets.timelines.push_back({false, args[0], {}});
            } else if (cmd == "font") {
                need(1, "font <name> [face=TEXT] [size=F] [first=N] [last=N]");
                world.fonts.push_back(font_statement(args[0], kv));
            } else if (cmd == "shader") {
                need(1, "shader <name> [vertex=TEXT|vertex_file=FILE] [fragment=TEXT|fragment_file=FILE]");
                world.shaders.push_back(shader_statement(args[0], kv, beside));
            } else if (cmd == "moment") {
                need(2, "moment <step> <code>");
                if (world.assets.timelines.empty()) throw std::invalid_argument("moment before any timeline");
                world.assets.timelines.back().moments.push_back({int32_t(number_of(args[0])), code_index(args[1])});
            } else {
                // All remaining statements belong to the room added last, so they need a room
                // before them. The reference r is used only within this statement, as a later room
                // may move the vector.
                if (world.rooms.empty()) throw std::invalid_argument(cmd + " before any room");
                RoomDesc& r = world.rooms.back();
                if (cmd == "instance") {
                    need(3, "instance <x> <y> <object> [key=value]...");
                    RoomInstanceDesc d;
                    d.x = int32_t(number_of(args[0]));
                    d.y = int32_t(number_of(args[1]));
                    d.object = object_index(args[2]);
                    d.id = int32_t(num("id", 0));
                    if (kv.count("code")) d.creation_code = code_index(kv["code"]);
                    if (kv.count("precode")) d.pre_create_code = code_index(kv["precode"]);
                    d.scale_x = float(num("xscale", 1));
                    d.scale_y = float(num("yscale", 1));
                    d.angle = float(num("angle", 0));
                    // The counter advances for each instance without an id, even one on no layer,
                    // because rooms_chunk will number that one too. d.id itself stays 0, so the
                    // writer makes the final assignment and arrives at the same number.
                    const int32_t id = d.id != 0 ? d.id : next_instance_id++;
                    // The layer has to be declared in this room before the instance. The instance
                    // is also added to the room's own list, and the layer keeps just its id.
                    if (kv.count("layer")) layer_named(r, kv["layer"]).instances.push_back(id);
                    r.instances.push_back(d);
                } else if (cmd == "tile") {
                    need(8, "tile <x> <y> <background> <left> <top> <width> <height> <depth>");
                    RoomTileDesc t;
                    // The pointers stand in the order of the statement's arguments, so argument k
                    // fills field k. Argument 2 is the background, the only one that may be a name
                    // as well as a number.
                    int32_t* fields[8] = {&t.x, &t.y, &t.background, &t.left, &t.top, &t.width, &t.height, &t.depth};
                    for (int k = 0; k < 8; ++k)
                        *fields[k] = k == 2 ? background_index(args[2]) : int32_t(number_of(args[size_t(k)]));
                    r.tiles.push_back(t);
                } else if (cmd == "layer") {
                    need(1, "layer <name> [kind=instances|background|assets|tilemap] [depth=N] [key=value]...");
                    RoomLayerDesc l;
                    l.name = args[0];
                    const std::string kind = kv.count("kind") ? kv["kind"] : "instances";
                    l.kind = kind == "background" ? LAYER_KIND_BACKGROUND
                             : kind == "assets"   ? LAYER_KIND_ASSETS
                             : kind == "tilemap"  ? LAYER_KIND_TILEMAP
                             : kind == "instances" ? LAYER_KIND_INSTANCES
                                                   : int32_t(number_of(kind));
                    // The default id is the layer's position in its room, counted from 1: the
                    // third layer without id= gets 3.
                    l.id = int32_t(num("id", double(r.layers.size() + 1)));
                    l.depth = int32_t(num("depth", 0));
                    l.x = float(num("x", 0));
                    l.y = float(num("y", 0));
                    l.hspeed = float(num("hspeed", 0));
                    l.vspeed = float(num("vspeed", 0));
                    l.visible = num("visible", 1) != 0;
                    // A layer without a sprite keeps bg_sprite at -1, the default of
                    // RoomLayerDesc.
                    if (kv.count("sprite")) l.bg_sprite = sprite_index(kv["sprite"]);
                    l.bg_colour = uint32_t(num("colour", 0xFFFFFFFFu));
                    l.bg_htiled = num("htiled", 0) != 0;
                    l.bg_vtiled = num("vtiled", 0) != 0;
                    l.bg_stretch = num("stretch", 0) != 0;
                    l.bg_foreground = num("foreground", 0) != 0;
                    l.bg_image_speed = float(num("image_speed", 1));
                    if (kv.count("tileset")) l.tileset = background_index(kv["tileset"]);
                    // Width and height fix how many cell words the record gets, whatever number
                    // the cells statements supply; left out, both are 0 and no cells are written.
                    l.map_width = int32_t(num("width", 0));
                    l.map_height = int32_t(num("height", 0));
                    // Layers are written by rooms of record version 2 and later.
                    if (r.version < 2) r.version = 2;
                    r.layers.push_back(l);
                } else if (cmd == "cells") {
                    need(1, "cells <layer> <word>...");
                    RoomLayerDesc& layer = layer_named(r, args[0]);
                    // Going through int64_t keeps negative words defined, since converting a
                    // negative double straight to an unsigned type is not: -1 becomes 0xFFFFFFFF.
                    // Words are appended, so a map may be spread over several cells statements,
                    // for example one per row.
                    for (size_t k = 1; k < args.size(); ++k) layer.cells.push_back(uint32_t(int64_t(number_of(args[k]))));
                } else if (cmd == "layer_tile") {
                    need(7, "layer_tile <layer> <x> <y> <sprite> <left> <top> <width> <height> [colour=N]");
                    LayerTileDesc t;
                    t.x = int32_t(number_of(args[1]));
                    t.y = int32_t(number_of(args[2]));
                    t.sprite = sprite_index(args[3]);
                    if (args.size() >= 8) {
                        t.left = int32_t(number_of(args[4]));
                        t.top = int32_t(number_of(args[5]));
                        t.width = int32_t(number_of(args[6]));
                        t.height = int32_t(number_of(args[7]));
                    }
                    t.colour = uint32_t(num("colour", 0xFFFFFFFFu));
                    // The tile is stored whatever the layer's kind, but room_layers_block writes
                    // tiles only for asset layers, so the layer should be declared with
                    // kind=assets. The same holds for layer_sprite.
                    layer_named(r, args[0]).tiles.push_back(t);
                } else if (cmd == "layer_sprite") {
                    need(4, "layer_sprite <layer> <x> <y> <sprite> [name=N] [xscale=F] [yscale=F] [angle=F] [colour=N] "
                             "[image_speed=F] [speed_type=N]");
                    LayerSpriteDesc e;
                    e.x = int32_t(number_of(args[1]));
                    e.y = int32_t(number_of(args[2]));
                    e.sprite = sprite_index(args[3]);
                    // A sprite element without a name keeps the empty one, which the layer writer
                    // stores as offset 0.
                    if (kv.count("name")) e.name = kv["name"];
                    e.scale_x = float(num("xscale", 1));
                    e.scale_y = float(num("yscale", 1));
                    e.angle = float(num("angle", 0));
                    e.colour = uint32_t(num("colour", 0xFFFFFFFFu));
                    e.image_speed = float(num("image_speed", 1));
                    e.speed_type = int32_t(num("speed_type", 0));
                    layer_named(r, args[0]).sprites.push_back(e);
                } else if (cmd == "background" || cmd == "view") {
                    need(1, "background|view <slot> [key=value]...");
                    int32_t slot = int32_t(number_of(args[0]));
                    // rooms_chunk accepts at most 8 backgrounds and 8 views, so 0 to 7 are the
                    // usable slots. The check must come before the slot is used as an index below.
                    if (slot < 0 || slot > 7) throw std::invalid_argument("slot outside 0..7");
                    if (cmd == "background") {
                        RoomBackgroundDesc& g = r.backgrounds[size_t(slot)];
                        // Naming a slot makes it visible unless visible=0 is given. Each field
                        // assigned here falls back to a fixed default, so a second statement for
                        // the same slot does not build on the first one.
                        g.visible = num("visible", 1) != 0;
                        // -1 stands for no background when index= is left out; otherwise a
                        // tileset's name or a number is accepted.
                        g.index = kv.count("index") ? background_index(kv["index"]) : -1;
                        g.x = int32_t(num("x", 0));
                        g.y = int32_t(num("y", 0));
                        g.speed_horizontal = int32_t(num("hspeed", 0));
                        g.speed_vertical = int32_t(num("vspeed", 0));
                        g.foreground = num("foreground", 0) != 0;
                        g.tile_horizontal = num("htile", 1) != 0;
                        g.tile_vertical = num("vtile", 1) != 0;
                        g.stretch = num("stretch", 0) != 0;
                    } else {
                        RoomViewDesc& v = r.views[size_t(slot)];
                        v.visible = num("visible", 1) != 0;
                        v.view_x = int32_t(num("x", 0));
                        v.view_y = int32_t(num("y", 0));
                        v.view_width = int32_t(num("w", 640));
                        v.view_height = int32_t(num("h", 480));
                        v.port_x = int32_t(num("port_x", 0));
                        v.port_y = int32_t(num("port_y", 0));
                        v.port_width = int32_t(num("port_w", 640));
                        v.port_height = int32_t(num("port_h", 480));
                        v.border_horizontal = int32_t(num("border_x", 32));
                        v.border_vertical = int32_t(num("border_y", 32));
                        v.speed_horizontal = int32_t(num("hspeed", -1));
                        v.speed_vertical = int32_t(num("vspeed", -1));
                        // Without follow=, the default of RoomViewDesc stays. The object may be
                        // defined after the room.
                        if (kv.count("follow")) v.followed_object = object_index(kv["follow"]);
                    }
                }
            }
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument("line " + std::to_string(no) + ": " + e.what());
        }
    }
    // An order already in the header is kept. Otherwise the rooms are listed as they stand in the
    // text, so three rooms give 0, 1, 2.
    if (world.game.header && world.game.header->room_order.empty())
        for (size_t i = 0; i < world.rooms.size(); ++i) world.game.header->room_order.push_back(int32_t(i));
    return world;
}

// Builds a chain of builders from the inside out. Each part that is present wraps the chain made
// so far and passes it on as `rest`, so the part wrapped last runs first and plain build is at the
// end. The lambdas hold references to `world`, which is sound because the chain runs before this
// function returns.
std::vector<uint8_t> build_world(const WorldDesc& world, Manifest* manifest)
{
    const AssetsDesc& assets = world.assets;
    bool has_assets = !assets.objects.empty() || !assets.scripts.empty() || !assets.timelines.empty();
    // Stays empty while no part needs a builder. The final lines here, with_placed_chunk and
    // build_with_rooms each treat an empty builder as a call to plain build.
    InnerBuild inner;
    if (has_assets)
        inner = [&assets](const GameDesc& d, Manifest* m) { return build_with_assets(d, assets, m); };
    if (!world.audio.empty()) {
        // Copies the chain before `inner` is assigned again, and the lambda captures the copy by
        // value. Capturing `inner` by reference would make the new builder call itself without
        // end.
        InnerBuild rest = inner;
        inner = [&world, rest](const GameDesc& d, Manifest* m) {
            return build_with_audio(d, world.audio.chunks, m, rest);
        };
    }
    if (!world.paths.empty()) {
        InnerBuild rest = inner;
        inner = [&world, rest](const GameDesc& d, Manifest* m) { return build_with_paths(d, world.paths, m, rest); };
    }
    // Tilesets count as pictures too, so a world with backgrounds but no sprites still takes this
    // step.
    if (!world.pictures.sprites.empty() || !world.pictures.backgrounds.empty()) {
        InnerBuild rest = inner;
        inner = [&world, rest](const GameDesc& d, Manifest* m) {
            return build_with_pictures(d, world.pictures, m, nullptr, rest);
        };
    }
    if (!world.fonts.empty()) {
        // The version is handed to fonts_chunk; a description without a header is treated as
        // version 17.
        const int version = world.game.header ? world.game.header->format_version : 17;
        inner = with_placed_chunk(
            "FONT", [&world, version](uint32_t base) { return fonts_chunk(world.fonts, base, version, {}); }, inner);
    }
    if (!world.shaders.empty())
        inner = with_placed_chunk("SHDR", [&world](uint32_t base) { return shaders_chunk(world.shaders, base); }, inner);
    if (!world.extensions.empty()) {
        InnerBuild rest = inner;
        inner = [&world, rest](const GameDesc& d, Manifest* m) { return build_with_extensions(d, world.extensions, m, rest); };
    }
    // Without rooms, no ROOM chunk is added and the chain is run directly. With rooms,
    // build_with_rooms becomes the outermost step and runs the whole chain twice to place its
    // chunk.
    if (world.rooms.empty()) return inner ? inner(world.game, manifest) : build(world.game, manifest);
    return build_with_rooms(world.game, world.rooms, manifest, inner);
}

}  // namespace datafile
