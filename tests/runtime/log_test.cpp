// tests/runtime/log_test.cpp: log channels (console modes, log files, cuts) and the text buffer channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "data/chunk_container.h"
#include "diagnostics/debugger_link.h"
#include "platform/message_box.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "vm/text_helpers.h"

namespace {

// Prints through the debug, error and info channels and compares what reaches the console, the log
// files and the debugger log. The fixture points log file 0 at a fresh temporary file, and the
// tests capture standard output around each print. File paths, the verbose switch and the console
// mode are process-wide, so TearDown resets them. The remaining tests cover the growing text
// buffer, text search and the message box without a display.
std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, because mkstemp puts the chosen name in place of the X characters.
        char path[] = "/tmp/log_test_XXXXXX";
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // Only the name is needed; the log is given the path, not this descriptor.
        close(fd);
        m_path = path;
        log_set_file(0, m_path.c_str());
    }
    void TearDown() override
    {
        // Detaches the log before the file is unlinked below, so that no later print creates it
        // again.
        log_set_file(0, nullptr);
        log_set_file(1, nullptr);
        log_set_verbose(false);
        g_format.new_systems = false;
        g_log_to_debugger = false;
        debugger_log_clear();
        unlink(m_path.c_str());
    }
    std::string m_path;
};

TEST_F(Log, LongLineIsCutForTheFileAndNewConsoleButWholeOnTheOldConsole)
{
    const std::string line(5000, 'a');
    for (bool new_systems : {true, false}) {
        g_format.new_systems = new_systems;
        // Each pass must measure its own line. This works because print opens the path anew: a
        // handle kept open would go on writing to the removed file.
        unlink(m_path.c_str());
        testing::internal::CaptureStdout();
        g_log_debug->print("%s", line.c_str());
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console.size(), new_systems ? LOG_LINE_MAX : line.size()) << new_systems;
        EXPECT_EQ(read_file(m_path).size(), LOG_LINE_MAX);
    }
}

TEST_F(Log, NewConsoleFoldsLineEndsButTheFileKeepsThem)
{
    g_format.new_systems = true;
    testing::internal::CaptureStdout();
    // Both \r\n and \n\r count as one line end, so three lines come out with three \n.
    g_log_error->print("one\r\ntwo\n\rthree\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\nthree\n");
    EXPECT_EQ(read_file(m_path), "one\r\ntwo\n\rthree\n");
}

TEST_F(Log, EveryLineIsOnDiskAndNullFormatWritesNothing)
{
    testing::internal::CaptureStdout();
    g_log_debug->print("first %d\n", 1);
    // Read back with nothing closed or flushed by the test, so the line must have reached the file
    // when print returned.
    EXPECT_EQ(read_file(m_path), "first 1\n");
    g_log_debug->print(nullptr);
    g_log_debug->print("second\n");
    // Ends the capture and drops its text. gtest allows one capture of standard output at a time,
    // so leaving it open would abort the next one.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(m_path), "first 1\nsecond\n");
}

TEST_F(Log, InfoChannelIsSilentUntilVerboseAndThenWritesFileB)
{
    char path_b[] = "/tmp/log_test_b_XXXXXX";
    int fd = mkstemp(path_b);
    ASSERT_GE(fd, 0);
    close(fd);
    log_set_file(1, path_b);
    testing::internal::CaptureStdout();
    // Sent before the switch is on, this line is dropped and not held back: it never shows up
    // later.
    g_log_info->print("hidden\n");
    log_set_verbose(true);
    g_log_info->print("shown\n");
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "shown\n");
    EXPECT_EQ(read_file(path_b), "shown\n");
    // The info line goes to file 1 and leaves file 0 empty.
    EXPECT_EQ(read_file(m_path), "");
    unlink(path_b);
}

TEST_F(Log, UnopenableLogFileIsSkipped)
{
    // Replaces the path from SetUp with one that cannot be opened, as its folder does not exist.
    log_set_file(0, "/nonexistent-folder/log.txt");
    testing::internal::CaptureStdout();
    g_log_debug->print("still on the console\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still on the console\n");
}

TEST_F(Log, DebuggerLogReceivesLinesWhenAsked)
{
    g_log_to_debugger = true;
    testing::internal::CaptureStdout();
    g_log_debug->print("to the debugger\n");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(debugger_log_text(), "to the debugger\n");
    // Text that would pass 32766 bytes is dropped.
    const std::string big(4000, 'b');
    testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i)
        g_log_debug->print("%s", big.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_LE(debugger_log_length(), 32766u);
    // The first line has 16 bytes. Eight big ones make 32016, and a ninth would make 36016, so the
    // last two are dropped whole rather than cut to fit.
    EXPECT_EQ(debugger_log_length(), 16u + 8 * 4000u);
}

TEST(TextBufferChannel, HoldsEverythingAppended)
{
    TextBufferChannel buffer;
    text_builder_init(buffer);
    EXPECT_EQ(buffer.capacity, TEXT_BUILDER_INITIAL);
    const std::string chunk(10 * 1024, 'z');
    // Printing through the base class checks that the call reaches the buffer's own override.
    OutputChannel& channel = buffer;
    for (int i = 0; i < 20; ++i)
        channel.print("%s", chunk.c_str());
    EXPECT_EQ(buffer.length, 200u * 1024u);
    EXPECT_EQ(std::string(buffer.text), std::string(200 * 1024, 'z'));
    // Strictly less, which leaves room for the terminator that the std::string above relies on.
    EXPECT_LT(buffer.length, buffer.capacity);
    // One formatted append is cut at 16383 bytes.
    const std::string huge(20000, 'h');
    text_buffer_appendf(buffer, "%s", huge.c_str());
    EXPECT_EQ(buffer.length, 200u * 1024u + TEXT_APPEND_MAX - 1);
}

TEST(TextFindPosition, Positions)
{
    // Positions count from 1, which leaves 0 to mean not found or a null argument.
    EXPECT_EQ(text_find_position("ab", "abc"), 1);
    EXPECT_EQ(text_find_position("c", "abc"), 3);
    EXPECT_EQ(text_find_position("x", "abc"), 0);
    EXPECT_EQ(text_find_position(nullptr, "abc"), 0);
    EXPECT_EQ(text_find_position("a", nullptr), 0);
}

}  // namespace

namespace {

TEST(MessageBox, HeadlessWritesToStandardErrorAndAnswersAtOnce)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Stops here if a display would be used, since a real box would wait for someone to answer it.
    ASSERT_TRUE(message_box_headless());
    testing::internal::CaptureStderr();
    EXPECT_EQ(message_box_show("the data file is missing"), MESSAGE_BOX_OK);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("the data file is missing\n"), std::string::npos);
}

}  // namespace
