// tests/diagnostics/debugger_images_test.cpp: the debugger's image request on a headless device: a
// texture made from known pixels and a surface cleared to a known colour read back as the game
// drew them; unknown ids answer -1.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/surface.h"
#include "gfx/texture_slots.h"
#include "io/buffer.h"
#include "diagnostics/debugger_data.h"
#include "diagnostics/debugger_dispatch.h"
#include "diagnostics/debugger_request.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

// Sends an image request through the debugger's dispatch and reads the reply back field by field.
// The request helper frames the command, checks the reply's three-word head and returns what
// follows it. The test then walks those bytes in order with a RequestReader, so each read depends
// on the ones before it. Surfaces and textures made by a test are freed before the base fixture is
// torn down.
class DebuggerImages : public GfxFixture {
protected:
    void TearDown() override
    {
        surface_free_all();
        texture_slots_free_all();
        GfxFixture::TearDown();
    }
};

/// Runs one request through the dispatch and answers the reply's fields after the reply word.
std::vector<uint8_t> request(uint32_t command, const std::vector<uint32_t>& fields)
{
    // The third word is the packet's length in bytes, filled in once the size is final. Short
    // requests are padded to 11 words; the one below has 4 + 7 words and needs no padding.
    std::vector<uint32_t> words = {0xBE11C0DEu, 44, 0, command};
    words.insert(words.end(), fields.begin(), fields.end());
    while (words.size() < 11) words.push_back(0);
    words[2] = uint32_t(words.size() * 4);
    Buffer reply;
    debugger_command_dispatch(nullptr, &reply, reinterpret_cast<const uint8_t*>(words.data()), words.size() * 4);
    uint32_t head[3] = {};
    std::memcpy(head, reply.data, 12);
    EXPECT_EQ(head[0], DEBUGGER_REPLY_MAGIC);
    EXPECT_EQ(head[1], uint32_t(reply.position));
    EXPECT_EQ(head[2], command);
    // Skips the 12 bytes of head already checked above.
    return std::vector<uint8_t>(reply.data + 12, reply.data + reply.position);
}

TEST_F(DebuggerImages, TexturesAndSurfacesReadBackAsDrawn)
{
    const int w = 4, h = 3;
    std::vector<Rgba> pixels(size_t(w * h));
    // Every pixel differs from the others, so swapped rows, columns or channels would fail the
    // byte comparison.
    for (int i = 0; i < w * h; ++i) pixels[size_t(i)] = Rgba{uint8_t(i * 20), uint8_t(255 - i), uint8_t(i * 3), 255};
    const int32_t texture = texture_create(w, h, pixels.data(), pixels.size() * 4);
    ASSERT_GE(texture, 0);
    const int32_t surface = surface_create(8, 8, -1);
    ASSERT_GE(surface, 0);
    ASSERT_TRUE(surface_set_target(0, surface));
    const Rgba fill{10, 200, 30, 255};
    gfx_clear(rgba_word(fill), 1.0f, 0, 1);
    ASSERT_TRUE(surface_reset_target());

    // A count of 3, then pairs of an id and a kind, where 1 asks for a texture and 0 for a
    // surface.
    const std::vector<uint8_t> reply = request(18, {3, uint32_t(texture), 1, uint32_t(surface), 0, 9999, 1});
    RequestReader r(reply.data(), reply.size());
    ASSERT_EQ(r.u32(), 3u);
    EXPECT_EQ(r.s32(), texture);
    EXPECT_EQ(r.s32(), -1);
    EXPECT_EQ(r.u32(), uint32_t(w));
    EXPECT_EQ(r.u32(), uint32_t(h));
    ASSERT_EQ(r.u32(), uint32_t(w * h * 4));
    const uint8_t* got = r.bytes(size_t(w * h * 4));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, pixels.data(), size_t(w * h * 4)), 0);
    // Read only to move past it, as the test has no value to compare it with.
    r.s32();  // the surface's texture id
    EXPECT_EQ(r.s32(), surface);
    EXPECT_EQ(r.u32(), 8u);
    EXPECT_EQ(r.u32(), 8u);
    ASSERT_EQ(r.u32(), 256u);
    const uint8_t* drawn = r.bytes(256);
    ASSERT_NE(drawn, nullptr);
    std::vector<Rgba> surface_pixels(64);
    std::memcpy(surface_pixels.data(), drawn, 256);
    EXPECT_TRUE(all_are(surface_pixels, fill));
    // An unknown id takes up a single -1 with no size or pixels after it, which is why nothing may
    // be left over.
    EXPECT_EQ(r.s32(), -1);  // no texture 9999
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.left(), 0u);
}

}  // namespace
