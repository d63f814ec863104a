// tests/data/header_options_test.cpp: the header chunk, room order, options chunk, options file and languages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "data/game_options.h"
#include "gfx/main_window.h"
#include "io/ini_file.h"
#include "runtime/format_flags.h"
#include "tests/data/load_fixture.h"

namespace {

// Each load test fills a datafile::GameDesc, turns it into bytes with datafile::build, loads those
// and compares the globals the loader leaves behind with what was written. The globals outlive a
// load and a test, so cases either preset them or rely on the next load to overwrite them. The
// fixture swaps in a fixed link resolver for the length of a test. The remaining tests need no
// game file: they set the room order by hand, translate display codes, or apply and copy parsed
// ini documents.
class HeaderOptions : public ::testing::Test {
protected:
    // Runs before each TEST_F body, so the resolver is in place by the first load. A plain TEST
    // that loads a file has to install it itself, as the Gen7 test does.
    void SetUp() override { g_link_resolver_test_seam = load_fixture::fixed_resolver(); }
    void TearDown() override
    {
        g_link_resolver_test_seam = link_resolver_default();
        // Reset here rather than at the end of the test that sets it, because TearDown still runs
        // when a failed ASSERT leaves the body early. A leftover true would clear the full-screen
        // bits in later loads.
        g_windowed_start = false;
    }
};

TEST_F(HeaderOptions, HeaderValuesAreTakenByBothPasses)
{
    datafile::GameDesc d = load_fixture::sample_game();
    // One bit in each half of the word, so a reader that kept only 16 bits would give 0x1 instead
    // of 0x10001.
    d.header->flags = 0x10000 | 0x1;
    d.header->last_instance = 100123;
    d.header->last_tile = 10000456;
    // The low word has its top bit set, so sign extension fills the whole high word with ones. The
    // 7 is then ORed onto bits that are already set and leaves no trace, which is why the expected
    // value is 0xFFFFFFFF80000000.
    d.header->value104 = int64_t(0x80000000u) | (int64_t(7) << 32);
    d.header->features = 5;
    d.header->service_id = 42;
    d.header->debugger_port = 7000;
    std::vector<uint8_t> bytes = datafile::build(d);
    // ASSERT rather than EXPECT: after a failed load the globals below could still hold values
    // from an earlier one, and the comparisons would mean nothing.
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_format.version, 17);
    EXPECT_EQ(g_format.id, 800);
    EXPECT_TRUE(g_format.new_bytecode);
    EXPECT_TRUE(g_format.new_systems);
    EXPECT_EQ(g_game_name, "sample");
    EXPECT_EQ(g_game_label, "Sample Game");
    EXPECT_EQ(g_window_caption_text, "Sample caption");
    EXPECT_EQ(g_game_id, 0xC0FFEEu);
    EXPECT_EQ(g_window_width, 800);
    EXPECT_EQ(g_window_height, 600);
    EXPECT_EQ(g_game_flags, 0x10001u);
    EXPECT_EQ(g_instance_id_counter, 100123);
    EXPECT_EQ(g_tile_id_counter, 10000456);
    // Low word sign-extended, OR the high word shifted up.
    EXPECT_EQ(g_general_value104, int64_t(0xFFFFFFFF80000000ull));
    EXPECT_EQ(g_feature_mask, 5);
    EXPECT_EQ(g_service_app_id, 42);
    EXPECT_EQ(g_debugger_port, 7000);
    // The order comes from sample_game. Because it is not ascending, a reader that sorted the
    // rooms or numbered them itself would be caught.
    EXPECT_EQ(g_room_order, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_DOUBLE_EQ(g_frame_rate, 30.0);
}

TEST_F(HeaderOptions, WindowedStartClearsTheFullScreenBits)
{
    // Must be set before the load, since the bits are already gone from the globals once load
    // returns.
    g_windowed_start = true;
    datafile::GameDesc d = load_fixture::sample_game();
    // Bits 0 and 1 are both written and 0x2 is expected back: only bit 0 is cleared, and its
    // neighbour has to survive.
    d.header->flags = 0x3;
    d.options->flags = 0x1;
    std::vector<uint8_t> bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_game_flags, 0x2u);
    EXPECT_FALSE(option_flag(OPTION_FULLSCREEN));
}

struct OrderCase {
    int version;
    int systems;
    // Whether the 50 written below should reach g_frame_rate. In the table this needs both version
    // 14 or later and systems 2: version 17 with systems 1 still gives 0.
    bool frame_rate_read;
};

TEST_F(HeaderOptions, RoomOrderPositionAndFrameRateFollowTheFormatVersion)
{
    // Versions below 15 use the older code layouts, so the sample code goes.
    for (OrderCase c : {OrderCase{8, 2, false}, OrderCase{9, 2, false}, OrderCase{10, 2, false},
                        OrderCase{11, 2, false}, OrderCase{12, 2, false}, OrderCase{13, 2, false},
                        OrderCase{14, 2, true}, OrderCase{17, 1, false}, OrderCase{17, 2, true}}) {
        datafile::GameDesc d;
        d.header->format_version = uint8_t(c.version);
        d.header->systems = c.systems;
        d.header->room_order = {4, 5};
        d.header->frame_rate = 50;
        std::vector<uint8_t> bytes = datafile::build(d);
        ASSERT_TRUE(load_fixture::load(bytes)) << c.version << ": " << load_error_text();
        // The same two rooms are expected for every version. Looking for the list at the wrong
        // position for a version would give other numbers or fail the load.
        EXPECT_EQ(g_room_order, (std::vector<int32_t>{4, 5})) << c.version;
        // The 17/1 case runs straight after 14/2, which left 50 in the global. Expecting 0 there
        // also shows that a load resets the rate when the file supplies none.
        EXPECT_DOUBLE_EQ(g_frame_rate, c.frame_rate_read ? 50.0 : 0.0) << c.version;
        EXPECT_EQ(g_feature_mask, c.version >= 12 ? -1 : -1);
    }
}

TEST(RoomOrder, NextAndPreviousSearchTheOrder)
{
    // With a single room there is no neighbour on either side, and both searches answer -1.
    g_room_order = {3};
    EXPECT_EQ(room_next(3), -1);
    EXPECT_EQ(room_previous(3), -1);
    g_room_order = {3, 7, 3, 9};
    EXPECT_EQ(room_next(7), 3);
    EXPECT_EQ(room_next(3), 9);  // searched from the second-last down: the later 3 is found first
    // The 3 at index 2 is the one found, giving 7 at index 1. Had the search stopped at the 3 at
    // index 0, the answer would be -1.
    EXPECT_EQ(room_previous(3), 7);
    EXPECT_EQ(room_previous(9), 3);
    EXPECT_EQ(room_next(9), -1);
    // A room that is not in the order gives -1, the same answer as a room at the end, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(room_previous(5), -1);
    // The order was set by hand, not by a load, so it is emptied here to keep it from reaching
    // other tests.
    g_room_order.clear();
}

TEST(DisplayMode, CodesTranslateToSizesRatesAndDepths)
{
    DisplayMode m = display_mode_from_codes(4, 2, 2);
    EXPECT_EQ(m.width, 1024);
    EXPECT_EQ(m.height, 768);
    EXPECT_EQ(m.frequency, 70);
    EXPECT_EQ(m.depth, 32);
    // Here no code names a definite size, rate or depth, and -1 stands in each of the four fields
    // instead of 0 or a leftover from the first call.
    m = display_mode_from_codes(7, 0, 3);
    EXPECT_EQ(m.width, -1);
    EXPECT_EQ(m.height, -1);
    EXPECT_EQ(m.frequency, -1);
    EXPECT_EQ(m.depth, -1);
}

TEST_F(HeaderOptions, NewerAndOlderOptionLayoutsGiveTheSameOptions)
{
    for (bool newer : {true, false}) {
        datafile::GameDesc d = load_fixture::sample_game();
        // Newer systems would switch the collision tree on whatever the file says, and the check
        // below expects it off because its bit is not written.
        d.header->systems = 1;
        datafile::OptionsDesc& o = *d.options;
        o.newer = newer;
        // The OPTION_ constants are bit numbers, not masks, hence the shifts. Every option left
        // out here is written as 0.
        o.flags = (1u << OPTION_DISPLAY_CHANGE) | (1u << OPTION_PAUSE_UNFOCUSED) | (1u << OPTION_ERRORS_ABORT);
        o.value_a = 77;
        o.window_colour = 0x112233;
        o.resolution_code = 7;
        o.frequency_code = 3;
        o.depth_code = 1;
        o.value_b = 5;
        o.value_c = 6;
        // The two layouts are given different numbers, 9 and 1, and both must load as 1.
        o.value_d = newer ? 9 : 1;
        // The names with leading underscores are settings, and their text is converted: "0x00FF00"
        // becomes 0xFF00. The sleep margin and draw colour are taken out of the constant lists,
        // while __build_number is both applied and kept. A, __build_number and B therefore remain,
        // in file order.
        o.constants = {{"__sleep_margin", "4"}, {"A", "1"}, {"__draw_colour", "0x00FF00"}, {"__build_number", "12"},
                       {"B", "two"}};
        std::vector<uint8_t> bytes = datafile::build(d);
        ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
        EXPECT_TRUE(option_flag(OPTION_DISPLAY_CHANGE)) << newer;
        EXPECT_TRUE(g_option_display_change);
        EXPECT_TRUE(option_flag(OPTION_PAUSE_UNFOCUSED));
        EXPECT_TRUE(option_flag(OPTION_ERRORS_ABORT));
        EXPECT_FALSE(option_flag(OPTION_SHOW_CURSOR));  // written as 0, default 1
        EXPECT_FALSE(option_flag(OPTION_COLLISION_TREE));
        EXPECT_EQ(g_option_value_a, 77);
        EXPECT_EQ(g_option_window_colour, 0x112233u);
        EXPECT_EQ(g_option_resolution_code, 7);
        EXPECT_EQ(g_option_frequency_code, 3);
        EXPECT_EQ(g_option_depth_code, 1);
        EXPECT_EQ(g_option_value_b, 5);
        EXPECT_EQ(g_option_value_c, 6);
        EXPECT_EQ(g_option_value_d, newer ? 1 : 1);
        EXPECT_EQ(g_options_sleep_margin_ms, 4);
        EXPECT_EQ(g_options_draw_colour, 0xFF00);
        EXPECT_EQ(g_overlay_build_number, 12);
        EXPECT_EQ(g_option_constant_names, (std::vector<std::string>{"A", "__build_number", "B"}));
        EXPECT_EQ(g_option_constant_values, (std::vector<std::string>{"1", "12", "two"}));
        // Empties both lists, so it has to come after the comparisons above. Defining constants
        // from the empty lists must still report success.
        options_constants_forget();
        EXPECT_TRUE(g_option_constant_names.empty() && g_option_constant_values.empty());
        EXPECT_TRUE(constants_define_all());  // nothing left to define
        // The window takes its colour and its two options at once.
        EXPECT_EQ(window_get_colour(), 0x112233u);
        EXPECT_FALSE(g_window_cursor_option);
        EXPECT_FALSE(g_window_fullscreen_switch_option);
    }
    // A file without options gives the window the defaults back.
    datafile::GameDesc plain = load_fixture::sample_game();
    // The loop left the window with colour 0x112233 and both options false, so the white and the
    // two trues below can only come from this load putting the defaults back.
    plain.options.reset();
    std::vector<uint8_t> bytes = datafile::build(plain);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(window_get_colour(), 0xFFFFFFu);
    EXPECT_TRUE(g_window_cursor_option);
    EXPECT_TRUE(g_window_fullscreen_switch_option);
}

// Option flag 23 is read from files of format version 5 and later only; older files keep the
// value it had, in both layouts.
TEST_F(HeaderOptions, Flag23IsReadFromFormatVersionFiveOn)
{
    const struct {
        int version;
        bool newer;
        // The bit in g_option_flags before the load, the bit in the file, and the bit wanted
        // afterwards. The first two differ in every row, so the result shows which one won:
        // version 4 with 0 before and 1 written must stay 0, while version 5 with the same pair
        // must become 1.
        bool before, written, expected;
    } cases[] = {
        {4, false, false, true, false}, {4, false, true, false, true}, {5, false, false, true, true},
        {5, false, true, false, false}, {4, true, true, false, true},  {14, true, false, true, true},
        {17, true, true, false, false},
    };
    for (const auto& c : cases) {
        datafile::GameDesc d;
        d.header->format_version = uint8_t(c.version);
        d.options = datafile::OptionsDesc{};
        d.options->newer = c.newer;
        d.options->flags = c.written ? 1u << 23 : 0;
        std::vector<uint8_t> bytes = datafile::build(d);
        // Set by hand right before the load, because the previous case's result is still in the
        // global and an older file would carry it over.
        if (c.before)
            g_option_flags |= 1u << 23;
        else
            g_option_flags &= ~(1u << 23);
        ASSERT_TRUE(load_fixture::load(bytes)) << c.version << ": " << load_error_text();
        EXPECT_EQ(option_flag(23), c.expected) << "version " << c.version << (c.newer ? " newer" : " older");
    }
    // The fixture does not restore this bit, and a later load of an older file would keep it.
    g_option_flags &= ~(1u << 23);
}

TEST_F(HeaderOptions, NewSystemsForceTheCollisionTreeAndWrongVersionIsIgnored)
{
    datafile::GameDesc d = load_fixture::sample_game();
    // Nothing is switched on in the file, yet both options below must read true: the sample game
    // uses the newer systems, which turn them on.
    d.options->flags = 0;
    std::vector<uint8_t> bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_TRUE(option_flag(OPTION_COLLISION_TREE));
    EXPECT_TRUE(option_flag(OPTION_BBOX_ROUNDING));

    // An options chunk with this version is not applied at all. The value 5 is not taken, and the
    // flags, still written as 0, do not switch off the cursor, which is on by default.
    d.options->version = 3;
    d.options->value_a = 5;
    bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_option_value_a, 100);          // defaults stay
    EXPECT_TRUE(option_flag(OPTION_SHOW_CURSOR));
}

// The options file as python3's configparser writes it.
TEST(OptionsFile, ConfigparserFileChangesTheSettings)
{
    std::string dir = ::testing::TempDir();
    std::string path = dir + "/options_test.ini";
    std::string script = "import configparser\n"
                         "c = configparser.ConfigParser()\n"
                         "c['display'] = {'display_mode': '2', 'display_flag': '1', 'sleep_margin': '-3'}\n"
                         "c['general'] = {'orientation_landscape': str(False), 'orientation_portrait': 'True',\n"
                         "                'orientation_landscape_flipped': '0', 'orientation_portrait_flipped': '7',\n"
                         "                'debug_overlay': '1', 'interpreter_flag': '1', 'debugger': '0',\n"
                         "                'debugger_host': '10.0.0.5:6600'}\n"
                         "with open('" + path + "', 'w') as f:\n"
                         "    c.write(f)\n";
    // The quoted heredoc delimiter stops the shell from expanding anything in the script, and the
    // double quotes around the substitution pass it to python3 as one argument. The closing PYEOF
    // must stand alone on its line, hence the newline before the parenthesis.
    std::string cmd = "python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    IniFile* ini = ini_open(path.c_str(), 1);
    ASSERT_NE(ini, nullptr);
    // A set flag makes options_file_apply skip the matching key, so all three are cleared for the
    // file's values to count.
    g_cmdline_display_mode_set = g_cmdline_display_flag_set = g_cmdline_sleep_margin_set = false;
    g_debugger_requested = false;
    options_file_apply(ini);
    // The single display_mode number is spread over two flags: 2 gives 0 in the first and 1 in the
    // second.
    EXPECT_EQ(g_display_mode_flag_a, 0);
    EXPECT_EQ(g_display_mode_flag_b, 1);
    EXPECT_TRUE(g_display_flag);
    // The file says -3; a negative margin is raised to 0.
    EXPECT_EQ(g_options_sleep_margin_ms, 0);
    // The four entries stand in the order landscape, portrait, landscape flipped, portrait
    // flipped. Python's False and True are understood as words, and 7 shows that a number other
    // than 1 also counts as true.
    EXPECT_FALSE(g_orientation_flags[0]);
    EXPECT_TRUE(g_orientation_flags[1]);
    EXPECT_FALSE(g_orientation_flags[2]);
    EXPECT_TRUE(g_orientation_flags[3]);
    EXPECT_EQ(g_debug_overlay_flags, 2);
    EXPECT_TRUE(g_options_interpreter_flag);
    // The value is split at the colon into host and port.
    EXPECT_EQ(g_debugger_host, "10.0.0.5");
    EXPECT_EQ(g_debugger_link_port, 6600);
    EXPECT_TRUE(g_debugger_requested);

    // Keys the command line set are left alone; a host without a port keeps the port.
    IniFile* second = ini_parse_text("[DISPLAY]\nDisplay_Mode = 0\nsleep_margin: 9\n[general]\ndebugger_host = example\n");
    g_cmdline_display_mode_set = true;
    g_cmdline_sleep_margin_set = true;
    g_debugger_requested = false;
    // Preset to 1, which differs from the 9 in the text, so a skipped key can be told from an
    // applied one.
    g_options_sleep_margin_ms = 1;
    options_file_apply(second);
    EXPECT_EQ(g_display_mode_flag_b, 1);
    EXPECT_EQ(g_options_sleep_margin_ms, 1);
    EXPECT_EQ(g_debugger_host, "example");
    EXPECT_EQ(g_debugger_link_port, 6600);
    EXPECT_FALSE(g_debugger_requested);
    g_cmdline_display_mode_set = g_cmdline_sleep_margin_set = false;
    ini_close(second);
    ini_close(ini);
    // A null document must be accepted; the test only asks that the call returns.
    options_file_apply(nullptr);
}

// A key's value copies between documents; a key the source lacks leaves the target as it was.
TEST(OptionsFile, CopyingAKeyBetweenDocuments)
{
    IniFile* source = ini_parse_text("[display]\nsleep_margin=7\n[general]\ndebugger_host=a:1\n");
    IniFile* target = ini_parse_text("[general]\ndebugger_host=b:2\nkept=1\n");
    ASSERT_TRUE(source && target);
    ini_copy_key(target, source, "general", "debugger_host");
    // The target has no display section yet, so the copy has to create the section as well as the
    // key.
    ini_copy_key(target, source, "display", "sleep_margin");
    ini_copy_key(target, source, "display", "missing");
    ini_copy_key(target, source, "general", "kept");
    EXPECT_EQ(ini_read_string(target, "general", "debugger_host", ""), "a:1");
    EXPECT_EQ(ini_read_string(target, "display", "sleep_margin", ""), "7");
    EXPECT_EQ(ini_find_key(target, "display", "missing"), nullptr);
    EXPECT_EQ(ini_read_string(target, "general", "kept", ""), "1");
    ini_copy_key(target, target, "general", "kept");  // onto itself: the value stays whole
    EXPECT_EQ(ini_read_string(target, "general", "kept", ""), "1");
    // A null document on either side makes the copy do nothing, and the value copied earlier must
    // still be there.
    ini_copy_key(nullptr, source, "general", "debugger_host");
    ini_copy_key(target, nullptr, "general", "debugger_host");
    EXPECT_EQ(ini_read_string(target, "general", "debugger_host", ""), "a:1");
    ini_close(source);
    ini_close(target);
}

TEST_F(HeaderOptions, LanguagesLoadAndSelect)
{
    datafile::GameDesc d = load_fixture::sample_game();
    d.languages->keys = {"a", "b"};
    d.languages->languages = {{"en", "GB", {"A", "B"}}, {"en", "US", {"A2", "B2"}}, {"de", "", {"x", "y"}},
                              {"de", "AT", {"x", "y"}}, {"en", "", {"e", "f"}}, {"fr", "CA", {"x", "y"}}};
    std::vector<uint8_t> bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    ASSERT_EQ(g_languages.size(), 6u);
    EXPECT_STREQ(g_language_keys[1], "b");
    EXPECT_STREQ(g_languages[1].texts[1], "B2");
    std::string name, region;
    // Right after a load the first language in the file is current, here en with region GB.
    ASSERT_TRUE(language_current(&name, &region));
    EXPECT_EQ(name, "en");
    EXPECT_EQ(region, "GB");
    const struct {
        const char* name;
        const char* region;
        // The expected index into g_languages. An exact name and region match comes first, then an
        // entry of that name with an empty region, then the first entry of that name, and index 0
        // if the name is unknown.
        int32_t chosen;
    } selections[] = {
        {"en", "US", 1},
        {"en", "AU", 4},    // the last empty-region language of the name wins
        {"de", "CH", 2},    // the empty-region one, though it comes first
        {"fr", "FR", 5},    // only other regions: the first one
        {"xx", "", 0},
        {"En", "GB", 0},    // names compare case-sensitively
        {nullptr, "", 3},   // a null argument changes nothing
        {"en", nullptr, 3},
    };
    for (const auto& k : selections) {
        // Every case starts from index 3. Going through 0 first proves that the de/AT selection
        // really moved the index, so the null cases, which expect 3, cannot pass on a leftover
        // value.
        g_language_current = 0;
        language_select("de", "AT");
        ASSERT_EQ(g_language_current, 3);
        language_select(k.name, k.region);
        EXPECT_EQ(g_language_current, k.chosen) << (k.name ? k.name : "null") << " " << (k.region ? k.region : "null");
    }

    // The six languages of the previous load are still in place here, so an empty list must also
    // replace the old current index with -1.
    d.languages->languages.clear();
    bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_language_current, -1);
    EXPECT_FALSE(language_current(&name, &region));
    language_select("en", "GB");  // no language loaded: nothing chosen
    EXPECT_EQ(g_language_current, -1);
}

}  // namespace

namespace {

TEST(HeaderOlderTags, Gen7HeaderSetsTheOlderFormatId)
{
    // This is a plain TEST outside the fixture, so it installs the resolver and puts the default
    // back by itself.
    g_link_resolver_test_seam = load_fixture::fixed_resolver();
    datafile::GameDesc d;
    // The tag, not only the version number, differs from the other tests: it leads to format id
    // 700 where the sample game gives 800.
    d.header->tag = "GEN7";
    d.header->format_version = 7;
    d.header->width = 1;  // not read below version 8
    std::vector<uint8_t> bytes = datafile::build(d);
    ASSERT_TRUE(load_fixture::load(bytes)) << load_error_text();
    EXPECT_EQ(g_format.id, 700);
    EXPECT_EQ(g_format.version, 7);
    EXPECT_FALSE(g_format.new_bytecode);
    // The header was given a width of 1, so 0 shows that the field was skipped and that no width
    // from an earlier load remained.
    EXPECT_EQ(g_window_width, 0);
    EXPECT_TRUE(g_room_order.empty());
    EXPECT_EQ(g_game_name, "game");
    g_link_resolver_test_seam = link_resolver_default();
}

}  // namespace
