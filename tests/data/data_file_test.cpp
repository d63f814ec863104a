// tests/data/data_file_test.cpp: finding the data file and reading it with its options and debug-info files.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/data_file.h"
#include "data/game_options.h"
#include "io/ini_file.h"
#include "tests/data/load_fixture.h"

namespace fs = std::filesystem;

namespace {

class DataFileOpen : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        g_load_log_quiet = true;
        // One folder per test: the tests may run in parallel processes.
        dir = fs::path(::testing::TempDir()) /
              (std::string("data_file_open_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        reset();
    }
    void TearDown() override
    {
        data_file_free();
        ini_close(g_options_ini);
        g_options_ini = nullptr;
        reset();
    }
    static void reset()
    {
        load_error_clear();
        g_data_file_name.clear();
        g_data_file_path.clear();
        g_data_file_dir.clear();
        g_save_folder.clear();
        g_debugger_host = "127.0.0.1";
    }
};

TEST_F(DataFileOpen, ReadsTheFileWithItsOptionsAndDebugInfoBesideIt)
{
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game());
    ASSERT_TRUE(datafile::write_file((dir / "my game.dat").string(), bytes));
    std::string ini = datafile::build_options_file({{"general", "debugger_host", "beside:7001"}});
    ASSERT_TRUE(datafile::write_file((dir / "options.ini").string(), std::vector<uint8_t>(ini.begin(), ini.end())));
    datafile::DebugInfoDesc debug;
    debug.sources = {"first source"};
    ASSERT_TRUE(datafile::write_file((dir / "my game.dbginf").string(), datafile::build_debug_info(debug)));

    g_data_file_name = (dir / "my game.dat").string();
    ASSERT_TRUE(data_file_open()) << load_error_text();
    EXPECT_EQ(g_data_file_size, bytes.size());
    EXPECT_EQ(g_data_file_footprint, bytes.size() + 128);
    EXPECT_EQ(std::vector<uint8_t>(g_data_file_image, g_data_file_image + g_data_file_size), bytes);
    EXPECT_EQ(g_data_file_dir, dir.string() + "/");
    EXPECT_EQ(g_options_file_path, (dir / "options.ini").string());
    EXPECT_NE(g_options_ini, nullptr);
    EXPECT_EQ(g_debugger_host, "beside");
    EXPECT_EQ(g_debug_info_path, (dir / "my game.dbginf").string());
    EXPECT_STREQ(debug_source_get(0), "first source");
}

TEST_F(DataFileOpen, MissingFileOrNameIsALoadErrorAndTheSaveSideIsTried)
{
    EXPECT_FALSE(data_file_open());
    EXPECT_NE(load_error_text().find("no game data file"), std::string::npos);

    load_error_clear();
    g_data_file_name = (dir / "absent.dat").string();
    EXPECT_FALSE(data_file_open());
    EXPECT_NE(load_error_text().find("cannot be read"), std::string::npos);

    // Not in the game folder, but in the save folder.
    fs::create_directories(dir / "saves");
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game());
    ASSERT_TRUE(datafile::write_file((dir / "saves" / "absent.dat").string(), bytes));
    reset();
    g_save_folder = (dir / "saves").string();
    g_data_file_name = (dir / "absent.dat").string();
    ASSERT_TRUE(data_file_open()) << load_error_text();
    EXPECT_EQ(g_data_file_path, (dir / "saves" / "absent.dat").string());
    EXPECT_EQ(g_data_file_size, bytes.size());
}

}  // namespace
