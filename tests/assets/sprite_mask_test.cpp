// tests/assets/sprite_mask_test.cpp: requested masks (shapes, tolerances, boxes, shared masks) and the five
// per-pixel tests over unscaled, scaled, mirrored and rotated placements, against a numpy model of the rules.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "assets/sprite_mask.h"
#include "gfx/bitmap.h"
#include "tests/assets/picture_fixture.h"
#include "tests/support/node_eval.h"

using picture_fixture::python;

namespace {

// The model is run with a command, build or tests, and the directory that holds its input. It
// leaves its answers there as build.out or tests.out.
std::string model() { return source_path("tests/assets/fixtures/mask_model.py"); }

// N frames of w x h from the Debian icon (resized, then turned and flipped) whose alpha is the inverted
// luminance (white is clear, dark is solid, with every level between), written to dir/frames.rgba.
std::vector<uint32_t> icon_frames(const std::string& dir, int w, int h, int n)
{
    // Frame i takes view i % 3, so frame 1 is the turned icon and frame 2 the flipped one.
    // Resizing comes after turning, which gives each frame exactly w x h pixels. Luminance 255
    // becomes alpha 0, and luminance 55 becomes alpha 200.
    python(R"(
import sys
from PIL import Image
icon = Image.open(sys.argv[1]).convert('RGBA')
w, h, n = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
views = [icon, icon.transpose(Image.ROTATE_90), icon.transpose(Image.FLIP_LEFT_RIGHT)]
out = bytearray()
for i in range(n):
    im = views[i % 3].resize((w, h), Image.BILINEAR)
    im.putalpha(im.convert('L').point(lambda v: 255 - v))
    out += im.tobytes()
open(sys.argv[2] + '/frames.rgba', 'wb').write(out)
)",
           {picture_fixture::ICON, dir, std::to_string(w), std::to_string(h), std::to_string(n)});
    return picture_fixture::rgba_words(read_file_bytes(dir + "/frames.rgba"));
}

// Sprites are locals of the test bodies, so they are destroyed before TearDown frees the texture
// slots.
class SpriteMasks : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir("sprite_masks"); }
    void TearDown() override { texture_slots_free_all(); }
    std::string dir;
};

TEST_F(SpriteMasks, RequestedMasksFollowTheShapeToleranceBoxAndSharing)
{
    // Three frames bring in each of the icon's three views once.
    const int W = 32, H = 32, N = 3;
    const std::vector<uint32_t> frames = icon_frames(dir, W, H, N);
    struct Case {
        int separate, mode, l, t, r, b, shape, tolerance;
    };
    std::vector<Case> cases;
    // Each row is a box mode followed by left, top, right and bottom. The third row reaches past
    // the 32 x 32 frame on all four sides, while the last one lies inside it.
    const int boxes[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, -5, -5, 1000, 1000}, {2, 4, 6, 20, 12}};
    // 5 shapes, 3 tolerances, 4 boxes and 2 sharing choices make 120 cases. Tolerances 0 and 255
    // are the two ends of the alpha range.
    for (int shape = 0; shape < 5; ++shape)
        for (int tolerance : {0, 255, 128})
            for (const auto& box : boxes)
                for (int separate : {1, 0}) cases.push_back({separate, box[0], box[1], box[2], box[3], box[4], shape, tolerance});
    std::ostringstream spec;
    spec << W << " " << H << " " << N << "\n";
    // The tolerance goes into the top byte, where a pixel word holds its alpha: 128 becomes
    // 0x80000000. It is cast to unsigned first because 255 << 24 does not fit a signed 32-bit int.
    for (const Case& c : cases)
        spec << c.separate << " " << c.mode << " " << c.l << " " << c.t << " " << c.r << " " << c.b << " " << c.shape << " "
             << (uint32_t(c.tolerance) << 24) << "\n";
    const std::string text = spec.str();
    write_file_bytes(dir + "/build.txt", text.data(), text.size());
    std::string out;
    ASSERT_TRUE(python_run(model(), {"build", dir}, out)) << out;
    // The two vectors read here are temporaries that live to the end of the full expression, by
    // which time std::string has copied the bytes.
    std::istringstream expected(std::string(reinterpret_cast<const char*>(read_file_bytes(dir + "/build.out").data()),
                                            read_file_bytes(dir + "/build.out").size()));
    // The model's results come one per case in the order of build.txt, so this loop has to walk
    // the cases in that same order.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " tolerance " << c.tolerance << " mode " << c.mode << " box "
                                        << c.l << "," << c.t << "," << c.r << "," << c.b << " separate " << c.separate);
        Sprite s;
        // A fresh sprite for each case keeps the box and masks of one case from showing up in the
        // next.
        picture_fixture::sprite_from_frames(s, frames, W, H, N);
        sprite_build_masks(s, c.separate, c.mode, {c.l, c.t, c.r, c.b}, c.shape, uint32_t(c.tolerance) << 24);
        SpriteBox box;
        std::string bits;
        expected >> box.left >> box.top >> box.right >> box.bottom >> bits;
        EXPECT_EQ(s.box, box);
        EXPECT_EQ(s.bbox_mode, c.mode);
        ASSERT_TRUE(s.masks_built);
        // There is one mask per frame even when separate is 0, so the digits compared below cover
        // 3 * 32 * 32 = 3072 pixels in both forms.
        ASSERT_EQ(s.masks.size(), size_t(N));
        std::string got;
        for (const SpriteMask& m : s.masks)
            for (uint8_t b : m.bytes) got += char('0' + b);
        EXPECT_EQ(got, bits);
    }
    // Automatic masks also trim each owned page entry to the frame's visible pixels.
    Sprite s;
    picture_fixture::sprite_from_frames(s, frames, W, H, N);
    sprite_build_masks(s, true, BBOX_AUTOMATIC, {}, MASK_PRECISE, 0);
    for (int f = 0; f < N; ++f) {
        // The bounds are left, top, right and bottom, with the last two inclusive, hence the + 1
        // below: columns 3 to 28 are 26 pixels wide.
        const std::array<int, 4> o = s.bitmaps[size_t(f)]->opaque_bounds();
        const TexturePageEntry& e = s.owned_entries[size_t(f)];
        EXPECT_EQ(e.source_x, o[0]);
        EXPECT_EQ(e.target_y, o[1]);
        EXPECT_EQ(e.target_width, o[2] - o[0] + 1);
        EXPECT_EQ(e.source_height, o[3] - o[1] + 1);
    }
}

TEST_F(SpriteMasks, MasksOfFramesAndRunsFollowTheirBytes)
{
    // A 9-pixel row takes two bytes; pixel 8 is the top bit of the second.
    const std::vector<uint8_t> packed = {0x80, 0x80, 0x01, 0x00};
    Sprite s;
    s.width = 9;
    s.height = 2;
    s.frame_count = 2;
    s.packed_masks = packed.data();
    // One mask serves both frames, which is why mask_per_frame is expected to be false after
    // unpacking.
    s.packed_mask_count = 1;
    sprite_unpack_masks(s);
    ASSERT_EQ(s.masks.size(), 1u);
    EXPECT_FALSE(s.mask_per_frame);
    // Row 0 is 0x80 0x80, so pixels 0 and 8 are set. Row 1 is 0x01 0x00, whose lowest bit in the
    // first byte is pixel 7, at index 9 + 7 = 16. The 7 spare bits of each second byte yield no
    // pixels.
    EXPECT_EQ(s.masks[0].bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    s.packed_masks = nullptr;
    s.packed_mask_count = 0;

    // Alpha masks only for precise, transparent sprites in owned form.
    std::vector<uint32_t> px = {0x01000000, 0, 0xFF000000, 0};
    Sprite owned;
    picture_fixture::sprite_from_frames(owned, px, 2, 2, 1);
    ASSERT_TRUE(owned.masks_built);
    // Alpha alone decides here, and 1 is already enough: 0x01000000 is solid just like 0xFF000000.
    EXPECT_EQ(owned.masks[0].bytes, (std::vector<uint8_t>{1, 0, 1, 0}));
    // Switching precise off drops the masks, and switching it on again rebuilds them from the
    // frames with no separate build call.
    sprite_set_precise(owned, false);
    EXPECT_FALSE(owned.masks_built);
    sprite_set_precise(owned, true);
    EXPECT_TRUE(owned.masks_built);
    // The flag is set directly, so it is the build call that has to discard the masks already
    // there.
    owned.transparent = false;
    sprite_build_alpha_masks(owned);
    EXPECT_FALSE(owned.masks_built);

    // Run-length masks of a precise sprite.
    Sprite runs;
    runs.width = 4;
    runs.height = 2;
    // The top bit of a run byte is the pixel value and the low seven bits are the length less one.
    // 0x82 gives 3 solid pixels and 0x00 gives 1 clear pixel. 0xFF would give 128 solid ones but
    // stops at the mask's end after 4, making 8 in all.
    const std::vector<uint8_t> r0 = {0x82, 0x00, 0xFF}, r1 = {};
    const uint8_t* data[2] = {r0.data(), r1.data()};
    const uint32_t lengths[2] = {3, 0};
    sprite_masks_from_runs(runs, data, lengths, 2);
    ASSERT_EQ(runs.masks.size(), 2u);
    EXPECT_EQ(runs.masks[0].bytes, (std::vector<uint8_t>{1, 1, 1, 0, 1, 1, 1, 1}));
    // A frame with no run data gets a full-sized clear mask rather than an empty one.
    EXPECT_EQ(runs.masks[1].bytes, std::vector<uint8_t>(8, 0));
    runs.precise = false;
    sprite_masks_from_runs(runs, data, lengths, 2);
    EXPECT_TRUE(runs.masks_built);  // a sprite that is not precise keeps what it had
}

TEST_F(SpriteMasks, MasksNeverBuiltMakeTheFrameSolid)
{
    Sprite a, b;
    for (Sprite* s : {&a, &b}) {
        s->width = s->height = 4;
        s->frame_count = 1;
    }
    const SpriteBox box = {0, 0, 3, 3};
    // The point lies far outside the 4 x 4 frame and still hits: without masks the position is not
    // checked against the frame. The rectangle, ellipse and line below likewise miss the box 0..3
    // and are still reported as hits.
    EXPECT_EQ(sprite_collide_point(a, 0, 0, 0, 1, 1, 0, 100, 100), 1);
    EXPECT_TRUE(sprite_collide_rect(a, 0, box, 0, 0, 1, 1, 0, {50, 50, 60, 60}));
    EXPECT_TRUE(sprite_collide_ellipse(a, 0, box, 0, 0, 1, 1, 0, {50, 50, 60, 60}));
    EXPECT_TRUE(sprite_collide_line(a, 0, box, 0, 0, 1, 1, 0, 50, 50, 60, 70));
    EXPECT_TRUE(sprite_collide_precise(a, 0, box, 0, 0, 1, 1, 0, &b, 0, box, 3, 3, 1, 1, 0));
    // Unlike the tests above, the sprite against sprite test needs the boxes to meet even without
    // masks. Edges are inclusive, so 0..3 and 4..8 share no pixel.
    EXPECT_FALSE(sprite_collide_precise(a, 0, box, 0, 0, 1, 1, 0, &b, 0, {4, 4, 8, 8}, 4, 4, 1, 1, 0));
    EXPECT_FALSE(sprite_collide_precise(a, 0, box, 0, 0, 1, 1, 0, nullptr, 0, box, 0, 0, 1, 1, 0));
    // A horizontal scale of zero leaves no area to hit, although the two boxes coincide.
    EXPECT_FALSE(sprite_collide_precise(a, 0, box, 0, 0, 0, 1, 0, &b, 0, box, 0, 0, 1, 1, 0));
    // With masks marked as built but no frames there is nothing to be solid, so the answer is a
    // miss even for the sprite's own box.
    a.frame_count = 0;
    a.masks_built = true;
    EXPECT_EQ(sprite_collide_point(a, 0, 0, 0, 1, 1, 0, 1, 1), 0);
    EXPECT_FALSE(sprite_collide_rect(a, 0, box, 0, 0, 1, 1, 0, box));
}

TEST_F(SpriteMasks, PerPixelTestsAgreeWithTheModel)
{
    // Sprite 0: 16 x 12, two frames, origin (5, 4); sprite 1: 10 x 10, origin (3, 7).
    const std::vector<uint32_t> a_px = icon_frames(dir, 16, 12, 2);
    const std::vector<uint32_t> b_px = icon_frames(dir, 10, 10, 1);
    Sprite sprites[2];
    picture_fixture::sprite_from_frames(sprites[0], a_px, 16, 12, 2, 5, 4);
    picture_fixture::sprite_from_frames(sprites[1], b_px, 10, 10, 1, 3, 7);
    std::ostringstream desc;
    for (const Sprite& s : sprites) {
        // Each sprite is a header of size, origin and mask count, then one line of digits per mask
        // row, without spaces.
        desc << s.width << " " << s.height << " " << s.origin_x << " " << s.origin_y << " " << s.masks.size() << "\n";
        for (const SpriteMask& m : s.masks)
            for (int y = 0; y < s.height; ++y) {
                for (int x = 0; x < s.width; ++x) desc << int(m.bytes[size_t(y * s.width + x)]);
                desc << "\n";
            }
    }
    desc << "\n";
    const std::string sprites_text = desc.str();
    write_file_bytes(dir + "/sprites.txt", sprites_text.data(), sprites_text.size());

    struct Placement {
        int x, y;
        float sx, sy, angle;
    };
    // Negative scales mirror about the origin. The last angle is tiny but not zero, so the model
    // and the tested code must agree on how such an angle is treated.
    const Placement placements[] = {{20, 20, 1, 1, 0},     {20, 20, 2, 1.5f, 0},        {20, 20, -1, 1, 0},
                                    {20, 20, 1, -1, 0},    {20, 20, 1, 1, 30},          {20, 20, 1.5f, 0.75f, -135},
                                    {20, 20, -2, 1, 200},  {20, 20, 1, 1, 0.00005f}};
    // The seed is fixed and printed on failure, so a run can be repeated with the same standard
    // library; the distribution's results may differ between libraries.
    const unsigned seed = 20250125;
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::ostringstream q;
    // Line i of q and entry i of calls are the same question. Each query written must push exactly
    // one call, or all later answers are compared with the wrong line.
    std::vector<std::function<bool()>> calls;
    for (const Placement& p : placements) {
        for (int py = 0; py <= 44; py += 2)
            for (int px = 0; px <= 44; ++px) {
                // This runs through -1, 0 and 1, so a negative frame index is tested on the
                // two-frame sprite as well.
                const int frame = (px + py) % 3 - 1;
                q << "point 0 " << frame << " " << p.x << " " << p.y << " " << p.sx << " " << p.sy << " " << p.angle << " " << px
                  << " " << py << "\n";
                // The calls run only after all queries are written, so loop variables are captured
                // by value. The sprites outlive the calls and can be captured by reference.
                calls.push_back([&sprites, p, frame, px, py] {
                    return sprite_collide_point(sprites[0], frame, p.x, p.y, p.sx, p.sy, p.angle, px, py) != 0;
                });
            }
        for (int k = 0; k < 150; ++k) {
            // A half size of 3 gives a 7 x 7 box that cuts into the frame. With 40 the box holds
            // the whole frame at every placement, so only the mask and the shape matter.
            const int half = pick(0, 1) ? 3 : 40;
            const SpriteBox box = {p.x - half, p.y - half, p.x + half, p.y + half};
            const int frame = pick(0, 1);
            const char* kinds[] = {"rect", "ellipse", "line"};
            const int kind = k % 3;
            // Braced initialisers are evaluated left to right, which keeps the order of the random
            // draws fixed.
            SpriteBox r = {pick(2, 38), pick(2, 38), 0, 0};
            r.right = r.left + pick(kind == 1 ? 4 : 0, 14);  // ellipses at least 5 x 4 pixels hold some pixels
            r.bottom = r.top + pick(kind == 1 ? 3 : 0, 14);
            std::ostringstream head;
            head << kinds[kind] << " 0 " << frame << " " << box.left << " " << box.top << " " << box.right << " " << box.bottom
                 << " " << p.x << " " << p.y << " " << p.sx << " " << p.sy << " " << p.angle << " ";
            if (kind == 2) {
                int x1 = pick(2, 38), x2 = pick(2, 38), y1 = pick(2, 38), y2 = pick(2, 38);
                // Lines have k % 9 equal to 2, 5 or 8, so a third are vertical, a third horizontal
                // and the rest are free.
                if (k % 9 == 2) x2 = x1;  // vertical
                if (k % 9 == 5) y2 = y1;  // horizontal
                // Only the x values are swapped, so x1 <= x2 holds for each query while y may
                // still rise or fall along the line.
                if (x1 > x2) std::swap(x1, x2);
                q << head.str() << x1 << " " << y1 << " " << x2 << " " << y2 << "\n";
                calls.push_back([&sprites, p, box, frame, x1, y1, x2, y2] {
                    return sprite_collide_line(sprites[0], frame, box, p.x, p.y, p.sx, p.sy, p.angle, x1, y1, x2, y2);
                });
            } else {
                q << head.str() << r.left << " " << r.top << " " << r.right << " " << r.bottom << "\n";
                calls.push_back([&sprites, p, box, frame, r, kind] {
                    return kind == 0 ? sprite_collide_rect(sprites[0], frame, box, p.x, p.y, p.sx, p.sy, p.angle, r)
                                     : sprite_collide_ellipse(sprites[0], frame, box, p.x, p.y, p.sx, p.sy, p.angle, r);
                });
            }
        }
        for (const Placement& pb : placements)
            for (int k = 0; k < 40; ++k) {
                // Frame indices from -2 to 3 go past both ends of the two-frame sprite.
                const int xb = pick(0, 40), yb = pick(0, 40), fa = pick(-2, 3);
                // The positions differ by at most 20 on each axis, so these boxes always overlap,
                // and each is large enough for its scaled and turned frame. The pixels therefore
                // decide the answer.
                const SpriteBox ba = {p.x - 30, p.y - 30, p.x + 30, p.y + 30};
                const SpriteBox bb = {xb - 25, yb - 25, xb + 25, yb + 25};
                q << "precise 0 " << fa << " " << ba.left << " " << ba.top << " " << ba.right << " " << ba.bottom << " " << p.x << " "
                  << p.y << " " << p.sx << " " << p.sy << " " << p.angle << " 1 0 " << bb.left << " " << bb.top << " " << bb.right
                  << " " << bb.bottom << " " << xb << " " << yb << " " << pb.sx << " " << pb.sy << " " << pb.angle << "\n";
                calls.push_back([&sprites, p, pb, ba, bb, xb, yb, fa] {
                    return sprite_collide_precise(sprites[0], fa, ba, p.x, p.y, p.sx, p.sy, p.angle, &sprites[1], 0, bb, xb, yb,
                                                  pb.sx, pb.sy, pb.angle);
                });
            }
    }
    const std::string queries = q.str();
    write_file_bytes(dir + "/queries.txt", queries.data(), queries.size());
    std::string out;
    // Both sprites.txt and queries.txt must be on disk before the model starts.
    ASSERT_TRUE(python_run(model(), {"tests", dir}, out)) << out;
    const std::vector<unsigned char> expected = read_file_bytes(dir + "/tests.out");
    // The model writes one character per query and nothing else: 8 placements with 1035 points,
    // 150 shapes and 320 sprite pairs each make 12040.
    ASSERT_EQ(expected.size(), calls.size()) << "seed " << seed;
    std::istringstream lines(queries);
    std::string line;
    int mismatches = 0;
    std::map<std::string, std::array<int, 2>> answers;  // per test: misses, hits
    for (size_t i = 0; i < calls.size(); ++i) {
        std::getline(lines, line);
        const bool got = calls[i]();
        // The first word of the query names the test, and the bool picks the slot: 0 for a miss, 1
        // for a hit.
        answers[line.substr(0, line.find(' '))][got]++;
        // The counter rises only on a disagreement. Just the first ten are printed, but the rest
        // still count towards the total checked below.
        if (got != (expected[i] == '1') && ++mismatches <= 10) ADD_FAILURE() << line << ": got " << got << " (seed " << seed << ")";
    }
    EXPECT_EQ(mismatches, 0);
    // Both answers occur often enough in every test for the table to mean something.
    ASSERT_EQ(answers.size(), 5u);
    // These counts come from the tested code's own answers, so a test that always gave the same
    // answer would fail here too.
    for (const auto& [test, count] : answers) {
        EXPECT_GE(count[0], 50) << test;
        EXPECT_GE(count[1], 50) << test;
    }
}

}  // namespace
