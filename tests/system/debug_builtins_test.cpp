// tests/system/debug_builtins_test.cpp: debug messages in pieces, the command words (prefix
// comparison), the resource statistics and the trap before the error dialog.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "data/game_options.h"
#include "system/debug_builtins.h"
#include "io/buffer_table.h"
#include "io/ds_builtins.h"
#include "io/ds_destroy_all.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/gc.h"
#include "runtime/log.h"
#include "tests/input/builtin_call.h"
#include "vm/interp.h"

using namespace input_test;

namespace {

// A final newline adds no extra line, but a lone newline gives one empty line. An empty message is
// therefore expected as one line of length 0.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The command words change global switches that outlive a test, so TearDown puts each of them back
// to off.
struct DebugTest : testing::Test {
    void SetUp() override
    {
        builtins_free();
        debug_builtins_register();
    }
    void TearDown() override
    {
        builtins_free();
        g_debug_command_flag = false;
        g_lenient_undefined = false;
        g_gc_use_free_thread_requested = false;
        g_log_to_system_debugger = false;
        g_break_on_error_dialog = false;
        g_debug_overlay_flags = 0;
    }
};

TEST_F(DebugTest, LongTextsAreWrittenInPieces)
{
    struct Case {
        int length;
        std::vector<size_t> lines;
    };
    // A text of up to 1024 bytes stays whole; a longer one is cut every 1023 bytes. The exception
    // holds only for the whole text: 2047 leaves 1024 bytes after the first piece, and those are
    // still split into 1023 and 1.
    const Case cases[] = {
        {0, {0}}, {1024, {1024}}, {1025, {1023, 2}}, {2047, {1023, 1023, 1}}, {2048, {1023, 1023, 2}}, {3070, {1023, 1023, 1023, 1}},
    };
    for (const Case& c : cases) {
        std::string t;
        // The letters repeat every 26 bytes, which does not divide 1023, so a piece that was
        // dropped, repeated or swapped shows up in the joined text.
        for (int i = 0; i < c.length; ++i) t += char('a' + i % 26);
        LogCapture log(g_log_error);  // the game's debug output is written on the error channel
        call("debug_message", {text(t)});
        const std::vector<std::string> lines = lines_of(log.text());
        std::vector<size_t> sizes;
        std::string joined;
        for (const std::string& l : lines) {
            sizes.push_back(l.size());
            joined += l;
        }
        EXPECT_EQ(sizes, c.lines) << c.length;
        EXPECT_EQ(joined, t);
    }
    LogCapture log(g_log_error);
    // Numbers are written as their text, a whole one without decimals.
    call("debug_message", {real(2.5)});
    call("debug_message", {real(7)});
    EXPECT_EQ(log.text(), "2.5\n7\n");
}

TEST_F(DebugTest, CommandWordsMatchByPrefix)
{
    struct Case {
        const char* command;
        bool* flag;
        bool want;
    };
    // Gives the rows whose text names no command a flag to point at; it starts as false and has to
    // stay so.
    bool g_overlay = false;
    const Case cases[] = {
        {"cmdflagon", &g_debug_command_flag, true},
        {"cmdflagonwards and more", &g_debug_command_flag, true},   // longer: still the word
        {"cmdflago", &g_debug_command_flag, false},                 // shorter than the word: nothing
        {"cmdflagoff", &g_debug_command_flag, false},
        {"undefined_reads", &g_lenient_undefined, true},
        {"undefined_errs", &g_lenient_undefined, false},
        {"gc_thread_start", &g_gc_use_free_thread_requested, true},
        {"gc_thread_close", &g_gc_use_free_thread_requested, false},
        {"syslog_output", &g_log_to_system_debugger, true},
        {"syslog_silence", &g_log_to_system_debugger, false},
        {"break_on_err", &g_break_on_error_dialog, true},
        {"", &g_overlay, false},
        {"nothing at all", &g_overlay, false},
    };
    for (const Case& c : cases) {
        // Start from the opposite value so every command shows what it did.
        *c.flag = !c.want;
        // This row expects no change at all, so it must start from the wanted value; from the
        // opposite one, a word that is rightly ignored would look like a failure.
        if (std::string(c.command) == "cmdflago") *c.flag = false;
        if (c.flag == &g_overlay) *c.flag = false;
        call("debug_command", {text(c.command)});
        EXPECT_EQ(*c.flag, c.want) << c.command;
    }
    g_log_to_system_debugger = false;
    {
        LogCapture log(g_log_debug);
        call("debug_command", {text("memory report please")});
        EXPECT_NE(log.text().find("live bytes"), std::string::npos);
        EXPECT_NE(log.text().find("memory report please"), std::string::npos);  // the checkpoint's label
    }
    call("debug_overlay_show", {real(1)});
    // Only this bit is compared, so other overlay flags may be set without failing the test.
    EXPECT_EQ(g_debug_overlay_flags & 2, 2);
    call("debug_overlay_show", {real(0)});
    EXPECT_EQ(g_debug_overlay_flags & 2, 0);
}

TEST_F(DebugTest, StatisticsCountWhatExists)
{
    ds_builtins_register();
    for (int i = 0; i < 3; ++i) call("ds_list_create");
    call("ds_map_create");
    call("ds_grid_create", {real(2), real(2)});
    const int32_t buffer = buffer_create(16, 1, 1);
    // The count is read from the table and not assumed to be 1, so buffers that already exist do
    // not upset the comparison.
    const int32_t buffers = buffer_count_live();
    // Two live sound records of the audio engine, one empty slot between them.
    const int32_t saved_sounds = g_audio_assets.count;
    // The cleanup shrinks the table to 0, which restores the earlier state only if it was empty to
    // begin with.
    ASSERT_EQ(saved_sounds, 0);
    g_audio_assets.resize(3);
    // Three slots with two records: the expected "sounds: 2" shows that records are counted and
    // not the table's length.
    g_audio_assets.items[0] = new SoundAsset;
    g_audio_assets.items[2] = new SoundAsset;
    LogCapture log(g_log_debug);
    call("debug_command", {text("resource_stats")});
    const std::vector<std::string> lines = lines_of(log.text());
    // Stops here if the report is short, since the checks below index fixed lines up to 16.
    ASSERT_EQ(lines.size(), 20u) << log.text();
    EXPECT_EQ(lines[1], "  lists: 3");
    EXPECT_EQ(lines[2], "  maps: 1");
    EXPECT_EQ(lines[3], "  queues: 0");
    EXPECT_EQ(lines[4], "  grids: 1");
    EXPECT_EQ(lines[10], "  built-in functions: " + std::to_string(g_builtins.count));
    EXPECT_EQ(lines[12], "  buffers: " + std::to_string(buffers));
    EXPECT_EQ(lines[16], "  sounds: 2");
    delete g_audio_assets.items[0];
    delete g_audio_assets.items[2];
    // The slots are cleared before the table shrinks, so it holds no pointer to a deleted record.
    g_audio_assets.items[0] = g_audio_assets.items[2] = nullptr;
    g_audio_assets.resize(0);
    buffer_destroy(buffer);
    ds_destroy_all();
}

TEST_F(DebugTest, BreakWordWithoutATracerLeavesTheDialogHarmless)
{
    call("debug_command", {text("break_on_err")});
    // If the word had not set the flag, the dialog below would be shown without the break path and
    // the test would prove nothing.
    ASSERT_TRUE(g_break_on_error_dialog);
    // No debugger traces the test: showing the dialog must not end the process.
    error_dialog_present("an error with the break word set", false);
    SUCCEED();
}

}  // namespace
