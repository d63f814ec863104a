// tests/tools/datafile_build_test.cpp: the data-file tool is a small program of its own: it loads no
// display, sound or network library, and builds (or refuses) a data file where there is no display.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tool beside this test executable in the build tree (the tools' tests depend on it).
fs::path tool_path()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "tools" / "datafile" / "datafile_build";
}

// Runs a shell command and answers its standard output.
std::string command_output(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    status = pclose(pipe);
    return out;
}

// The file names of the shared libraries a program loads, as the system's loader lists them
// (`ldd`: the libraries it names and those they name in turn).
std::vector<std::string> loaded_libraries(const fs::path& program)
{
    int status = 0;
    const std::string listing = command_output("ldd '" + program.string() + "' 2>&1", status);
    EXPECT_EQ(status, 0) << listing;
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        if (words >> first) names.push_back(fs::path(first).filename().string());
    }
    return names;
}

// A temporary folder of its own for one case.
struct Scratch {
    fs::path dir = fs::path(::testing::TempDir()) / ("datafile_build_" + std::to_string(getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

// Runs the tool over a description with an empty environment (no display, no sound server, no
// runtime folder); answers what it printed and sets its exit status.
std::string build(const Scratch& s, const std::string& description, int& status)
{
    std::ofstream(s.dir / "game.txt") << description;
    const std::string cmd = "env -i '" + tool_path().string() + "' '" + (s.dir / "game.txt").string() + "' '" +
                            (s.dir / "game.dat").string() + "' 2>&1";
    return command_output(cmd, status);
}

// The tool links only what it calls: the player's check of code and the conversion of older code,
// not the player's window, sound, input or network layers. None of their libraries (nor those
// they bring) is loaded with it.
TEST(DatafileBuild, LoadsNoDisplaySoundOrNetworkLibrary)
{
    const fs::path tool = tool_path();
    ASSERT_TRUE(fs::is_regular_file(tool)) << tool;
    const std::vector<std::string> names = loaded_libraries(tool);
    ASSERT_FALSE(names.empty());
    std::string all;
    for (const std::string& name : names) all += name + " ";
    static const char* const refused[] = {
        "libSDL",     "libasound", "libpulse",    "libjack",     "libpipewire", "libsndfile", "libsamplerate",
        "libX",       "libxcb",    "libwayland",  "libdecor",    "libxkbcommon", "libGL",     "libEGL",
        "libOpenGL",  "libgbm",    "libdrm",      "libcurl",     "libdbus",     "libvorbis",  "libogg",
        "libfreetype", "libffi",   "libbox2d",
    };
    std::string found;
    for (const std::string& name : names)
        for (const char* prefix : refused)
            if (name.rfind(prefix, 0) == 0) found += name + " ";
    EXPECT_EQ(found, "") << "of the " << names.size() << " libraries it loads: " << all;
}

// Without a display the tool writes a data file from a description whose codes the check takes
// (one of them in the older format, which the check converts first), and refuses, at the line of
// the instruction at fault and without writing a file, one whose older-format code the player
// would refuse at load.
TEST(DatafileBuild, BuildsAndRefusesWithoutADisplay)
{
    ASSERT_TRUE(fs::is_regular_file(tool_path()));
    const std::string old_code = "header name=old version=14 systems=1\n"  // 1
                                 "function file_exists\n"                   // 2
                                 "asm\n"                                    // 3
                                 ".code old\n"                              // 4
                                 "push.s \"f\"\n"                           // 5
                                 "conv.s.v\n"                               // 6
                                 "call.i file_exists 1\n";                  // 7
    {
        Scratch s;
        int status = 0;
        const std::string said = build(s, old_code + "conv.v.b\nbf no\nno:\nexit.i\nend\nroom r code=old\n", status);
        EXPECT_EQ(status, 0) << said;
        std::ifstream in(s.dir / "game.dat", std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 8u) << said;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FORM");
        const uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
        EXPECT_EQ(length, bytes.size() - 8);
    }
    {
        Scratch s;
        int status = 0;
        const std::string said = build(s, old_code + "bf no\nno:\nexit.i\nend\nroom r code=old\n", status);
        EXPECT_NE(status, 0) << said;
        EXPECT_NE(said.find("datafile_build: line 8: code 'old': offset "), std::string::npos) << said;
        EXPECT_NE(said.find("needs a bool item as the condition, finds a value item"), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(s.dir / "game.dat"));
    }
}

}  // namespace
