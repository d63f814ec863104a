// tests/io/csv_load_test.cpp: CSV files into grids: the line and quote rules as a table, random
// well-formed files against python3's csv.reader, hostile files, the sandbox's two folders and the
// built-in's argument error; the '#' line-break helper and the other small text helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/csv_load.h"
#include "io/ds_destroy_all.h"
#include "io/ds_grid.h"
#include "io/ds_registry.h"
#include "io/sandbox.h"
#include "io/save_folder.h"
#include "io/text_helpers.h"
#include "platform/message_box.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/format_flags.h"
#include "runtime/text.h"
#include "tests/io/python_peer.h"

namespace fs = std::filesystem;

namespace {

// Cells row by row: a string as its text, any other value (the initial real 0) as "<0>".
std::vector<std::vector<std::string>> cells_of(int32_t id)
{
    std::vector<std::vector<std::string>> out;
    DsGrid* g = ds_slot_get(g_ds_grids, id);
    // A null slot gives no rows at all, so a failed load cannot compare equal to an expected
    // table, each of which has at least one row.
    if (!g) return out;
    for (int y = 0; y < g->height; ++y) {
        out.emplace_back();
        for (int x = 0; x < g->width; ++x) {
            // Cells lie row by row: in a grid 2 wide, column 1 of row 1 is at 1 + 1 * 2, index 3.
            const ScriptValue& v = g->cells[x + y * g->width];
            // The kind is tested before v.text is read. None of the inputs here use "<0>" as a
            // cell's text, so the mark cannot be mistaken for a loaded cell.
            out.back().push_back(value_kind(&v) == VALUE_STRING ? std::string(v.text->text) : "<0>");
        }
    }
    return out;
}

// Passes the length along with the bytes, so a text with zero bytes inside reaches the loader
// whole. The result is a grid id, or -1 when the text is refused.
int32_t load(std::string text)
{
    return csv_load_text(text.data(), text.size());
}

using Rows = std::vector<std::vector<std::string>>;

// The tests do not free the grids they load; TearDown drops them after each test, so an id must
// not be kept from one test to the next.
struct CsvLoad : testing::Test {
    void TearDown() override { ds_destroy_all(); }
};

}  // namespace

TEST_F(CsvLoad, LineAndQuoteRules)
{
    struct Case {
        const char* what;
        std::string text;
        Rows rows;
    };
    // The first line fixes the width. In "a,b\nc\n" that is 2, and the last LF adds a third row
    // with an empty text in its first cell and the initial value in the other. "a\n\n" makes three
    // rows, yet only one empty text is written, in row 1, and row 2 stays untouched. Outside
    // quotes the first stray quote vanishes, the second is kept and the third vanishes, which
    // turns a"b"c,d" into the cells ab"c and d.
    const Case cases[] = {
        {"CR LF lines", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"quoted comma", "a,\"b,c\",d", {{"a", "b,c", "d"}}},
        {"doubled quote inside quotes", "\"x\"\"y\"", {{"x\"y"}}},
        {"final LF counts an empty line", "a,b\nc\n", {{"a", "b"}, {"c", "<0>"}, {"", "<0>"}}},
        {"empty lines are not recorded", "a\n\n", {{"a"}, {""}, {"<0>"}}},
        {"extra fields dropped", "a,b\n1,2,3\n4", {{"a", "b"}, {"1", "2"}, {"4", "<0>"}}},
        {"lone CR ends a line", "a\rb", {{"a"}, {"b"}}},
        {"stray quote pairs outside quotes", "a\"b\"c,d\"", {{"ab\"c", "d"}}},
        {"no trimming", " a , b ", {{" a ", " b "}}},
        {"a quote not before a comma keeps quoting", "\"a\"b,c", {{"ab,c"}}},
        {"numbers stay texts", "1.5,-2", {{"1.5", "-2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t id = load(c.text);
        // Stops here on -1, since there would be no grid to compare.
        ASSERT_GE(id, 0);
        EXPECT_EQ(cells_of(id), c.rows);
    }
    // Without a single byte there is no first line to take a width from, and the answer is -1, not
    // an empty grid.
    EXPECT_EQ(load(""), -1);
}

TEST_F(CsvLoad, RandomFilesMatchPythonCsvReader)
{
    // The fixed seed gives the same 60 files on every run, so a mismatch can be reproduced.
    std::mt19937 rng(31);
    // The numbers in the pool would show up as "<0>" if the loader turned them into reals, and the
    // accented and euro texts check that multi-byte characters pass through unchanged.
    const std::vector<std::string> plain = {"a", "bc", "x y", "\xc3\xa9t\xc3\xa9", "1.25", "-7", "", "\xe2\x82\xac"};
    std::string files;
    std::vector<Rows> ours;
    std::vector<bool> lf_ended;
    for (int f = 0; f < 60; ++f) {
        const int width = 1 + int(rng() % 5), rows = 1 + int(rng() % 6);
        const std::string eol = (rng() & 1) ? "\r\n" : "\n";
        std::string text;
        for (int r = 0; r < rows; ++r) {
            // Rows after the first may be cut or padded; cells are plain, quoted with commas, or
            // quoted with doubled quotes (never right before a comma or the end).
            const int n = r == 0 ? width : 1 + int(rng() % (width + 2));
            // For a width of 3, a later row has 1 to 5 cells, so both padding and dropping of
            // extra fields come up.
            for (int c = 0; c < n; ++c) {
                if (c) text += ",";
                // With "bc" drawn, the default branch writes "q""bcw" with its quotes into the
                // file, which both readers must take as the cell q"bcw. The closing z and w keep a
                // letter before the final quote even when an empty text is drawn.
                switch (rng() % 3) {
                case 0: text += plain[rng() % plain.size()]; break;
                case 1: text += "\"" + plain[rng() % plain.size()] + "," + plain[rng() % plain.size()] + "z\""; break;
                default: text += "\"q\"\"" + plain[rng() % plain.size()] + "w\""; break;
                }
            }
            text += eol;
        }
        // Keep the first cell of every row non-empty so no line is blank.
        if (text[0] == ',' || text.substr(0, eol.size()) == eol) text = "s" + text;
        // Puts an "s" after a line break that is followed by a comma or another break: "a,b\n,c\n"
        // becomes "a,b\ns,c\n". The added letter brings no comma, so widths stay the same. The
        // last LF has nothing after it and is left alone, so the file still ends with its line
        // break.
        std::string fixed;
        for (size_t i = 0; i < text.size(); ++i) {
            fixed += text[i];
            if ((text[i] == '\n') && i + 1 < text.size() && (text[i + 1] == ',' || text[i + 1] == '\r' || text[i + 1] == '\n'))
                fixed += "s";
        }
        const int32_t id = load(fixed);
        ASSERT_GE(id, 0);
        ours.push_back(cells_of(id));
        lf_ended.push_back(eol == "\n");
        // Hex turns a file into one word without spaces or line breaks, so the script's split()
        // yields one item per file. No word is empty, because a file holds at least its line end;
        // an empty one would vanish and shift the later files.
        std::string hex;
        // The unsigned type matters: a plain char of 0xC3 may be negative and would print as
        // ffffffc3, which does not fit the two digits b has room for.
        for (unsigned char ch : fixed) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", ch);
            hex += b;
        }
        files += hex + "\n";
    }
    // python3 reads each file; cells past a short row are the grid's initial ones.
    const std::string out = python_peer::run(R"PY(
import csv, io, sys
for line in sys.stdin.read().split():
    text = bytes.fromhex(line).decode('utf-8')
    rows = list(csv.reader(io.StringIO(text, newline='')))
    width = len(rows[0])
    for r in rows:
        cells = (r + ['<0>'] * width)[:width]
        print('\x1f'.join(c.encode('utf-8').hex() for c in cells))
    print('=')
)PY",
                                             files);
    // Rebuilds the script's output from the loaded grids: cells in hex joined by 0x1f, one line
    // per row, and a "=" after each file. Any change to this format must be made on both sides.
    std::string expected;
    for (size_t f = 0; f < ours.size(); ++f) {
        const Rows& rows = ours[f];
        // A final lone LF counts one more line, which holds an empty text: csv.reader has no such row.
        const size_t real_rows = rows.size() - (lf_ended[f] ? 1 : 0);
        for (size_t r = 0; r < real_rows; ++r) {
            std::string line;
            for (size_t c = 0; c < rows[r].size(); ++c) {
                if (c) line += '\x1f';
                if (rows[r][c] == "<0>") {
                    // These are the hex digits of "<0>", which the script prints where it pads a
                    // short row.
                    line += "3c303e";
                    continue;
                }
                for (unsigned char ch : rows[r][c]) {
                    char b[3];
                    std::snprintf(b, sizeof b, "%02x", ch);
                    line += b;
                }
            }
            expected += line + "\n";
        }
        // The extra row is left out of the text compared with python3, so it is checked here: an
        // empty first cell, then initial values up to the full width.
        if (lf_ended[f]) {
            std::vector<std::string> last(rows.back().size(), "<0>");
            last[0] = "";
            EXPECT_EQ(rows.back(), last);
        }
        expected += "=\n";
    }
    EXPECT_EQ(out, expected);
}

TEST_F(CsvLoad, HostileFilesLoadOrFail)
{
    // A million commas separate a million and one empty fields, all on the first line, so they all
    // count towards the width.
    const int32_t commas = load(std::string(1000000, ','));
    ASSERT_GE(commas, 0);
    EXPECT_EQ(ds_slot_get(g_ds_grids, commas)->width, 1000001);
    // A first line so wide that the rows would pass the grid limit: refused.
    EXPECT_EQ(load(std::string(100000, ',') + std::string(1000, '\n')), -1);
    // The array is needed because a string built from the bare literal would stop at the first
    // zero byte. Its size less one drops only the terminator the compiler adds and keeps the 12
    // bytes of the file.
    const char nul_text[] = "a\0b,c\n\0\0,\"\0\"";
    const int32_t nul = load(std::string(nul_text, sizeof nul_text - 1));
    ASSERT_GE(nul, 0);
    EXPECT_EQ(cells_of(nul)[0][0], "a");  // a cell's text ends at its first zero byte
    // For files of nothing but line ends or quotes only a valid id is required; the cells are not
    // pinned down.
    EXPECT_GE(load("\r\r\r\r"), 0);
    EXPECT_GE(load("\"\"\"\""), 0);
    // The last cell holds two bytes of a three-byte character. The loader must neither read past
    // the end for the third nor drop the two it has.
    const int32_t cut = load("x,\xe2\x82");
    ASSERT_GE(cut, 0);
    EXPECT_EQ(cells_of(cut)[0][1], "\xe2\x82");
}

TEST_F(CsvLoad, FilesFromTheSaveFolderFirstAndTheBuiltIn)
{
    // Given a null buffer, realpath allocates the resolved path, hence the free() below. The
    // process id in the folder name keeps parallel runs apart.
    char* real = realpath(testing::TempDir().c_str(), nullptr);
    const std::string root = std::string(real) + "/csv_" + std::to_string(getpid());
    std::free(real);
    const std::string game = root + "/game", data_home = root + "/data";
    fs::create_directories(game);
    fs::create_directories(data_home);
    // The data folder, the game file and the game name are all set before save_directory_get() is
    // asked, so the save path comes from the finished setup and lies under this test's root.
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    sandbox_reset();
    sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
    sandbox_set_game("Csv Game", false, false);
    const std::string save = save_directory_get();
    fs::create_directories(save);
    // The same name with different contents in the two folders shows which one was read: "save"
    // must win, while only.csv exists just beside the game and must still be found.
    python_peer::write_file(game + "/both.csv", "game");
    python_peer::write_file(save + "/both.csv", "save");
    python_peer::write_file(game + "/only.csv", "g,1");
    python_peer::write_file(game + "/empty.csv", "");

    EXPECT_EQ(cells_of(csv_load_grid("both.csv")), (Rows{{"save"}}));
    EXPECT_EQ(cells_of(csv_load_grid("only.csv")), (Rows{{"g", "1"}}));
    EXPECT_EQ(csv_load_grid("missing.csv"), -1);
    EXPECT_EQ(csv_load_grid("empty.csv"), -1);

    // The built-in: a name, or a runtime error and −1 for anything else.
    ScriptValue result, arg;
    // Both values are put in the released state before a setter or the built-in writes to them, as
    // Arg and Result do in builtin_call.h.
    value_set_released(&result);
    value_set_released(&arg);
    value_set_string(&arg, "only.csv");
    builtin_csv_load(&result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(cells_of(int32_t(result.real)), (Rows{{"g", "1"}}));
    // Set before the failing call, so the runtime error raised for a real in place of a name does
    // not wait on a dialog.
    g_no_dialogs = true;
    value_set_real(&arg, 3);
    builtin_csv_load(&result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.real, -1.0);
    ASSERT_NE(g_last_error_text, nullptr);
    EXPECT_NE(std::string(g_last_error_text->text).find("csv_load"), std::string::npos);
    // The message is released and the pointer cleared together, so later code does not find a
    // pointer to a released text.
    text_release(g_last_error_text);
    g_last_error_text = nullptr;
    value_clear(&arg);
    value_clear(&result);
    sandbox_reset();
    fs::remove_all(root);
}

TEST(TextHelpers, HashToNewlineAndSizes)
{
    struct Case {
        std::string in, out;
        int32_t count;
    };
    // The count is in characters, not bytes: the accented letter, the break and the euro sign make
    // 3 from 6 bytes. A backslash before '#' keeps the '#' and is itself removed, so "a\#b"
    // shrinks to three characters.
    const Case cases[] = {
        {"a#b", "a\nb", 3},
        {"a\\#b", "a#b", 3},
        {"##", "\n\n", 2},
        {"\xc3\xa9#\xe2\x82\xac", "\xc3\xa9\n\xe2\x82\xac", 3},
        {"x\xc2", "x\xc2", 2},        // a sequence cut short by the terminator is kept, not grown
        {"#\xef", "\n\xef", 2},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        // The helper rewrites its argument in place, so it gets a writable copy laid out as text,
        // zero, guard.
        std::vector<char> buffer(c.in.begin(), c.in.end());
        buffer.push_back(0);
        buffer.push_back('!');  // a guard byte past the terminator must survive
        EXPECT_EQ(text_hash_to_newline(buffer.data()), c.count) << c.in;
        EXPECT_EQ(std::string(buffer.data()), c.out);
        EXPECT_EQ(buffer.back(), '!');
    }
    EXPECT_EQ(text_hash_to_newline(nullptr), 0);
    // With this flag set the '#' stays as it is, but the characters are still counted. The flag is
    // global and is put back below for the tests that follow.
    g_format.new_systems = true;
    char kept[] = "a#\xc3\xa9";
    EXPECT_EQ(text_hash_to_newline(kept), 3);
    EXPECT_STREQ(kept, "a#\xc3\xa9");
    g_format.new_systems = false;

    // Zero stays zero, a power of two maps to itself, and anything between goes up, as 1025 does
    // to 2048. The 1 << 40 entry fails if the work is done in 32 bits.
    const std::pair<size_t, size_t> powers[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {1025, 2048},
                                                {size_t(1) << 40, size_t(1) << 40}};
    for (const auto& [n, p] : powers) EXPECT_EQ(next_power_of_two(n), p) << n;
}

TEST(TextHelpers, HexDigitsForwardersAndTheFixedNotice)
{
    // Goes through every byte value, of which exactly 22 are digits: ten decimal, six lower case
    // and six upper case.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(hex_digit_is(c), std::string("0123456789abcdefABCDEF").find(char(c)) != std::string::npos && c != 0) << c;
    EXPECT_FALSE(vertex_copy_needs_swap());

    time_init();
    const int64_t start = time_now_us();
    // Only the lower bound is checked, because the system may resume the thread later than asked.
    wait_us_forward(3000);
    EXPECT_GE(time_now_us() - start, 3000);

    // Headless, the box's text goes to standard error and the call answers at once.
    ASSERT_TRUE(message_box_headless());
    // Capturing has to begin before the call and ends when the text is fetched. The headless check
    // comes first so that a real box cannot hold up the run.
    testing::internal::CaptureStderr();
    message_box_fixed();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("This feature is not available."), std::string::npos);
}
