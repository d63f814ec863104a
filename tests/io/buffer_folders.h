// tests/io/buffer_folders.h: a private game folder and save folder for the buffer and file-handle tests.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "io/sandbox.h"
#include "tests/io/python_peer.h"

// Each test runs in its own tree under root, with the game folder as current directory; the test
// name and process id in the path keep parallel test processes apart.
class BufferFolders : public ::testing::Test {
protected:
    std::string root, game, save, saved_current;

    void SetUp() override
    {
        // With a null second argument realpath allocates its result, so it is released with free
        // once root holds a copy.
        char* real = realpath(::testing::TempDir().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        root = std::string(real) + "/buffers_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "_" + std::to_string(getpid());
        std::free(real);
        std::filesystem::remove_all(root);
        game = root + "/game";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(root + "/xdg-data");
        python_peer::write_file(game + "/game.dat", "FORM");
        setenv("XDG_DATA_HOME", (root + "/xdg-data").c_str(), 1);
        saved_current = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(game.c_str()), 0);
        sandbox_reset();
        sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
        sandbox_set_game("Buffers", false, false);
        save = root + "/xdg-data/Buffers";
        // The save path is spelled out independently of the sandbox, so a mismatch ends the set-up
        // before the test body runs.
        ASSERT_EQ(save_directory_get(), save + "/");
        std::filesystem::create_directories(save);
    }
    void TearDown() override
    {
        sandbox_reset();
        // The process leaves the game folder before the tree that holds it is deleted.
        if (chdir(saved_current.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_current;
        std::filesystem::remove_all(root);
    }
    std::string saved(const std::string& name) const { return python_peer::read_file(save + "/" + name); }
};
