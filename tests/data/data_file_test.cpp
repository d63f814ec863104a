// tests/data/data_file_test.cpp: finding the data file and reading it with its options and debug-info files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data/data_file.h"
#include "data/game_options.h"
#include "io/ini_file.h"
#include "io/save_folder.h"
#include "tests/data/load_fixture.h"

namespace fs = std::filesystem;

namespace {

// Writes real files into a temporary folder and checks how the data file is found and which
// companion files are read with it. A test sets the global name, and for the fallback the save
// folder, then calls the open function and reads the results from other globals. Since that state
// is shared, it is reset before and after each of these tests. The save-folder test works on
// environment variables instead and puts them back at the end.
class DataFileOpen : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        g_load_log_quiet = true;
        // One folder per test: the tests may run in parallel processes.
        dir = fs::path(::testing::TempDir()) /
              (std::string("data_file_open_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes what an earlier run left behind, so a stale file cannot be found where a test
        // expects none.
        fs::remove_all(dir);
        fs::create_directories(dir);
        reset();
    }
    void TearDown() override
    {
        data_file_free();
        ini_close(g_options_ini);
        // Cleared after closing, so the next test does not meet a closed handle.
        g_options_ini = nullptr;
        reset();
    }
    // Resets only the error, the paths and the debugger host. It does not release a loaded image
    // or the open options, which TearDown does before calling it.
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
    // The folder is stored with a trailing slash, which dir itself lacks.
    EXPECT_EQ(g_data_file_dir, dir.string() + "/");
    EXPECT_EQ(g_options_file_path, (dir / "options.ini").string());
    EXPECT_NE(g_options_ini, nullptr);
    EXPECT_EQ(g_debugger_host, "beside");
    // The debug-info name is the data file's with .dat replaced by .dbginf; the space in the name
    // must survive.
    EXPECT_EQ(g_debug_info_path, (dir / "my game.dbginf").string());
    EXPECT_STREQ(debug_source_get(0), "first source");
}

TEST_F(DataFileOpen, MissingFileOrNameIsALoadErrorAndTheSaveSideIsTried)
{
    // The name is still empty after reset, which is an error of its own, distinct from a file that
    // cannot be found.
    EXPECT_FALSE(data_file_open());
    EXPECT_NE(load_error_text().find("no game data file"), std::string::npos);

    // Without this the next check could see the first failure's message.
    load_error_clear();
    g_data_file_name = (dir / "absent.dat").string();
    EXPECT_FALSE(data_file_open());
    // Missing from the game folder and the save folder: the message names the file as given.
    EXPECT_NE(load_error_text().find("no such file (looked for " + (dir / "absent.dat").string()), std::string::npos)
        << load_error_text();

    // Not in the game folder, but in the save folder.
    fs::create_directories(dir / "saves");
    std::vector<uint8_t> bytes = datafile::build(load_fixture::sample_game());
    ASSERT_TRUE(datafile::write_file((dir / "saves" / "absent.dat").string(), bytes));
    // Clears the error and paths of the failed attempts. It must come before the save folder is
    // set, since it empties that too.
    reset();
    g_save_folder = (dir / "saves").string();
    g_data_file_name = (dir / "absent.dat").string();
    ASSERT_TRUE(data_file_open()) << load_error_text();
    // Only the file name is carried over to the save folder: dir/absent.dat is found as
    // dir/saves/absent.dat.
    EXPECT_EQ(g_data_file_path, (dir / "saves" / "absent.dat").string());
    EXPECT_EQ(g_data_file_size, bytes.size());
}

}  // namespace

namespace {

// The per-user save folder: the XDG data folder (the configuration folder for roaming saves),
// each with its fallback under the home folder, then the game's name; the header read by the
// pre-pass makes it the game's own.
TEST(SaveFolder, FollowsTheXdgFoldersAndTheHeader)
{
    const char* saved_data = std::getenv("XDG_DATA_HOME");
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const char* saved_home = std::getenv("HOME");
    // The values are copied because setenv and unsetenv may invalidate what getenv returned.
    // Afterwards the old pointers serve only to tell whether a variable was set.
    const std::string keep_data = saved_data ? saved_data : "", keep_config = saved_config ? saved_config : "",
                      keep_home = saved_home ? saved_home : "";
    struct Case {
        const char *data, *config, *home;  // null: unset
        bool roaming;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"/xdg/data", "/xdg/config", "/home/u", false, "game", "/xdg/data/game"},
        {"/xdg/data", "/xdg/config", "/home/u", true, "game", "/xdg/config/game"},
        {nullptr, nullptr, "/home/u", false, "game", "/home/u/.local/share/game"},
        {nullptr, nullptr, "/home/u", true, "game", "/home/u/.config/game"},
        {"", "relative/dir", "/home/u/", true, "game", "/home/u/.config/game"},  // not absolute: ignored
        {"/xdg/data/", nullptr, "/home/u", false, "", "/xdg/data"},
    };
    // Null removes the variable, while an empty string sets it to nothing; the table needs both
    // cases.
    auto set = [](const char* name, const char* value) {
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    };
    for (const Case& c : cases) {
        set("XDG_DATA_HOME", c.data);
        set("XDG_CONFIG_HOME", c.config);
        set("HOME", c.home);
        // In the last row the empty name adds nothing and the trailing slash goes, so /xdg/data/
        // gives /xdg/data.
        EXPECT_EQ(save_folder_path(c.roaming, c.name), c.expected)
            << (c.data ? c.data : "-") << " " << (c.config ? c.config : "-") << " " << (c.home ? c.home : "-");
    }
    // The pre-pass sets it from the header's name and roaming flag.
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    // Both variables now name different folders, so the header's flag alone decides which one is
    // used.
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    g_link_resolver_test_seam = load_fixture::fixed_resolver();
    for (bool roaming : {false, true}) {
        datafile::GameDesc d = load_fixture::sample_game();
        d.header->name = "saver";
        // Assigns the whole flag word, so no other flag of the sample header plays a part.
        d.header->flags = roaming ? GAME_FLAG_ROAMING_SAVES : 0;
        std::vector<uint8_t> bytes = datafile::build(d);
        ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
        EXPECT_EQ(g_save_folder, roaming ? "/xdg/config/saver" : "/xdg/data/saver");
    }
    g_link_resolver_test_seam = link_resolver_default();
    // A folder left here would be searched by later tests that open a data file.
    g_save_folder.clear();
    set("XDG_DATA_HOME", saved_data ? keep_data.c_str() : nullptr);
    set("XDG_CONFIG_HOME", saved_config ? keep_config.c_str() : nullptr);
    set("HOME", saved_home ? keep_home.c_str() : nullptr);
}

}  // namespace
