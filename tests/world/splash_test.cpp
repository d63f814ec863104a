// tests/world/splash_test.cpp: the start-up splash: its letter-box, when it shows, and a frame of
// it drawn on the headless device.
#include "world/start/splash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/general_info.h"
#include "io/sandbox.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(Splash, LetterBoxKeepsThePictureAspectCentred)
{
    struct Case {
        int W, H, w, h;
        float box[4];
    } const cases[] = {
        {800, 600, 256, 128, {0, 100, 800, 500}},   // wider picture: bars above and below
        {1024, 512, 256, 256, {256, 0, 768, 512}},  // narrower picture: bars left and right
        {512, 256, 256, 128, {0, 0, 512, 256}},     // same aspect: the whole window
        {640, 480, 0, 128, {0, 0, 640, 480}},       // no picture size: the whole window, no division by 0
        {0, 480, 256, 128, {0, 0, 0, 480}},
    };
    for (const Case& c : cases) {
        float box[4];
        splash_letterbox(c.W, c.H, c.w, c.h, box);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box[i], c.box[i]) << c.W << "x" << c.H << " " << c.w << "x" << c.h << " #" << i;
    }
}

// A game folder with or without the splash file, the header flag on or off.
class SplashFolder : public GfxFixture {
protected:
    void SetUp() override
    {
        GfxFixture::SetUp();
        dir = fs::temp_directory_path() / ("splash_test_" + std::to_string(getpid()));
        fs::create_directories(dir);
        const std::string data = (dir / "game.dat").string();
        sandbox_set_game_file(data.c_str(), dir.string().c_str());
        saved_flags = g_game_flags;
        g_game_flags &= ~GAME_FLAG_SPLASH;
        g_splash_wait_ms = 0;
    }
    void TearDown() override
    {
        g_game_flags = saved_flags;
        g_splash_wait_ms = 500;
        fs::remove_all(dir);
        sandbox_reset();
        GfxFixture::TearDown();
    }
    // A 32 x 32 picture of one colour in the texture reader's raw form.
    void write_picture(uint32_t rgba)
    {
        std::vector<uint32_t> words = {0x20574152u /* "RAW " */, 32, 32, 0};
        words.resize(4 + 32 * 32, rgba);
        std::ofstream(dir / SPLASH_FILE_NAME, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
    }
    fs::path dir;
    uint32_t saved_flags = 0;
};

TEST_F(SplashFolder, ShowsWithTheFlagOrTheFile)
{
    EXPECT_FALSE(splash_available());
    g_game_flags |= GAME_FLAG_SPLASH;
    EXPECT_TRUE(splash_available());
    g_game_flags &= ~GAME_FLAG_SPLASH;
    write_picture(0xFF0000FFu);
    EXPECT_TRUE(splash_available());
}

TEST_F(SplashFolder, AFrameIsThePictureLetterBoxedOnBlack)
{
    write_picture(0xFF0000FFu);  // opaque red
    ASSERT_TRUE(gpu_begin_frame());
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
    splash_draw(0);
    // 64 x 48 window, square picture: 8-pixel bars left and right.
    const Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255};
    EXPECT_TRUE(all_are(read(0, 0, 8, H), black));
    EXPECT_TRUE(all_are(read(8, 0, 48, H), red));
    EXPECT_TRUE(all_are(read(56, 0, 8, H), black));
    splash_draw(-1);
    // A missing file after the free: nothing is drawn and nothing fails.
    fs::remove(dir / SPLASH_FILE_NAME);
    gfx_clear(0xFF000000u, 1.0f, 0, CLEAR_COLOUR | CLEAR_DEPTH);
    splash_draw(0);
    EXPECT_TRUE(all_are(read(0, 0, W, H), black));
    splash_draw(-1);
}

}  // namespace
