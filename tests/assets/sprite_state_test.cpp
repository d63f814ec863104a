// tests/assets/sprite_state_test.cpp: sprite stores of versions 400 and 800 with records 542 and 800, written by
// python's struct and zlib, read back; other store, record and bitmap versions, masks of another size and every
// cut of a good state are refused without a half-read sprite left behind; a mask of another version is skipped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assets/sprite_mask.h"
#include "assets/sprite_state.h"
#include "gfx/bitmap.h"
#include "io/binary_stream.h"
#include "tests/assets/picture_fixture.h"

using picture_fixture::python;

namespace {

// Writes the named stores into dir/<name>.bin. Pixels of frame f of a w x h sprite: byte k of pixel i is
// (i * 7 + k * 31 + f * 13) & 0xFF, with the alpha of every third pixel 0.
const char* const SPRITE_STATE_WRITER = R"(
import struct, sys, zlib
d = sys.argv[1]
def i32(v): return struct.pack('<i', v)
def text(s): b = s.encode(); return i32(len(b)) + b
def pixels(w, h, f):
    out = bytearray()
    for i in range(w * h):
        px = [(i * 7 + k * 31 + f * 13) & 0xFF for k in range(4)]
        if i % 3 == 0: px[3] = 0
        out += bytes(px)
    return bytes(out)
def bitmap540(w, h, f):
    z = zlib.compress(pixels(w, h, f))
    return i32(540) + i32(1) + i32(w) + i32(h) + i32(len(z)) + z
def bitmap800(w, h, f):
    p = pixels(w, h, f)
    return i32(800) + i32(w) + i32(h) + i32(len(p)) + p
def bitmap_empty(w, h, f):
    return i32(540) + i32(0)
def mask(w, h, seed):
    return i32(800) + i32(w) + i32(h) + i32(1) * 4 + b''.join(i32((i * seed) % 5 == 0) for i in range(w * h))
def record542(w, h, frames, origin, bitmap=bitmap540):
    out = i32(542) + i32(w) + i32(h) + i32(1) + i32(w - 2) + i32(h - 1) + i32(0)
    out += i32(1) + i32(0) + i32(1) + i32(2) + i32(1) + i32(origin[0]) + i32(origin[1]) + i32(frames)
    return out + b''.join(bitmap(w, h, f) for f in range(frames))
def record800(w, h, frames, per_frame, origin, bitmap=bitmap540, masks=None, mask_size=None):
    out = i32(800) + i32(origin[0]) + i32(origin[1]) + i32(frames)
    out += b''.join(bitmap(w, h, f) for f in range(frames)) + i32(per_frame)
    mw, mh = mask_size or (w, h)
    if frames > 0:
        out += masks if masks is not None else b''.join(mask(mw, mh, s + 2) for s in range(frames if per_frame else 1))
    return out
def store(version, entries):
    out = i32(version) + i32(len(entries))
    for e in entries:
        body = i32(0) if e is None else i32(1) + text(e[0]) + e[1]
        if version == 800:
            z = zlib.compress(body)
            out += i32(len(z)) + z
        else:
            out += body
    return out
stores = {
    'inline': store(400, [('a', record542(4, 3, 2, (1, 2))), None, ('b', record800(5, 2, 1, 1, (0, 1), bitmap800))]),
    'compressed': store(800, [('c', record800(3, 3, 3, 0, (2, 2))), ('d', record542(6, 4, 1, (3, 0))), None]),
    'empty_frames': store(800, [('e', record800(2, 2, 0, 1, (0, 0)))]),
    # Two frames with a mask each: the first saved as version 800, the second only as another
    # version's word, which ends that mask's read; the record after it reads on from there.
    'mask_skipped': store(400, [('a', record800(3, 3, 2, 1, (0, 0), masks=mask(3, 3, 2) + i32(700))),
                                ('z', record542(4, 3, 1, (0, 0)))]),
    'store_500': store(500, [('a', record542(4, 3, 2, (1, 2)))]),
    'mask_size': store(400, [('a', record800(3, 3, 1, 1, (0, 0), mask_size=(3, 2)))]),
    'record_543': store(400, [('a', i32(543) + record542(4, 3, 1, (0, 0))[4:])]),
    'bitmap_700': store(400, [('a', record800(3, 3, 1, 1, (0, 0), lambda w, h, f: i32(700) + bitmap800(w, h, f)[4:]))]),
    'bitmap_empty': store(400, [('a', record542(4, 3, 1, (0, 0), bitmap_empty))]),
    'cut_bitmap': store(400, [('a', record542(4, 3, 2, (1, 2))[:-10])]),
    'second_cut': store(400, [('a', record542(4, 3, 1, (0, 0))), ('b', record542(4, 3, 2, (1, 2))[:-10])]),
    'bad_block': store(800, [('a', record542(4, 3, 1, (0, 0)))])[:-4],
    'count_past_end': i32(400) + i32(0x7FFFFFF0),
}
for name, data in stores.items():
    open(d + '/' + name + '.bin', 'wb').write(data)
)";

// The pixel words the writer made for frame f.
std::vector<uint32_t> state_pixels(int w, int h, int f)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < w * h; ++i) {
        uint32_t px = 0;
        for (int k = 0; k < 4; ++k) px |= uint32_t((i * 7 + k * 31 + f * 13) & 0xFF) << (8 * k);
        if (i % 3 == 0) px &= 0x00FFFFFF;
        out.push_back(px);
    }
    return out;
}

std::vector<uint8_t> state_mask(int w, int h, int seed)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < w * h; ++i) out.push_back((i * seed) % 5 == 0);
    return out;
}

void expect_state_frames(const Sprite& s, int w, int h, int frames)
{
    ASSERT_EQ(s.frame_count, frames);
    ASSERT_EQ(s.bitmaps.size(), size_t(frames));
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    for (int f = 0; f < frames; ++f) {
        const std::vector<uint32_t> want = state_pixels(w, h, f);
        EXPECT_EQ(std::vector<uint32_t>(s.bitmaps[size_t(f)]->pixels(), s.bitmaps[size_t(f)]->pixels() + w * h), want)
            << "frame " << f;
        EXPECT_GE(s.texture_slots[size_t(f)], 0);
    }
}

class SpriteState : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = make_temp_dir("sprite_state");
        python(SPRITE_STATE_WRITER, {dir});
    }
    void TearDown() override
    {
        sprite_store_clear();
        texture_slots_free_all();
    }
    std::vector<unsigned char> bytes(const std::string& name) { return read_file_bytes(dir + "/" + name + ".bin"); }
    static bool read_bytes(const std::vector<unsigned char>& bytes, size_t n)
    {
        BinaryStream s;
        stream_write_bytes(s, bytes.data(), int64_t(n));
        s.size = int64_t(n);  // exactly the bytes given, without the storage's spare room
        s.position = 0;
        return sprite_store_read_state(s);
    }
    bool read(const std::string& name)
    {
        const std::vector<unsigned char> b = bytes(name);
        return read_bytes(b, b.size());
    }
    std::string dir;
};

TEST_F(SpriteState, StoresOfBothVersionsReadBackToTheirSprites)
{
    ASSERT_TRUE(read("inline"));
    ASSERT_EQ(sprite_count(), 3);
    EXPECT_EQ(sprite_get(1), nullptr);
    const Sprite& a = *sprite_get(0);
    EXPECT_STREQ(sprite_name(0), "a");
    EXPECT_EQ(sprite_find("a"), 0);
    expect_state_frames(a, 4, 3, 2);
    // Record 542 carries its box and flags; alpha masks are built from the frames.
    EXPECT_EQ(a.box, (SpriteBox{1, 0, 2, 2}));
    EXPECT_TRUE(a.transparent);
    EXPECT_FALSE(a.smooth);
    EXPECT_TRUE(a.preload);
    EXPECT_EQ(a.bbox_mode, BBOX_MANUAL);
    EXPECT_EQ(a.origin_x, 1);
    EXPECT_EQ(a.origin_y, 2);
    ASSERT_TRUE(a.masks_built);
    EXPECT_EQ(a.masks[1].bytes[0], 0);  // pixel 0 is clear
    EXPECT_EQ(a.masks[1].bytes[1], 1);
    // Record 800: size from the bitmaps, the saved mask as it was.
    const Sprite& b = *sprite_get(2);
    expect_state_frames(b, 5, 2, 1);
    EXPECT_EQ(b.origin_y, 1);
    ASSERT_EQ(b.masks.size(), 1u);
    EXPECT_EQ(b.masks[0].bytes, state_mask(5, 2, 2));
    EXPECT_EQ(b.box, (SpriteBox{0, 0, 4, 1}));  // bounds recomputed from the frames

    ASSERT_TRUE(read("compressed"));
    ASSERT_EQ(sprite_count(), 3);
    EXPECT_EQ(sprite_find("a"), -1);  // the store was replaced
    const Sprite& c = *sprite_get(0);
    expect_state_frames(c, 3, 3, 3);
    EXPECT_FALSE(c.mask_per_frame);
    ASSERT_EQ(c.masks.size(), 1u);
    EXPECT_EQ(c.masks[0].bytes, state_mask(3, 3, 2));
    expect_state_frames(*sprite_get(1), 6, 4, 1);
    EXPECT_STREQ(sprite_name(1), "d");
    EXPECT_EQ(sprite_get(2), nullptr);

    ASSERT_TRUE(read("empty_frames"));
    EXPECT_EQ(sprite_get(0)->frame_count, 0);
    EXPECT_TRUE(sprite_get(0)->masks.empty());

    // A mask saved as another version: its read ends after the version word. That frame has no
    // mask (tests fall back to its rectangle), and the next record reads whole.
    ASSERT_TRUE(read("mask_skipped"));
    Sprite& m = *sprite_get(0);
    ASSERT_EQ(m.masks.size(), 2u);
    EXPECT_EQ(m.masks[0].bytes, state_mask(3, 3, 2));
    EXPECT_TRUE(m.masks[1].bytes.empty());
    EXPECT_TRUE(m.masks_built);
    EXPECT_EQ(sprite_collide_point(m, 0, 0, 0, 1, 1, 0, 1, 0), 0);  // pixel (1, 0): 1 * 2 % 5 != 0
    EXPECT_EQ(sprite_collide_point(m, 1, 0, 0, 1, 1, 0, 1, 0), 1);  // no mask: the whole frame
    expect_state_frames(*sprite_get(1), 4, 3, 1);
    EXPECT_STREQ(sprite_name(1), "z");
}

TEST_F(SpriteState, OtherVersionsBrokenRecordsAndEveryCutAreRefused)
{
    for (const char* name : {"store_500", "mask_size", "record_543", "bitmap_700", "bitmap_empty", "cut_bitmap",
                             "bad_block", "count_past_end"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read(name));
        // Nothing half read stays: the sprite whose record failed is gone again.
        for (int32_t i = 0; i < sprite_count(); ++i) EXPECT_EQ(sprite_get(i), nullptr) << i;
    }
    // Sprites read whole before the failing record stay.
    EXPECT_FALSE(read("second_cut"));
    ASSERT_NE(sprite_get(0), nullptr);
    expect_state_frames(*sprite_get(0), 4, 3, 1);
    EXPECT_EQ(sprite_get(1), nullptr);
    EXPECT_EQ(sprite_find("b"), -1);

    // Every cut of a good state of each version fails (the last word always matters) and keeps
    // only sprites that read whole.
    for (const char* name : {"inline", "compressed"}) {
        const std::vector<unsigned char> whole = bytes(name);
        for (size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(n));
            ASSERT_FALSE(read_bytes(whole, n));
            for (int32_t i = 0; i < sprite_count(); ++i) {
                if (const Sprite* s = sprite_get(i)) {
                    EXPECT_EQ(s->bitmaps.size(), size_t(s->frame_count)) << i;
                }
            }
        }
    }
}

TEST_F(SpriteState, OneMaskReadsItsBytesOrRefusesWhatDoesNotFit)
{
    Sprite s;
    s.width = 2;
    s.height = 2;
    s.masks.assign(1, {});
    auto stream = [](std::vector<int32_t> words) {
        auto st = std::make_unique<BinaryStream>();
        for (int32_t w : words) stream_write_int32(*st, w);
        st->size = st->position;
        st->position = 0;
        return st;
    };
    // A whole mask: values read as booleans row by row.
    auto whole = stream({800, 2, 2, 9, 9, 9, 9, 0, 5, -1, 0});
    ASSERT_TRUE(sprite_read_mask_state(s, 0, *whole));
    EXPECT_EQ(s.masks[0].bytes, (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_TRUE(s.masks_built);
    EXPECT_EQ(whole->position, whole->size);
    // Another version: one word read, the mask left as it was.
    auto other = stream({540, 2, 2});
    EXPECT_TRUE(sprite_read_mask_state(s, 0, *other));
    EXPECT_EQ(other->position, 4);
    EXPECT_EQ(s.masks[0].bytes, (std::vector<uint8_t>{0, 1, 1, 0}));
    struct Bad {
        const char* what;
        int32_t index;
        std::vector<int32_t> words;
    };
    const Bad bad[] = {
        {"one value short", 0, {800, 2, 2, 9, 9, 9, 9, 0, 5, -1}},
        {"cut in the skipped words", 0, {800, 2, 2, 9}},
        {"no version word", 0, {}},
        {"another width", 0, {800, 1, 2, 9, 9, 9, 9, 1, 1}},
        {"index past the masks", 1, {800, 2, 2, 9, 9, 9, 9, 1, 1, 1, 1}},
        {"negative index", -1, {800, 2, 2, 9, 9, 9, 9, 1, 1, 1, 1}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        auto st = stream(b.words);
        EXPECT_FALSE(sprite_read_mask_state(s, b.index, *st));
        EXPECT_LE(st->position, st->size);
    }
}

}  // namespace
