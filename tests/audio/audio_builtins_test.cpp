// tests/audio/audio_builtins_test.cpp: the audio family's registration table and the sound
// block's, the gates that hold with audio off, the unsigned play-group mask, and the legacy rows'
// missing-sound error under the newer engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_builtins.h"
#include "audio/legacy_sound_builtins.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/audio/audio_fixture.h"

namespace {

// Exercises the script-facing audio functions through the global registry g_builtins rather than
// by calling the engine directly. One test registers each group by itself and compares the
// registry, row by row, with the two tables of names and argument counts. The fixture tests
// register both groups over a running engine, find a row by name and run it through call(), which
// seeds the result so that an unwritten result can be told from a written one. Script errors come
// back through globals that last_error_take() reads and clears. Because the registry, the error
// state and g_audio_off are shared by the whole process, the tests reset them around their work.
struct Expected {
    const char* name;
    int32_t argc;
};

// Rows 1 to 137 in their order, with their declared counts.
const Expected FAMILY[] = {
    {"legacy_sound_play", 1}, {"legacy_sound_loop", 1}, {"legacy_sound_stop", 1}, {"legacy_sound_stop_all", 0},
    {"legacy_sound_is_playing", 1}, {"legacy_sound_set_volume", 2}, {"legacy_sound_change_volume", 3},
    {"legacy_sound_stub_8", 2}, {"legacy_sound_stub_9", 1}, {"legacy_sound_set_global_volume", 1},
    {"legacy_sound_stub_11", 1}, {"legacy_sound_stub_12", 2}, {"legacy_sound_stub_13", 8},
    {"legacy_sound_stub_14", 7}, {"legacy_sound_stub_15", 6}, {"legacy_sound_stub_16", 8},
    {"legacy_sound_stub_17", 3}, {"legacy_sound_stub_18", 4}, {"legacy_sound_stub_19", 5},
    {"legacy_sound_stub_20", 4}, {"legacy_sound_stub_21", 4}, {"legacy_sound_stub_22", 3},
    {"legacy_sound_stub_23", 7},
    // 24-42
    {"cd_send_pair_1", 0}, {"cd_is_present", 0}, {"cd_track_count", 0}, {"cd_is_playing", 0},
    {"cd_mode_test", 0}, {"cd_current_track", 0}, {"cd_total_length", 0}, {"cd_track_length", 1},
    {"cd_position", 0}, {"cd_track_position", 0}, {"cd_play_tracks", 2}, {"cd_control_3", 0},
    {"cd_control_1", 0}, {"cd_control_2", 0}, {"cd_set_position", 1}, {"cd_set_track_position", 1},
    {"cd_send_pair_3", 0}, {"cd_send_pair_2", 0}, {"mci_command", 1},
    // 43-71
    {"audio_listener_position", 3}, {"audio_listener_velocity", 3}, {"audio_listener_orientation", 6},
    {"audio_emitter_set_position", 4}, {"audio_emitter_set_velocity", 4}, {"audio_is_enabled", 0},
    {"audio_emitter_create", 0}, {"audio_emitter_free", 1}, {"audio_play", 3}, {"audio_play_on_emitter", 4},
    {"audio_play_at", 9}, {"audio_set_falloff_model", 1}, {"audio_stop", 1}, {"audio_pause", 1},
    {"audio_resume", 1}, {"audio_pause_all", 0}, {"audio_resume_all", 0}, {"audio_is_playing", 1},
    {"audio_is_paused", 1}, {"audio_exists", 1}, {"audio_is_available", 0}, {"audio_exists_ungated", 1},
    {"audio_master_gain", 1}, {"audio_emitter_exists", 1}, {"audio_is_file_streamed", 1},
    {"audio_emitter_set_gain", 2}, {"audio_emitter_set_pitch", 2}, {"audio_emitter_set_falloff", 4},
    {"audio_set_channel_count", 1},
    // 72-100
    {"audio_stub_1", 2}, {"audio_stub_2", 0}, {"audio_stub_3", 0}, {"audio_stub_4", 0}, {"audio_stub_5", 0},
    {"audio_stub_6", 2}, {"audio_set_gain", 3}, {"audio_set_pitch", 2}, {"audio_stop_all", 0},
    {"audio_get_length", 1}, {"audio_emitter_get_gain", 1}, {"audio_emitter_get_pitch", 1},
    {"audio_emitter_get_x", 1}, {"audio_emitter_get_y", 1}, {"audio_emitter_get_z", 1},
    {"audio_emitter_get_vx", 1}, {"audio_emitter_get_vy", 1}, {"audio_emitter_get_vz", 1},
    {"audio_listener_set_position", 4}, {"audio_listener_set_velocity", 4},
    {"audio_listener_set_orientation", 7}, {"audio_listener_get_data", 1}, {"audio_listener_set_gain", 2},
    {"audio_listener_get_gain", 1}, {"audio_get_gain", 1}, {"audio_get_pitch", 1}, {"audio_get_name", 1},
    {"audio_set_track_position", 2}, {"audio_get_track_position", 1},
    // 101-124
    {"audio_group_load", 1}, {"audio_group_unload", 1}, {"audio_group_is_loaded", 1},
    {"audio_group_progress", 1}, {"audio_group_name", 1}, {"audio_group_stop", 1}, {"audio_group_set_gain", 3},
    {"audio_buffer_sound_create", 6}, {"audio_buffer_sound_free", 1}, {"audio_queue_create", 3},
    {"audio_queue_free", 0}, {"audio_queue_push", 4}, {"audio_recording_start", 1},
    {"audio_recording_stop", 1}, {"audio_capture_device_count", 0}, {"audio_capture_device_info", 1},
    {"audio_voice_get_play_group", 1}, {"audio_voice_set_play_group", 2}, {"audio_emitter_get_play_group", 1},
    {"audio_emitter_set_play_group", 2}, {"audio_get_default_play_group", 0},
    {"audio_set_default_play_group", 1}, {"audio_listener_get_info", 0}, {"audio_listener_count", 0},
    // 125-137
    {"audio_sync_create", 1}, {"audio_sync_destroy", 1}, {"audio_sync_add", 4}, {"audio_sync_play", 1},
    {"audio_sync_pause", 1}, {"audio_sync_resume", 1}, {"audio_sync_stop", 1}, {"audio_sync_position", 1},
    {"audio_sync_debug", 1}, {"audio_sync_is_playing", 1}, {"audio_stream_create", 1},
    {"audio_stream_destroy", 1}, {"audio_debug_mixer", 1},
};

// The positions matter beyond the name comparison: the table test compares function pointers at
// indexes 0 and 1 and at 5 and 6, so a row inserted above those pairs means changing those indexes
// too.
const Expected SOUND_BLOCK[] = {
    {"legacy_sound_delete", 1}, {"sound_delete", 1}, {"legacy_sound_discard", 1}, {"legacy_sound_exists", 1},
    {"legacy_sound_get_kind", 1}, {"sound_get_name", 1}, {"sound_name", 1}, {"sound_add_legacy", 3},
    {"legacy_sound_get_preload", 1}, {"legacy_sound_replace", 4}, {"legacy_sound_restore_source", 1},
};

// N is deduced from the array, so adding a row to a table also raises the expected registry count.
template <size_t N>
void expect_table(const Expected (&rows)[N])
{
    // A fatal check, because the loop reads entries[i] up to N and would run past the registered
    // rows if there were fewer. It leaves this helper but not the calling test, which carries on.
    ASSERT_EQ(g_builtins.count, int32_t(N));
    for (size_t i = 0; i < N; ++i) {
        EXPECT_STREQ(g_builtins.entries[i].name, rows[i].name) << "row " << i + 1;
        EXPECT_EQ(g_builtins.entries[i].argc, rows[i].argc) << rows[i].name;
    }
}

/// Calls a registered built-in by name with real arguments; the result starts as `initial` and
/// is answered as a real.
double call(const char* name, std::vector<double> args, double initial = -777)
{
    // An unknown name gives a negative index. That is recorded as a failure without stopping, and
    // the guard below then skips the call, so the answer is simply `initial`.
    const int32_t i = builtin_find(name);
    EXPECT_GE(i, 0) << name;
    // Eight slots beyond the given arguments are set to real 0, so a function that reads a little
    // past its arguments finds a number, and values.data() has storage even for an empty list. The
    // count handed over is still args.size().
    std::vector<ScriptValue> values(args.size() + 8);
    for (auto& v : values) value_set_real(&v, 0);
    for (size_t k = 0; k < args.size(); ++k) value_set_real(&values[k], args[k]);
    ScriptValue result{};
    value_set_real(&result, initial);
    // The row's declared argc is not compared with args.size() here, so a test has to pass the
    // right number of arguments itself.
    if (i >= 0) g_builtins.entries[i].function(&result, nullptr, nullptr, int32_t(args.size()), values.data());
    // The number is taken out before value_clear, which ends the use of the result.
    const double r = value_as_real(&result);
    value_clear(&result);
    return r;
}

// Takes the pending script error: the text is copied before its release, then the pointer and the
// flag are reset so that a second call answers an empty string and releases nothing twice.
std::string last_error_take()
{
    std::string t = g_last_error_text && g_last_error_text->text ? g_last_error_text->text : "";
    if (g_last_error_text) text_release(g_last_error_text);
    g_last_error_text = nullptr;
    g_error_happened = 0;
    return t;
}

class AudioBuiltinsTest : public audio_test::AudioEngineTest {
protected:
    void SetUp() override
    {
        AudioEngineTest::SetUp();
        // Rows left by an earlier test in the process would otherwise still be registered when
        // these two groups are added.
        builtins_free();
        builtins_register_audio();
        legacy_sound_builtins_register();
    }
    void TearDown() override
    {
        builtins_free();
        // Reset before the base class shuts the engine down, and also when a test ended early with
        // audio switched off.
        g_audio_off = false;
        last_error_take();
        AudioEngineTest::TearDown();
    }
};

}  // namespace

// Needs no engine, since nothing is called. The registry is emptied between the groups so that the
// sound block starts at index 0 again.
TEST(AudioBuiltinTables, FamilyAndSoundBlockInOrderWithDeclaredCounts)
{
    builtins_free();
    builtins_register_audio();
    expect_table(FAMILY);
    builtins_free();
    legacy_sound_builtins_register();
    expect_table(SOUND_BLOCK);
    // The two functions registered twice share their function.
    EXPECT_EQ(g_builtins.entries[0].function, g_builtins.entries[1].function);
    EXPECT_EQ(g_builtins.entries[5].function, g_builtins.entries[6].function);
    builtins_free();
}

TEST_F(AudioBuiltinsTest, AudioOffGatesAllButThreeRows)
{
    const int32_t sound = add_sound();
    g_audio_off = true;
    // The seed separates two refusals: audio_play in the engine answers -1 when audio is off, so
    // reading -777 shows that the row returned before writing any result.
    EXPECT_EQ(call("audio_play", {double(sound), 1, 0}, -777), -777);  // untouched
    EXPECT_EQ(call("audio_is_available", {}), 1);
    // Reading 0 instead of the -777 seed shows that this row did run with audio off, although it
    // denies a sound that audio_exists confirms below once audio is back on.
    EXPECT_EQ(call("audio_exists_ungated", {double(sound)}), 0);
    // Checks just that something was written; the value itself is not pinned.
    EXPECT_NE(call("audio_recording_stop", {0}, -777), -777);  // no gate of its own
    EXPECT_EQ(call("audio_exists", {double(sound)}, -777), -777);
    g_audio_off = false;
    EXPECT_EQ(call("audio_exists", {double(sound)}), 1);
    EXPECT_GE(call("audio_play", {double(sound), 1, 0}), double(AUDIO_VOICE_ID_BASE));
}

TEST_F(AudioBuiltinsTest, PlayGroupMasksReadBackUnsigned)
{
    // 2147483648 is 2^31, one more than a signed 32-bit integer holds; read back as signed it
    // would be -2147483648.
    call("audio_set_default_play_group", {2147483648.0});
    EXPECT_EQ(call("audio_get_default_play_group", {}), 2147483648.0);
    const int32_t voice = int32_t(call("audio_play", {double(add_sound()), 1, 1}));
    // 4294967295 is 2^32 - 1, a mask with its 32 bits set, which a signed read would turn into -1.
    call("audio_voice_set_play_group", {double(voice), 4294967295.0});
    EXPECT_EQ(call("audio_voice_get_play_group", {double(voice)}), 4294967295.0);
}

TEST_F(AudioBuiltinsTest, LegacyRowsUnderTheNewerEngine)
{
    ASSERT_TRUE(g_audio_engine_on);
    // Drops any error raised earlier, so the empty text expected next speaks for the following
    // call alone.
    last_error_take();
    call("legacy_sound_stub_20", {5, 0, 0, 0});
    EXPECT_EQ(last_error_take(), "");
    // Same arguments as the call before, yet this row reports the missing sound and the other
    // stays silent. The text is searched rather than compared whole, so words around the message
    // do not matter.
    call("legacy_sound_stub_21", {5, 0, 0, 0});
    EXPECT_NE(last_error_take().find("The sound does not exist."), std::string::npos);
    // The sound block answers for the newer engine's sounds and leaves them alone.
    const int32_t sound = add_sound();
    EXPECT_EQ(call("legacy_sound_exists", {double(sound)}), 1);
    // The seed coming back shows that nothing was written, and the next check shows that the sound
    // is still there.
    EXPECT_EQ(call("sound_delete", {double(sound)}, -777), -777);
    EXPECT_EQ(call("legacy_sound_exists", {double(sound)}), 1);
}

// call() seeds the result with -777 by default, so a 0 here is an answer the row wrote and not a
// result left alone.
TEST_F(AudioBuiltinsTest, CdRowsAnswerNoDisc)
{
    EXPECT_EQ(call("cd_is_present", {}), 0);
    EXPECT_EQ(call("cd_track_count", {}), 0);
    EXPECT_EQ(call("cd_track_length", {1}), 0);
    EXPECT_EQ(call("cd_is_playing", {}), 0);
}
