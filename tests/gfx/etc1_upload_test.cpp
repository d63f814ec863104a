// tests/gfx/etc1_upload_test.cpp: the ETC1 decoder against Mesa's decode of the same blocks,
// uploaded as ETC2 RGB (which reads every ETC1 block the same way, apart from differential
// blocks whose second base leaves 0..31) and read back with glGetTexImage.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gfx/etc1_decoder.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

#ifndef GL_COMPRESSED_RGB8_ETC2
#define GL_COMPRESSED_RGB8_ETC2 0x9274
#endif

// Random ETC1 blocks, leaving out differential blocks whose sums leave 0..31.
std::vector<uint8_t> random_blocks(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> data;
    while (data.size() < count * 8) {
        uint8_t block[8];
        for (auto& b : block) b = uint8_t(rng());
        if (block[3] & 2) {
            bool inside = true;
            for (int c = 0; c < 3; ++c) {
                int d = block[c] & 7;
                if (d >= 4) d -= 8;
                const int sum = (block[c] >> 3) + d;
                inside = inside && sum >= 0 && sum <= 31;
            }
            if (!inside) continue;
        }
        data.insert(data.end(), block, block + 8);
    }
    return data;
}

class Etc1Upload : public GfxFixture {};

TEST_F(Etc1Upload, EqualsMesaEtc2Decode)
{
    const struct {
        int w, h;
    } sizes[] = {{2, 2}, {4, 4}, {6, 6}, {64, 32}};
    uint32_t seed = 1;
    for (const auto& s : sizes) {
        const std::vector<uint8_t> blocks = random_blocks(etc1_data_size(s.w, s.h) / 8, seed++);
        GLuint texture = 0;
        g_gl.glGenTextures(1, &texture);
        g_gl.glBindTexture(GL_TEXTURE_2D, texture);
        g_gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, s.w, s.h, 0, GLsizei(blocks.size()),
                                    blocks.data());
        ASSERT_EQ(g_gl.glGetError(), GLenum(GL_NO_ERROR)) << s.w << "x" << s.h;
        std::vector<uint8_t> mesa(size_t(s.w) * s.h * 4);
        g_gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        g_gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, mesa.data());
        g_gl.glDeleteTextures(1, &texture);
        ASSERT_EQ(g_gl.glGetError(), GLenum(GL_NO_ERROR));

        std::vector<uint8_t> ours(mesa.size());
        ASSERT_EQ(etc1_decompress(blocks.data(), blocks.size(), s.w, s.h, ours.data()), blocks.size());
        int mismatches = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if (ours[i] != mesa[i] && ++mismatches < 5) ADD_FAILURE() << s.w << "x" << s.h << " byte " << i;
        EXPECT_EQ(mismatches, 0) << s.w << "x" << s.h;
    }
}

}  // namespace
