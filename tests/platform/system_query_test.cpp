// tests/platform/system_query_test.cpp: the machine queries against what the system's own tools
// report (nproc, lscpu, uname), display density offscreen and under an X server started at 144
// dots per inch, the language from the environment, and the network inside an empty network
// namespace.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sdl_video.h"
#include "platform/system_query.h"
#include "tests/support/python_run.h"

namespace {

// A failed run is recorded as a non-fatal failure and the text is still returned, because gtest's
// ASSERT macros can't be used in a function that returns a value.
std::string command_output(const std::string& command)
{
    std::string out;
    EXPECT_TRUE(run_command(command, out)) << command;
    return out;
}

std::string self_path()
{
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    // NoNetworkInAnEmptyNamespace uses the path to start this same binary again.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

TEST(SystemQuery, ProcessorCountsMatchTheSystemTools)
{
    int32_t cores = 0, logical = 0;
    processor_counts(cores, logical);
    // With --all, nproc counts the installed processors and not just those this process may run
    // on, so a CPU affinity mask does not change the number wanted.
    EXPECT_EQ(logical, std::stoi(command_output("nproc --all")));
    // lscpu prints one line per logical processor under '#' headings. The set folds hardware
    // threads of one core together: two lines "0,0" count once, while "0,0" and "0,1" are cores of
    // two sockets.
    std::set<std::string> pairs;
    std::istringstream in(command_output("lscpu -p=core,socket"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') pairs.insert(line);
    EXPECT_EQ(cores, int32_t(pairs.size()));
}

TEST(SystemQuery, VersionFromTheKernelRelease)
{
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(command_output("uname -r").c_str(), "%d.%d", &major, &minor), 2);
    EXPECT_EQ(os_version_number(), major * OS_VERSION_MAJOR_FACTOR + minor);
    const std::pair<const char*, double> releases[] = {
        {"6.1.0-18-amd64", 6 * 65536.0 + 1}, {"5.15.153.1-microsoft-standard-WSL2", 5 * 65536.0 + 15},
        {"10.0", 10 * 65536.0}, {"6", -1}, {"x.1", -1}, {"", -1}, {"6.", -1}};
    for (const auto& [text, want] : releases) EXPECT_EQ(os_version_from_release(text), want) << text;
}

TEST(SystemQuery, LanguageFromTheEnvironment)
{
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        const char* want;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty variable counts as unset.
    // C, POSIX, no setting and a code with a digit in it all fall back to "en".
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"}, {"fr_FR", nullptr, "de_DE.UTF-8", "fr"},
        {"", "pt_BR.UTF-8", "de_DE", "pt"},      {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, "POSIX", "en"},       {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "sr@latin", "sr"},    {nullptr, nullptr, "ast_ES", "ast"},
        {nullptr, nullptr, "EN_us", "en"},       {nullptr, nullptr, "x1_YY", "en"},
    };
    for (const Case& c : cases) {
        const std::pair<const char*, const char*> vars[] = {{"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages},
                                                            {"LANG", c.lang}};
        for (const auto& [name, value] : vars) {
            // Each row sets or removes all three variables, so nothing is left over from the row
            // before. Null and empty are separate cases.
            if (value) setenv(name, value, 1);
            else unsetenv(name);
        }
        EXPECT_EQ(language_code(), c.want) << (c.lang ? c.lang : "(no LANG)");
        EXPECT_EQ(locale_language_name(), c.want);
    }
    // The environment belongs to the whole process, so the last row's LANG would otherwise reach
    // the tests that run later.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

TEST(SystemQuery, DensityIs96Offscreen)
{
    EXPECT_EQ(display_dpi_x(), 96.0f);  // video not started
    std::string why;
    ASSERT_TRUE(sdl_video_start(why)) << why;
    EXPECT_EQ(display_dpi_x(), 96.0f);
    EXPECT_EQ(display_dpi_y(), 96.0f);
    EXPECT_FALSE(window_has_focus(nullptr));
    sdl_video_stop();
}

TEST(SystemQuery, DensityUnderAnXServerAt144)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    // The process id spreads parallel runs over displays 140 to 639: id 1234 gives 140 + 234,
    // display ":374".
    const std::string display = ":" + std::to_string(140 + getpid() % 500);
    const pid_t server = fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-dpi", "144", "-screen", "0", "1280x1024x24", "-nolisten",
              "tcp", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and the buffered output that
        // the child copied from the test process.
        _exit(127);
    }
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int i = 0; i < 600 && access(socket.c_str(), F_OK) != 0; ++i) usleep(50000);  // a guard only
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // Xvfb's RandR output has no physical size; the core screen's millimetres carry the density.
    setenv("SDL_VIDEO_X11_XRANDR", "0", 1);
    std::string why;
    const bool started = sdl_video_start(why);
    float x = 0, y = 0;
    if (started) {
        x = display_dpi_x();
        y = display_dpi_y();
        sdl_video_stop();
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("SDL_VIDEO_X11_XRANDR");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    // Checked only after the server is stopped and reaped, since a failed ASSERT returns at once
    // and would leave Xvfb running.
    ASSERT_TRUE(started) << why;
    // The screen size is held in whole millimetres, so the density is not exact: 1280 dots at 144
    // per inch are 225.8 mm, and 226 mm gives 143.86.
    EXPECT_NEAR(x, 144.0f, 0.5f);
    EXPECT_NEAR(y, 144.0f, 0.5f);
}

// Run by NoNetworkInAnEmptyNamespace inside the namespace.
TEST(SystemQuery, NetworkAnswerChild)
{
    const char* want = std::getenv("SYSTEM_QUERY_NETWORK_EXPECT");
    if (!want) GTEST_SKIP() << "run by NoNetworkInAnEmptyNamespace";
    EXPECT_EQ(network_connected() ? 1 : 0, std::atoi(want));
}

TEST(SystemQuery, NoNetworkInAnEmptyNamespace)
{
    std::string out;
    // "true" cannot fail by itself, so a failure here means that unshare was refused.
    if (!run_command("unshare -rn true 2>/dev/null", out)) GTEST_SKIP() << "network namespaces are not available";
    // The variable is set for the child alone, and the child's exit status carries its verdict
    // back.
    EXPECT_TRUE(run_command("SYSTEM_QUERY_NETWORK_EXPECT=0 unshare -rn '" + self_path() +
                                "' --gtest_filter=SystemQuery.NetworkAnswerChild",
                            out))
        << out;
}

TEST(SystemQuery, MachineDescriptionParts)
{
    const std::string brand = processor_brand();
    EXPECT_FALSE(brand.empty());
    EXPECT_NE(brand.back(), ' ');
    uint64_t total = 0;
    // Starts outside 0 to 100, so a load that was never written fails the range check.
    int32_t load = -1;
    ASSERT_TRUE(memory_status(total, load));
    EXPECT_GT(total, 64ull << 20);
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    EXPECT_EQ(os_is_wow64(), 0);
    char small[4];
    // Four bytes hold three digits and the terminator. "1234" would need five, and the answer is
    // then -1, not the length.
    EXPECT_EQ(text_format_bounded(small, sizeof small, "%d", 123), 3);
    EXPECT_EQ(text_format_bounded(small, sizeof small, "%d", 1234), -1);
}

}  // namespace
