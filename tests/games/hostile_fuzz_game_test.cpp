// tests/games/hostile_fuzz_game_test.cpp: seeded mutation rounds of what a player reads, played by
// the real player under the sanitizers.
//
// Damaged data files: a small game with a sprite, a tile set, a path, a timeline and a drawing
// object is built once; each round damages its game.dat (bit flips and rewritten words inside chunk
// bodies with the chunk framing kept, so the damage reaches the chunk readers, and in other rounds
// anywhere, truncations and lying chunk lengths), and the player loads it, enters the room and
// draws a few frames. Texture pages: the PNG pages inside the data file get hostile IHDR values
// (their CRCs made valid again), and the same pictures are added at run time. Saved games and zip
// archives: valid ones are damaged and loaded through the game's own built-ins in a played game.
// Every run must end by itself with status 0 (it ran) or 1 (a clear error), never by a signal, a
// time-out or a sanitizer report. Each failure names its seed; every round is reproducible.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/games/views_game_support.h"
#include "tests/support/game_harness.h"
#include "tests/support/python_run.h"

namespace {

namespace fs = std::filesystem;
using namespace views_games;
using Bytes = std::vector<uint8_t>;

std::string as_string(const std::vector<unsigned char>& b) { return std::string(b.begin(), b.end()); }

void put_u32le(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

uint32_t u32le(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// What a run may not show: a sanitizer report, a signal, an exit other than 0 (ran) and 1 (refused
// with an error), or a time-out the player did not end cleanly. A damaged game may well run on
// without ending itself (its step handler gone); the harness's quit request (SIGTERM) must then
// end it with status 0, as a closed window would. A hang that ignores the request ends by SIGKILL.
std::string fault_of(const GameResult& r)
{
    for (const char* bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
        if (r.output.find(bad) != std::string::npos) return std::string("sanitizer report (") + bad + ")";
    if (r.timed_out && (r.signal || r.exit_code != 0)) return "did not end within its time, nor on the quit request";
    if (r.signal) return "ended by signal " + std::to_string(r.signal);
    if (r.exit_code != 0 && r.exit_code != 1) return "exit status " + std::to_string(r.exit_code);
    if (r.exit_code == 1 && r.output.empty()) return "exit status 1 without a message";
    return "";
}

// A picture of distinct colours made by PIL.
std::string picture(int width, int height, int seed)
{
    const std::string dir = make_temp_dir("fuzz_pic_");
    std::string out;
    const std::string code = "import sys\nfrom PIL import Image\nimg = Image.new('RGBA', (" + std::to_string(width) +
                             ", " + std::to_string(height) +
                             "))\nfor y in range(img.height):\n    for x in range(img.width):\n"
                             "        img.putpixel((x, y), ((x * 37 + " +
                             std::to_string(seed) +
                             ") % 256, (y * 53) % 256, (x * y) % 256, 255 if (x + y) % 3 else 128))\n"
                             "img.save(sys.argv[1])\n";
    EXPECT_TRUE(python_run_code(code, {dir + "/p.png"}, out)) << out;
    return as_string(read_file_bytes(dir + "/p.png"));
}

// ---------------------------------------------------------------------------------------------
// Damaged data files

// The game: a drawing object showing a sprite that moves along a path and runs a timeline, a
// tile set drawn through a background slot, and a step count that ends the game after six steps.
std::string world_game()
{
    const std::string create = set("global.steps", num(0)) + run("path_start", {num(0), num(2), num(1), num(0)}) +
                               set("self.timeline_index", num(0)) + set("self.timeline_running", num(1));
    const std::string step = end_at("global.steps", 6, "go_on");
    const std::string draw = run("draw_self") + run("draw_sprite", {num(0), num(0), num(40), num(30)}) +
                             run("draw_background", {num(0), num(60), num(8)}) +
                             run("draw_text", {num(4), num(4), text("fuzz")});
    const std::string tick = print("tick", {get("global.steps")});
    const std::string listing = ".code create\n" + create + "exit.i\n.code step\n" + step + "exit.i\n.code draw\n" +
                                draw + "exit.i\n.code tick\n" + tick + "exit.i\n";
    return "header name=fuzz_world width=96 height=64\nbuiltin timeline_index timeline_running\n" +
           functions_of(listing) + "asm\n" + listing +
           "end\nsprite pic pic.png frames=2\ntileset tiles tiles.png tile_width=4 tile_height=4\n"
           "path line\npoint 0 0\npoint 60 40\npoint 90 10\n"
           "timeline beat\nmoment 1 tick\nmoment 3 tick\n"
           "object mover sprite=pic depth=-1\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
           "room only width=96 height=64 speed=60 colour=0x203040\nbackground 0 visible=1 index=tiles x=8 y=8\n"
           "tile 16 40 tiles 0 0 8 4 10\ninstance 10 10 mover\n";
}

const GameResult& world_built()
{
    static const GameResult r = [] {
        GameOptions options;
        options.files["pic.png"] = picture(12, 6, 1);
        options.files["tiles.png"] = picture(8, 8, 2);
        options.frames = {2, 4};
        return game_play("fuzz_world", world_game(), options);
    }();
    return r;
}

struct Chunk {
    size_t body = 0, length = 0;
};

std::vector<Chunk> chunks_of(const Bytes& b)
{
    std::vector<Chunk> out;
    for (size_t at = 8; at + 8 <= b.size();) {
        const size_t len = u32le(b, at + 4);
        if (len > b.size() - at - 8) break;
        out.push_back({at + 8, len});
        at += 8 + len;
    }
    return out;
}

const uint32_t INTERESTING[] = {0, 1, 2, 3, 4, 0x7F, 0x80, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u,
                                0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFF8u, 100000, 1000000, 0x0FFFFFFF};

// One seeded damage of the data file; `what` says what was done.
Bytes damage_data(const Bytes& valid, uint32_t seed, std::string& what)
{
    std::mt19937 rng(seed);
    Bytes b = valid;
    const std::vector<Chunk> chunks = chunks_of(valid);
    const auto in_body = [&](size_t& at) {
        const Chunk& c = chunks[rng() % chunks.size()];
        if (c.length == 0) return false;
        at = c.body + rng() % c.length;
        return true;
    };
    switch (seed % 5) {
    case 0: {  // bytes inside chunk bodies flipped or set; the framing stays whole
        const int n = 1 + int(rng() % 4);
        what = "body bytes";
        for (int i = 0; i < n; ++i) {
            size_t at = 0;
            if (!in_body(at)) continue;
            b[at] = (rng() & 1) ? uint8_t(b[at] ^ (1u << (rng() % 8))) : uint8_t(rng());
            what += " " + std::to_string(at);
        }
        break;
    }
    case 1:
    case 2: {  // aligned words inside chunk bodies (offsets, counts, sizes) rewritten
        const int n = 1 + int(rng() % 2);
        what = "body words";
        for (int i = 0; i < n; ++i) {
            size_t at = 0;
            if (!in_body(at)) continue;
            at &= ~size_t(3);
            if (at + 4 > b.size()) continue;
            const uint32_t v = (rng() % 4 == 0) ? uint32_t(rng()) : INTERESTING[rng() % std::size(INTERESTING)];
            put_u32le(b, at, v);
            what += " " + std::to_string(at) + "=" + std::to_string(v);
        }
        break;
    }
    case 3: {  // bit flips anywhere, headers included
        const int n = 1 + int(rng() % 3);
        what = "flips";
        for (int i = 0; i < n; ++i) {
            const size_t at = rng() % b.size();
            b[at] ^= uint8_t(1u << (rng() % 8));
            what += " " + std::to_string(at);
        }
        break;
    }
    default: {  // a cut with the container length made to match, or a chunk length that lies
        if (rng() & 1) {
            b.resize(8 + rng() % (b.size() - 8));
            put_u32le(b, 4, uint32_t(b.size() - 8));
            what = "cut at " + std::to_string(b.size());
        } else {
            const Chunk& c = chunks[rng() % chunks.size()];
            const uint32_t v = (rng() & 1) ? uint32_t(c.length + 4 * (rng() % 8)) - 12 : INTERESTING[rng() % std::size(INTERESTING)];
            put_u32le(b, c.body - 4, v);
            what = "chunk length at " + std::to_string(c.body - 4) + "=" + std::to_string(v);
        }
    }
    }
    return b;
}

constexpr int DATA_SHARDS = 8;
constexpr int DATA_ROUNDS = 6;  // per shard

class HostileFuzzData : public ::testing::TestWithParam<int> {};

TEST_P(HostileFuzzData, DamagedDataFilesRunOrStopWithAnError)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const GameResult& valid_run = world_built();
    ASSERT_EQ(valid_run.exit_code, 0) << valid_run.describe();
    ASSERT_EQ(valid_run.lines_after("tick ").size(), 2u) << valid_run.describe();
    const std::vector<unsigned char> raw = read_file_bytes(valid_run.folder + "/game.dat");
    const Bytes valid(raw.begin(), raw.end());
    ASSERT_GT(chunks_of(valid).size(), 5u);
    GameOptions options;
    options.frames = {2, 4};
    options.timeout_s = 15;
    int ran = 0, refused = 0;
    for (int round = 0; round < DATA_ROUNDS; ++round) {
        const uint32_t seed = 78000u + uint32_t(GetParam() * DATA_ROUNDS + round);
        std::string what;
        const Bytes damaged = damage_data(valid, seed, what);
        const std::string folder = make_temp_dir("fuzz_data_");
        GameResult r = valid_run;
        r.folder = folder;
        r.save_folder = folder + "/save";
        fs::create_directories(r.save_folder);
        ASSERT_TRUE(write_file_bytes(folder + "/game.dat", damaged.data(), damaged.size()));
        const GameResult played = game_play_again(r, options);
        const std::string fault = fault_of(played);
        EXPECT_EQ(fault, "") << "seed " << seed << " (" << what << "): " << played.describe();
        ++(played.exit_code == 0 ? ran : refused);
        if (fault.empty()) fs::remove_all(folder);
    }
    std::printf("damaged data files: %d ran, %d refused\n", ran, refused);
}

INSTANTIATE_TEST_SUITE_P(Shards, HostileFuzzData, ::testing::Range(0, DATA_SHARDS));

// ---------------------------------------------------------------------------------------------
// Texture pages with valid CRCs and hostile headers

// The IHDR fields: width, height (big-endian words), bit depth, colour type, compression, filter,
// interlace; one hostile value each, or several together.
struct Header {
    const char* name;
    uint32_t width, height;  // 0: keep
    int depth, colour, compression, filter, interlace;  // -1: keep
};

const Header HEADERS[] = {
    {"zero width", 0xFFFFFFFFu, 0, -1, -1, -1, -1, -1},
    {"huge width", 0x7FFFFFFF, 0, -1, -1, -1, -1, -1},
    {"huge both", 0x10000, 0x10000, -1, -1, -1, -1, -1},
    {"past 2^31", 0x80000000u, 0x80000000u, -1, -1, -1, -1, -1},
    {"taller than the data", 0, 4000, -1, -1, -1, -1, -1},
    {"wider than the data", 3000, 0, -1, -1, -1, -1, -1},
    {"depth 0", 0, 0, 0, -1, -1, -1, -1},
    {"depth 16", 0, 0, 16, -1, -1, -1, -1},
    {"depth 3", 0, 0, 3, -1, -1, -1, -1},
    {"depth 255", 0, 0, 255, -1, -1, -1, -1},
    {"colour type 1", 0, 0, -1, 1, -1, -1, -1},
    {"colour type 3 without palette", 0, 0, 8, 3, -1, -1, -1},
    {"grey 1 bit", 0, 0, 1, 0, -1, -1, -1},
    {"colour type 255", 0, 0, -1, 255, -1, -1, -1},
    {"compression 1", 0, 0, -1, -1, 1, -1, -1},
    {"filter 7", 0, 0, -1, -1, -1, 7, -1},
    {"interlaced", 0, 0, -1, -1, -1, -1, 1},
    {"interlace 9", 0, 0, -1, -1, -1, -1, 9},
    {"huge and 16-bit grey alpha", 0x4000, 0x4000, 16, 4, -1, -1, -1},
    {"one pixel rgb 16-bit interlaced", 1, 1, 16, 2, -1, -1, 1},
};

// Rewrites the IHDR of the PNG at `at` (its signature) and makes its CRC valid again.
bool hostile_header(Bytes& b, size_t at, const Header& h)
{
    const size_t ihdr = at + 8;  // length word, "IHDR", 13 bytes, CRC
    if (ihdr + 25 > b.size() || std::memcmp(&b[ihdr + 4], "IHDR", 4) != 0) return false;
    const auto be = [&](size_t p, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[p + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    if (h.width) be(ihdr + 8, h.width == 0xFFFFFFFFu ? 0 : h.width);
    if (h.height) be(ihdr + 12, h.height);
    const int fields[] = {h.depth, h.colour, h.compression, h.filter, h.interlace};
    for (int i = 0; i < 5; ++i)
        if (fields[i] >= 0) b[ihdr + 16 + size_t(i)] = uint8_t(fields[i]);
    be(ihdr + 21, uint32_t(crc32(0, &b[ihdr + 4], 17)));
    return true;
}

std::vector<size_t> png_starts(const Bytes& b)
{
    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<size_t> out;
    for (size_t at = 0; at + 8 <= b.size(); ++at)
        if (std::memcmp(&b[at], SIGNATURE, 8) == 0) out.push_back(at);
    return out;
}

// A game drawing two sprites and a tile set from the data file's pages, and adding the hostile
// picture file at run time and drawing what it made.
std::string pages_game()
{
    const std::string create = set("global.steps", num(0)) +
                               set("global.added", call("sprite_add", {text("hostile.png"), num(1), num(0), num(0), num(0), num(0)})) +
                               print("added", {get("global.added")});
    const std::string draw = run("draw_sprite", {num(0), num(0), num(4), num(4)}) +
                             run("draw_sprite", {num(1), num(0), num(30), num(4)}) +
                             run("draw_background", {num(0), num(50), num(20)}) +
                             run("draw_sprite", {get("global.added"), num(0), num(10), num(30)});
    const std::string listing = ".code create\n" + create + "exit.i\n.code step\n" + end_at("global.steps", 3, "go_on") +
                                "exit.i\n.code draw\n" + draw + "exit.i\n";
    return "header name=fuzz_pages width=80 height=60\n" + functions_of(listing) + "asm\n" + listing +
           "end\nsprite one one.png\nsprite two two.png frames=2\ntileset tiles tiles.png tile_width=4 tile_height=4\n"
           "object painter\nevent create 0 create\nevent step 0 step\nevent draw 0 draw\n"
           "room only width=80 height=60\ninstance 0 0 painter\n";
}

class HostileFuzzPages : public ::testing::TestWithParam<int> {};

TEST_P(HostileFuzzPages, HostilePictureHeadersDrawOrStopWithAnError)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const Header& h = HEADERS[GetParam()];
    GameOptions options;
    options.files["one.png"] = picture(10, 7, 3);
    options.files["two.png"] = picture(16, 5, 4);
    options.files["tiles.png"] = picture(8, 8, 5);
    Bytes hostile_file(options.files["one.png"].begin(), options.files["one.png"].end());
    ASSERT_TRUE(hostile_header(hostile_file, 0, h));
    options.files["hostile.png"] = std::string(hostile_file.begin(), hostile_file.end());
    options.frames = {2};
    options.timeout_s = 60;
    const GameResult first = game_play("fuzz_pages", pages_game(), options);
    ASSERT_TRUE(first.built) << first.build_log;
    EXPECT_EQ(fault_of(first), "") << h.name << " (added at run time): " << first.describe();
    const std::vector<unsigned char> raw = read_file_bytes(first.folder + "/game.dat");
    const Bytes valid(raw.begin(), raw.end());
    const std::vector<size_t> pages = png_starts(valid);
    ASSERT_GE(pages.size(), 3u);
    // Every page of the file with the hostile header at once, then each page alone with it (the
    // others whole); the seed picks the page of the single rounds.
    std::vector<std::vector<size_t>> rounds = {pages};
    for (size_t p : pages) rounds.push_back({p});
    for (size_t k = 0; k < rounds.size(); ++k) {
        Bytes b = valid;
        for (size_t at : rounds[k]) ASSERT_TRUE(hostile_header(b, at, h));
        ASSERT_TRUE(write_file_bytes(first.folder + "/game.dat", b.data(), b.size()));
        const GameResult r = game_play_again(first, options);
        EXPECT_EQ(fault_of(r), "") << h.name << ", round " << k << ": " << r.describe();
    }
}

INSTANTIATE_TEST_SUITE_P(Headers, HostileFuzzPages, ::testing::Range(0, int(std::size(HEADERS))));

// ---------------------------------------------------------------------------------------------
// Saved games and zip archives loaded through the game's built-ins

// Generic damage of a file: bit flips, bytes set, little-endian words rewritten with values that
// read as counts or sizes, cuts and repeated runs.
Bytes damage_file(const Bytes& valid, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b = valid;
    const int ops = 1 + int(rng() % 3);
    for (int k = 0; k < ops && b.size() > 4; ++k) {
        const size_t at = rng() % b.size();
        switch (rng() % 6) {
        case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: b[at] = uint8_t(rng()); break;
        case 2:
        case 3:
            if (at + 4 <= b.size()) put_u32le(b, at & ~size_t(3), INTERESTING[rng() % std::size(INTERESTING)]);
            break;
        case 4: b.resize(at); break;
        default: {
            const size_t n = 1 + rng() % 12;
            if (at + n <= b.size()) b.insert(b.begin() + long(at), b.begin() + long(at), b.begin() + long(at + n));
        }
        }
    }
    return b;
}

constexpr int SAVE_SHARDS = 4;
constexpr int SAVES_PER_SHARD = 24;

// Without damaged copies beside it the game saves one (with a marker and an instance in motion) and
// ends. With one, it loads damaged copy <k> in step k and prints "loaded <k>"; the step counter
// lives in buffer 0, which a saved game does not hold, so a load that succeeds cannot turn it back.
std::string saves_game()
{
    const std::string loading = call("file_exists", {text("bad0.sav")}) + "conv.v.b\n";
    const std::string create = loading + "bt have_saves\n" + set("global.marker", num(7)) + set("self.x", num(20)) +
                               run("game_save", {text("good.sav")}) + print("saved", {}) + "b create_end\n" +
                               "have_saves:\n" + set("global.marker", num(1)) +
                               run("buffer_create", {num(8), num(0), num(1)}) + "create_end:\n";
    const std::string k = call("buffer_peek", {num(0), num(0), num(5)});  // u32
    const std::string step =
        loading + "bt loading\n" + run("game_end") + "exit.i\nloading:\n" +
        k + num(SAVES_PER_SHARD) + "cmp.v.v lt\nbt next\n" + print("done", {}) + run("game_end") + "exit.i\nnext:\n" +
        run("game_load", {text("bad") + call("string", {k}) + "add.v.v\n" + text(".sav") + "add.v.v\n"}) +
        print("loaded", {k}) + run("buffer_poke", {num(0), num(0), num(5), k + num(1) + "add.v.v\n"});
    const std::string listing = ".code create\n" + create + "exit.i\n.code step\n" + step + "exit.i\n";
    return "header name=fuzz_saves\nbuiltin x\n" + functions_of(listing) + "asm\n" + listing +
           "end\nobject keeper persistent=1\nevent create 0 create\nevent step 0 step\n"
           "room only width=64 height=64 speed=60\ninstance 10 10 keeper\n";
}

class HostileFuzzSaves : public ::testing::TestWithParam<int> {};

TEST_P(HostileFuzzSaves, DamagedSavedGamesLoadOrAreRefused)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    GameOptions options;
    options.timeout_s = 60;
    const GameResult first = game_play("fuzz_saves", saves_game(), options);
    ASSERT_EQ(first.exit_code, 0) << first.describe();
    ASSERT_EQ(first.lines_after("saved").size(), 1u) << first.describe();
    const std::string folder = first.save_folder + "/fuzz_saves";
    const std::vector<unsigned char> raw = read_file_bytes(folder + "/good.sav");
    ASSERT_GT(raw.size(), 100u);
    const Bytes valid(raw.begin(), raw.end());
    const uint32_t first_seed = 78500u + uint32_t(GetParam() * SAVES_PER_SHARD);
    for (int i = 0; i < SAVES_PER_SHARD; ++i) {
        const Bytes b = damage_file(valid, first_seed + uint32_t(i));
        ASSERT_TRUE(write_file_bytes(folder + "/bad" + std::to_string(i) + ".sav", b.data(), b.size()));
    }
    const GameResult r = game_play_again(first, options);
    EXPECT_EQ(fault_of(r), "") << "seeds " << first_seed << " to " << first_seed + SAVES_PER_SHARD - 1 << ": "
                               << r.describe();
    EXPECT_EQ(r.lines_after("loaded ").size(), size_t(SAVES_PER_SHARD)) << r.describe();
    EXPECT_EQ(r.lines_after("done").size(), 1u) << r.describe();
    int refused = 0;
    for (const std::string& l : r.lines()) refused += l.find("Loading a saved game failed") != std::string::npos;
    std::printf("damaged saved games: %d refused of %d\n", refused, SAVES_PER_SHARD);
}

INSTANTIATE_TEST_SUITE_P(Shards, HostileFuzzSaves, ::testing::Range(0, SAVE_SHARDS));

// A valid archive by python's zipfile: stored and deflated entries, a folder, an empty file.
const char* const MAKE_ZIP = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a.txt', b'alpha ' * 40, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr('dir/b.bin', bytes(range(256)) * 3, compress_type=zipfile.ZIP_STORED)
    z.writestr('dir/sub/', b'')
    z.writestr('empty.txt', b'')
    z.writestr('c.txt', b'x' * 3000, compress_type=zipfile.ZIP_DEFLATED)
)PY";

constexpr int ZIP_SHARDS = 2;
constexpr int ZIPS_PER_SHARD = 40;

TEST(HostileFuzzZip, DamagedArchivesUnpackOrAreRefused)
{
    if (game_player_binary().empty()) GTEST_SKIP() << "needs the player binary";
    const std::string dir = make_temp_dir("fuzz_zip_");
    std::string out;
    ASSERT_TRUE(python_run_code(MAKE_ZIP, {dir + "/good.zip"}, out)) << out;
    const std::vector<unsigned char> raw = read_file_bytes(dir + "/good.zip");
    ASSERT_FALSE(raw.empty());
    const Bytes valid(raw.begin(), raw.end());
    for (int shard = 0; shard < ZIP_SHARDS; ++shard) {
        GameOptions options;
        options.files["good.zip"] = as_string(raw);
        const uint32_t first_seed = 78800u + uint32_t(shard * ZIPS_PER_SHARD);
        std::string body = print("good", {call("zip_unzip", {text("good.zip"), text("good")})});
        for (int i = 0; i < ZIPS_PER_SHARD; ++i) {
            const Bytes b = damage_file(valid, first_seed + uint32_t(i));
            const std::string name = "z" + std::to_string(i);
            options.files[name + ".zip"] = std::string(b.begin(), b.end());
            body += print("unzipped " + name, {call("zip_unzip", {text(name + ".zip"), text("out/" + name)})});
        }
        body += run("game_end");
        const std::string listing = ".code create\n" + body + "exit.i\n";
        const std::string game = "header name=fuzz_zip\n" + functions_of(listing) + "asm\n" + listing +
                                 "end\nobject o\nevent create 0 create\nroom only width=32 height=32\ninstance 0 0 o\n";
        options.timeout_s = 120;
        const GameResult r = game_play("fuzz_zip", game, options);
        EXPECT_EQ(fault_of(r), "") << "seeds " << first_seed << " to " << first_seed + ZIPS_PER_SHARD - 1 << ": "
                                   << r.describe();
        EXPECT_EQ(r.lines_after("good ").size(), 1u) << r.describe();
        const std::vector<std::string> answers = r.lines_after("unzipped ");
        EXPECT_EQ(answers.size(), size_t(ZIPS_PER_SHARD)) << r.describe();
        int refused = 0;
        for (const std::string& a : answers) refused += a.size() > 3 && a.compare(a.size() - 3, 3, " -1") == 0;
        std::printf("damaged archives: %d refused of %d\n", refused, ZIPS_PER_SHARD);
    }
}

}  // namespace
