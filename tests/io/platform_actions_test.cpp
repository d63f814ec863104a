// tests/io/platform_actions_test.cpp: opening URLs through a stand-in desktop handler that records
// its arguments (no shell may see the text), the machine text (a keyed hash, never the id) and
// the system information text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "io/platform_actions.h"
#include "platform/system_query.h"
#include "tests/io/builtin_call.h"
#include "tests/io/python_peer.h"

namespace {

// Puts a folder holding a script named xdg-open at the front of PATH, so that url_open runs the
// script instead of the real desktop handler. The script writes what it was given to the record
// file, and exits with 4 when its first argument contains "fail". A test calls url_open and then
// recorded(), which parses the record and deletes it. TearDown puts the old PATH back, since the
// environment is shared by the whole process.
class UrlOpen : public ::testing::Test {
protected:
    std::string folder, record, saved_path;
    builtin_call::TrapErrors trap;
    void SetUp() override
    {
        folder = python_peer::scratch_folder() + "/handler";
        std::filesystem::create_directories(folder);
        record = folder + "/record";
        // Records the argument count and each argument, NUL-terminated.
        python_peer::write_file(folder + "/xdg-open",
                                "#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '" + record + "'\n"
                                "case \"$1\" in *fail*) exit 4;; esac\nexit 0\n");
        // Without the execute bit the search through PATH would pass over the script and could
        // reach a real handler.
        chmod((folder + "/xdg-open").c_str(), 0755);
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (folder + ":" + saved_path).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }
    std::vector<std::string> recorded()
    {
        const std::string bytes = python_peer::read_file(record);
        std::vector<std::string> parts;
        size_t start = 0;
        // Each NUL closes one part, so spaces, quotes and empty arguments survive: the bytes "1",
        // NUL, "a b", NUL give {"1", "a b"}.
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\0') {
                parts.push_back(bytes.substr(start, i - start));
                start = i + 1;
            }
        // Removed so that a later call that starts no handler cannot be judged by this record.
        std::filesystem::remove(record);
        return parts;
    }
};

TEST_F(UrlOpen, HandlerGetsTheTextAsItsOneArgument)
{
    // The first five texts hold characters a shell would act on and must arrive unchanged. The
    // last three show backslashes becoming slashes and runs of them shrinking to one, except in
    // the "//" or "///" after a scheme.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/a b", "https://example.com/a b"},
        {"https://example.com/?q=\"x\"&y='z'", "https://example.com/?q=\"x\"&y='z'"},
        {"https://example.com/;touch pwned", "https://example.com/;touch pwned"},
        {"https://example.com/$(touch pwned)`touch pwned`", "https://example.com/$(touch pwned)`touch pwned`"},
        {"a & touch pwned", "a & touch pwned"},
        {"C:\\games\\\\docs\\readme.txt", "C:/games/docs/readme.txt"},
        {"http://example.com//a\\\\b", "http://example.com/a/b"},
        {"file:///usr/share//doc", "file:///usr/share/doc"},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(url_open(text), 0.0) << text;
        // The record is read at once, so this relies on the handler having finished when url_open
        // returns.
        const std::vector<std::string> args = recorded();
        ASSERT_EQ(args.size(), 2u) << text;
        EXPECT_EQ(args[0], "1");
        EXPECT_EQ(args[1], want);
    }
    // A shell running one of the touch commands would leave this file in its current folder.
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/pwned"));
}

TEST_F(UrlOpen, FailuresAnswerOneWithAnError)
{
    // Only the first text fails through the script's exit code. The script would exit with 0 for
    // the other two, so their 1.0 has to come from url_open itself.
    for (const char* text : {"https://example.com/fail", "-option", ""}) {
        // Clears the error of the previous case, which would otherwise satisfy the check below.
        trap.clear();
        EXPECT_EQ(url_open(text), 1.0) << text;
        EXPECT_TRUE(g_error_happened || g_error_shown) << text;
    }
    trap.clear();
}

TEST(MachineText, KeyedHashOfTheMachineId)
{
    const std::string saved = g_machine_id_path;
    const std::string path = python_peer::scratch_folder() + "/machine-id";
    python_peer::write_file(path, "0123456789abcdef0123456789abcdef\n");
    g_machine_id_path = path;
    std::string text;
    registry_read_machine_text(text);
    // The fixed text is the key and the id is the message, without the newline that ends the file.
    // print adds a newline of its own, hence the one appended to the text below.
    const std::string want = python_peer::run(
        "import hmac, hashlib\n"
        "print(hmac.new(b'player machine text v1', b'0123456789abcdef0123456789abcdef', hashlib.sha1).hexdigest())\n");
    EXPECT_EQ(text + "\n", want);
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos);
    // The text still holds the hash from the first read, so this also shows that a missing file
    // replaces it with the default.
    g_machine_id_path = path + ".missing";
    registry_read_machine_text(text);
    EXPECT_EQ(text, MACHINE_TEXT_DEFAULT);
    g_machine_id_path = saved;
}

TEST(SystemInfo, TextHoldsTheMachineFactsOnePerLine)
{
    const std::string text = system_info_text();
    const std::string brand = processor_brand();
    int32_t cores = 0, logical = 0;
    processor_counts(cores, logical);
    uint64_t memory = 0;
    int32_t load = 0;
    ASSERT_TRUE(memory_status(memory, load));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "Processor: " + brand);
    EXPECT_EQ(lines[1], "Cores: " + std::to_string(cores) + ", logical processors: " + std::to_string(logical));
    EXPECT_EQ(lines[2], "64-bit system");
    // rfind from position 0 tests only for a prefix. The load can change between the two queries,
    // so its number is not compared.
    EXPECT_EQ(lines[3].rfind("Physical memory: " + std::to_string(memory) + " bytes, ", 0), 0u) << lines[3];
    EXPECT_NE(lines[3].find("% in use"), std::string::npos) << lines[3];
}

}  // namespace
