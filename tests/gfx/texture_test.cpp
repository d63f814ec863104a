// tests/gfx/texture_test.cpp: device textures headless: padding of CPU textures, "RAW " and PNG blobs drawn
// 1:1, a PNG blob decoded straight to the device, the CPU mip chain against numpy, the size limit,
// target sets with depth buffers and multisampling, refusals while a texture is a target, region reads,
// re-creation after a device reset, and an unforced release that keeps render targets.
#include "tests/gfx/gfx_fixture.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "gfx/image.h"
#include "gfx/pixel_read.h"
#include "gfx/pipeline_state.h"
#include "gfx/png_codec.h"
#include "gfx/render_state_cache.h"
#include "gfx/texture.h"
#include "tests/support/python_run.h"

namespace {

using Textures = GfxFixture;

// The low three bytes depend on column, row and their product, so a shifted, flipped or
// channel-swapped picture no longer matches. With salt 1, pixel (0, 0) is 0xFF010301 and pixel (1,
// 0) is 0xFF010326. Alpha is 255 throughout, and the salt keeps two patterns in one test apart.
std::vector<uint32_t> pattern(int w, int h, uint32_t salt)
{
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | uint32_t((x * 37 + salt) & 0xFF) |
                                                    uint32_t((y * 53 + salt * 3) & 0xFF) << 8 | uint32_t((x * y + salt) & 0xFF) << 16;
    return px;
}

// A heap block the texture takes over (blobs outside the data file belong to their texture).
uint8_t* raw_blob(const std::vector<uint32_t>& px, int w, int h, size_t& length)
{
    // A 16-byte header comes first, then four bytes per pixel: a 16 x 8 picture gives 16 + 128 * 4
    // = 528 bytes.
    length = 16 + px.size() * 4;
    auto* b = static_cast<uint8_t*>(std::malloc(length));
    std::memcpy(b, "RAW ", 4);
    // Width and height follow the four-byte tag; with the third word, left 0, the header comes to
    // 4 + 12 = 16 bytes.
    const uint32_t head[3] = {uint32_t(w), uint32_t(h), 0};
    std::memcpy(b + 4, head, 12);
    std::memcpy(b + 16, px.data(), px.size() * 4);
    return b;
}

// The encoder writes into a vector that frees its memory on return, so the bytes are copied into a
// malloc block of their own, which the texture can take over as with raw_blob.
uint8_t* png_blob(const std::vector<uint32_t>& px, int w, int h, size_t& length)
{
    std::vector<uint8_t> png;
    EXPECT_TRUE(png_encode_rgba(px.data(), w, h, png));
    length = png.size();
    auto* b = static_cast<uint8_t*>(std::malloc(length));
    std::memcpy(b, png.data(), length);
    return b;
}

// The blob is made before the call reads its length.
Texture* blob_texture(uint8_t* blob, const size_t* length, TextureInfo* info, int hint, bool scalable)
{
    // The callers build the blob inside the argument list, and C++ leaves the order of evaluating
    // arguments open. Passed by value, the length could still be 0; read through the pointer here,
    // it is already filled in.
    return gfx_texture_from_blob(blob, *length, info, hint, scalable);
}

// One textured quad at (x, y) of w x h pixels covering the whole texture, point-sampled, unblended.
void draw_quad(Texture* t, float x, float y, float w, float h)
{
    // With blending off and point sampling on, each texel reaches the frame unchanged, so the
    // tests can compare for exact equality instead of within a tolerance.
    g_render_states.set(RS_ALPHA_BLEND, 0);
    gpu_set_tex_filter(false);
    auto* v = static_cast<VertexTextured*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, t, VERTEX_FORMAT_TEXTURED, 6));
    const uint32_t white = 0xFFFFFFFFu;
    // Each vertex is u, v, colour, x, y, z. The two triangles share the diagonal from the top
    // right to the bottom left corner, and white leaves the texel colour as it is. Texels fall on
    // pixels one to one only if w and h equal the texture's own size.
    v[0] = {0, 0, white, x, y, 0};
    v[1] = {1, 0, white, x + w, y, 0};
    v[2] = {0, 1, white, x, y + h, 0};
    v[3] = {1, 0, white, x + w, y, 0};
    v[4] = {1, 1, white, x + w, y + h, 0};
    v[5] = {0, 1, white, x, y + h, 0};
    // The flush submits the quad at once, so a later state change cannot affect it and a read that
    // follows finds it in the frame.
    gfx_batch_flush();
}

// Copies the region into a vector and frees the heap block the read returned. A failed read gives
// an empty vector, which same() then reports as a wrong pixel count.
std::vector<uint32_t> read_frame(int x, int y, int w, int h)
{
    uint32_t* p = gfx_read_texture_region(g_frame_texture, x, y, w, h);
    if (!p) return {};
    std::vector<uint32_t> out(p, p + size_t(w) * size_t(h));
    std::free(p);
    return out;
}

// The sizes are compared first, so the loop cannot run past the shorter vector. Only the first
// difference is reported, as column and row in decimal; std::hex comes after those, so it applies
// to the two colours alone.
testing::AssertionResult same(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, int w)
{
    if (got.size() != want.size()) return testing::AssertionFailure() << got.size() << " pixels, expected " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return testing::AssertionFailure() << "pixel " << i % size_t(w) << "," << i / size_t(w) << " is " << std::hex
                                               << got[i] << ", expected " << want[i];
    return testing::AssertionSuccess();
}

// Bytes per pixel as uploads count them: the compressed formats and codes without a device format
// count 1, a 5-6-5 pixel 2, the float formats their channels' size.
TEST(TextureFormats, BytesPerPixelAsUploadsCountThem)
{
    // The 1 for compressed formats is a counting convention, not their storage size: a BC1 block
    // keeps 16 pixels in 8 bytes, half a byte each. The bare numbers, with 0 and -1 among them,
    // check that a code without a size of its own also gives 1.
    const struct {
        int format, bytes;
    } cases[] = {{TEXFMT_BC1, 1},     {TEXFMT_BC1_ALT, 1},  {TEXFMT_BC2, 1},     {TEXFMT_BC2_ALT, 1},
                 {TEXFMT_BC3, 1},     {TEXFMT_RGBA8, 4},    {7, 1},              {8, 1},
                 {TEXFMT_R16F, 2},    {TEXFMT_R32F, 4},     {TEXFMT_RGB565, 2},  {TEXFMT_RGBA16F, 8},
                 {TEXFMT_RGBA32F, 16}, {0, 1},              {-1, 1},             {14, 1}};
    for (const auto& c : cases) EXPECT_EQ(gfx_format_bytes_per_pixel(c.format), c.bytes) << "format " << c.format;
}

TEST_F(Textures, CpuTextureRoundsUpAndPadsItsEdges)
{
    // Neither side is a power of two, so both are rounded up: 100 to 128 and 60 to 64.
    const std::vector<uint32_t> px = pattern(100, 60, 1);
    Texture* t = gfx_texture_from_rgba(px.data(), 100, 60);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 128);
    EXPECT_EQ(t->height, 64);
    uint32_t* back = gfx_read_texture_region(t, 0, 0, 128, 64);
    ASSERT_NE(back, nullptr);
    // The loops go one column and one row past the picture, so the first padded texels are
    // compared too; the padding beyond them is not checked here.
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 101; ++x) {
            // Past the edge the expected texel is the nearest one of the picture: (100, 60) must
            // equal source pixel (99, 59).
            const int sx = x < 100 ? x : 99, sy = y < 60 ? y : 59;
            ASSERT_EQ(back[size_t(y) * 128 + size_t(x)], px[size_t(sy) * 100 + size_t(sx)]) << x << "," << y;
        }
    std::free(back);
    // A rectangle hanging over the top-left corner: what lies outside stays 0.
    uint32_t* corner = gfx_read_texture_region(t, -2, -2, 4, 4);
    ASSERT_NE(corner, nullptr);
    for (int i = 0; i < 16; ++i) {
        // The rectangle starts at (-2, -2), so its pixel (2, 2), index 10, is the texture's texel
        // (0, 0). The twelve pixels with x or y below 2 lie outside.
        const int x = i % 4, y = i / 4;
        EXPECT_EQ(corner[i], x >= 2 && y >= 2 ? px[size_t(y - 2) * 100 + size_t(x - 2)] : 0u) << x << "," << y;
    }
    std::free(corner);
    // The last column is 127, so a rectangle starting at 128 misses the texture entirely. That
    // gives null, not a block of zeros as for a partial overlap.
    EXPECT_EQ(gfx_read_texture_region(t, 128, 0, 4, 4), nullptr) << "nothing of the rectangle inside";
    gfx_texture_free(t);
}

TEST_F(Textures, BlobTexturesDrawOneToOne)
{
    // Different salts and sizes make sure that neither texture can pass for the other. The PNG is
    // 20 x 12, so it also shows that a blob with sides that are no powers of two still draws one
    // to one.
    const std::vector<uint32_t> raw = pattern(16, 8, 7), png = pattern(20, 12, 11);
    size_t raw_len = 0, png_len = 0;
    TextureInfo info;
    Texture* r = blob_texture(raw_blob(raw, 16, 8, raw_len), &raw_len, &info, TEXFMT_RGBA8, true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.bits, 32);
    Texture* p = blob_texture(png_blob(png, 20, 12, png_len), &png_len, &info, TEXFMT_RGBA8, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(info.width, 20);
    EXPECT_EQ(info.height, 12);
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(0, 1.0f, 0, CLEAR_COLOUR);
    // The quads cover x 0 to 16, y 0 to 8 and x 20 to 40, y 10 to 22. They do not overlap, so each
    // region read below shows one texture only.
    draw_quad(r, 0, 0, 16, 8);
    draw_quad(p, 20, 10, 20, 12);
    EXPECT_TRUE(same(read_frame(0, 0, 16, 8), raw, 16));
    EXPECT_TRUE(same(read_frame(20, 10, 20, 12), png, 20));
    gpu_present(true);

    // A "RAW " blob shorter than its sizes say is refused like an unknown one.
    size_t len = 0;
    uint8_t* shortb = raw_blob(raw, 16, 8, len);
    // The header asks for 528 bytes and the call offers 527. A refused blob stays with the caller,
    // which is why shortb is freed below.
    EXPECT_EQ(gfx_texture_from_blob(shortb, len - 1, &info, TEXFMT_RGBA8, true), nullptr);
    // This blob lives on the stack, so a refusal must not free it. The bytes after the four
    // letters are 0.
    const uint8_t junk[20] = {'J', 'U', 'N', 'K'};
    EXPECT_EQ(gfx_texture_from_blob(junk, sizeof junk, &info, TEXFMT_RGBA8, true), nullptr);
    std::free(shortb);
    gfx_texture_free(r);
    gfx_texture_free(p);
}

TEST_F(Textures, PngBlobDecodesStraightIntoItsDeviceTexture)
{
    const std::vector<uint32_t> px = pattern(20, 12, 5);
    size_t png_len = 0, raw_len = 0;
    TextureInfo info;
    Texture* p = blob_texture(png_blob(px, 20, 12, png_len), &png_len, &info, TEXFMT_RGBA8, false);
    ASSERT_NE(p, nullptr);
    // The null device pointer matters for the next step: it shows that the decode itself makes the
    // device texture, and that creating the blob texture did not do it already.
    ASSERT_EQ(p->device, nullptr) << "a blob texture is made on the device only when it is needed";
    ASSERT_TRUE(png_blob_to_texture(p));
    ASSERT_NE(p->device, nullptr);
    // Reading back from the device compares the decoded texels directly, with no quad, sampler or
    // frame in between.
    uint32_t* back = gfx_read_texture_region(p, 0, 0, 20, 12);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(same(std::vector<uint32_t>(back, back + px.size()), px, 20));
    std::free(back);

    // A PNG cut a few bytes into its picture data has a size but no picture: no device texture.
    std::vector<uint8_t> cut;
    ASSERT_TRUE(png_encode_rgba(px.data(), 20, 12, cut));
    // A string built from the two iterators keeps the zero bytes of the file, so the search below
    // covers all of it.
    const std::string text(cut.begin(), cut.end());
    const size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // find gives the position of the chunk's four type letters, so 8 bytes from there keep those
    // letters and four bytes of compressed data. The header chunk with the size comes earlier in a
    // PNG and survives the cut.
    cut.resize(idat + 8);
    auto* cut_blob = static_cast<uint8_t*>(std::malloc(cut.size()));
    std::memcpy(cut_blob, cut.data(), cut.size());
    Texture* broken = gfx_texture_from_blob(cut_blob, cut.size(), &info, TEXFMT_RGBA8, false);
    // Creating the texture still succeeds because it takes only the size from the blob; the damage
    // shows up when the picture is decoded.
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(info.width, 20);
    EXPECT_FALSE(png_blob_to_texture(broken));
    // A failed decode must leave no half-made device texture behind, since a non-null device
    // pointer would look like a finished one.
    EXPECT_EQ(broken->device, nullptr);
    // A "RAW " blob and no texture are not PNG sources.
    Texture* r = blob_texture(raw_blob(px, 20, 12, raw_len), &raw_len, &info, TEXFMT_RGBA8, true);
    EXPECT_FALSE(png_blob_to_texture(r));
    EXPECT_EQ(r->device, nullptr);
    EXPECT_FALSE(png_blob_to_texture(nullptr));
    gfx_texture_free(p);
    gfx_texture_free(broken);
    gfx_texture_free(r);
}

TEST_F(Textures, MipLevelsEqualNumpyAverages)
{
    // The sides differ on purpose. After six halvings the picture is 4 x 1, so the last two levels
    // average along the width alone and both ways of averaging are covered.
    const std::vector<uint32_t> px = pattern(256, 64, 3);
    size_t len = 0;
    Texture* t = blob_texture(raw_blob(px, 256, 64, len), &len, nullptr, TEXFMT_RGBA8, true);
    ASSERT_NE(t, nullptr);
    gfx_texture_ensure(t, true, 1);
    ASSERT_NE(t->device, nullptr);
    // 256 takes eight halvings to reach 1, which with level 0 makes nine levels.
    EXPECT_EQ(t->device->levels, 9);
    std::string dump;
    g_gl.glActiveTexture(GL_TEXTURE0);
    g_gl.glBindTexture(GL_TEXTURE_2D, t->device->texture);
    g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::vector<uint8_t>> levels;
    // Each side halves separately and stops at 1: 256 x 64, 128 x 32 and so on to 4 x 1, 2 x 1, 1
    // x 1. The buffer must have exactly the level's size, because glGetTexImage writes the whole
    // level.
    for (int l = 0, w = 256, h = 64; l < 9; ++l, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        std::vector<uint8_t> level(size_t(w) * size_t(h) * 4);
        g_gl.glGetTexImage(GL_TEXTURE_2D, l, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        levels.push_back(level);
    }
    const std::string dir = make_temp_dir("mips");
    // numpy starts from the source pixels, not from level 0 as read back, so an error in the
    // upload shows up as well.
    ASSERT_TRUE(write_file_bytes(dir + "/level0", px.data(), px.size() * 4));
    std::string out;
    // The script widens the bytes to 32 bits before adding, since four of them can sum to 1020.
    // The shifts round down: 1, 2, 2, 2 add to 7 and give 1. Each level is made from the one
    // before, so the rounding carries on down the chain, and the C++ side must average in the same
    // way to match exactly.
    ASSERT_TRUE(python_run_code(R"PY(
import sys, numpy as np
a = np.fromfile(sys.argv[1], np.uint8).reshape(64, 256, 4).astype(np.uint32)
out = [a]
while a.shape[0] > 1 or a.shape[1] > 1:
    if a.shape[0] > 1 and a.shape[1] > 1:
        a = (a[0::2, 0::2] + a[1::2, 0::2] + a[0::2, 1::2] + a[1::2, 1::2]) >> 2
    elif a.shape[1] > 1:
        a = (a[:, 0::2] + a[:, 1::2]) >> 1
    else:
        a = (a[0::2, :] + a[1::2, :]) >> 1
    out.append(a)
for level in out: print(level.astype(np.uint8).tobytes().hex())
)PY",
                                {dir + "/level0"}, out));
    std::istringstream in(out);
    std::string line;
    // The script prints one line of hex per level, largest first, in the order in which the levels
    // were read back.
    for (size_t l = 0; l < levels.size(); ++l) {
        ASSERT_TRUE(std::getline(in, line)) << "numpy gave " << l << " levels";
        std::string hex;
        // Two hex digits and the terminating zero.
        char b[3];
        for (uint8_t v : levels[l]) {
            std::snprintf(b, sizeof b, "%02x", v);
            hex += b;
        }
        EXPECT_EQ(hex, line) << "level " << l;
    }
    EXPECT_FALSE(std::getline(in, line)) << "numpy made more levels";
    gfx_texture_free(t);

    // A limit of 1 allows two levels; mode 0 then drops the chain again.
    const std::vector<uint32_t> small = pattern(8, 8, 1);
    // A full chain for 8 x 8 would have four levels (8, 4, 2, 1), so a count of 2 shows that the
    // limit was applied.
    Texture* limited = gfx_texture_create(8, 8, 1, TEXCREATE_MIPMAPS, TEXFMT_RGBA8);
    gfx_texture_upload_pixels(limited, 8, 8, small.data());
    gfx_texture_ensure(limited, true, 2);
    EXPECT_EQ(limited->device->levels, 2);
    // The texture already has a device copy here, so this also checks that a change of mode acts
    // on an existing texture and not just on a new one.
    gfx_texture_ensure(limited, true, 0);
    EXPECT_EQ(limited->device->levels, 1);
    gfx_texture_free(limited);
}

TEST_F(Textures, OversizedTextureIsRefusedAndDrawsWhite)
{
    // One side is far too long while the other stays small, so the size limit is exceeded with
    // only 800,000 bytes of pixels. The red fill differs from both the black clear and the white
    // that is expected.
    const std::vector<uint32_t> px(20000 * 10, 0xFF0000FFu);
    size_t len = 0;
    Texture* t = blob_texture(raw_blob(px, 20000, 10, len), &len, nullptr, TEXFMT_RGBA8, true);
    // Making the texture from the blob succeeds; the refusal comes when the draw needs it on the
    // device.
    ASSERT_NE(t, nullptr);
    // The counter runs across tests, so the check compares it with its value before the draw.
    const uint64_t reported = g_gfx_stats.errors_reported;
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    draw_quad(t, 0, 0, 8, 8);
    EXPECT_EQ(t->device, nullptr);
    EXPECT_GT(g_gfx_stats.errors_reported, reported) << "the refusal is reported";
    EXPECT_TRUE(same(read_frame(0, 0, 8, 8), std::vector<uint32_t>(64, 0xFFFFFFFFu), 8)) << "drawn with the white texture";
    gpu_present(true);
    gfx_texture_free(t);
}

TEST_F(Textures, TargetSetsDepthBuffersAndRefusals)
{
    ASSERT_TRUE(gpu_begin_frame());
    // The number of pushes is counted from the level the frame starts at, so the check holds
    // whatever that level is.
    const int base = gfx_target_level();
    int pushes = 0;
    while (gfx_target_push()) ++pushes;
    EXPECT_EQ(base + pushes, 8) << "levels 0 to 8: the ninth push fails";
    // Each successful push is undone, which brings the level back to base; otherwise the push
    // below would fail.
    for (int i = 0; i < pushes; ++i) gfx_target_pop();

    // Colour target 0 brings its depth buffer: a nearer red triangle hides a later, farther green one.
    Texture* s = gfx_texture_create(32, 32, 0, TEXCREATE_TARGET | TEXCREATE_DEPTH, TEXFMT_RGBA8);
    ASSERT_TRUE(gfx_target_push());
    gfx_set_target(0, s);
    EXPECT_EQ(gfx_get_depth_target(), s);
    gfx_set_viewport_scissor(0, 0, 32, 32);
    // A view of 32 x 32 units on a 32 x 32 target makes one unit one pixel.
    gpu_set_view_projection(0, 0, 32, 32, 0);
    // The depth is cleared to 1.0, the far end, so that the first triangle passes the test
    // wherever it covers.
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
    g_render_states.set(RS_DEPTH_TEST, 1);
    g_render_states.set(RS_DEPTH_WRITE, 1);
    g_render_states.set(RS_ALPHA_BLEND, 0);
    // The corners (0, 0), (32, 0) and (0, 32) cover pixel (2, 2), which is read later. Each call
    // flushes, so the two triangles are drawn separately and in order.
    auto triangle = [](float z, uint32_t colour) {
        auto* v = static_cast<VertexColour*>(gfx_batch_begin(PRIM_TRIANGLE_LIST, nullptr, VERTEX_FORMAT_COLOUR, 3));
        v[0] = {0, 0, z, colour};
        v[1] = {32, 0, z, colour};
        v[2] = {0, 32, z, colour};
        gfx_batch_flush();
    };
    // The nearer triangle goes first. Without a working depth buffer the green one would simply
    // paint over it, so a red pixel proves that the test took place.
    triangle(-100, 0xFF0000FFu);
    triangle(100, 0xFF00FF00u);
    // Inside a pushed set the current target is refused as a texture and cannot be freed.
    gfx_set_texture(1, s);
    EXPECT_FALSE(gfx_stage_has_texture(1));
    // The refusal keeps s alive, so it can still be read and freed after the pop.
    EXPECT_FALSE(gfx_texture_free(s));
    gfx_target_pop();
    // The depth test, viewport and projection are set back to the frame's values by hand after the
    // pop.
    g_render_states.set(RS_DEPTH_TEST, 0);
    gfx_set_viewport_scissor(0, 0, W, H);
    gpu_set_view_projection(0, 0, float(W), float(H), 0);
    uint32_t* px = gfx_read_texture_region(s, 2, 2, 1, 1);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(*px, 0xFF0000FFu) << "the depth test kept the nearer red";
    std::free(px);
    // At level 0 the same texture may be bound.
    gfx_set_texture(1, s);
    EXPECT_TRUE(gfx_stage_has_texture(1));
    gfx_set_texture(1, nullptr);
    gpu_present(true);
    EXPECT_TRUE(gfx_texture_free(s));
}

// Mesa gives deleted names to new objects when asked to; other drivers may do so anyway.
class TexturesReusingNames : public GfxFixture {
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so that a context made there already sees it.
        setenv("force_gl_names_reuse", "true", 1);
        GfxFixture::SetUp();
    }
    void TearDown() override
    {
        // The base class tears down first, while the variable is still set; it is removed
        // afterwards so that later tests do not inherit it.
        GfxFixture::TearDown();
        unsetenv("force_gl_names_reuse");
    }
};

TEST_F(TexturesReusingNames, DrawingAfterALostContextReachesTheNewTargets)
{
    // The re-created frame texture and target framebuffer get the lost ones' names: what was
    // attached to the old framebuffer must be attached to the new one again.
    ASSERT_TRUE(gpu_begin_frame());
    // The name is copied out now because the loss replaces the device texture that holds it.
    const uint32_t frame_name = g_frame_texture->device->texture;
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    gpu_present(true);
    // The flag takes effect at the next present. The present before it ends a normal frame, so the
    // old framebuffer has really been used by then.
    g_gfx_test_lose_context = true;
    gpu_present(true);
    ASSERT_TRUE(gfx_device_ready());
    ASSERT_TRUE(gpu_begin_frame());
    ASSERT_NE(g_frame_texture->device, nullptr);
    // Without a reused name the situation under test does not arise, so the test is skipped
    // instead of passing for nothing.
    if (g_frame_texture->device->texture != frame_name) GTEST_SKIP() << "the driver gave the frame texture a new name";
    // The rectangle covers pixels 2 to 5 in both directions, so the pixel (3, 3) read below lies
    // inside it.
    gfx_set_viewport_scissor(2, 2, 4, 4);
    gfx_clear(0xFF00FF00u, 1.0f, 0, CLEAR_COLOUR);  // a partial clear: drawn into the frame texture
    gfx_set_viewport_scissor(0, 0, W, H);
    uint32_t* px = gfx_read_texture_region(g_frame_texture, 3, 3, 1, 1);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(*px, 0xFF00FF00u);
    std::free(px);
    gpu_present(true);
}

TEST_F(Textures, MultisampledTargetResolvesBeforeSampling)
{
    // The supported sample counts are a bit mask in which the count itself is the bit, so 4
    // samples is the bit 4.
    if (!(g_gfx.msaa_supported & 4)) GTEST_SKIP() << "the driver offers no 4-sample targets";
    gfx_request_msaa(4);
    ASSERT_EQ(g_gfx.msaa_requested, 4);
    Texture* s = gfx_texture_create(16, 16, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
    ASSERT_TRUE(gpu_begin_frame());
    ASSERT_TRUE(gfx_target_push());
    // Setting the target makes its device texture, so the sample count requested above has to be
    // in place by now.
    gfx_set_target(0, s);
    ASSERT_NE(s->device, nullptr);
    EXPECT_TRUE(s->device->flags & TEXDEV_MULTISAMPLED);
    gfx_set_viewport_scissor(0, 0, 16, 16);
    gfx_clear(0xFF00FF00u, 1.0f, 0, CLEAR_COLOUR);
    gfx_target_pop();
    gfx_set_viewport_scissor(0, 0, W, H);
    // Popping the target leaves the samples unresolved; the flag records that the plain texture
    // does not hold the picture yet.
    EXPECT_TRUE(s->device->flags & TEXDEV_RESOLVE_PENDING);
    // The frame is cleared to black, so the green read below can only come from the quad.
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    draw_quad(s, 4, 4, 16, 16);
    EXPECT_FALSE(s->device->flags & TEXDEV_RESOLVE_PENDING) << "binding resolved it";
    EXPECT_TRUE(same(read_frame(4, 4, 16, 16), std::vector<uint32_t>(256, 0xFF00FF00u), 16));
    gpu_present(true);
    // The request is global state, so it is set back to 0 for the tests that follow.
    gfx_request_msaa(0);
    gfx_texture_free(s);
}

TEST_F(Textures, DeviceResetKeepsEveryTextureButRenderTargets)
{
    const std::vector<uint32_t> a = pattern(8, 8, 5), b = pattern(8, 4, 9), c = pattern(6, 6, 13);
    size_t lb = 0, lc = 0;
    Texture* cpu = gfx_texture_from_rgba(a.data(), 8, 8);
    Texture* raw = blob_texture(raw_blob(b, 8, 4, lb), &lb, nullptr, TEXFMT_RGBA8, true);
    Texture* png = blob_texture(png_blob(c, 6, 6, lc), &lc, nullptr, TEXFMT_RGBA8, true);
    Texture* target = gfx_texture_create(8, 8, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
    // The same scene is drawn before and after the loss and returned as one strip of 32 x 8
    // pixels, with the black gaps between the quads included.
    auto draw_all = [&] {
        gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        draw_quad(cpu, 0, 0, 8, 8);
        draw_quad(raw, 10, 0, 8, 4);
        draw_quad(png, 20, 0, 6, 6);
        return read_frame(0, 0, 32, 8);
    };
    ASSERT_TRUE(gpu_begin_frame());
    ASSERT_TRUE(gfx_target_push());
    gfx_set_target(0, target);
    gfx_set_viewport_scissor(0, 0, 8, 8);
    // The target gets a colour other than 0, so that reading 0 after the reset proves its contents
    // were lost.
    gfx_clear(0xFF123456u, 1.0f, 0, CLEAR_COLOUR);
    gfx_target_pop();
    gfx_set_viewport_scissor(0, 0, W, H);
    const std::vector<uint32_t> before = draw_all();
    // The context is lost inside the present that follows, when the picture to compare with has
    // already been read.
    g_gfx_test_lose_context = true;
    gpu_present(true);
    ASSERT_TRUE(gpu_begin_frame());
    // The viewport and projection are set again after the reset, so that both pictures are drawn
    // under the same conditions.
    gfx_set_viewport_scissor(0, 0, W, H);
    gpu_set_view_projection(0, 0, float(W), float(H), 0);
    // The three textures come back from different sources: a copy of the pixels, a "RAW " blob and
    // a PNG blob.
    EXPECT_TRUE(same(draw_all(), before, 32));
    uint32_t* t = gfx_read_texture_region(target, 0, 0, 1, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(*t, 0u) << "a render target's contents are gone";
    std::free(t);
    gpu_present(true);
    for (Texture* x : {cpu, raw, png, target}) gfx_texture_free(x);
}

// An unforced release (a game's texture flush) frees what can be made again and keeps render
// targets, which have nothing to be made from, with what was drawn into them.
TEST_F(Textures, AnUnforcedReleaseKeepsRenderTargetsAndTheirTexels)
{
    const std::vector<uint32_t> a = pattern(8, 8, 5);
    Texture* cpu = gfx_texture_from_rgba(a.data(), 8, 8);
    Texture* target = gfx_texture_create(8, 8, 0, TEXCREATE_TARGET, TEXFMT_RGBA8);
    ASSERT_TRUE(gpu_begin_frame());
    ASSERT_TRUE(gfx_target_push());
    gfx_set_target(0, target);
    gfx_set_viewport_scissor(0, 0, 8, 8);
    gfx_clear(0xFF123456u, 1.0f, 0, CLEAR_COLOUR);
    gfx_target_pop();
    gfx_set_viewport_scissor(0, 0, W, H);
    // The draw puts the CPU texture on the device, so the release below has something to free.
    draw_quad(cpu, 0, 0, 8, 8);
    // The release happens in the middle of a frame, after the target was popped and the quad
    // flushed.
    gfx_texture_release_all_gpu(false);
    EXPECT_EQ(cpu->device, nullptr);
    ASSERT_NE(target->device, nullptr);
    uint32_t* t = gfx_read_texture_region(target, 3, 3, 1, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(*t, 0xFF123456u);
    std::free(t);
    // The clear removes the quad drawn before the release; otherwise the read below could find the
    // old pixels and pass.
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
    draw_quad(cpu, 0, 0, 8, 8);
    EXPECT_TRUE(same(read_frame(0, 0, 8, 8), a, 8)) << "the released texture is made again from its copy";
    gpu_present(true);
    for (Texture* x : {cpu, target}) gfx_texture_free(x);
}

}  // namespace

namespace {

TEST_F(Textures, CompressedTextureDecodesThroughS3tc)
{
    // One BC1 block: colour 0 pure red (5-6-5), colour 1 pure blue, every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    // The upload takes 32-bit words, so the 8-byte block is copied into a buffer of them; the rest
    // stays 0.
    std::vector<uint32_t> words(16, 0);
    std::memcpy(words.data(), block, sizeof block);
    Texture* t = gfx_texture_create(4, 4, 0, 0, TEXFMT_BC1);
    ASSERT_TRUE(gfx_texture_upload_pixels(t, 4, 4, words.data()));
    uint32_t* px = gfx_read_texture_region(t, 0, 0, 4, 4);
    ASSERT_NE(px, nullptr);
    // The block's first two bytes, low byte first, are 0xF800: all five red bits set, which widens
    // to 255. With red in the low byte, each pixel is 0xFF0000FF.
    EXPECT_TRUE(same(std::vector<uint32_t>(px, px + 16), std::vector<uint32_t>(16, 0xFF0000FFu), 4));
    std::free(px);
    gfx_texture_free(t);
}

TEST_F(Textures, FrameReadsOutsideTheFrameAndTheView)
{
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(0xFF336699u, 1.0f, 0, CLEAR_COLOUR);
    EXPECT_EQ(screen_get_pixel(3, 3), 0xFF336699u);
    // 0 differs from every opaque colour, which has 255 in its top byte.
    EXPECT_EQ(screen_get_pixel(W + 5, 2), 0u) << "outside the frame";
    // A grab is a rectangle of window pixels: a view smaller than the frame (here 40 x 30 room
    // units) does not cut it, the frame does.
    gpu_set_view_projection(0, 0, 40, 30, 0);
    // The request reaches x 110 and y 120, so the sizes expected below hold only while the frame
    // is no wider than 110 and no higher than 120 pixels.
    Image* grab = screen_grab_to_image(10, 20, 100, 100);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->width(), W - 10) << "cut to the frame's width";
    EXPECT_EQ(grab->height(), H - 20);
    uint32_t first;
    std::memcpy(&first, grab->pixels(), 4);
    EXPECT_EQ(first, 0xFF336699u);
    // The caller owns the image a grab returns.
    delete grab;
    // x 50 lies beyond the 40-unit view, so a grab that was cut to the view would come back empty.
    grab = screen_grab_to_image(50, 0, 10, 10);
    ASSERT_NE(grab, nullptr) << "outside the view, inside the frame";
    EXPECT_EQ(grab->width(), 10);
    delete grab;
    EXPECT_EQ(screen_grab_to_image(W, 0, 10, 10), nullptr) << "entirely outside the frame";
    gpu_set_view_projection(0, 0, float(W), float(H), 0);
    gpu_present(true);
}

}  // namespace
