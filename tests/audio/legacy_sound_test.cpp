// tests/audio/legacy_sound_test.cpp: the older sound path on writer-made games with the newer
// engine off: its edge cases as one table, saved states written by python (and every cut of them),
// pausing and resuming every sound, replacing a playing sound, the music player's commands over a
// recording double and the CD routines over a double that answers as a ten-track disc, and the
// device-command built-in's replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_builtins.h"
#include "audio/audio_engine.h"
#include "audio/audio_hooks.h"
#include "audio/cd_audio.h"
#include "audio/command_device.h"
#include "audio/legacy_music.h"
#include "audio/legacy_sound.h"
#include "audio/mixer/audio_output_device.h"
#include "audio/mixer/mixer_objects.h"
#include "audio/mixer/mixer_render.h"
#include "data/game_options.h"
#include "data/room.h"
#include "io/binary_stream.h"
#include "io/sandbox.h"
#include "runtime/builtin_registry.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "runtime/world_services.h"
#include "tests/data/load_fixture.h"
#include "tests/support/python_run.h"
#include "tools/datafile/audio_writer.h"

namespace {

namespace fs = std::filesystem;

// Builds a square wave as little-endian 16-bit mono PCM: 20 frames at -level, then 20 at +level,
// so one cycle is 40 frames, or 1200 Hz when played at 48 kHz. Each frame takes two bytes, low
// byte first: -2000 is 0xF830 and is stored as 30 F8.
std::vector<uint8_t> tone(int32_t frames, int16_t level = 2000)
{
    std::vector<uint8_t> pcm(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        const int16_t s = (i / 20) % 2 ? level : int16_t(-level);
        pcm[size_t(i) * 2] = uint8_t(s & 0xFF);
        pcm[size_t(i) * 2 + 1] = uint8_t((s >> 8) & 0xFF);
    }
    return pcm;
}

// Commands the music player and the CD routines sent, and the replies the double gives.
struct Recorder {
    // Queries are kept here along with actions, in the order sent, so tests can check both what
    // was sent and what came before it.
    std::vector<std::string> sent;
    std::map<std::string, std::string> replies;  // by command text; unknown commands answer ""
};
// The sender hook is a plain function with no argument for context, so it finds the recorder
// through this global. SetUp must set it before recording_sender runs, because it is used there
// without a null check.
Recorder* g_recorder = nullptr;

// Stands in for the command interpreter. It logs the command before looking up the reply, and
// returns COMMAND_OK even for a command with no scripted reply, so callers see an empty answer and
// not a failure. The reply is cut to `size`, and is not written at all when the buffer is null or
// has no room.
int32_t recording_sender(const char* command, char* reply, size_t size)
{
    g_recorder->sent.push_back(command);
    const auto it = g_recorder->replies.find(command);
    if (reply && size) std::snprintf(reply, size, "%s", it == g_recorder->replies.end() ? "" : it->second.c_str());
    return COMMAND_OK;
}

// A global because the service lambdas capture nothing. They read it at each call, so a test can
// change the rate between two fades.
int g_fps = 30;

class LegacySoundTest : public ::testing::Test {
protected:
    // A copy of the whole service table, taken before SetUp replaces two of its entries and put
    // back by TearDown.
    WorldServices saved_services;
    void SetUp() override
    {
        context = mixer_context_create(&device);
        mixer_context_make_current(context);
        mixer_get_error();
        g_audio_off = false;
        g_audio_engine_on = false;
        // Clears this one option bit and keeps the others.
        g_option_flags &= ~(1u << OPTION_NEW_AUDIO);
        audio_chunk_readers_install();
        g_link_resolver_test_seam = load_fixture::fixed_resolver();
        legacy_manager_start();
        saved_services = g_world_services;
        // Mechanism test: the game's frame rate is a fake: the frame timer's rate (the newer systems)
        // and the room's speed (the older) are both g_fps.
        g_world_services.frame_rate = [] { return double(g_fps); };
        // The room is static so that the returned pointer stays valid after the call. Its speed is
        // refreshed each time, so a changed g_fps shows at the next lookup.
        g_world_services.current_room = []() -> Room* {
            static Room room;
            room.speed = g_fps;
            return &room;
        };
        g_fps = 30;
        g_legacy_music_volume = 1.0f;
        g_music_alias = 0;
        recorder = Recorder();
        g_recorder = &recorder;
    }
    void TearDown() override
    {
        // The real sender goes back first, so commands sent by the cleanup below no longer reach
        // the recorder. Sounds and command devices are then released while the mixer context is
        // still current, and the context is detached before it is destroyed.
        g_command_sender_test_seam = command_send;
        legacy_sounds_free();
        command_devices_close_all();
        g_world_services = saved_services;
        load_fixture::global_container_release();
        g_link_resolver_test_seam = link_resolver_default();
        mixer_context_make_current(nullptr);
        mixer_context_destroy(context);
        sandbox_reset();
        // Tests that never call game_dir() leave `dir` empty and have no folder to remove.
        if (!dir.empty()) fs::remove_all(dir);
    }
    // Loads a game whose sounds are `sounds` over one WAV entry (AUDO 0).
    bool load(std::vector<datafile::SoundDesc> sounds)
    {
        // The one entry is 4800 frames at 48 kHz, a tenth of a second. The built image is kept in
        // the member `bytes`, so it outlives this call. Sounds are prepared only when the image
        // has loaded.
        datafile::AudioDesc a;
        a.sounds = std::move(sounds);
        a.entries = {datafile::wav_file(1, 16, 48000, tone(4800))};
        bytes = datafile::build_with_audio(load_fixture::sample_game(), a);
        return load_fixture::load(bytes) && legacy_sounds_prepare();
    }
    // Returns a mask with bit i set while source i plays, so sources 0 and 1 playing give 0b0011.
    // A paused source and a stopped one both read as 0; tests that must tell them apart query the
    // state itself.
    int32_t playing_sources(const LegacyAlSound* s)
    {
        int32_t mask = 0;
        for (int32_t i = 0; i < 4; ++i) {
            int32_t state = 0;
            mixer_source_get_int(s->sources[i], AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING) mask |= 1 << i;
        }
        return mask;
    }
    void use_recorder() { g_command_sender_test_seam = recording_sender; }
    // Makes the temporary folder and points the sandbox at it on the first call; later calls
    // return the same folder. Some tests call it just for that effect.
    std::string game_dir()
    {
        if (dir.empty()) {
            dir = make_temp_dir("legacy-sound");
            sandbox_set_game_file((dir + "/game.dat").c_str(), dir.c_str());
        }
        return dir;
    }

    AudioOutputDevice device;
    MixerContext* context = nullptr;
    std::vector<uint8_t> bytes;
    Recorder recorder;
    std::string dir;
};

// Describes one sound for load(). The preload flag travels in the `group` field and the volume in
// `gain`. With preload 0 the sound gets no source entry when prepared, so its handle stays -1.
datafile::SoundDesc sound(const char* name, int32_t kind, const char* ext, const char* file, float volume = 1.0f,
                          int32_t preload = 1)
{
    datafile::SoundDesc s;
    s.name = name;
    s.kind = kind;
    s.extension = ext;
    s.file = file;
    s.gain = volume;
    s.group = preload;
    return s;
}

}  // namespace

// The blocks below run as one sequence on the same three sounds, and later ones rely on the state
// left by earlier ones, such as the next source index and the current music name.
TEST_F(LegacySoundTest, EdgeCases)
{
    // Music commands go to the recorder, so song.mp3 need not exist in the game's folder.
    use_recorder();
    game_dir();
    ASSERT_TRUE(load({sound("theme", 0, ".MP3", "Theme.MP3"), sound("song", 1, ".midi", "song.midi"),
                      sound("plain", 0, ".wav", "plain.wav", 0.5f, 0)}));
    LegacySound* theme = legacy_sound_get(0);
    LegacySound* song = legacy_sound_get(1);
    LegacySound* plain = legacy_sound_get(2);
    ASSERT_TRUE(theme && song && plain);
    EXPECT_EQ(plain->handle, -1) << "not preloaded";
    // Theme.MP3 is no music: it plays as a sound effect on source 0.
    ASSERT_GE(theme->handle, 0);
    LegacyAlSound* fx = legacy_source_entry(theme->handle)->effect;
    ASSERT_NE(fx, nullptr);
    legacy_sound_play(theme->file_name.c_str(), theme->handle, false);
    EXPECT_TRUE(g_current_music_name.empty());
    EXPECT_EQ(playing_sources(fx), 0b0001);
    // Four quick plays use sources 0..3; a fifth restarts source 0.
    for (int i = 0; i < 3; ++i) legacy_sound_play(theme->file_name.c_str(), theme->handle, false);
    // Nothing advances the output device here, so the short tone cannot run out between plays and
    // all four sources still count as playing.
    EXPECT_EQ(playing_sources(fx), 0b1111);
    EXPECT_EQ(fx->next, 0);
    legacy_sound_play(theme->file_name.c_str(), theme->handle, false);
    EXPECT_EQ(fx->next, 1);
    // A .midi file plays the .mp3 of the same name as music.
    legacy_sound_play(song->file_name.c_str(), song->handle, true);
    EXPECT_EQ(g_current_music_name, "song.midi");
    EXPECT_STREQ(g_music_file, "song.mp3");
    // Fades: time 1000 at speed 30 is 30 frames; at 2000, 1000 frames; at 0, one frame.
    const struct {
        int fps;
        int32_t ms, frames;
    } fades[] = {{30, 1000, 30}, {2000, 1000, 1000}, {0, 1000, 1}, {-5, 1000, 1000}, {30, 0, 1}};
    // The count is ms * fps / 1000 held within limits: 30 fps for 1000 ms gives 30, while 2000 fps
    // gives 1000 and not 2000. A rate of -5 also gives 1000, and a result of zero becomes one
    // frame.
    for (const auto& f : fades) {
        g_fps = f.fps;
        legacy_sound_set_volume(theme->handle, 0.25, f.ms);
        EXPECT_EQ(fx->fade_frames, f.frames) << f.fps << " fps, " << f.ms << " ms";
    }
    // A sound fades to 1.5 but stops at 1; the music (entry kind 1) reaches 1.5.
    g_fps = 30;
    // The gain is set by hand because the fades above were only started, never stepped. At 30 fps,
    // 100 ms is 3 frames, so the three updates below finish both fades.
    fx->gain = 0.5f;
    legacy_sound_set_volume(theme->handle, 1.5, 100);
    legacy_sound_set_volume(song->handle, 1.5, 100);
    for (int i = 0; i < 3; ++i) legacy_audio_update();
    EXPECT_FLOAT_EQ(fx->gain, 1.0f);
    EXPECT_NEAR(g_legacy_music_volume, 1.5f, 1e-5);
    // The volume is sent in thousandths and is reached by adding float steps, so 1.5 may come out
    // as 1500 or 1499. Only the start of the number is compared.
    EXPECT_EQ(recorder.sent.back().rfind("setaudio music1 volume to 1", 0), 0u) << recorder.sent.back();
    // No entry: not playing.
    EXPECT_FALSE(legacy_sound_is_playing(plain->file_name.c_str(), plain->handle));
    EXPECT_FALSE(legacy_sound_is_playing(nullptr, 999));
    // The music name is a copy: deleting its sound leaves it readable, and stopping by name works.
    EXPECT_TRUE(legacy_sound_delete(1));
    EXPECT_EQ(g_current_music_name, "song.midi");
    // Saved state of version 700 is refused and leaves the record reset.
    BinaryStream s;
    // Writing moves the stream position, so it is rewound before the restore reads. The handle of
    // `plain` was already -1; it is the change of kind from 0 to -1 that shows the reset.
    stream_write_int32(s, 700);
    stream_write_int32(s, 0);
    s.position = 0;
    EXPECT_FALSE(legacy_sound_restore(plain, s));
    EXPECT_EQ(plain->kind, -1);
    EXPECT_EQ(plain->handle, -1);
}

TEST_F(LegacySoundTest, SavedStatesWrittenByPythonRestore)
{
    const std::string d = game_dir();
    const std::vector<uint8_t> wav = datafile::wav_file(1, 16, 48000, tone(480));
    // The script reads this file and embeds its bytes, so the restored data can be compared with
    // `wav` byte for byte.
    ASSERT_TRUE(write_file_bytes(d + "/data.wav", wav.data(), wav.size()));
    // A state is: version, kind, extension, file name, a has-data flag, then the block's length
    // and bytes if the flag is 1, then effects, volume, pan and preload. Strings carry a 4-byte
    // length. The '<' format is little-endian without padding, so the closing "iddi" takes 4 + 8 +
    // 8 + 4 = 24 bytes. Version 600 compresses the block with zlib; version 800 stores it raw.
    const char* code = R"(
import struct, sys, zlib
d = sys.argv[1]
data = open(d + '/data.wav', 'rb').read()
def text(t):
    b = t.encode()
    return struct.pack('<i', len(b)) + b
for version in (600, 800):
    block = zlib.compress(data) if version == 600 else data
    out = struct.pack('<ii', version, 0) + text('.wav') + text('saved.wav') + struct.pack('<i', 1)
    out += struct.pack('<i', len(block)) + block + struct.pack('<iddi', 2, 0.75, -0.5, 1)
    open('%s/state%d.bin' % (d, version), 'wb').write(out)
# Without data, and with a data block that claims more bytes than follow.
out = struct.pack('<ii', 800, 3) + text('') + text('none.mid') + struct.pack('<i', 0) + struct.pack('<iddi', 0, 1.0, 0.0, 0)
open(d + '/state_nodata.bin', 'wb').write(out)
out = struct.pack('<ii', 800, 0) + text('.wav') + text('x.wav') + struct.pack('<ii', 1, 1000) + data[:100]
open(d + '/state_long_block.bin', 'wb').write(out)
)";
    std::string output;
    ASSERT_TRUE(python_run_code(code, {d}, output)) << output;
    // Exactly the first n bytes of a state file.
    auto state = [&](const std::string& name, BinaryStream& s, size_t n = SIZE_MAX) {
        const std::vector<unsigned char> bytes = read_file_bytes(d + "/" + name + ".bin");
        n = std::min(n, bytes.size());
        stream_write_bytes(s, bytes.data(), int64_t(n));
        s.size = int64_t(n);
        s.position = 0;
        return bytes.size();
    };
    for (int version : {600, 800}) {
        SCOPED_TRACE(version);
        const std::string name = "state" + std::to_string(version);
        BinaryStream s;
        const size_t size = state(name, s);
        LegacySound r;
        ASSERT_TRUE(legacy_sound_restore(&r, s));
        // Ending exactly at the end shows that each field was read at its full width, with nothing
        // left over.
        EXPECT_EQ(s.position, s.size);
        EXPECT_EQ(r.kind, 0);
        EXPECT_EQ(r.extension, ".wav");
        EXPECT_EQ(r.file_name, "saved.wav");
        ASSERT_TRUE(r.data);
        // For version 600 the block in the file is compressed, so a match with the original size
        // shows that it was unpacked.
        ASSERT_EQ(size_t(r.data->size), wav.size());
        EXPECT_EQ(std::memcmp(r.data->data, wav.data(), wav.size()), 0);
        EXPECT_EQ(r.effects, 2);
        EXPECT_EQ(r.volume, 0.75);
        EXPECT_EQ(r.pan, -0.5);
        EXPECT_TRUE(r.preload);
        // The restored data plays.
        legacy_sound_make_source(&r);
        ASSERT_GE(r.handle, 0);
        EXPECT_NE(legacy_source_entry(r.handle)->effect, nullptr);
        // Every cut is refused and leaves the record reset.
        for (size_t n = 0; n < size; ++n) {
            BinaryStream cut;
            state(name, cut, n);
            ASSERT_FALSE(legacy_sound_restore(&r, cut)) << "cut to " << n;
            EXPECT_EQ(r.kind, -1);
            EXPECT_FALSE(r.data);
            EXPECT_EQ(r.handle, -1);
        }
    }
    BinaryStream none;
    state("state_nodata", none);
    LegacySound r;
    ASSERT_TRUE(legacy_sound_restore(&r, none));
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.extension, "");
    EXPECT_EQ(r.file_name, "none.mid");
    EXPECT_FALSE(r.data);
    EXPECT_FALSE(r.preload);
    // The block claims 1000 bytes but only 100 follow, so the length must be checked against what
    // the stream still holds.
    BinaryStream long_block;
    state("state_long_block", long_block);
    EXPECT_FALSE(legacy_sound_restore(&r, long_block));
    EXPECT_FALSE(r.data);
}

// Pausing every sound pauses only the sources that play, and resuming plays only those again: the
// other sources of the same sound stay as they were.
TEST_F(LegacySoundTest, PauseAndResumeEverySound)
{
    ASSERT_TRUE(load({sound("a", 0, ".wav", "a.wav"), sound("b", 0, ".wav", "b.wav")}));
    LegacyAlSound* a = legacy_source_entry(legacy_sound_get(0)->handle)->effect;
    LegacyAlSound* b = legacy_source_entry(legacy_sound_get(1)->handle)->effect;
    ASSERT_TRUE(a && b);
    legacy_sound_play("a.wav", legacy_sound_get(0)->handle, true);
    // A second play of the same sound takes its next source, so `a` has two sources playing and
    // two idle, while `b` has none playing.
    legacy_sound_play("a.wav", legacy_sound_get(0)->handle, true);
    EXPECT_EQ(playing_sources(a), 0b0011);
    EXPECT_EQ(playing_sources(b), 0);
    auto state_of = [](const LegacyAlSound* s, int i) {
        int32_t state = 0;
        mixer_source_get_int(s->sources[i], AL_SOURCE_STATE, &state);
        return state;
    };
    // Only a change matters here, so the state is recorded and not assumed.
    const int32_t b_state = state_of(b, 0);

    legacy_sound_pause_all();
    EXPECT_EQ(playing_sources(a), 0);
    EXPECT_EQ(state_of(a, 0), AL_PAUSED);
    EXPECT_EQ(state_of(a, 1), AL_PAUSED);
    EXPECT_NE(state_of(a, 2), AL_PAUSED);
    // The paused mark belongs to the sound's entry. `b` had nothing playing, so it must not be
    // marked, or resuming would start it.
    EXPECT_TRUE(legacy_source_entry(legacy_sound_get(0)->handle)->paused);
    EXPECT_FALSE(legacy_source_entry(legacy_sound_get(1)->handle)->paused);
    EXPECT_EQ(state_of(b, 0), b_state);

    legacy_sound_resume_all();
    EXPECT_EQ(playing_sources(a), 0b0011) << "only the paused sources play again";
    EXPECT_EQ(playing_sources(b), 0);
    EXPECT_FALSE(legacy_source_entry(legacy_sound_get(0)->handle)->paused);
    legacy_sound_resume_all();  // nothing is marked now
    EXPECT_EQ(playing_sources(a), 0b0011);

    // With the newer engine on, or audio off, neither does anything.
    for (bool engine : {true, false}) {
        // Each pass sets one switch alone: first the newer engine on with audio on, then the
        // engine off with audio off. Either must be enough to stop the pause.
        g_audio_engine_on = engine;
        g_audio_off = !engine;
        legacy_sound_pause_all();
        EXPECT_EQ(playing_sources(a), 0b0011) << engine;
    }
    g_audio_engine_on = false;
    g_audio_off = false;
    legacy_sound_stop_all();
}

TEST_F(LegacySoundTest, BadChunksAreLoadErrors)
{
    // An AUDO index outside the chunk binds nothing; an entry outside the file fails the load.
    auto far = sound("far", 0, ".wav", "far.wav");
    // The image holds a single entry, so index 5 is out of range.
    far.audo_index = 5;
    ASSERT_TRUE(load({far}));
    EXPECT_EQ(legacy_sound_get(0)->audo_entry, nullptr);
    EXPECT_EQ(legacy_sound_get(0)->handle, -1);
    datafile::Manifest m;
    datafile::AudioDesc a;
    a.sounds = {sound("x", 0, ".wav", "x.wav")};
    a.entries = {datafile::wav_file(1, 16, 48000, tone(100))};
    bytes = datafile::build_with_audio(load_fixture::sample_game(), a, &m);
    // Offsets of the two chunks, taken from the manifest. The count comes first, so offset + 4 is
    // the first entry's position in the file.
    uint32_t audo = 0, sond = 0;
    for (const auto& c : m.chunks) {
        if (c.tag == "AUDO") audo = c.offset;
        if (c.tag == "SOND") sond = c.offset;
    }
    const std::vector<uint8_t> good = bytes;
    const uint32_t entry0 = datafile::peek_u32(good, sond + 4);
    const struct {
        const char* name;
        // `at` is where a 4-byte file position is stored and `value` is what replaces it. Size - 2
        // and size - 8 start inside the file but leave too little room for the entry; size + 1 is
        // wholly outside.
        uint32_t at, value;
    } cases[] = {
        {"AUDO entry past the file", audo + 4, uint32_t(good.size()) - 2},
        {"SOND entry past the file", sond + 4, uint32_t(good.size()) - 8},
        {"file name past the file", entry0 + 12, uint32_t(good.size()) + 1},
    };
    for (const auto& c : cases) {
        // Starting again from the good image keeps each case to one changed field.
        bytes = good;
        datafile::poke_u32(bytes, c.at, c.value);
        // Calls the fixture's loader directly, because the test's own load() would rebuild `bytes`
        // and lose the change.
        EXPECT_FALSE(load_fixture::load(bytes)) << c.name;
    }
}

TEST_F(LegacySoundTest, ReplacingAPlayingSoundReleasesItsEntry)
{
    const std::string d = game_dir();
    // The first sound lasts a full second, so it is still playing after the 256 frames mixed
    // before it is replaced.
    const std::vector<uint8_t> a = datafile::wav_file(1, 16, 48000, tone(48000)),
                               b = datafile::wav_file(1, 16, 48000, tone(4800, 500));
    ASSERT_TRUE(write_file_bytes(d + "/a.wav", a.data(), a.size()));
    ASSERT_TRUE(write_file_bytes(d + "/b.wav", b.data(), b.size()));
    const int32_t index = legacy_sound_add("a.wav", 0, true);
    ASSERT_EQ(index, 0);
    LegacySound* r = legacy_sound_get(index);
    ASSERT_GE(r->handle, 0);
    legacy_sound_play(r->file_name.c_str(), r->handle, true);
    mixer_advance(&device, 256);
    ASSERT_TRUE(legacy_sound_is_playing(r->file_name.c_str(), r->handle));
    // The old data goes while its sources were playing: they are stopped and deleted first.
    ASSERT_TRUE(legacy_sound_replace(index, "b.wav", 0, true));
    r = legacy_sound_get(index);
    // Mixing right after the replacement runs the mixer with the old sources gone, before the new
    // data is played.
    mixer_advance(&device, 4096);
    legacy_sound_play(r->file_name.c_str(), r->handle, false);
    mixer_advance(&device, 256);
    EXPECT_EQ(legacy_source_count(), 1) << "the released entry is reused";
    // Replacing changes the file and data but keeps the sound's name.
    EXPECT_EQ(legacy_sound_name(index), std::string("a.wav"));
    // A missing file: -1, the slot keeps its name and an empty record.
    EXPECT_EQ(legacy_sound_add("missing.wav", 0, true), -1);
    EXPECT_EQ(legacy_sound_find("missing.wav"), 1);
    // A path outside the game's folders is refused.
    EXPECT_EQ(legacy_sound_add("../outside.wav", 0, true), -1);
}

TEST_F(LegacySoundTest, MusicCommands)
{
    use_recorder();
    const std::string d = game_dir();
    g_legacy_music_volume = 0.5f;
    legacy_music_play_mp3("a.mp3", true);
    // Commands 1 and 2 are counted but their text is not checked.
    ASSERT_EQ(recorder.sent.size(), 5u);
    EXPECT_EQ(recorder.sent[0].rfind("open \"/", 0), 0u) << recorder.sent[0];
    EXPECT_NE(recorder.sent[0].find("/a.mp3\" alias music1"), std::string::npos) << recorder.sent[0];
    EXPECT_EQ(recorder.sent[3], "play music1 repeat");
    EXPECT_EQ(recorder.sent[4], "setaudio music1 volume to 500");
    // 0.9999 * 1000 is 999.9, which is cut and not rounded. The call does not change the stored
    // g_legacy_music_volume: the next music below starts at 500 again.
    legacy_music_set_volume(0.9999f);
    EXPECT_EQ(recorder.sent.back(), "setaudio music1 volume to 999");
    // Alias 1's mode is neither playing nor paused: it stays open and the next music takes alias 2.
    legacy_music_play_mp3("b.mp3", false);
    EXPECT_EQ(g_music_alias, 2);
    EXPECT_EQ(recorder.sent.back(), "setaudio music2 volume to 500");
    // Stopping while alias 2 plays closes it; the next open is alias 1 again.
    recorder.replies["status music2 mode"] = MODE_PLAYING;
    legacy_music_stop();
    const std::vector<std::string> tail(recorder.sent.end() - 3, recorder.sent.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"stop music2", "seek music2 to start", "close music2"}));
    legacy_music_play_mp3("c.mp3", false);
    EXPECT_EQ(g_music_alias, 1);
    // Paths outside the sandbox, and names that do not fit, send nothing.
    const size_t before = recorder.sent.size();
    legacy_music_play_mp3("../../etc/x.mp3", false);
    legacy_music_play_mp3(("/" + std::string(300, 'n') + ".mp3").c_str(), false);
    legacy_music_play_midi((std::string(300, 'm') + ".mid").c_str(), false);
    // Other commands may still be sent for the music that was already open; only an "open" is
    // ruled out.
    for (size_t i = before; i < recorder.sent.size(); ++i)
        EXPECT_EQ(recorder.sent[i].rfind("open", 0), std::string::npos) << recorder.sent[i];
    char out[MUSIC_FILE_SIZE];
    // Only a dot in the last path part starts an extension. The dot in "dir.v2" is left alone, and
    // a name without an extension gets ".mp3" appended.
    ASSERT_TRUE(legacy_music_mp3_name("dir.v2/x.midi", out, sizeof out));
    EXPECT_STREQ(out, "dir.v2/x.mp3");
    ASSERT_TRUE(legacy_music_mp3_name("dir.v2/noext", out, sizeof out));
    EXPECT_STREQ(out, "dir.v2/noext.mp3");
}

TEST_F(LegacySoundTest, CdRoutinesOverATenTrackDisc)
{
    use_recorder();
    auto& r = recorder.replies;
    // Replies are looked up by the exact command text, so these keys also fix the wording that the
    // CD routines must use.
    r["status cdaudio media present"] = "true";
    r["status cdaudio number of tracks"] = "10";
    r["status cdaudio length track 3"] = "183000";
    r["status cdaudio mode"] = MODE_PAUSED;
    // The position reads as track, then minutes and seconds: track 4 at 2:07, which is 2 * 60000 +
    // 7000 = 127000 ms.
    r["status cdaudio position"] = "04::02:07";
    auto sent_since = [&](size_t n) { return std::vector<std::string>(recorder.sent.begin() + long(n), recorder.sent.end()); };
    // Finds the last command beginning with "play" among those sent since `from`, skipping the
    // queries around it. An empty result means that no play was sent.
    auto last_play = [&](size_t from) {
        std::string found;
        for (size_t i = from; i < recorder.sent.size(); ++i)
            if (recorder.sent[i].rfind("play", 0) == 0) found = recorder.sent[i];
        return found;
    };
    EXPECT_TRUE(cd_is_present());
    EXPECT_EQ(cd_track_count(), 10);
    EXPECT_TRUE(cd_mode_test());
    EXPECT_FALSE(cd_is_playing());
    EXPECT_EQ(cd_current_track(), 4);
    EXPECT_EQ(cd_track_position(), 2 * 60000 + 7000);
    r["status cdaudio position"] = "04::";  // four characters
    EXPECT_EQ(cd_track_position(), 0);
    EXPECT_EQ(cd_track_length(3), 183000);
    size_t n = recorder.sent.size();
    // Track 11 is past the ten on the disc, so the result is 0 and the length query must not be
    // sent at all.
    EXPECT_EQ(cd_track_length(11), 0);
    for (const std::string& c : sent_since(n)) EXPECT_EQ(c.find("length track"), std::string::npos);
    const struct {
        // The end in the command is exclusive, so tracks 0 to 3 become "from 1 to 4", with the
        // start raised to 1. A reversed range sends no play. When the last track is the disc's
        // last there is no track after it to name, so "to" is left out.
        int32_t first, last;
        const char* play;
    } plays[] = {{0, 3, "play cdaudio from 1 to 4"}, {5, 2, ""}, {8, 10, "play cdaudio from 8"}};
    for (const auto& p : plays) {
        n = recorder.sent.size();
        cd_play_tracks(p.first, p.last);
        EXPECT_EQ(last_play(n), p.play) << p.first << ".." << p.last;
    }
    // Puts the time back after the short reply above, since setting the position takes the current
    // track from it.
    r["status cdaudio position"] = "04::02:07";
    n = recorder.sent.size();
    // 125500 ms is 2 min 5.5 s, and the half second is dropped: "02:05". The search covers all the
    // commands that follow, as the seek need not be the last one.
    cd_set_track_position(2 * 60000 + 5500);
    EXPECT_NE(std::find(recorder.sent.begin() + long(n), recorder.sent.end(), "seek cdaudio to 04::02:05"),
              recorder.sent.end());
    // The real interpreter has no disc.
    g_command_sender_test_seam = command_send;
    EXPECT_FALSE(cd_is_present());
    EXPECT_EQ(cd_track_count(), 0);
    EXPECT_EQ(cd_track_length(1), 0);
    EXPECT_EQ(cd_current_track(), 0);
}

TEST_F(LegacySoundTest, DeviceCommandReplies)
{
    const std::string d = game_dir();
    std::string output;
    ASSERT_TRUE(run_command("sox -n -r 44100 -c 1 " + d + "/t.wav synth 0.3 sine 440 2>&1 && lame --quiet " + d +
                                "/t.wav " + d + "/t.mp3 2>&1",
                            output))
        << output;
    builtins_free();
    builtins_register_audio();
    // Runs one command through the registered built-in and returns its reply. The result starts as
    // the number 0, so a call that sets no string shows as "<not text>" and not as an empty reply.
    // The text is copied out before the values are cleared.
    auto mci = [](const std::string& command) {
        ScriptValue args[1];
        value_set_string(&args[0], command.c_str());
        ScriptValue result{};
        value_set_real(&result, 0);
        const int32_t i = builtin_find("mci_command");
        g_builtins.entries[i].function(&result, nullptr, nullptr, 1, args);
        std::string text = "<not text>";
        if (value_kind(&result) == VALUE_STRING)
            text = value_get_text(&result) && value_get_text(&result)->text ? value_get_text(&result)->text : "";
        value_clear(&result);
        value_clear(&args[0]);
        return text;
    };
    // The rows are one session and their order matters: `m` must be open before it can play or
    // pause, and the same status query that answers "paused" gives an error once `m` is closed.
    const struct {
        const char* command;
        const char* reply;
    } cases[] = {
        {"open t.mp3 alias m", ""},
        {"status m mode", "stopped"},
        {"play m", ""},
        {"status m mode", "playing"},
        {"pause m", ""},
        {"status m mode", "paused"},
        {"setaudio m volume to 250", ""},
        {"setaudio m volume to -1", "error: bad or missing argument"},
        {"close m", ""},
        {"status m mode", "error: no device is open under that name"},
        {"open ../t.mp3 alias n", "error: the file cannot be opened"},
        {"open /etc/passwd alias n", "error: the file cannot be opened"},
        {"delete everything", "error: unknown command"},
        {"status cdaudio media present", "false"},
        {"status cdaudio number of tracks", "error: no disc is present"},
    };
    for (const auto& c : cases) EXPECT_EQ(mci(c.command), c.reply) << c.command;
    builtins_free();
}
