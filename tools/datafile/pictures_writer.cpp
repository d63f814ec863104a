// tools/datafile/pictures_writer.cpp: writes the TXTR, TPAG, EMBI, TGIN, SPRT and BGND chunks, vector data blocks and
// skeleton blocks.
#include "tools/datafile/pictures_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#include "skeleton/skeleton_text_key.h"

namespace datafile {

namespace {

// A chunk body under construction; offsets stored in it are absolute (base + local).
struct Body {
    // Image offset where this chunk's data starts. It is 0 while build_with_pictures lays the file
    // out the first time, so the pointers written then have the right size but not their final
    // value.
    uint32_t base = 0;
    std::vector<uint8_t> bytes;
    // Strings still to be written: the local offset of the word that will point at the text, and
    // the text itself. finish() empties this debt at the end of the chunk.
    std::vector<std::pair<uint32_t, std::string>> texts;
    // Named places as local offsets; build_with_pictures adds the chunk's base to them for the
    // manifest.
    std::vector<std::pair<std::string, uint32_t>> fields;

    uint32_t size() const { return uint32_t(bytes.size()); }
    // Writes a word at a local offset, growing the body with zeros when the word lies past the
    // end. This lets u32() append by writing at size(), and lets txtr_chunk fill list slots and
    // records that have not been reached yet.
    void put(uint32_t at, uint32_t v)
    {
        if (at + 4 > bytes.size()) bytes.resize(at + 4, 0);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    void u32(uint32_t v) { put(size(), v); }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void raw(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    void pad4()
    {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    uint32_t abs(uint32_t local) const { return base + local; }
    // Reserves a pointer word for a string whose bytes come later, so that the fixed-size part of
    // a record stays in one piece. When `at` is the current end, the placeholder also moves the
    // end on by one word.
    void text(uint32_t at, const std::string& s)
    {
        texts.emplace_back(at, s);
        put(at, 0);
    }
    void field(const std::string& name, uint32_t local) { fields.emplace_back(name, local); }
    // Appends the pending strings after the records and points each reserved word at its string's
    // first character. With base 1000 and 40 bytes so far, "ab" is pointed at by 1040 and takes 4
    // bytes with its terminator and padding, so the next string starts at 1044. Call it once,
    // last: a second call would append the strings again.
    std::vector<uint8_t> finish()
    {
        for (auto& [at, s] : texts) {
            put(at, abs(size()));
            bytes.insert(bytes.end(), s.begin(), s.end());
            bytes.push_back(0);
            pad4();
        }
        pad4();
        return bytes;
    }
};

// Appends a word low byte first by shifting, whatever the host's byte order. The block writers
// below use it because they build plain vectors without a base.
void words(std::vector<uint8_t>& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.insert(out.end(), b, b + 4);
}

void float_word(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    words(out, v);
}

// Pads the data that began at `start` to a multiple of four bytes, counting from there and not
// from the front of the vector: 5 bytes of data get 3 zeros.
void pad4(std::vector<uint8_t>& out, size_t start)
{
    while ((out.size() - start) % 4) out.push_back(0);
}

// Entry offsets live in the TPAG chunk: its list, then the 22-byte records.
uint32_t tpag_list_size(const PicturesDesc& p)
{
    // An explicit list can repeat or leave out entries, so its length, not the entry count,
    // decides where the records begin.
    return uint32_t(p.tpag_list.empty() ? p.entries.size() : p.tpag_list.size());
}

// Computed from counts alone, so other chunks can point at an entry without the TPAG body at hand.
// With three entries and no explicit list, entry 2 is at 4 + 12 + 44 = 60. It must agree with the
// layout tpag_chunk writes.
uint32_t entry_local(const PicturesDesc& p, size_t e) { return 4 + 4 * tpag_list_size(p) + 22 * uint32_t(e); }

// Turns an entry index into the image offset stored in other chunks. A negative index means no
// picture and gives 0; an index past the last entry throws, so a bad description stops the build.
uint32_t entry_abs(const PicturesDesc& p, uint32_t tpag_base, int32_t e)
{
    if (e < 0) return 0;
    if (size_t(e) >= p.entries.size()) throw std::invalid_argument("a picture names a missing texture-page entry");
    return tpag_base + entry_local(p, size_t(e));
}

// Writes the count, the list of entry offsets and then the records without gaps, which is the
// layout entry_local assumes. Padding between records would break the offsets held in sprites,
// backgrounds and embedded images.
std::vector<uint8_t> tpag_chunk(const PicturesDesc& p, Body& b)
{
    const uint32_t n = tpag_list_size(p);
    b.u32(n);
    b.field("TPAG.count", 0);
    for (uint32_t k = 0; k < n; ++k) {
        const int32_t e = p.tpag_list.empty() ? int32_t(k) : p.tpag_list[k];
        b.field("TPAG." + std::to_string(k), b.size());
        b.u32(entry_abs(p, b.base, e));
    }
    for (size_t e = 0; e < p.entries.size(); ++e) {
        const EntryDesc& d = p.entries[e];
        b.field("TPAG.entry." + std::to_string(e), b.size());
        // The array order is the record's order on file. Eleven 16-bit values make exactly 22
        // bytes, so entry 1 of two starts at 4 + 8 + 22 = 34, which is not a multiple of four.
        const int16_t f[11] = {d.source_x, d.source_y, d.source_width, d.source_height, d.target_x, d.target_y,
                               d.target_width, d.target_height, d.bounding_width, d.bounding_height, d.page};
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(f);
        b.bytes.insert(b.bytes.end(), raw, raw + 22);
    }
    return b.finish();
}

// Makes a 16-byte header (tag, width, height, a zero word) followed by four bytes per pixel.
// txtr_chunk computes the blob's size as 16 plus the pixel bytes before calling this, so a change
// to the header must be made in both.
std::vector<uint8_t> raw_blob(const PageDesc& page)
{
    if (page.rgba.size() != size_t(page.width) * size_t(page.height))
        throw std::invalid_argument("a RAW page holds a pixel count other than its size");
    std::vector<uint8_t> out = {'R', 'A', 'W', ' '};
    words(out, uint32_t(page.width));
    words(out, uint32_t(page.height));
    words(out, 0);
    const uint8_t* px = reinterpret_cast<const uint8_t*>(page.rgba.data());
    out.insert(out.end(), px, px + page.rgba.size() * 4);
    return out;
}

// Lays out the slot list, the records and then the blobs. All positions are worked out before any
// blob is written, so the first loop can store final pointers and the second only has to append
// the data in the same order.
std::vector<uint8_t> txtr_chunk(const PicturesDesc& p, bool newer, Body& b)
{
    const uint32_t n = uint32_t(p.pages.size());
    b.field("TXTR.count", 0);
    b.u32(n);
    // The longer record has the mip word between the flags and the blob pointer; the pointer is
    // the last word in both, hence `at + record - 4` below.
    const uint32_t record = newer ? 12 : 8;
    const uint32_t records_at = 4 + 4 * n;
    uint32_t blob_at = records_at + record * n;
    for (uint32_t i = 0; i < n; ++i) {
        const PageDesc& page = p.pages[i];
        const uint32_t at = records_at + record * i;
        // For the first of several pages, writing its record grows the body over the later slots
        // with zeros; the next turns of the loop fill them in.
        b.put(4 + 4 * i, b.abs(at));
        b.field("TXTR." + std::to_string(i), 4 + 4 * i);
        b.field("TXTR." + std::to_string(i) + ".record", at);
        b.put(at, page.flags);
        if (newer) b.put(at + 4, uint32_t(page.mips));
        b.put(at + record - 4, b.abs(blob_at));
        b.field("TXTR." + std::to_string(i) + ".blob", at + record - 4);
        // Advances by the blob's size rounded up to four: a 70-byte PNG takes 72, a 2 x 2 RAW page
        // takes 16 + 16 = 32. This has to match what raw() and pad4() append below, or the
        // pointers of the following pages would be off.
        blob_at += uint32_t(((page.raw ? 16 + page.rgba.size() * 4 : page.png.size()) + 3) & ~size_t(3));
    }
    for (const PageDesc& page : p.pages) {
        b.raw(page.raw ? raw_blob(page) : page.png);
        b.pad4();
    }
    return b.finish();
}

// Packed mask of one frame: the alpha of the entry's rectangle placed at its target offset.
std::vector<uint8_t> frame_mask(const PicturesDesc& p, const SpriteDesc& s, int32_t e)
{
    // Starts fully clear at the sprite's size, with negative sizes counted as zero. A frame
    // without a valid entry or page, or whose page has no matching `rgba` pixels (a PNG page given
    // without them), keeps this clear mask.
    std::vector<uint8_t> mask(size_t(std::max(s.width, 0)) * size_t(std::max(s.height, 0)), 0);
    if (e >= 0 && size_t(e) < p.entries.size()) {
        const EntryDesc& d = p.entries[size_t(e)];
        const PageDesc* page = d.page >= 0 && size_t(d.page) < p.pages.size() ? &p.pages[size_t(d.page)] : nullptr;
        if (page && page->rgba.size() == size_t(page->width) * size_t(page->height))
            for (int y = 0; y < d.source_height; ++y)
                for (int x = 0; x < d.source_width; ++x) {
                    // The same step (x, y) is taken in two spaces: the sprite and the page. With
                    // target_x 3 and source_x 10, column 2 of the entry is read at page column 12
                    // and lands in sprite column 5.
                    const int fx = d.target_x + x, fy = d.target_y + y;
                    const int px = d.source_x + x, py = d.source_y + y;
                    if (fx < 0 || fy < 0 || fx >= s.width || fy >= s.height || px >= page->width || py >= page->height) continue;
                    // Alpha is the top byte of the pixel word, and a non-zero value counts as
                    // solid, so even an alpha of 1 sets the mask.
                    mask[size_t(fy) * size_t(s.width) + size_t(fx)] = (page->rgba[size_t(py) * size_t(page->width) + size_t(px)] >> 24) != 0;
                }
    }
    return pack_mask(mask, s.width, s.height);
}

// Writes the slot list, then one record per non-empty sprite, whose tail depends on its kind.
// Names are queued and land after the last record. `tpag_base` must be the final TPAG offset for
// the frame pointers to be right, which holds on the second pass.
std::vector<uint8_t> sprt_chunk(const PicturesDesc& p, bool newer, uint32_t tpag_base, Body& b, PicturesManifest* pm)
{
    const uint32_t n = uint32_t(p.sprites.size());
    b.u32(n);
    b.field("SPRT.count", 0);
    for (uint32_t i = 0; i < n; ++i) b.u32(0);
    // The function runs twice per build, so the results are reset here; otherwise the masks of the
    // second pass would be appended to those of the first.
    if (pm) {
        pm->sprite_records.assign(n, 0);
        pm->radii.assign(n, 0);
        pm->sprite_masks.assign(n, {});
    }
    for (uint32_t i = 0; i < n; ++i) {
        const SpriteDesc& s = p.sprites[i];
        const std::string key = "SPRT." + std::to_string(i);
        b.field(key, 4 + 4 * i);
        // The slot keeps the 0 written above, and the manifest still gets the slot's own place but
        // no record.
        if (s.empty) continue;
        const uint32_t at = b.size();
        b.put(4 + 4 * i, b.abs(at));
        b.field(key + ".record", at);
        if (pm) pm->sprite_records[i] = b.abs(at);
        b.text(at, s.name);
        // Fourteen words in file order after the name pointer. The last is the frame count of a
        // plain record, or -1 to announce that layout version and kind follow.
        const int32_t head[14] = {s.width, s.height, s.left, s.right, s.bottom, s.top, s.transparent, s.smooth,
                                  s.preload, s.bbox_mode, s.collision, s.origin_x, s.origin_y,
                                  s.extended ? -1 : int32_t(s.frames.size())};
        for (int32_t v : head) b.i32(v);
        if (s.extended) {
            b.i32(s.layout_version);
            b.i32(s.kind);
            if (newer) {
                b.f32(s.speed);
                b.i32(s.speed_type);
            }
        }
        b.field(key + ".body", b.size());
        // A record that is not extended has no kind word, so it is written as a bitmap sprite
        // whatever `kind` says.
        const int32_t kind = s.extended ? s.kind : 0;
        if (kind == 0) {
            // An extended head holds -1 where the count would be, so with the newer systems the
            // real count goes here. A plain record with frames already has it in the head.
            if (newer && (s.extended || s.frames.empty())) b.i32(int32_t(s.frames.size()));
            for (int32_t e : s.frames) b.u32(entry_abs(p, tpag_base, e));
            std::vector<std::vector<uint8_t>> masks = s.packed_masks;
            // `masks_from_alpha` is the number of masks to make, mask m coming from frame m. Given
            // packed masks take precedence, and a mask beyond the last frame is clear because
            // entry -1 is passed.
            if (masks.empty() && s.masks_from_alpha > 0)
                for (int32_t m = 0; m < s.masks_from_alpha; ++m)
                    masks.push_back(frame_mask(p, s, size_t(m) < s.frames.size() ? s.frames[size_t(m)] : -1));
            b.field(key + ".masks", b.size());
            // The masks follow their count back to back without padding in between; one pad after
            // the last brings the next record back to a four-byte boundary.
            b.u32(uint32_t(masks.size()));
            for (const auto& m : masks) {
                b.raw(m);
                if (pm) pm->sprite_masks[i].insert(pm->sprite_masks[i].end(), m.begin(), m.end());
            }
            b.pad4();
            if (pm) {
                int32_t radius = 0;
                // The radius is the largest distance from the origin to one of the four corners,
                // rounded up so the circle covers the whole sprite. A 30 x 40 sprite gives 50 with
                // its origin at (0, 0) and 25 with it at (15, 20). Empty slots and other kinds
                // keep 0.
                for (int32_t cx : {0, s.width})
                    for (int32_t cy : {0, s.height}) {
                        const float dx = float(cx - s.origin_x), dy = float(cy - s.origin_y);
                        radius = std::max(radius, int32_t(std::ceil(std::sqrt(dx * dx + dy * dy))));
                    }
                pm->radii[i] = radius;
            }
        } else if (kind == 1) {
            b.i32(s.vector_version);
            // From version 8 the record lists texture-page entries ahead of the vector data, so
            // the ".vector" field below marks the place after that list.
            if (s.vector_version >= 8) {
                b.u32(uint32_t(s.vector_entries.size()));
                for (int32_t e : s.vector_entries) b.u32(entry_abs(p, tpag_base, e));
            }
            b.field(key + ".vector", b.size());
            b.raw(s.vector_data);
            b.pad4();
        } else if (kind == 2) {
            b.raw(s.skeleton_data);
            b.pad4();
        }
    }
    return b.finish();
}

// Same two-part layout as the sprites: zeroed slots first, then the records, with the names after
// them. An empty slot keeps 0 both in the list and in `background_records`.
std::vector<uint8_t> bgnd_chunk(const PicturesDesc& p, bool newer, uint32_t tpag_base, Body& b, PicturesManifest* pm)
{
    const uint32_t n = uint32_t(p.backgrounds.size());
    b.u32(n);
    b.field("BGND.count", 0);
    for (uint32_t i = 0; i < n; ++i) b.u32(0);
    if (pm) pm->background_records.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const BackgroundDesc& d = p.backgrounds[i];
        const std::string key = "BGND." + std::to_string(i);
        b.field(key, 4 + 4 * i);
        if (d.empty) continue;
        const uint32_t at = b.size();
        b.put(4 + 4 * i, b.abs(at));
        b.field(key + ".record", at);
        if (pm) pm->background_records[i] = b.abs(at);
        b.text(at, d.name);
        b.i32(d.transparent);
        b.i32(d.smooth);
        b.i32(d.preload);
        // An explicit offset is written unchecked and skips entry_abs, so it can hold a value that
        // points at no entry; a bad `entry` index on the normal path throws.
        b.u32(d.entry_offset != -1 ? uint32_t(d.entry_offset) : entry_abs(p, tpag_base, d.entry));
        b.i32(d.version);
        // Without both conditions the record ends at the version word, and the tileset fields of
        // the description are ignored.
        if (newer && d.version >= 2) {
            b.i32(d.tile_width);
            b.i32(d.tile_height);
            for (int32_t w : d.tileset_words) b.i32(w);
            b.i32(d.frames_per_tile);
            b.i32(d.tile_count);
            b.u32(d.unread_word);
            // The 64-bit length goes out as two words, low half first.
            b.u32(uint32_t(uint64_t(d.frame_length)));
            b.u32(uint32_t(uint64_t(d.frame_length) >> 32));
            for (int32_t id : d.tile_ids) b.i32(id);
        }
    }
    return b.finish();
}

// A version word comes before the count, so the slots start at local offset 8, not 4 as in the
// sprite and background lists.
std::vector<uint8_t> tgin_chunk(const PicturesDesc& p, Body& b)
{
    const uint32_t n = uint32_t(p.groups.size());
    b.field("TGIN.version", 0);
    b.u32(p.tgin_version);
    b.u32(n);
    for (uint32_t i = 0; i < n; ++i) b.u32(0);
    for (uint32_t i = 0; i < n; ++i) {
        const GroupDesc& g = p.groups[i];
        const uint32_t at = b.size();
        b.put(8 + 4 * i, b.abs(at));
        b.field("TGIN." + std::to_string(i), 8 + 4 * i);
        b.field("TGIN." + std::to_string(i) + ".record", at);
        b.text(at, g.name);
        // Reserves five list pointers right after the name. Each is filled in as its list is
        // appended, so the order of `lists` fixes which pointer means which list.
        for (int k = 0; k < 5; ++k) b.u32(0);
        const std::vector<int32_t>* lists[5] = {&g.pages, &g.list1, &g.skeletons, &g.list2, &g.list3};
        for (int k = 0; k < 5; ++k) {
            // With a single group the record is at 12 and its lists start at 36. Two pages take 4
            // + 8 = 12 bytes, so the second list's pointer is base + 48. An empty list still gets
            // a pointer, to a count of 0.
            b.put(at + 4 + 4 * uint32_t(k), b.abs(b.size()));
            b.u32(uint32_t(lists[k]->size()));
            for (int32_t v : *lists[k]) b.i32(v);
        }
    }
    return b.finish();
}

// There is no slot list here: after version and count come fixed pairs of name pointer and entry
// offset. The strings are held back until finish(), which keeps the pairs adjacent.
std::vector<uint8_t> embi_chunk(const PicturesDesc& p, uint32_t tpag_base, Body& b)
{
    b.field("EMBI.version", 0);
    b.u32(p.embi_version);
    b.u32(uint32_t(p.embedded.size()));
    b.field("EMBI.count", 4);
    for (const EmbeddedDesc& e : p.embedded) {
        b.text(b.size(), e.name);
        b.u32(entry_abs(p, tpag_base, e.entry));
    }
    return b.finish();
}

void put_matrix(std::vector<uint8_t>& out, const float m[9])
{
    for (int k = 0; k < 9; ++k) float_word(out, m[k]);
}

}  // namespace

// Each row starts on a new byte. A width of 10 gives a stride of 2, and pixel x = 9 goes to byte 1
// as 0x80 >> 1 = 0x40. `mask` must hold width x height bytes; a size of zero or less gives an
// empty result.
std::vector<uint8_t> pack_mask(const std::vector<uint8_t>& mask, int32_t width, int32_t height)
{
    const size_t stride = (size_t(std::max(width, 0)) + 7) / 8;
    std::vector<uint8_t> out(stride * size_t(std::max(height, 0)), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (mask[size_t(y) * size_t(width) + size_t(x)]) out[size_t(y) * stride + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    return out;
}

// Writes one block as a stream with no offsets in it: a reader finds each part only by the counts
// before it. Every count, list and version test therefore has to keep its place, and the result
// can be copied anywhere.
std::vector<uint8_t> vector_block(const VectorBlockDesc& v)
{
    std::vector<uint8_t> out;
    if (v.version == 4) {
        words(out, uint32_t(v.tables.size()));
    } else {
        // The top bit tells a header with a version word from the version 4 one. Twelve bytes of
        // tables at version 8 give 0x8000000C and then 8. The size is the one before padding.
        words(out, 0x80000000u | uint32_t(v.tables.size()));
        words(out, uint32_t(v.version));
    }
    const size_t tables_at = out.size();
    out.insert(out.end(), v.tables.begin(), v.tables.end());
    pad4(out, tables_at);
    words(out, uint32_t(v.items.size()));
    for (const VectorItemDesc& item : v.items) {
        words(out, uint32_t(item.type));
        words(out, uint32_t(item.id));
        if (item.type == 1) {
            for (uint32_t k : item.kept) words(out, k);
            words(out, uint32_t(item.subshapes.size()));
            for (const VectorSubshapeDesc& sub : item.subshapes) {
                // The three counts come together ahead of the three lists, not each before its own
                // list.
                words(out, uint32_t(sub.fills.size()));
                words(out, uint32_t(sub.lines.size()));
                words(out, uint32_t(sub.meshes.size()));
                for (const VectorFillDesc& f : sub.fills) {
                    // The type decides how many words follow; a type other than 1, 2 or 3 has
                    // nothing after this word.
                    words(out, uint32_t(f.type));
                    if (f.type == 1) {
                        words(out, f.colour);
                    } else if (f.type == 2) {
                        words(out, uint32_t(f.gradient_kind));
                        if (v.version >= 8) words(out, uint32_t(f.gradient_extra));
                        put_matrix(out, f.matrix);
                        words(out, uint32_t(f.points.size()));
                        for (auto [pos, colour] : f.points) {
                            words(out, uint32_t(pos));
                            words(out, colour);
                        }
                    } else if (f.type == 3) {
                        words(out, uint32_t(f.bitmap_kind));
                        words(out, uint32_t(f.bitmap_id));
                        put_matrix(out, f.matrix);
                    }
                }
                for (uint32_t l : sub.lines) words(out, l);
                for (const VectorMeshDesc& m : sub.meshes) {
                    // Counts are in pairs or triples, not in array elements: six vertex floats are
                    // written as 3. The arrays below are written whole, so their sizes must be
                    // multiples of 2 or 3, or the extra values would shift whatever a reader takes
                    // next.
                    const uint32_t head[8] = {m.word0,
                                              uint32_t(m.fill_style),
                                              m.word2,
                                              uint32_t(m.vertices.size() / 2),
                                              uint32_t(m.list_b.size() / 2),
                                              uint32_t(m.triangles.size() / 3),
                                              uint32_t(m.list_d.size() / 2),
                                              uint32_t(m.list_e.size() / 3)};
                    for (uint32_t w : head) words(out, w);
                    // These later counts extend the head and so precede all the list data; the
                    // lists themselves are added in the same order under the same version tests
                    // below.
                    if (v.version >= 5) {
                        words(out, uint32_t(m.list_f.size() / 2));
                        words(out, uint32_t(m.list_g.size() / 2));
                    }
                    if (v.version >= 6) {
                        words(out, uint32_t(m.list_h.size() / 2));
                        words(out, uint32_t(m.list_i.size() / 2));
                    }
                    for (float f : m.vertices) float_word(out, f);
                    for (uint32_t i : m.list_b) words(out, i);
                    for (uint32_t i : m.triangles) words(out, i);
                    for (float f : m.list_d) float_word(out, f);
                    for (uint32_t i : m.list_e) words(out, i);
                    if (v.version >= 5) {
                        for (uint32_t i : m.list_f) words(out, i);
                        for (float f : m.list_g) float_word(out, f);
                    }
                    if (v.version >= 6) {
                        for (uint32_t i : m.list_h) words(out, i);
                        for (float f : m.list_i) float_word(out, f);
                    }
                }
            }
        } else if (item.type == 2) {
            words(out, uint32_t(item.encoding));
            words(out, uint32_t(item.width));
            words(out, uint32_t(item.height));
            // From version 8 a bitmap names an entry instead of carrying its own data.
            if (v.version >= 8) {
                words(out, uint32_t(item.entry_index));
            } else {
                // The three lengths come first, then the parts joined without gaps and padded
                // once: lengths 5, 2 and 0 make 7 bytes and one zero.
                for (const auto& part : item.parts) words(out, uint32_t(part.size()));
                const size_t start = out.size();
                for (const auto& part : item.parts) out.insert(out.end(), part.begin(), part.end());
                pad4(out, start);
            }
        }
    }
    words(out, v.timeline_word);
    // The frame and mask counts and the mask size all stand before the first frame, although the
    // mask data comes after the last one.
    words(out, uint32_t(v.frames.size()));
    for (float b : v.bounds) float_word(out, b);
    words(out, uint32_t(v.masks.size()));
    words(out, uint32_t(v.mask_width));
    words(out, uint32_t(v.mask_height));
    for (const VectorFrameDesc& f : v.frames) {
        words(out, uint32_t(f.placements.size()));
        for (float b : f.bounds) float_word(out, b);
        for (const VectorPlacementDesc& p : f.placements) {
            // A placement has a fixed size of 25 words: four groups of four and the nine of the
            // matrix.
            for (uint32_t k : p.kept) words(out, k);
            for (int32_t m : p.multiply) words(out, uint32_t(m));
            for (int32_t a : p.add) words(out, uint32_t(a));
            for (float b : p.bounds) float_word(out, b);
            put_matrix(out, p.matrix);
        }
    }
    // Each mask carries its own length, without the padding, so a reader has to round it up to
    // four to reach the next mask.
    for (const auto& m : v.masks) {
        words(out, uint32_t(m.size()));
        const size_t start = out.size();
        out.insert(out.end(), m.begin(), m.end());
        pad4(out, start);
    }
    return out;
}

std::vector<uint8_t> skeleton_block(const SkeletonBlockDesc& given)
{
    // The texts are stored scrambled by the loader's running-key transform.
    SkeletonBlockDesc s = given;
    // The transform changes the bytes in place, which is why it runs on a copy of the caller's
    // description. The text lengths stay as they were, so the size words below fit the scrambled
    // text.
    skeleton_text_transform(reinterpret_cast<uint8_t*>(s.skeleton.data()), s.skeleton.size());
    skeleton_text_transform(reinterpret_cast<uint8_t*>(s.atlas.data()), s.atlas.size());
    std::vector<uint8_t> out;
    words(out, uint32_t(s.version));
    words(out, uint32_t(s.skeleton.size()));
    words(out, uint32_t(s.atlas.size()));
    // The single-page form puts the page's byte count, width and height in the header, before the
    // texts. With no page given these are zeros, and pages after the first are not written.
    if (s.version <= 1) {
        const SkeletonBlockDesc::Page page = s.pages.empty() ? SkeletonBlockDesc::Page{} : s.pages[0];
        words(out, uint32_t(page.bytes.size()));
        words(out, uint32_t(page.width));
        words(out, uint32_t(page.height));
        out.insert(out.end(), s.skeleton.begin(), s.skeleton.end());
        out.insert(out.end(), s.atlas.begin(), s.atlas.end());
        out.insert(out.end(), page.bytes.begin(), page.bytes.end());
    } else {
        // The several-page form has a page count here instead; each page then follows the texts
        // with width, height and byte count in front of its bytes, a different order from the
        // single-page header.
        words(out, uint32_t(s.pages.size()));
        out.insert(out.end(), s.skeleton.begin(), s.skeleton.end());
        out.insert(out.end(), s.atlas.begin(), s.atlas.end());
        for (const auto& page : s.pages) {
            words(out, uint32_t(page.width));
            words(out, uint32_t(page.height));
            words(out, uint32_t(page.bytes.size()));
            out.insert(out.end(), page.bytes.begin(), page.bytes.end());
        }
    }
    return out;
}

// Builds each chunk twice, because offsets are absolute and chunks point into each other: SPRT
// needs the place of TPAG, which may come later in the file. `desc` is taken by value since the
// raw chunks are added to it.
std::vector<uint8_t> build_with_pictures(GameDesc desc, const PicturesDesc& p, Manifest* manifest, PicturesManifest* pm,
                                         const std::function<std::vector<uint8_t>(const GameDesc&, Manifest*)>& inner)
{
    auto run = inner ? inner : [](const GameDesc& d, Manifest* m) { return build(d, m); };
    // Selects the longer TXTR, SPRT and BGND records; a description without a header gets the
    // older ones.
    const bool newer = desc.header && desc.header->systems >= 2;
    struct Chunk {
        const char* tag;
        bool write;
    };
    const Chunk chunks[] = {{"SPRT", p.write_sprites},
                            {"BGND", p.write_backgrounds || !p.backgrounds.empty()},
                            {"TPAG", p.write_tpag},
                            {"TGIN", p.write_groups || !p.groups.empty()},
                            {"EMBI", p.write_embedded || !p.embedded.empty()},
                            {"TXTR", !p.pages.empty()}};
    std::map<std::string, uint32_t> bases;
    std::map<std::string, std::vector<std::pair<std::string, uint32_t>>> fields;
    // Builds one chunk body with the offsets known so far. On the first pass `bases` is empty, so
    // base and TPAG offset are 0; the body still has its final length, since pointers are always
    // one word and the layout comes from counts and data sizes.
    auto make = [&](const std::string& tag) {
        Body b;
        b.base = bases.count(tag) ? bases[tag] : 0;
        const uint32_t tpag = bases.count("TPAG") ? bases["TPAG"] : 0;
        std::vector<uint8_t> out;
        if (tag == "SPRT") out = sprt_chunk(p, newer, tpag, b, pm);
        else if (tag == "BGND") out = bgnd_chunk(p, newer, tpag, b, pm);
        else if (tag == "TPAG") out = tpag_chunk(p, b);
        else if (tag == "TGIN") out = tgin_chunk(p, b);
        else if (tag == "EMBI") out = embi_chunk(p, tpag, b);
        else out = txtr_chunk(p, newer, b);
        fields[tag] = b.fields;
        return out;
    };
    // Remembers where our chunks sit in `desc.raw`, which may already hold others from the caller,
    // so the second pass replaces just these.
    std::vector<size_t> raw_index;
    for (const Chunk& c : chunks) {
        if (!c.write) continue;
        raw_index.push_back(desc.raw.size());
        desc.raw.push_back({c.tag, make(c.tag)});
    }
    // The chunks' sizes do not depend on where they land: lay the file out once, then write the real
    // bodies at the offsets found.
    Manifest first;
    run(desc, &first);
    for (const Manifest::Chunk& c : first.chunks) bases[c.tag] = c.offset;
    // By now all bases are known, so each chunk gets true offsets whatever their order in the
    // file.
    for (size_t k : raw_index) desc.raw[k].data = make(desc.raw[k].tag);
    if (pm) {
        pm->entry_offsets.clear();
        for (size_t e = 0; e < p.entries.size(); ++e) pm->entry_offsets.push_back(bases["TPAG"] + entry_local(p, e));
    }
    Manifest m;
    std::vector<uint8_t> out = run(desc, &m);
    // Local places become image offsets: a field at 4 in a chunk at 1000 is reported as 1004. They
    // are added to the manifest of the second run, next to the fields `inner` put there.
    for (const auto& [tag, list] : fields)
        for (const auto& [name, local] : list) m.fields[name] = bases[tag] + local;
    if (manifest) *manifest = std::move(m);
    return out;
}

}  // namespace datafile
