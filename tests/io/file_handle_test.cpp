// tests/io/file_handle_test.cpp: buffered file handles: modes, byte-order marks, line ends, reals,
// and write-back on close.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/buffer.h"
#include "io/file_handle.h"
#include "runtime/log.h"
#include "tests/io/buffer_folders.h"

namespace {

class FileHandles : public BufferFolders {
protected:
    std::string read_all(FileHandle* f)
    {
        std::string out;
        while (!file_handle_eof(f)) out += char(file_handle_read_byte(f));
        return out;
    }
};

TEST_F(FileHandles, ModesKeepReplaceOrExtendTheFile)
{
    struct Case {
        const char* name;
        const char* mode;
        const char* before;  // null: no file
        int32_t seek;        // -1: stay
        const char* written;
        std::string after;   // the saved file
    };
    const Case cases[] = {
        {"w replaces", "w", "0123456789", -1, "ab", "ab"},
        {"a extends", "a", "0123456789", -1, "ab", "0123456789ab"},
        {"r+ changes two bytes and keeps the rest", "r+", "0123456789", 0, "ab", "ab23456789"},
        {"r+ past the end extends", "r+", "0123", 6, "ab", std::string("0123\0\0ab", 8)},
        {"w of a missing file creates it", "w", nullptr, -1, "new", "new"},
        {"a of a missing file creates it", "a", nullptr, -1, "x", "x"},
        {"r never writes back", "r", "0123", 0, "zz", "0123"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "mode" + std::to_string(n++) + ".txt";
        if (c.before) python_peer::write_file(save + "/" + name, c.before);
        FileHandle* f = file_handle_open(name.c_str(), c.mode);
        ASSERT_NE(f, nullptr);
        if (c.seek >= 0) file_handle_seek(f, c.seek, 0);
        file_handle_write_bytes(f, c.written, 1, int32_t(std::strlen(c.written)));
        EXPECT_TRUE(file_handle_close(f));
        EXPECT_EQ(saved(name), c.after);
    }
    EXPECT_EQ(file_handle_open("missing.txt", "r"), nullptr);
    EXPECT_EQ(file_handle_open("missing.txt", "rt"), nullptr);
}

// A file written a piece at a time keeps its size at the end of what was written (room kept for
// growth is no part of it): the end of file, a seek to the end, a read there and the saved bytes
// all see exactly that; a gap left by a seek past the end reads as zero bytes, also after a
// shrink and a regrowth.
TEST_F(FileHandles, PiecewiseWritesEndTheFileWhereTheWritingEnded)
{
    FileHandle* f = file_handle_open("pieces.bin", "w");
    ASSERT_NE(f, nullptr);
    std::string expected;
    for (int i = 0; i < 700; ++i) {
        const uint8_t byte = uint8_t('a' + i % 26);
        file_handle_write_bytes(f, &byte, 1, 1);
        expected += char(byte);
        ASSERT_EQ(f->buffer->size, i + 1);
        ASSERT_TRUE(file_handle_eof(f));
    }
    EXPECT_EQ(file_handle_write_text(f, "\nend"), 5);
    expected += "\r\nend";
    EXPECT_EQ(file_handle_seek(f, 0, 2), int32_t(expected.size()));
    EXPECT_EQ(file_handle_read_byte(f), 255);
    file_handle_seek(f, 10, 0);
    file_handle_write_bytes(f, "XY", 1, 2);  // inside: no growth
    expected.replace(10, 2, "XY");
    EXPECT_EQ(f->buffer->size, int32_t(expected.size()));
    file_handle_seek(f, int32_t(expected.size()) + 20, 0);
    file_handle_write_bytes(f, "Z", 1, 1);
    expected += std::string(20, '\0') + "Z";
    EXPECT_EQ(f->buffer->size, int32_t(expected.size()));
    EXPECT_TRUE(file_handle_close(f));
    EXPECT_EQ(saved("pieces.bin"), expected);

    // A buffer grown into the room its writes left, then shrunk and written past its new end:
    // the new bytes read as zero each time.
    Buffer b;
    for (int i = 0; i < 300; ++i) b.write_bytes("q", 1, 1);
    ASSERT_TRUE(b.resize(400));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), 400), std::string(300, 'q') + std::string(100, '\0'));
    ASSERT_TRUE(b.resize(100));
    b.seek(0, 200);
    b.write_bytes("r", 1, 1);
    ASSERT_EQ(b.size, 201);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), 201),
              std::string(100, 'q') + std::string(100, '\0') + "r");
}

TEST_F(FileHandles, ByteOrderMarksGameFolderFirstAndLineEnds)
{
    python_peer::write_file(game + "/bom.txt", "\xEF\xBB\xBFhi\r\nyo");
    python_peer::write_file(save + "/bom.txt", "save side");
    FileHandle* text = file_handle_open("bom.txt", "rt");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(file_handle_read_byte(text), 'h');
    EXPECT_FALSE(file_handle_eoln(text));
    file_handle_read_byte(text);
    EXPECT_TRUE(file_handle_eoln(text));  // at the CR of the pair
    EXPECT_EQ(read_all(text), "\r\nyo");
    EXPECT_TRUE(file_handle_eoln(text));
    EXPECT_EQ(file_handle_read_byte(text), 255);  // past the end: 255, and the position still moves
    EXPECT_EQ(file_handle_position(text), 10);
    file_handle_close(text);
    FileHandle* binary = file_handle_open("bom.txt", "r");
    EXPECT_EQ(file_handle_read_byte(binary), 0xEF);
    file_handle_close(binary);
    python_peer::write_file(game + "/short.txt", "\xEF\xBB");
    FileHandle* short_file = file_handle_open("short.txt", "rt");
    EXPECT_EQ(file_handle_read_byte(short_file), 0xEF);
    file_handle_close(short_file);
}

TEST_F(FileHandles, LineFeedsExpandAsPythonRewritesThem)
{
    std::mt19937 rng(122);
    const char pieces[] = {'a', 'b', '\r', '\n', ' '};
    std::vector<std::string> texts = {"a\nb", "a\r\nb", "\n", "\r\n\n\r", "\n\nx\r"};
    for (int i = 0; i < 40; ++i) {
        std::string t;
        for (int k = int(rng() % 30); k > 0; --k) t += pieces[rng() % 5];
        if (!t.empty()) texts.push_back(t);
    }
    std::string input, written;
    for (const std::string& t : texts) {
        input += t + '\0';
        FileHandle* f = file_handle_open("lines.txt", "w");
        const int32_t n = file_handle_write_text(f, t.c_str());
        file_handle_close(f);
        const std::string out = saved("lines.txt");
        EXPECT_EQ(n, int32_t(out.size()));
        written += out + '\0';
    }
    const std::string expected = python_peer::run(
        "import sys, re\n"
        "texts = sys.stdin.buffer.read().split(b'\\0')[:-1]\n"
        "sys.stdout.buffer.write(b''.join(re.sub(rb'(?<!\\r)\\n', b'\\r\\n', t) + b'\\0' for t in texts))\n",
        input);
    EXPECT_EQ(written, expected);
    FileHandle* f = file_handle_open("lines.txt", "w");
    EXPECT_EQ(file_handle_write_text(f, "a\nb"), 4);
    EXPECT_EQ(file_handle_write_text(f, ""), 0);
    file_handle_close(f);
}

TEST_F(FileHandles, RealsAgreeWithPythonOnDecimalPrefixes)
{
    python_peer::write_file(game + "/real.txt", "  12.5x");
    FileHandle* f = file_handle_open("real.txt", "r");
    double d = -1;
    EXPECT_EQ(file_handle_read_real(f, &d), 4);
    EXPECT_EQ(d, 12.5);
    EXPECT_EQ(file_handle_read_byte(f), 'x');
    EXPECT_EQ(file_handle_read_real(f, &d), 0);
    EXPECT_EQ(d, 0.0);
    file_handle_close(f);

    // Random decimal prefixes: the number parsed equals python's float of that prefix.
    std::mt19937 rng(9122);
    const char* tails[] = {"x", ",", "", " 7", "e", "e+", "-", "+"};
    std::vector<std::string> numbers = {"0", "-0", "+3", "1e308", "1e400", "-1e400", "2.5e-320", ".5", "5.", "007", "1E3"};
    for (int i = 0; i < 300; ++i) {
        std::ostringstream s;
        if (rng() % 3 == 0) s << (rng() % 2 ? '-' : '+');
        for (int k = int(rng() % 12) + 1; k > 0; --k) s << char('0' + rng() % 10);
        if (rng() % 2) {
            s << '.';
            for (int k = int(rng() % 12); k > 0; --k) s << char('0' + rng() % 10);
        }
        if (rng() % 3 == 0) s << 'e' << (rng() % 2 ? "-" : "") << rng() % 330;
        numbers.push_back(s.str());
    }
    std::string input, got;
    for (const std::string& number : numbers) {
        const std::string text = " \t" + number + tails[rng() % 8];
        python_peer::write_file(game + "/real.txt", text);
        FileHandle* h = file_handle_open("real.txt", "r");
        double value = 0;
        const int32_t consumed = file_handle_read_real(h, &value);
        file_handle_close(h);
        EXPECT_EQ(consumed, int32_t(number.size())) << text;
        char line[64];
        std::snprintf(line, sizeof line, "%.17g\n", value);
        got += line;
        input += number + "\n";
    }
    const std::string expected = python_peer::run(
        "import sys\nfor line in sys.stdin.read().split():\n    print('%.17g' % float(line))\n", input);
    EXPECT_EQ(got, expected);
}

TEST_F(FileHandles, AFailedWriteBackIsLoggedAndAnswersFalse)
{
    // A folder that cannot take the file, even for root: its name is taken by a plain file.
    python_peer::write_file(save + "/locked", "a file, not a folder");
    struct Capture : OutputChannel {
        std::string text;
        void vprint(const char* format, va_list args) override
        {
            char line[512];
            std::vsnprintf(line, sizeof line, format, args);
            text += line;
        }
    } capture;
    OutputChannel* saved_channel = g_log_error;
    g_log_error = &capture;
    FileHandle* f = file_handle_open("locked/out.txt", "w");
    EXPECT_EQ(file_handle_write_text(f, "da\nta"), 6);
    EXPECT_TRUE(capture.text.empty()) << capture.text;
    // A text the file's bytes cannot grow to hold (its position set by hand at the largest size a
    // buffer may have) adds nothing, answers 0 and says so, naming the file.
    const int32_t at = f->buffer->position;
    f->buffer->position = BUFFER_SIZE_LIMIT;
    EXPECT_EQ(file_handle_write_text(f, "more"), 0);
    EXPECT_NE(capture.text.find("Cannot write text to the file locked/out.txt"), std::string::npos) << capture.text;
    f->buffer->position = at;
    capture.text.clear();
    EXPECT_FALSE(file_handle_close(f));
    g_log_error = saved_channel;
    EXPECT_NE(capture.text.find("Cannot write the file locked/out.txt back on closing it: Not a directory"),
              std::string::npos)
        << capture.text;
}

TEST(FileWriteRaw, WritesPlainPathsAndReportsFolderlessOnes)
{
    const std::string path = make_temp_dir("file_write_raw") + "/raw.bin";
    EXPECT_TRUE(file_write_raw(path.c_str(), "abc", 3));
    EXPECT_EQ(python_peer::read_file(path), "abc");
    // A second write replaces the file whole.
    EXPECT_TRUE(file_write_raw(path.c_str(), "\0z", 2));
    EXPECT_EQ(python_peer::read_file(path), std::string("\0z", 2));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(file_write_raw((path + "/no/such/folder").c_str(), "abc", 3));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Cannot open the file"), std::string::npos);
    EXPECT_EQ(python_peer::read_file(path), std::string("\0z", 2));
}

}  // namespace
