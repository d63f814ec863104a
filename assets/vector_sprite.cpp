// assets/vector_sprite.cpp: reading vector data blocks, bitmap items and gradient ramps, run-length masks,
// bounds, and the point test against a shape item.
#include "assets/vector_sprite.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "assets/asset_file.h"
#include "assets/sprite.h"
#include "gfx/gif_decoder.h"
#include "gfx/jpeg_decoder.h"
#include "gfx/png_codec.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "runtime/convert.h"

namespace {

// Reads the words of a block front to back; every read checks what is left first.
struct BlockReader {
    const uint8_t* data;
    size_t size;
    // Stays at or below size, since each step forward is checked against left() first; otherwise
    // the subtraction in left() would wrap.
    size_t pos = 0;
    std::string& why;

    size_t left() const { return size - pos; }
    bool fail(const std::string& text)
    {
        // Keeps the first reason only: a later failure that follows from it does not replace the
        // message.
        if (why.empty()) why = text + " (at byte " + std::to_string(pos) + ")";
        return false;
    }
    bool word(uint32_t& out)
    {
        out = 0;  // a word past the block reads as 0 as well as failing
        if (left() < 4) return fail("the vector data ends early");
        std::memcpy(&out, data + pos, 4);
        pos += 4;
        return true;
    }
    bool i32(int32_t& out)
    {
        uint32_t w;
        if (!word(w)) return false;
        out = int32_t(w);
        return true;
    }
    bool f32(float& out)
    {
        uint32_t w;
        if (!word(w)) return false;
        std::memcpy(&out, &w, 4);
        return true;
    }
    /// A count of things each at least `min_bytes` long that must fit what is left.
    bool count(uint32_t& out, size_t min_bytes, const char* what)
    {
        if (!word(out)) return false;
        // Checked before the caller resizes a vector, so a false count cannot ask for a huge
        // allocation. Dividing avoids an overflowing product: with 100 bytes left and 12 per
        // thing, 8 is the largest count accepted.
        if (out > left() / min_bytes) return fail(std::string("the vector data claims more ") + what + " than it holds");
        return true;
    }
    /// `n` bytes, then padding to a multiple of 4 counted from `start`.
    bool bytes(const uint8_t*& out, size_t n)
    {
        if (n > left()) return fail("a byte run of the vector data ends past the block");
        // Points into the block without copying, so the block must outlive the use of the run.
        out = data + pos;
        pos += n;
        return true;
    }
    bool pad4(size_t start)
    {
        // A run of 6 bytes gives 2 over, so 2 more bytes are skipped; a run of 8 needs none.
        const size_t over = (pos - start) % 4;
        if (over == 0) return true;
        if (4 - over > left()) return fail("the vector data ends inside padding");
        pos += 4 - over;
        return true;
    }
    bool matrix(Matrix4& m)
    {
        float v[9];
        for (float& f : v)
            if (!f32(f)) return false;
        // The nine words are all consumed to keep the position right, but six are stored. The
        // identity supplies the rest, so z passes through unchanged.
        matrix_identity(m);
        // Rows (a, b, tx), (c, d, ty): a point maps to (a x + b y + tx, c x + d y + ty); the third row is ignored.
        m.m[0] = v[0];
        m.m[4] = v[1];
        m.m[12] = v[2];
        m.m[1] = v[3];
        m.m[5] = v[4];
        m.m[13] = v[5];
        return true;
    }
    template <class T>
    bool list(std::vector<T>& out, uint32_t n, uint32_t per)
    {
        // One check in words covers the whole list, so the reads in the loop below cannot fail and
        // their results are not tested. Each element takes a full word in the data, also when T is
        // narrower.
        if (uint64_t(n) * per > left() / 4) return fail("a mesh list runs past the vector data");
        out.resize(size_t(n) * per);
        for (T& v : out) {
            uint32_t w;
            word(w);
            if constexpr (std::is_same_v<T, float>) std::memcpy(&v, &w, 4);
            else v = T(w);
        }
        return true;
    }
};

// An empty list passes even when count is 0, which is what a mesh without that list gives.
bool indices_within(const std::vector<uint16_t>& indices, uint32_t count)
{
    for (uint16_t i : indices)
        if (i >= count) return false;
    return true;
}

bool read_fill(BlockReader& r, int32_t version, VectorFillStyle& f, const std::vector<VectorItem>& items)
{
    // A type outside the cases below is accepted with nothing more read, so the next read starts
    // right after the type word.
    if (!r.i32(f.type)) return false;
    switch (f.type) {
    case VECTOR_FILL_SOLID: return r.word(f.colour);
    case VECTOR_FILL_GRADIENT: {
        if (!r.i32(f.gradient_kind)) return false;
        // The extra word exists from version 8 on. Reading it for older data would shift the
        // matrix and the points that follow.
        if (version >= 8 && !r.i32(f.gradient_extra)) return false;
        uint32_t k;
        if (!r.matrix(f.matrix) || !r.count(k, 8, "gradient points")) return false;
        f.points.resize(k);
        for (VectorGradientPoint& p : f.points)
            if (!r.i32(p.position) || !r.word(p.colour)) return false;
        return true;
    }
    case VECTOR_FILL_BITMAP:
        if (!r.i32(f.bitmap_kind) || !r.i32(f.bitmap_id) || !r.matrix(f.matrix)) return false;
        // Turns the bitmap's id into its index in the item list. The list holds just the items
        // read before this shape, so a bitmap must come earlier in the data to be found; the first
        // match wins, and without one bitmap_item is left as it was.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].type == VECTOR_ITEM_BITMAP && items[i].id == f.bitmap_id) {
                f.bitmap_item = int32_t(i);
                break;
            }
        return true;
    default: return true;
    }
}

bool read_mesh(BlockReader& r, int32_t version, VectorMesh& m)
{
    // Zeroed because older versions store fewer counts: 8 words before version 5, 10 in version 5
    // and 12 from version 6. A missing count stays 0 and its list is read as empty.
    uint32_t w[12] = {};
    for (int i = 0; i < 8; ++i)
        if (!r.word(w[i])) return false;
    if (version >= 5 && (!r.word(w[8]) || !r.word(w[9]))) return false;
    if (version >= 6 && (!r.word(w[10]) || !r.word(w[11]))) return false;
    m.word0 = w[0];
    m.fill_style = int32_t(w[1]);
    m.word2 = w[2];
    // The lists follow the counts back to back without offsets, so this order is the data's order.
    // Changing it would make each later list read another's words.
    if (!r.list(m.vertices, w[3], 2) || !r.list(m.list_b, w[4], 2) || !r.list(m.triangles, w[5], 3) ||
        !r.list(m.list_d, w[6], 2) || !r.list(m.list_e, w[7], 3) || !r.list(m.list_f, w[8], 2) ||
        !r.list(m.list_g, w[9], 2) || !r.list(m.list_h, w[10], 2) || !r.list(m.list_i, w[11], 2))
        return false;
    const uint32_t points = m.vertex_count();
    // From version 5 on the line points are their own x, y pairs in list_g; before that, the line
    // lists index the mesh's vertices. With 10 floats in list_g the valid line indices are 0 to 4.
    const uint32_t line_points = version >= 5 ? uint32_t(m.list_g.size() / 2) : points;
    // Checked once here, so that code walking the triangles can index the vertices of a loaded
    // mesh.
    if (!indices_within(m.triangles, points) || !indices_within(m.list_b, points))
        return r.fail("a mesh names a vertex it does not have");
    if (!indices_within(m.list_e, line_points) || !indices_within(m.list_f, line_points) ||
        !indices_within(m.list_h, line_points))
        return r.fail("a mesh names a line point it does not have");
    return true;
}

bool read_item(BlockReader& r, int32_t version, VectorItem& item, const std::vector<VectorItem>& earlier,
               const uint8_t* tables, size_t tables_size, bool decode)
{
    // An item that is neither a shape nor a bitmap consists of these two words alone.
    if (!r.i32(item.type) || !r.i32(item.id)) return false;
    if (item.type == VECTOR_ITEM_SHAPE) {
        for (uint32_t& k : item.kept)
            if (!r.word(k)) return false;
        uint32_t subshapes;
        // The least a subshape can take is its three counts, 12 bytes.
        if (!r.count(subshapes, 12, "subshapes")) return false;
        item.subshapes.resize(subshapes);
        for (VectorSubshape& sub : item.subshapes) {
            uint32_t f, l, m;
            if (!r.word(f) || !r.word(l) || !r.word(m)) return false;
            // A fill style takes at least its type word, 4 bytes; a mesh below takes at least
            // eight words, 32 bytes. Both limits are tested before the resize.
            if (f > r.left() / 4) return r.fail("the vector data claims more fill styles than it holds");
            sub.fills.resize(f);
            for (VectorFillStyle& fill : sub.fills)
                if (!read_fill(r, version, fill, earlier)) return false;
            if (!r.list(sub.lines, l, 1)) return false;
            if (m > r.left() / 32) return r.fail("the vector data claims more meshes than it holds");
            sub.meshes.resize(m);
            for (VectorMesh& mesh : sub.meshes)
                if (!read_mesh(r, version, mesh)) return false;
        }
    } else if (item.type == VECTOR_ITEM_BITMAP) {
        if (!r.i32(item.encoding) || !r.i32(item.width) || !r.i32(item.height)) return false;
        // From version 8 on the block holds no picture data for a bitmap, just an index, and no
        // texture is made here.
        if (version >= 8) return r.i32(item.entry_index);
        uint32_t lengths[3];
        for (uint32_t& n : lengths)
            if (!r.word(n)) return false;
        // The three parts lie back to back and are padded once, after the last: lengths 5, 0 and 2
        // take 7 bytes and 1 of padding. A part of length 0 stays null, which the decoder tests
        // for.
        const size_t start = r.pos;
        const uint8_t* parts[3] = {};
        for (int k = 0; k < 3; ++k)
            if (lengths[k] > 0 && !r.bytes(parts[k], lengths[k])) return false;
        if (!r.pad4(start)) return false;
        // A picture that cannot be decoded does not fail the load: the item stays without a
        // texture and reading goes on.
        if (decode) vector_bitmap_decode(item, item.encoding, item.width, item.height, lengths, parts, tables, tables_size);
    }
    return true;
}

bool read_placement(BlockReader& r, VectorPlacement& p)
{
    for (uint32_t& k : p.kept)
        if (!r.word(k)) return false;
    for (int32_t& v : p.multiply)
        if (!r.i32(v)) return false;
    for (int32_t& v : p.add)
        if (!r.i32(v)) return false;
    for (float& b : p.bounds) {
        if (!r.f32(b)) return false;
        // Bounds are turned into pixels as they are read, while the matrix below and the mesh
        // vertices stay in data units. Scaling the bounds again later would be wrong.
        b *= VECTOR_SCALE;
    }
    return r.matrix(p.matrix);
}

bool read_timeline(BlockReader& r, VectorTimeline& t)
{
    uint32_t frames;
    // A frame takes at least 20 bytes: its placement count and four bounds.
    if (!r.word(t.word0) || !r.count(frames, 20, "frames")) return false;
    t.frame_count = int32_t(frames);
    for (float& b : t.bounds) {
        if (!r.f32(b)) return false;
        b *= VECTOR_SCALE;
    }
    // Read without a check here; sprite_load_vector tests the mask sizes before it uses them.
    if (!r.i32(t.mask_count) || !r.i32(t.mask_width) || !r.i32(t.mask_height)) return false;
    t.frames.resize(frames);
    for (VectorFrame& f : t.frames) {
        uint32_t placements;
        if (!r.word(placements)) return false;
        for (float& b : f.bounds) {
            if (!r.f32(b)) return false;
            b *= VECTOR_SCALE;
        }
        if (placements > r.left() / 100) return r.fail("the vector data claims more placed objects than it holds");
        f.placements.resize(placements);
        for (VectorPlacement& p : f.placements)
            if (!read_placement(r, p)) return false;
    }
    return true;
}

// Frees an item's bitmap texture and gradient ramps, leaving its shape data alone. Resetting the
// slots to -1 makes a second call do nothing.
void item_free(VectorItem& item)
{
    if (item.slot >= 0) texture_free(item.slot);
    item.slot = -1;
    item.texture = nullptr;
    for (VectorSubshape& sub : item.subshapes)
        for (VectorFillStyle& f : sub.fills)
            if (f.ramp_slot >= 0) {
                texture_free(f.ramp_slot);
                f.ramp_slot = -1;
                f.ramp_texture = nullptr;
            }
}

// Inflates a zlib block that must give at least `need` bytes; the rest is ignored.
bool inflate_at_least(const uint8_t* data, size_t size, std::vector<uint8_t>& out, size_t need)
{
    out.assign(need, 0);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(need);
    // Inflating stops when the output is full or zlib returns anything but Z_OK, such as the end
    // of the stream or a lack of input. Success is judged by the filled output, so the end of the
    // stream need not be reached.
    int rc = Z_OK;
    while (rc == Z_OK && z.avail_out > 0) rc = inflate(&z, Z_NO_FLUSH);
    inflateEnd(&z);
    return z.avail_out == 0;
}

}  // namespace

void vector_bitmap_decode(VectorItem& item, int32_t encoding, int32_t width, int32_t height, const uint32_t lengths[3],
                          const uint8_t* const parts[3], const uint8_t* tables, size_t tables_size)
{
    // The old slot is overwritten, not freed, so an item that already has a texture must be
    // released before this call. From here on, any early exit leaves the item without a texture.
    item.slot = -1;
    item.texture = nullptr;
    int w = 0, h = 0;
    // The JPEG and GIF decoders return a buffer that is freed here, while the other encodings fill
    // `pixels` directly. The end of the function joins both ways.
    uint32_t* decoded = nullptr;  // malloc'd
    std::vector<uint32_t> pixels;
    auto jpeg = [&](const uint8_t* data, size_t size) { return data ? jpeg_decode_rgba(data, size, &w, &h) : nullptr; };
    switch (encoding) {
    case 0:
        // The block's shared tables are put in front of the item's own bytes so the decoder sees
        // one stream. Without tables the part is decoded alone.
        if (tables && tables_size > 0 && parts[0]) {
            std::vector<uint8_t> joined(tables, tables + tables_size);
            joined.insert(joined.end(), parts[0], parts[0] + lengths[0]);
            decoded = jpeg(joined.data(), joined.size());
        } else {
            decoded = jpeg(parts[0], lengths[0]);
        }
        break;
    case 1: decoded = jpeg(parts[0], lengths[0]); break;
    case 2:
        decoded = jpeg(parts[0], lengths[0]);
        if (decoded) {
            std::vector<uint8_t> alpha;
            // The second part inflates to one alpha byte per pixel, which needs the size the JPEG
            // decoder has just reported. If it is missing or too short the whole picture is
            // dropped, not shown opaque.
            if (!parts[1] || !inflate_at_least(parts[1], lengths[1], alpha, size_t(w) * size_t(h))) {
                std::free(decoded);
                decoded = nullptr;
                break;
            }
            // Replaces the top byte only: 0xFF102030 with alpha 0x80 becomes 0x80102030.
            for (size_t i = 0; i < alpha.size(); ++i) decoded[i] = (decoded[i] & 0x00FFFFFFu) | uint32_t(alpha[i]) << 24;
        }
        break;
    case 3:
        if (parts[0]) {
            const uint32_t* png = png_decode_rgba(parts[0], lengths[0], &w, &h, false);
            // This buffer is not freed like the JPEG one; its pixels are copied out before
            // png_decoder_free runs.
            if (png) pixels.assign(png, png + size_t(w) * size_t(h));
            png_decoder_free();
        }
        break;
    case 4:
        if (parts[0]) decoded = gif_decode_rgba(parts[0], lengths[0], &w, &h);
        break;
    case 5:
    case 8: {
        // 8-bit palette indices in rows padded to 4 bytes; the palette is R, G, B, A per entry.
        if (width < 1 || height < 1 || !parts[0] || !parts[2]) break;
        // Rounds the row up to a multiple of 4: a width of 5 gives rows of 8 bytes, of which the
        // last 3 are skipped.
        const size_t row = (size_t(width) + 3) & ~size_t(3);
        const size_t entries = lengths[2] / 4;
        if (uint64_t(row) * uint64_t(height) > lengths[0] || uint64_t(width) * uint64_t(height) > IMAGE_MAX_PIXELS) break;
        pixels.resize(size_t(width) * size_t(height));
        bool ok = true;
        for (int y = 0; y < height && ok; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t index = parts[0][size_t(y) * row + size_t(x)];
                // One index past the palette rejects the whole picture: `pixels` is cleared below,
                // and the common end then returns without making a texture.
                if (index >= entries) {
                    ok = false;
                    break;
                }
                std::memcpy(&pixels[size_t(y) * size_t(width) + size_t(x)], parts[2] + 4 * size_t(index), 4);
            }
        if (!ok) pixels.clear();
        w = width;
        h = height;
        break;
    }
    case 6:
    case 7:
    case 9:
        // Raw R, G, B, A pixels: a part shorter than the picture leaves the item without texture.
        if (width < 1 || height < 1 || !parts[0] || uint64_t(width) * uint64_t(height) > IMAGE_MAX_PIXELS ||
            uint64_t(lengths[0]) < uint64_t(width) * uint64_t(height) * 4)
            break;
        pixels.resize(size_t(width) * size_t(height));
        std::memcpy(pixels.data(), parts[0], pixels.size() * 4);
        w = width;
        h = height;
        break;
    default: break;
    }
    if (decoded) {
        pixels.assign(decoded, decoded + size_t(w) * size_t(h));
        std::free(decoded);
    }
    if (pixels.empty() || w < 1 || h < 1) return;
    item.slot = texture_create(w, h, pixels.data(), pixels.size() * 4);
    item.texture = texture_get(item.slot);
    // The size that was really decoded replaces the one read from the block, and just when a
    // picture was made.
    item.width = w;
    item.height = h;
}

uint32_t vector_gradient_colour(const VectorFillStyle& fill, int32_t position)
{
    const std::vector<VectorGradientPoint>& p = fill.points;
    if (p.empty()) return 0;
    // Positions run from 0 to 255 and are clamped to that. Outside the span of the points, the
    // nearest end's colour is used; the points are expected in rising order.
    const int32_t pos = position < 0 ? 0 : position > 255 ? 255 : position;
    if (pos < p.front().position) return p.front().colour;
    if (pos > p.back().position) return p.back().colour;
    size_t i = 0;
    while (i < p.size() && p[i].position < pos) ++i;
    if (i == 0) return p[0].colour;
    if (i >= p.size()) return p.back().colour;
    const int32_t span = p[i].position - p[i - 1].position;
    // The weight runs from 0 to 256, so that exactly at a point its colour comes out unchanged.
    // Between a channel of 0 at position 0 and 255 at position 255, position 128 gives t = 128 and
    // a result of 127, while position 255 gives t = 256 and 255.
    const uint32_t t = span == 0 ? 0 : uint32_t((pos - p[i - 1].position) * 256 / span);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = p[i - 1].colour >> shift & 0xFF, b = p[i].colour >> shift & 0xFF;
        out |= (((t * b) >> 8) + (((256 - t) * a) >> 8)) << shift;
    }
    return out;
}

void vector_gradient_texture(VectorFillStyle& fill)
{
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    // Kind 0 becomes a strip with one pixel per position, kind 1 a square coloured by distance
    // from pixel (31, 31). Another kind gets no texture and its ramp fields are left alone.
    if (fill.gradient_kind == 0) {
        w = 256;
        h = 1;
        px.resize(256);
        for (int i = 0; i < 256; ++i) px[size_t(i)] = vector_gradient_colour(fill, i);
    } else if (fill.gradient_kind == 1) {
        w = h = 64;
        px.resize(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const float d = std::sqrt(float((x - 31) * (x - 31) + (y - 31) * (y - 31)));
                // Far corners may lie beyond the last position; vector_gradient_colour clamps them
                // to the end of the ramp.
                px[size_t(y) * 64 + size_t(x)] = vector_gradient_colour(fill, int32_t(d / VECTOR_RAMP_RADIUS * VECTOR_RAMP_SCALE));
            }
    } else {
        return;
    }
    fill.ramp_slot = texture_create(w, h, px.data(), px.size() * 4);
    fill.ramp_texture = texture_get(fill.ramp_slot);
}

bool sprite_load_vector(Sprite& s, const uint8_t* block, size_t size, int32_t origin_x, int32_t origin_y,
                        bool from_file, std::string& why)
{
    why.clear();
    if (!block) {
        why = "no vector data";
        return false;
    }
    // Everything is read into a new object first, and `s` is not changed until the whole block has
    // been accepted, so a failed load leaves the old sprite as it was.
    auto v = std::make_unique<VectorSprite>();
    BlockReader r{block, size, 0, why};
    uint32_t header, tables_length;
    if (!r.word(header)) return false;
    // The top bit says that a version word follows, and the other 31 bits are the length of the
    // tables. 0x80000010 means 16 bytes of tables after a version word; 0x00000010 means the same
    // 16 bytes with version 4 assumed.
    if (header & 0x80000000u) {
        tables_length = header & 0x7FFFFFFFu;
        if (!r.i32(v->version)) return false;
    } else {
        tables_length = header;
        v->version = 4;
    }
    const uint8_t* tables = nullptr;
    const size_t tables_start = r.pos;
    if (!r.bytes(tables, tables_length) || !r.pad4(tables_start)) return false;
    uint32_t items;
    if (!r.count(items, 8, "items")) return false;
    v->items.reserve(items);
    bool ok = true;
    for (uint32_t i = 0; i < items && ok; ++i) {
        VectorItem item;
        ok = read_item(r, v->version, item, v->items, tables, tables_length, true);
        // Added even when reading failed, so the clean-up below covers this item too.
        v->items.push_back(std::move(item));
    }
    std::vector<const uint8_t*> runs;
    std::vector<uint32_t> run_lengths;
    if (ok) ok = read_timeline(r, v->timeline);
    // Refers into the heap object, so it stays valid after `v` is moved into the sprite.
    const VectorTimeline& t = v->timeline;
    if (ok && t.mask_count > 0) {
        if (t.mask_width < 1 || t.mask_height < 1 ||
            uint64_t(t.mask_width) * uint64_t(t.mask_height) * uint64_t(t.mask_count) > IMAGE_MAX_PIXELS)
            ok = r.fail("the vector masks are too large");
        if (ok && uint32_t(t.mask_count) > r.left() / 4) ok = r.fail("the vector data claims more masks than it holds");
        for (int32_t i = 0; ok && i < t.mask_count; ++i) {
            uint32_t length;
            const uint8_t* run = nullptr;
            // The length word has not been read yet, so the run starts 4 bytes further on; its
            // padding is counted from there.
            const size_t start = r.pos + 4;
            ok = r.word(length) && r.bytes(run, length) && r.pad4(start);
            // The runs point into the block, which must stay alive until sprite_masks_from_runs
            // has been called below.
            runs.push_back(run);
            run_lengths.push_back(length);
        }
    }
    if (!ok) {
        // Bitmap textures are created while the items are read, so they must be given back by
        // hand; destroying the object alone would not free the slots.
        for (VectorItem& item : v->items) item_free(item);
        return false;
    }
    // Ramps are made after the last check that can fail, so a refused block never creates them.
    for (VectorItem& item : v->items)
        for (VectorSubshape& sub : item.subshapes)
            for (VectorFillStyle& f : sub.fills)
                if (f.type == VECTOR_FILL_GRADIENT) vector_gradient_texture(f);
    if (s.vector) sprite_free_vector(s);
    s.vector = std::move(v);
    s.kind = SPRITE_VECTOR;
    s.frame_count = t.frame_count;
    s.transparent = true;
    if (t.mask_count > 0) {
        s.width = t.mask_width;
        s.height = t.mask_height;
        if (from_file) s.precise = true;
        sprite_masks_from_runs(s, runs.data(), run_lengths.data(), t.mask_count);
    } else {
        // Without masks the size is taken from the right and bottom bounds themselves, counted
        // from 0 and not from the left and top.
        s.width = real_to_int32_trunc(t.bounds[1]);
        s.height = real_to_int32_trunc(t.bounds[3]);
        if (from_file) s.precise = false;
    }
    if (from_file) {
        s.bbox_mode = BBOX_AUTOMATIC;
        s.preload = true;
    }
    // A sprite loaded at run time that is not precise keeps the box and origin it already had; the
    // radius below is then computed from those.
    if (from_file || s.precise) {
        s.box = vector_sprite_bounds(*s.vector);
        s.vector_bounds_given = true;
        s.origin_x = origin_x;
        s.origin_y = origin_y;
    }
    int32_t radius = 0;
    const int32_t corners[4][2] = {{s.box.left, s.box.top}, {s.box.right, s.box.top}, {s.box.left, s.box.bottom},
                                   {s.box.right, s.box.bottom}};
    for (const auto& c : corners) {
        // In double from 64-bit differences: bounds and origins may lie anywhere in int32.
        const double dx = double(int64_t(c[0]) - s.origin_x), dy = double(int64_t(c[1]) - s.origin_y);
        // The radius reaches the farthest corner: a box from (0, 0) to (30, 40) with its origin at
        // (0, 0) gives 50. The limit is applied before the cast, because converting a double
        // beyond int32 is undefined.
        radius = std::max(radius, int32_t(std::min(std::sqrt(dx * dx + dy * dy), double(INT32_MAX))));
    }
    s.bounding_radius = radius;
    return true;
}

bool sprite_load_vector_file(Sprite& s, const char* path, int32_t origin_x, int32_t origin_y)
{
    std::vector<uint8_t> bytes;
    if (!asset_file_read(path, bytes)) return false;
    std::string why;
    // The reason for a failure is dropped here; callers learn just that the load failed.
    return sprite_load_vector(s, bytes.data(), bytes.size(), origin_x, origin_y, true, why);
}

void sprite_free_vector(Sprite& s)
{
    if (!s.vector) return;
    // The textures go first, because the slots are known only through the items that the reset
    // destroys.
    for (VectorItem& item : s.vector->items) item_free(item);
    s.vector.reset();
}

const VectorItem* sprite_find_item_by_id(const Sprite& s, int32_t id)
{
    if (!s.vector) return nullptr;
    // The first item with the id wins. The pointer leads into the sprite's own list and dies when
    // the vector data is freed or replaced.
    for (const VectorItem& item : s.vector->items)
        if (item.id == id) return &item;
    return nullptr;
}

SpriteBox vector_sprite_bounds(const VectorSprite& v)
{
    const float* b = v.timeline.bounds;
    // The data gives the two x bounds first and then the two y bounds, hence the index order 0, 2,
    // 1, 3.
    return {real_to_int32_trunc(b[0]), real_to_int32_trunc(b[2]), real_to_int32_trunc(b[1]), real_to_int32_trunc(b[3])};
}

SpriteBox vector_frame_bounds(const VectorSprite& v, int32_t frame)
{
    if (frame < 0 || size_t(frame) >= v.timeline.frames.size()) return {};
    const float* b = v.timeline.frames[size_t(frame)].bounds;
    return {real_to_int32_trunc(b[0]), real_to_int32_trunc(b[2]), real_to_int32_trunc(b[1]), real_to_int32_trunc(b[3])};
}

namespace {

// Whether p lies in the triangle (a, b, c) of either winding, edges included.
bool point_in_triangle(float px, float py, const float* a, const float* b, const float* c)
{
    // Each value tells on which side of one edge the point lies. For (0,0), (4,0), (0,4) the point
    // (1,1) gives 4, 8 and 4, so it is inside; (5,5) gives 20 and -24 for the first two, and mixed
    // signs mean outside. A 0 lies on the edge's line and counts for neither sign.
    const float d1 = (px - b[0]) * (a[1] - b[1]) - (a[0] - b[0]) * (py - b[1]);
    const float d2 = (px - c[0]) * (b[1] - c[1]) - (b[0] - c[0]) * (py - c[1]);
    const float d3 = (px - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (py - a[1]);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0, positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// The placement of a vector sprite at (x, y) with that angle (degrees) and scales: data units to
// pixels, the shapes moved by the point test's fixed offset less `origin` (pixels), which drawing
// puts at (x, y).
Matrix4 point_test_placement(float x, float y, float angle, float scale_x, float scale_y, float origin_x = 0,
                             float origin_y = 0)
{
    Matrix4 m, step;
    // The offset is divided by VECTOR_SCALE because the next step multiplies by it again. The
    // order matters: shift, scale, rotate, then move to (x, y), so that the rotation turns about
    // the shifted origin and not about the data's own zero point.
    matrix_translation(m, (VECTOR_POINT_OFFSET - origin_x) / VECTOR_SCALE, (VECTOR_POINT_OFFSET - origin_y) / VECTOR_SCALE,
                       0);
    matrix_scaling(step, scale_x * VECTOR_SCALE, scale_y * VECTOR_SCALE, 1);
    matrix_multiply(m, m, step);
    matrix_rotation_z(step, angle);
    matrix_multiply(m, m, step);
    matrix_translation(step, x, y, 0);
    matrix_multiply(m, m, step);
    return m;
}

// Whether (px, py) lies in a filled triangle of shape item `item` transformed by `m`; `points` is
// scratch room for one mesh's transformed vertices.
bool shape_holds_point(const VectorItem& item, const Matrix4& m, float px, float py, std::vector<float>& points)
{
    if (item.type != VECTOR_ITEM_SHAPE) return false;
    for (const VectorSubshape& sub : item.subshapes)
        for (const VectorMesh& mesh : sub.meshes) {
            // A mesh with a negative fill style is not filled, so it cannot hold the point.
            if (mesh.fill_style < 0 || mesh.triangles.empty()) continue;
            const uint32_t n = std::min(mesh.vertex_count(), VECTOR_MESH_POINTS_MAX);
            points.resize(size_t(n) * 2);
            for (uint32_t i = 0; i < n; ++i) {
                const float vx = mesh.vertices[2 * i], vy = mesh.vertices[2 * i + 1];
                points[2 * i] = m.m[0] * vx + m.m[4] * vy + m.m[12];
                points[2 * i + 1] = m.m[1] * vx + m.m[5] * vy + m.m[13];
            }
            for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
                const uint16_t a = mesh.triangles[t], b = mesh.triangles[t + 1], c = mesh.triangles[t + 2];
                // Loading has checked the indices against the full vertex count; this skips
                // triangles that name a vertex beyond the limit applied to n.
                if (a >= n || b >= n || c >= n) continue;
                if (point_in_triangle(px, py, &points[2 * size_t(a)], &points[2 * size_t(b)], &points[2 * size_t(c)]))
                    return true;
            }
        }
    return false;
}

}  // namespace

bool sprite_vector_collide_point(const Sprite& s, int32_t id, float x, float y, float angle, float scale_x,
                                 float scale_y, float px, float py)
{
    const VectorItem* item = sprite_find_item_by_id(s, id);
    if (!item) return false;
    std::vector<float> points;
    // Tests the one item by itself: neither the sprite's origin nor the matrices of a frame's
    // placements take part, unlike in sprite_vector_point_test.
    return shape_holds_point(*item, point_test_placement(x, y, angle, scale_x, scale_y), px, py, points);
}

bool sprite_vector_point_test(const Sprite& s, int32_t frame, float x, float y, float angle, float scale_x,
                              float scale_y, float px, float py)
{
    if (s.kind != SPRITE_VECTOR || !s.vector || frame < 0 || size_t(frame) >= s.vector->timeline.frames.size())
        return false;
    const VectorSprite& v = *s.vector;
    // The sprite's origin lands on (x, y), as where the frame is drawn, so a point answers true
    // exactly where the frame shows.
    const Matrix4 placement =
        point_test_placement(x, y, angle, scale_x, scale_y, float(s.origin_x), float(s.origin_y));
    std::vector<float> points;
    // Each display entry shows the character it names where its own matrix puts it, as drawing does.
    for (const VectorPlacement& e : v.timeline.frames[size_t(frame)].placements) {
        const int32_t character = int32_t(e.kept[1]);
        // kept[1] is an index into the item list, not an id as in sprite_find_item_by_id. Entries
        // with kept[0] equal to 0, or with an index outside the list, are skipped.
        if (e.kept[0] == 0 || character < 0 || size_t(character) >= v.items.size()) continue;
        Matrix4 world;
        // The entry's own matrix acts first, in data units, and the sprite's placement after it;
        // swapped, the entry's shift would be applied in pixels.
        matrix_multiply(world, e.matrix, placement);
        if (shape_holds_point(v.items[size_t(character)], world, px, py, points)) return true;
    }
    return false;
}
