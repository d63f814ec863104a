// tests/system/highscore_table_test.cpp: the high-score table's insertions, its file (judged by
// python3's struct), damaged and foreign files, a mutation fuzz of the reader, a save that cannot
// be written, and the table drawn through the text drawing (batch capture).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/font.h"
#include "draw/text_draw.h"
#include "gfx/device.h"
#include "gfx/draw_state.h"
#include "gfx/texture.h"
#include "gfx/texture_slots.h"
#include "gfx/vertex_batch.h"
#include "system/highscore_table.h"
#include "io/sandbox.h"
#include "runtime/builtin_registry.h"
#include "runtime/format_flags.h"
#include "runtime/log.h"
#include "runtime/value.h"
#include "tests/support/batch_capture.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::pair<std::string, int32_t>> table()
{
    std::vector<std::pair<std::string, int32_t>> t;
    for (const HighScoreEntry& e : g_highscores) t.emplace_back(e.name, e.score);
    return t;
}

class Highscores : public ::testing::Test {
protected:
    std::string root, save;
    void SetUp() override
    {
        root = make_temp_dir("highscores");
        const std::string game = root + "/game", data_home = root + "/data";
        fs::create_directories(game);
        fs::create_directories(data_home);
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        sandbox_reset();
        sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
        sandbox_set_game("Score Game", false, false);
        save = save_directory_get();
        fs::create_directories(save);
        highscore_init();
    }
    void TearDown() override
    {
        highscore_init();
        sandbox_reset();
        if (fs::exists(save)) fs::permissions(save, fs::perms::owner_all, fs::perm_options::add);
    }
    std::string file() const { return save + "/" + HIGHSCORE_FILE_NAME; }
};

TEST_F(Highscores, InsertionsAndQueries)
{
    for (int i = 0; i < 10; ++i) highscore_add("ten", 100);
    g_highscore_dirty = false;
    highscore_add("equal", 100);  // equal is not better
    EXPECT_FALSE(g_highscore_dirty);
    EXPECT_EQ(highscore_name(10), "ten");

    highscore_init();
    struct Step {
        const char* name;
        int32_t score;
        int position;  // where it lands, -1 nowhere
    };
    const Step steps[] = {{"a", 50, 0}, {"b", 70, 0}, {"c", 50, 2}, {"d", 60, 1}, {"e", -5, -1}, {"f", 0, -1}};
    for (const Step& s : steps) {
        g_highscore_last_position = -1;
        highscore_add(s.name, s.score);
        EXPECT_EQ(g_highscore_last_position, s.position) << s.name;
    }
    EXPECT_EQ(highscore_name(1), "b");
    EXPECT_EQ(highscore_name(2), "d");
    EXPECT_EQ(highscore_name(3), "a");
    EXPECT_EQ(highscore_name(4), "c");  // a newer equal score goes below
    EXPECT_EQ(highscore_value(3), 50);
    EXPECT_EQ(highscore_name(11), "");
    EXPECT_EQ(highscore_name(0), "");
    EXPECT_EQ(highscore_value(0), 0);
    EXPECT_EQ(highscore_value(11), 0);
    // The eleventh best falls off the end.
    for (int i = 0; i < 10; ++i) highscore_add("late", 1000 + i);
    EXPECT_EQ(highscore_value(10), 1000);
    // A reset gives every name the default name and keeps the dirty flag.
    g_highscore_default_name = "nobody";
    g_highscore_dirty = true;
    highscore_reset();
    EXPECT_TRUE(g_highscore_dirty);
    EXPECT_EQ(highscore_name(7), "nobody");
    EXPECT_EQ(highscore_value(7), 0);
}

// The saved file read back by python's struct equals the table.
TEST_F(Highscores, FileMatchesPythonStruct)
{
    const char* reader = R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, size = struct.unpack_from('<4sI', data, 0)
print(magic.decode(), size, len(data))
at = 8
for i in range(10):
    (n,) = struct.unpack_from('<I', data, at)
    name = data[at + 4:at + 4 + n]
    pad = data[at + 4 + n:(at + 4 + n + 3) // 4 * 4]
    at = (at + 4 + n + 3) // 4 * 4
    (score,) = struct.unpack_from('<i', data, at)
    at += 4
    print(name.hex() or '-', score, pad.hex() or '-')
)";
    struct Case {
        std::vector<std::pair<const char*, int32_t>> adds;
        size_t size;
    };
    const Case cases[] = {
        {{}, 88},  // an empty table: ten records of length 0 and score 0
        {{{"abcde", 7}}, 88 + 8},  // 5 bytes of name and 3 bytes 0xF0
        {{{"x", -3}, {"\xE2\x82\xAC" "uro", 2000000000}, {"four", 9}, {"", 5}}, 88 + 8 + 4},  // -3 is not entered
    };
    for (const Case& c : cases) {
        highscore_init();
        for (const auto& [name, score] : c.adds) highscore_add(name, score);
        g_highscore_dirty = true;
        highscore_save();
        EXPECT_FALSE(g_highscore_dirty);
        std::string out;
        ASSERT_TRUE(python_run_code(reader, {file()}, out)) << out;
        std::string expect = "HISC " + std::to_string(c.size) + " " + std::to_string(c.size) + "\n";
        for (const HighScoreEntry& e : g_highscores) {
            std::string hexed, pad;
            for (unsigned char ch : e.name) {
                const char* d = "0123456789abcdef";
                hexed += d[ch >> 4];
                hexed += d[ch & 15];
            }
            for (size_t p = e.name.size(); p % 4; ++p) pad += "f0";
            expect += (hexed.empty() ? "-" : hexed) + " " + std::to_string(e.score) + " " + (pad.empty() ? "-" : pad) + "\n";
        }
        EXPECT_EQ(out, expect);
        // Loading it again gives the same table.
        const auto saved = table();
        highscore_init();
        highscore_load();
        EXPECT_EQ(table(), saved);
    }
}

std::vector<uint8_t> u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Damaged and foreign files: what the table holds afterwards.
TEST_F(Highscores, DamagedFilesLoadAsRecorded)
{
    highscore_init();
    highscore_add("one", 30);
    highscore_add("two", 20);
    highscore_add("three", 10);
    const std::vector<uint8_t> whole = highscore_file_bytes();
    std::vector<uint8_t> lying_small = whole;  // says it ends after the first two entries
    const uint32_t two_entries = 8 + 12 + 12;
    for (int i = 0; i < 4; ++i) lying_small[4 + i] = uint8_t(two_entries >> (8 * i));
    std::vector<uint8_t> lying_big = whole;
    lying_big[4] = uint8_t(whole.size() + 1);
    std::vector<uint8_t> foreign = whole;
    foreign[0] = 'X';
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 30);
    // The second entry's name claims 300 bytes: the load stops there, with that name gone.
    const std::vector<uint8_t> oversized =
        cat({u32(HIGHSCORE_MAGIC), u32(8 + 8 + 4 + 8), u32(1), {'A', 0xF0, 0xF0, 0xF0}, u32(77), u32(300), u32(5)});

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<std::string, int32_t>> first3;
    };
    const std::vector<std::pair<std::string, int32_t>> fresh = {{"old", 1}, {"old", 1}, {"old", 1}};
    const Case cases[] = {
        {"whole", whole, {{"one", 30}, {"two", 20}, {"three", 10}}},
        {"lying small size", lying_small, {{"one", 30}, {"two", 20}, {"old", 1}}},
        {"lying big size", lying_big, fresh},
        {"foreign", foreign, fresh},
        {"truncated", cut, fresh},
        {"oversized name", oversized, {{"A", 77}, {"", 1}, {"old", 1}}},
        {"empty", {}, fresh},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file_bytes(file(), c.bytes.data(), c.bytes.size()));
        for (HighScoreEntry& e : g_highscores) e = {"old", 1};
        g_highscore_dirty = true;
        highscore_load();
        if (c.bytes.size() > 0) {
            EXPECT_FALSE(g_highscore_dirty) << c.what;
        }
        const auto t = table();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i], c.first3[i]) << c.what << " entry " << i;
    }
}

// Random mutations of a good file never read past the data (ASan and UBSan watch).
TEST_F(Highscores, MutationFuzz)
{
    highscore_init();
    highscore_add("alpha", 3);
    highscore_add("beta beta", 2);
    highscore_add("", 1);
    const std::vector<uint8_t> good = highscore_file_bytes();
    std::mt19937 rng(115);
    for (int n = 0; n < 3000; ++n) {
        std::vector<uint8_t> b = good;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 4) {
            case 0: b[rng() % b.size()] = uint8_t(rng()); break;
            case 1: b.resize(rng() % (b.size() + 1)); break;
            case 2:
                if (b.size() >= 8) {
                    const uint32_t s = uint32_t(rng() % (b.size() + 1));
                    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(s >> (8 * i));
                }
                break;
            default:
                if (b.size() > 12) {
                    const size_t at = 8 + (rng() % ((b.size() - 8) / 4)) * 4;
                    const uint32_t v = uint32_t(rng() % 400);
                    for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
                }
                break;
            }
            if (b.empty()) break;
        }
        std::vector<uint8_t> exact(b.begin(), b.end());  // a block of exactly the mutated size
        highscore_parse(exact.empty() ? nullptr : exact.data(), exact.size());
        for (const HighScoreEntry& e : g_highscores) ASSERT_LE(e.name.size(), HIGHSCORE_NAME_MAX);
    }
}

TEST_F(Highscores, FailedSaveLogsAndKeepsWhatIsThere)
{
    highscore_add("kept", 5);
    highscore_save();
    const std::vector<unsigned char> before = read_file_bytes(file());
    ASSERT_EQ(before.size(), 88u + 4);
    auto save_and_read_errors = [] {
        TextBufferChannel errors;
        OutputChannel* old = g_log_error;
        g_log_error = &errors;
        highscore_save();
        g_log_error = old;
        return std::string(errors.text ? errors.text : "");
    };
    // For a user the permissions bind, a read-only folder takes no new file: the old one stays.
    if (geteuid() != 0) {
        fs::permissions(save, fs::perms::owner_read | fs::perms::owner_exec);
        highscore_add("lost", 9);
        const std::string err = save_and_read_errors();
        fs::permissions(save, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_TRUE(g_highscore_dirty);  // still to be saved
        EXPECT_NE(err.find("high-score table cannot be saved"), std::string::npos) << err;
        EXPECT_EQ(read_file_bytes(file()), before);
    }
    // A named pipe at the table's name is refused at once (opening it would wait for a reader)
    // and left as it is.
    fs::remove(file());
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    highscore_add("lost", 9);
    const std::string err = save_and_read_errors();
    EXPECT_TRUE(g_highscore_dirty);
    EXPECT_NE(err.find("high-score table cannot be saved"), std::string::npos) << err;
    EXPECT_NE(err.find("it is a named pipe, not a regular file"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_fifo(file()));
    // Once the way is clear the next save succeeds.
    fs::remove(file());
    highscore_save();
    EXPECT_FALSE(g_highscore_dirty);
    highscore_init();
    highscore_load();
    EXPECT_EQ(highscore_name(1), "lost");
}

// The table drawn in a box: each name at the left edge, each score ending at the right edge,
// rows (y2 - y1) / 10 apart; glyph quads read from the batch.
TEST(HighscoreShow, NamesLeftScoresRightAligned)
{
    ASSERT_FALSE(gfx_device_ready());
    // The font and its lookup hook are set by hand; the lookup is put back at the end.
    static Font* font = nullptr;
    font = new Font;
    const auto saved_lookup = g_text_font_lookup;
    Texture texture;
    texture.width = texture.height = 256;
    font->texture_slot = texture_create_for_device(&texture, 256, 256);
    font->tallest = 20;
    std::string chars = "-";
    for (char c = 'a'; c <= 'z'; ++c) chars += c;
    for (char c = '0'; c <= '9'; ++c) chars += c;
    for (char c : chars) {
        const int16_t advance = c >= '0' && c <= '9' ? 8 : 10;
        font->glyphs.push_back(FontGlyph{uint32_t(uint8_t(c)), 0, 0, advance, 20, advance, 0});
    }
    std::sort(font->glyphs.begin(), font->glyphs.end(), [](const FontGlyph& a, const FontGlyph& b) { return a.ch < b.ch; });
    g_text_font_lookup = [](int32_t index) -> Font* { return index == 3 ? font : nullptr; };
    draw_reset_defaults();
    g_text_font = 3;
    gfx_batch_flush();
    static std::vector<VertexTextured> captured;
    captured.clear();
    g_batch_capture_test_seam = [](int primitive, const Texture*, int format, const void* data, int count) {
        if (format != VERTEX_FORMAT_TEXTURED) return;
        batch_capture_append(captured, primitive, data, count);
    };

    highscore_init();
    highscore_add("ab", 12345);
    highscore_add("c", 7);
    ScriptValue args[4] = {script_values::real(100), script_values::real(50), script_values::real(400),
                           script_values::real(255)};
    ScriptValue result = script_values::real(0);
    builtin_highscore_show(&result, nullptr, nullptr, 4, args);
    gfx_batch_flush();

    // Expected glyph corners, row by row: name glyphs from x1, score glyphs ending at x2.
    std::vector<std::pair<float, float>> want;
    const int32_t step = (255 - 50) / 10;  // 20
    for (int p = 1; p <= 10; ++p) {
        const float y = float(50 + (p - 1) * step);
        const std::string name = highscore_name(p), score = std::to_string(highscore_value(p));
        for (size_t k = 0; k < name.size(); ++k) want.emplace_back(100.0f + 10.0f * k, y);
        const float start = 400.0f - 8.0f * score.size();
        for (size_t k = 0; k < score.size(); ++k) want.emplace_back(start + 8.0f * k, y);
    }
    std::vector<std::pair<float, float>> got;
    for (size_t k = 0; k + 5 < captured.size(); k += 6) got.emplace_back(captured[k].x, captured[k].y);
    EXPECT_EQ(got, want);

    g_batch_capture_test_seam = nullptr;
    g_text_font_lookup = saved_lookup;
    delete font;
    font = nullptr;
    draw_reset_defaults();
    texture_slots_forget();
    highscore_init();
}

}  // namespace
