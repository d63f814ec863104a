// tests/audio/audio_loader_test.cpp: writer-made SOND, AGRP and AUDO chunks through the real
// loader, broken variants, a deterministic mutation fuzz, and audio-group files.
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "audio/audio_hooks.h"
#include "audio/legacy_sound.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/sandbox.h"
#include "runtime/value.h"
#include "tests/audio/audio_fixture.h"
#include "tests/data/load_fixture.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"
#include "tools/datafile/audio_writer.h"

namespace {

namespace fs = std::filesystem;
using audio_test::AudioEngineTest;

// Builds a square wave as little-endian 16-bit mono PCM. The sign flips every 20 frames, starting
// at minus level, so at 8000 Hz one 40-frame cycle gives 200 Hz. The result holds two bytes a
// frame: tone(800) is 1600 bytes, a tenth of a second at that rate.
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

// Describes a slot with no sound in it. The loader keeps the slot's index and stores a null asset
// there, so the sounds after it keep their numbers.
datafile::SoundDesc empty_sound()
{
    datafile::SoundDesc s;
    s.empty = true;
    return s;
}

class AudioLoader : public AudioEngineTest {
protected:
    // The base fixture comes first, then the chunk readers, without which the SOND, AGRP and AUDO
    // chunks would not reach the audio code. The fixed link resolver stays in place until TearDown
    // restores the default one.
    void SetUp() override
    {
        AudioEngineTest::SetUp();
        audio_chunk_readers_install();
        g_link_resolver_test_seam = load_fixture::fixed_resolver();
    }
    // Undoes SetUp in reverse: what was loaded is released and the resolver restored before the
    // base fixture takes the engine down.
    void TearDown() override
    {
        load_fixture::global_container_release();
        g_link_resolver_test_seam = link_resolver_default();
        AudioEngineTest::TearDown();
    }
    // The option bit decides which audio path reads the chunks. With engine_on false the new
    // engine's asset and group tables stay empty and the older sound table is filled instead.
    datafile::GameDesc game(bool engine_on = true)
    {
        datafile::GameDesc d = load_fixture::sample_game();
        if (engine_on) d.options->flags |= 1u << OPTION_NEW_AUDIO;
        return d;
    }
    // Four sounds (one empty slot, a name used twice), two groups, two AUDO entries.
    datafile::AudioDesc audio()
    {
        datafile::AudioDesc a;
        a.sounds = {{false, "click", 101, ".wav", "click.wav", 0, 0.5f, 0, 0, 0},
                    {false, "far", 0, ".wav", "far.wav", 0, 1.0f, 0, 1, 0},
                    empty_sound(),
                    {false, "click", 102, ".ogg", "music.ogg", 0, 0.75f, 0, 0, 1}};
        a.groups = std::vector<std::string>{"main", "extra"};
        a.entries = {datafile::wav_file(1, 16, 8000, tone(800)), std::vector<uint8_t>{'O', 'g', 'g', 'S', 1, 2, 3}};
        return a;
    }
    // Builds the image into the member and loads it from there. Pass a manifest to learn where
    // each chunk landed; the tests that patch words in the image need those offsets.
    bool load(const datafile::GameDesc& d, const datafile::AudioDesc& a, datafile::Manifest* m = nullptr)
    {
        bytes = datafile::build_with_audio(d, a, m);
        return load_fixture::load(bytes);
    }
    // Returns the offset of the chunk's first content word, which for SOND, AGRP and AUDO is the
    // count, or 0 when no chunk has the tag.
    uint32_t chunk_offset(const datafile::Manifest& m, const char* tag)
    {
        for (const auto& c : m.chunks)
            if (c.tag == tag) return c.offset;
        return 0;
    }
    // The loaded image. Assets keep pointers into it (audo_entry is an address inside this
    // storage), so it must not be resized or replaced while the sounds of a load are still in use.
    std::vector<uint8_t> bytes;
};

TEST_F(AudioLoader, WriterFileLoadsAsWritten)
{
    datafile::Manifest m;
    datafile::AudioDesc a = audio();
    ASSERT_TRUE(load(game(), a, &m)) << load_error_text();
    ASSERT_EQ(g_audio_assets.count, 4);
    EXPECT_EQ(g_audio_assets.items[2], nullptr);
    EXPECT_EQ(audio_sound_count(), 4);
    // Slots 0 and 3 share the name "click", and the lookup gives the later one.
    EXPECT_EQ(audio_sound_find("click"), 3);
    EXPECT_EQ(audio_sound_find("far"), 1);
    EXPECT_EQ(audio_sound_name(2), nullptr);
    const SoundAsset* click = g_audio_assets.items[0];
    // The asset's name is the file name from the description, while audio_sound_find goes by the
    // sound's own name, "click".
    EXPECT_STREQ(click->name, "click.wav");
    EXPECT_EQ(click->gain, 0.5f);
    // Loading only records where the data is. There is no mixer buffer, and the duration stays at
    // -1, until audio_prepare_all runs.
    EXPECT_EQ(click->buffer_id, 0);
    EXPECT_EQ(click->duration, -1.0f);
    EXPECT_EQ(g_audio_assets.items[3]->audo_index, 1);
    EXPECT_TRUE(g_audio_assets.items[3]->streamed_memory);
    ASSERT_EQ(g_audio_groups.count, 2);
    EXPECT_STREQ(audio_group_name(1), "extra");
    // An index past the two groups falls back to the default name instead of null.
    EXPECT_STREQ(audio_group_name(5), AUDIO_GROUP_DEFAULT_NAME);
    // Group 0 sounds point at their entries in the image; the group 1 sound waits for its file.
    const uint32_t audo = chunk_offset(m, "AUDO");
    ASSERT_NE(click->audo_entry, nullptr);
    // An AUDO entry is a 32-bit byte length followed by that many bytes. The length is copied out
    // with memcpy because the entry pointer is a plain byte pointer.
    uint32_t length;
    std::memcpy(&length, click->audo_entry, 4);
    EXPECT_EQ(length, a.entries[0]->size());
    EXPECT_EQ(std::memcmp(click->audo_entry + 4, a.entries[0]->data(), length), 0);
    EXPECT_GT(click->audo_entry, bytes.data() + audo);
    EXPECT_EQ(g_audio_assets.items[1]->audo_entry, nullptr);

    // Preparing handles the sounds whose data is at hand. Sound 0 gets a mixer buffer; sound 3 is
    // streamed from memory, so only its length is noted, the 7 bytes of its entry.
    audio_prepare_all();
    EXPECT_GT(click->buffer_id, 0);
    EXPECT_EQ(g_audio_assets.items[3]->data_length, 7);
    // The empty slot belongs to no group: group 1 counts "far" alone and group 0 counts the two
    // named "click".
    EXPECT_EQ(g_audio_groups.items[1]->sound_count, 1);
    EXPECT_EQ(g_audio_groups.items[0]->sound_count, 2);
    // 800 frames at 8000 Hz last 0.1 s.
    EXPECT_FLOAT_EQ(audio_sound_length(0), 0.1f);
    EXPECT_GT(audio_play(0, 1, 0), AUDIO_VOICE_ID_BASE);
    // Sound 1 belongs to group 1, whose file has not been loaded, so it cannot be played yet.
    EXPECT_EQ(audio_play(1, 1, 0), -1);
}

// Kinds 1 to 100 stream from a file and also set the memory flag, 102 streams from memory, 103
// decodes on load, and the other values tried set nothing. The table tries both sides of the
// limits, such as 0 and 1, or 100 and 101.
TEST_F(AudioLoader, KindsSetTheFlags)
{
    const struct {
        int32_t kind;
        bool file, memory, decode;
    } cases[] = {{-5, false, false, false}, {0, false, false, false},  {1, true, true, false},
                 {50, true, true, false},   {99, true, true, false},    {100, true, true, false},
                 {101, false, false, false}, {102, false, true, false}, {103, false, false, true},
                 {104, false, false, false}, {5000, false, false, false}};
    datafile::AudioDesc a;
    for (auto c : cases) a.sounds.push_back({false, "s", c.kind, ".wav", "s.wav", 0, 1, 0, 0, 0});
    // One entry of arbitrary bytes serves all the sounds, since they are loaded but never prepared
    // and so the bytes are not read as audio.
    a.entries = {std::vector<uint8_t>{1, 2, 3, 4}};
    ASSERT_TRUE(load(game(), a)) << load_error_text();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const SoundAsset* s = g_audio_assets.items[i];
        EXPECT_EQ(s->streamed_file, cases[i].file) << cases[i].kind;
        EXPECT_EQ(s->streamed_memory, cases[i].memory) << cases[i].kind;
        EXPECT_EQ(s->decode_on_load, cases[i].decode) << cases[i].kind;
    }
}

TEST_F(AudioLoader, WithoutGroupsEverySoundIsGroupZero)
{
    datafile::AudioDesc a = audio();
    a.groups.reset();
    // Without an AGRP chunk the group number in a sound is ignored. Sound 1 asks for group 3, yet
    // ends in group 0 with its entry bound at once.
    a.sounds[1].group = 3;
    ASSERT_TRUE(load(game(), a)) << load_error_text();
    EXPECT_EQ(g_audio_groups.count, 0);
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(g_audio_assets.items[i]->group, 0) << i;
        EXPECT_NE(g_audio_assets.items[i]->audo_entry, nullptr) << i;
    }
    // With no group table, group 0 still counts as loaded and reports a fixed progress, while any
    // other index tried is not loaded, has progress 0 and cannot be loaded.
    EXPECT_TRUE(audio_group_is_loaded(0));
    EXPECT_FALSE(audio_group_is_loaded(1));
    EXPECT_EQ(audio_group_progress(0), AUDIO_GROUP_ZERO_PROGRESS);
    EXPECT_EQ(audio_group_progress(1), 0.0);
    EXPECT_FALSE(audio_group_load(1));
}

// A sound streamed from a file takes its data from outside the image, so an AUDO index of -1 is
// accepted for it. The same index on a sound of kind 101 is a load error, as the broken-chunk
// cases show.
TEST_F(AudioLoader, FileStreamedSoundsNeedNoEntry)
{
    datafile::AudioDesc a = audio();
    a.sounds[3].kind = 100;
    a.sounds[3].audo_index = -1;
    ASSERT_TRUE(load(game(), a)) << load_error_text();
    EXPECT_EQ(g_audio_assets.items[3]->audo_entry, nullptr);
    EXPECT_TRUE(g_audio_assets.items[3]->streamed_file);
}

TEST_F(AudioLoader, EngineOffLeavesTheChunksToTheOlderPath)
{
    ASSERT_TRUE(load(game(false), audio())) << load_error_text();
    EXPECT_EQ(g_audio_assets.count, 0);
    EXPECT_EQ(g_audio_groups.count, 0);
    // The older path keeps every slot, and binds the group-1 sound too (it has no groups).
    EXPECT_EQ(legacy_sound_count(), 4);
    EXPECT_FALSE(legacy_sound_exists(2));
    // Sounds 0 and 1 both name AUDO entry 0, so they must share one pointer.
    EXPECT_EQ(legacy_sound_get(1)->audo_entry, legacy_sound_get(0)->audo_entry);
    // The +28 word (written as the audio group) is the preload flag.
    EXPECT_FALSE(legacy_sound_get(0)->preload);
    EXPECT_TRUE(legacy_sound_get(1)->preload);
    legacy_sounds_free();
}

// Each case overwrites a single 32-bit word in an otherwise good image and expects the load to
// fail. A new check in the loader can be covered by adding a row with the word's offset and its
// bad value.
TEST_F(AudioLoader, BrokenChunksAreLoadErrors)
{
    datafile::Manifest m;
    ASSERT_TRUE(load(game(), audio(), &m));
    // Loading links the image in place: the variants start from a fresh copy.
    bytes = datafile::build_with_audio(game(), audio());
    // The manifest of the first build also fits the second, as both come from the same
    // descriptions.
    const uint32_t sond = chunk_offset(m, "SOND"), agrp = chunk_offset(m, "AGRP"), audo = chunk_offset(m, "AUDO");
    const std::vector<uint8_t> good = bytes;
    // The word after the SOND count is the offset of the first sound's entry. Within that entry
    // the cases use the name offset at +0, the file name offset at +12 and the AUDO index at +32.
    const uint32_t entry0 = datafile::peek_u32(good, sond + 4);
    const uint32_t size = uint32_t(good.size());
    // The values sit at or past a limit. For example, two AUDO entries have indexes 0 and 1, so 2
    // is the first index to be refused, and a file name offset equal to the file size points just
    // past the last byte.
    const struct {
        const char* name;
        uint32_t at, value;
    } cases[] = {
        {"sound count past the chunk", sond, 0x10000000},
        {"entry offset past the file", sond + 4, size - 8},
        {"name offset past the file", entry0, size + 100},
        {"file name offset at the end", entry0 + 12, size},
        {"AUDO index at the count", entry0 + 32, 2},
        {"AUDO index negative", entry0 + 32, 0xFFFFFFFF},
        {"entry length past the file", datafile::peek_u32(good, audo + 4), size},
        {"AUDO entry offset past the file", audo + 4, size + 4},
        {"AUDO count past the chunk", audo, 0x40000000},
        {"group count past the chunk", agrp, 0x40000000},
        {"group name past the file", datafile::peek_u32(good, agrp + 4), size + 9},
    };
    for (auto c : cases) {
        // A load may have changed the image before it failed, so each case restores all of it and
        // not just the patched word.
        bytes = good;
        datafile::poke_u32(bytes, c.at, c.value);
        EXPECT_FALSE(load_fixture::load(bytes)) << c.name;
    }
}

// Changes one to three words in the audio chunks, 300 times over. A refused image is fine; one
// that loads must also survive being prepared, measured and played.
TEST_F(AudioLoader, MutatedChunksLoadOrFailCleanly)
{
    datafile::Manifest m;
    datafile::AudioDesc a = audio();
    a.entries[1] = datafile::wav_file(2, 8, 11025, std::vector<uint8_t>(64, 0x80));
    a.sounds[3].kind = 101;
    ASSERT_TRUE(load(game(), a, &m));
    std::vector<std::pair<uint32_t, uint32_t>> regions;
    for (const auto& c : m.chunks)
        if (c.tag == "SOND" || c.tag == "AGRP" || c.tag == "AUDO") regions.emplace_back(c.offset, c.length);
    // Built again because the load above linked its own copy in place.
    const std::vector<uint8_t> good = datafile::build_with_audio(game(), a);
    // The fixed seed makes every run produce the same mutations, so a failing round can be
    // repeated.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator of this kind repeat after short periods, so the top 31 bits
        // are used.
        return uint32_t(seed >> 33);
    };
    int loaded = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        bytes = good;
        const auto& [start, length] = regions[next() % regions.size()];
        for (int k = 0, n = 1 + int(next() % 3); k < n; ++k) {
            // Picks a whole word inside the chunk: a 100-byte chunk gives word numbers 0 to 24,
            // that is byte offsets 0 to 96.
            const uint32_t at = start + (next() % (length / 4)) * 4;
            // Four sorts of value: any 31-bit number, one at most 63 bytes short of the file size,
            // a small count from 0 to 7, or the old word with one bit flipped. The middle two land
            // near the limits that bounds checks compare with.
            const uint32_t kind = next() % 4;
            const uint32_t value = kind == 0 ? next() : kind == 1 ? uint32_t(bytes.size()) - next() % 64
                                               : kind == 2 ? next() % 8 : datafile::peek_u32(bytes, at) ^ (1u << (next() % 32));
            datafile::poke_u32(bytes, at, value);
        }
        if (load_fixture::load(bytes)) {
            ++loaded;
            audio_prepare_all();
            // The count may itself have been changed and slots may be null, so the loop takes the
            // count from the table and tries each slot. A play may give -1, which is passed on to
            // audio_stop as it is.
            for (int32_t i = 0; i < g_audio_assets.count; ++i) {
                audio_sound_length(i);
                audio_stop(audio_play(i, 1, 0));
            }
            // Ends every voice before the next round overwrites the image that the sounds point
            // into.
            audio_stop_all(true);
        } else {
            ++refused;
        }
    }
    // Both results must occur. If all rounds went one way, the mutations would be testing only
    // half of the loader.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// ---- Audio-group files ----

class AudioGroupFiles : public AudioLoader {
protected:
    void SetUp() override
    {
        AudioLoader::SetUp();
        // Resolves links in the temporary directory's path, so the sandbox is given the real
        // folder. realpath allocates the string, which is why it is freed by hand below.
        char* real = realpath(testing::TempDir().c_str(), nullptr);
        // The process id keeps test processes that run side by side out of each other's folders.
        folder = std::string(real) + "/audio_groups_" + std::to_string(getpid());
        std::free(real);
        fs::create_directories(folder);
        sandbox_reset();
        // Makes the temporary folder the game's own folder, which is where write_group_file puts
        // the group files.
        sandbox_set_game_file((folder + "/game.dat").c_str(), (folder + "/").c_str());
        sandbox_set_game("Audio Groups", false, false);
    }
    void TearDown() override
    {
        // Cleared before the loader goes down, also when an assertion has ended a test early: the
        // hook reaches a Stepper on that test's stack.
        g_audio_group_loader_step_test_seam = nullptr;
        AudioLoader::TearDown();
        fs::remove_all(folder);
    }
    // Sounds 0 and 1 in group 0; sounds 2..5 in group 1, whose file holds their entries.
    datafile::AudioDesc grouped()
    {
        // A group 1 sound's index counts within the group's own file. Sound 5 has index 3 although
        // the main image holds just two entries.
        datafile::AudioDesc a;
        a.groups = std::vector<std::string>{"main", "level"};
        a.sounds = {{false, "a", 101, ".wav", "a.wav", 0, 1, 0, 0, 0}, {false, "b", 101, ".wav", "b.wav", 0, 1, 0, 0, 1}};
        for (int i = 0; i < 4; ++i)
            a.sounds.push_back({false, "g" + std::to_string(i), 101, ".wav", "g.wav", 0, 1, 0, 1, i});
        a.entries = {datafile::wav_file(1, 16, 8000, tone(80)), datafile::wav_file(1, 16, 8000, tone(160))};
        return a;
    }
    void write_group_file(int32_t index, const std::vector<uint8_t>& file)
    {
        char name[64];
        std::snprintf(name, sizeof name, AUDIO_GROUP_FILE_PATTERN, index);
        ASSERT_TRUE(write_file_bytes(folder + "/" + name, file.data(), file.size()));
    }
    std::vector<std::optional<std::vector<uint8_t>>> group_entries()
    {
        std::vector<std::optional<std::vector<uint8_t>>> e;
        // 400, 800, 1200 and 1600 frames at 8000 Hz, or 0.05, 0.1, 0.15 and 0.2 s. The lengths
        // differ so that a sound bound to the wrong entry shows in its duration.
        for (int i = 0; i < 4; ++i) e.push_back(datafile::wav_file(1, 16, 8000, tone(400 * (i + 1))));
        return e;
    }
    // Runs frames until the group leaves the loading state.
    void finish_load(int32_t index)
    {
        // The loader works on its own thread, but the group leaves the loading state through
        // audio_update, so the loop has to keep calling it. The bound of 30000 rounds, about 30 s,
        // only stops a hang.
        for (int i = 0; i < 30000 && g_audio_groups.items[index]->state == AUDIO_GROUP_LOADING; ++i) {
            usleep(1000);
            audio_update();
        }
    }
    std::string folder;
};

// The loader thread waits after each sound until the test lets it go on.
struct Stepper {
    std::mutex lock;
    std::condition_variable signal;
    // prepared is the count the loader last reported, and allowed is the highest count it may go
    // past. Both are read and written under the lock.
    int prepared = 0, allowed = 0;
};
// The loader hook is a lambda without captures, so it finds the current test's stepper through
// this pointer.
Stepper* g_stepper = nullptr;

TEST_F(AudioGroupFiles, LoadReportsProgressThenOneEvent)
{
    ASSERT_TRUE(load(game(), grouped())) << load_error_text();
    audio_prepare_all();
    write_group_file(1, datafile::build_audio_group_file(group_entries()));
    Stepper stepper;
    g_stepper = &stepper;
    g_audio_group_loader_step_test_seam = [](int32_t, int32_t prepared) {
        std::unique_lock<std::mutex> hold(g_stepper->lock);
        g_stepper->prepared = prepared;
        g_stepper->signal.notify_all();
        // Parks the loader thread after each sound. It reports 1, then waits until the test sets
        // allowed to 1, and so on up to 4.
        g_stepper->signal.wait(hold, [&] { return g_stepper->allowed >= prepared; });
    };
    EXPECT_EQ(audio_group_progress(1), 0.0);
    EXPECT_EQ(audio_play(2, 1, 0), -1);
    ASSERT_TRUE(audio_group_load(1));
    // A second request during the load is refused.
    EXPECT_FALSE(audio_group_load(1));
    std::vector<double> seen;
    for (int step = 1; step <= 4; ++step) {
        std::unique_lock<std::mutex> hold(stepper.lock);
        // The loader cannot run ahead of this wait, since it needs allowed to reach step first.
        // While the test then holds the lock, the loader stays parked and the checks below see a
        // steady state.
        stepper.signal.wait(hold, [&] { return stepper.prepared == step; });
        seen.push_back(audio_group_progress(1));
        // Plays and queries meanwhile skip the loading group's sounds.
        EXPECT_EQ(audio_play(2, 1, 0), -1);
        EXPECT_EQ(audio_sound_length(3), -1.0f);
        // The gain is set here to show that changing a group during its load neither blocks nor
        // upsets it.
        audio_group_set_gain(1, 0.5f, 0);
        stepper.allowed = step;
        stepper.signal.notify_all();
    }
    // Four sounds give 25 percent each. 100 is reached while the group is still loading, so
    // progress alone does not mean that its sounds can be played; the event does.
    EXPECT_EQ(seen, (std::vector<double>{25, 50, 75, 100}));
    EXPECT_TRUE(audio_test::posted().empty());
    finish_load(1);
    EXPECT_TRUE(audio_group_is_loaded(1));
    EXPECT_EQ(audio_group_progress(1), 100.0);
    ASSERT_EQ(audio_test::posted().size(), 1u);
    EXPECT_EQ(audio_test::posted()[0].event, AUDIO_EVENT_GROUP_LOADED);
    ScriptValue key = script_values::text(AUDIO_KEY_GROUP);
    DsMapEntry* e = ds_map_find(ds_map_get(audio_test::posted()[0].map), &key);
    value_release(&key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_get_real(&e->value), 1.0);
    // Sounds 2 to 5 last 0.05 times (i - 1) seconds: 0.05 for sound 2, 0.2 for sound 5.
    for (int i = 2; i < 6; ++i) EXPECT_FLOAT_EQ(audio_sound_length(i), 0.05f * float(i - 1)) << i;
    EXPECT_GT(audio_play(5, 1, 0), AUDIO_VOICE_ID_BASE);
    g_stepper = nullptr;
}

TEST_F(AudioGroupFiles, RefusedLoadsChangeNothing)
{
    ASSERT_TRUE(load(game(), grouped())) << load_error_text();
    audio_prepare_all();
    // Group 0 comes with the main image and is never loaded by itself; 2 and -1 lie outside the
    // table of two groups.
    EXPECT_FALSE(audio_group_load(0));
    EXPECT_FALSE(audio_group_load(2));
    EXPECT_FALSE(audio_group_load(-1));
    EXPECT_FALSE(audio_group_load(1));  // no file yet
    std::vector<uint8_t> good = datafile::build_audio_group_file(group_entries());
    // Offsets into a group file: chunk tag at 8, chunk length at 12, entry count at 16, then four
    // entry offsets at 20 to 32. With a count of 3 the sound that uses index 3 has no entry, and a
    // cut at 30 bytes ends inside the offsets.
    const struct {
        const char* name;
        uint32_t at, value;
        size_t cut;
    } cases[] = {
        {"first chunk not AUDO", 8, 0x4F445541u ^ 0x20, 0},
        {"empty AUDO chunk", 12, 0, 0},
        {"chunk longer than the file", 12, 0x10000, 0},
        {"entry offset past the file", 20, 0x7FFFFFF0, 0},
        {"entry length past the file", 0, 0, 0},
        {"index past the count", 16, 3, 0},
        {"cut short", 0, 0, 30},
    };
    for (auto c : cases) {
        std::vector<uint8_t> file = good;
        // The word to change here is the fourth entry's length, whose place has to be read from
        // the file through the offset at 32. That is why this row is picked by name and its at and
        // value are unused.
        if (std::string(c.name) == "entry length past the file")
            datafile::poke_u32(file, datafile::peek_u32(file, 32), 0x7FFF0000);
        else if (!c.cut)
            datafile::poke_u32(file, c.at, c.value);
        else
            file.resize(c.cut);
        write_group_file(1, file);
        EXPECT_FALSE(audio_group_load(1)) << c.name;
        // After a refusal the group must look untouched, with no image kept and no entry bound, so
        // that the next attempt starts from the same state.
        EXPECT_EQ(g_audio_groups.items[1]->state, AUDIO_GROUP_UNLOADED) << c.name;
        EXPECT_EQ(g_audio_groups.items[1]->image, nullptr) << c.name;
        EXPECT_EQ(g_audio_assets.items[2]->audo_entry, nullptr) << c.name;
    }
    EXPECT_TRUE(audio_test::posted().empty());
}

TEST_F(AudioGroupFiles, UnloadWaitsForTheGroupsVoices)
{
    ASSERT_TRUE(load(game(), grouped())) << load_error_text();
    audio_prepare_all();
    write_group_file(1, datafile::build_audio_group_file(group_entries()));
    EXPECT_FALSE(audio_group_unload(1));
    ASSERT_TRUE(audio_group_load(1));
    EXPECT_FALSE(audio_group_unload(1));  // still loading
    finish_load(1);
    // The voice loops, so it cannot end by itself before the unload.
    const int32_t v = audio_play(3, 1, 1);
    ASSERT_TRUE(audio_is_playing(v));
    EXPECT_FALSE(audio_group_unload(0));
    ASSERT_TRUE(audio_group_unload(1));
    EXPECT_FALSE(audio_group_unload(1));
    AudioVoice* voice = nullptr;
    for (int32_t i = 0; i < g_audio_voices.count; ++i)
        if (g_audio_voices.items[i]->voice_id == v) voice = g_audio_voices.items[i];
    ASSERT_NE(voice, nullptr);
    // Unloading silences the group's voices at once, before any update has run.
    EXPECT_EQ(source_gain(voice), 0.0f);
    // The data has to outlive the voices that play it. One update later the group is still
    // unloading, and by the third its buffers and image are gone.
    audio_update();
    EXPECT_EQ(g_audio_groups.items[1]->state, AUDIO_GROUP_UNLOADING);
    audio_update();
    audio_update();
    EXPECT_EQ(g_audio_groups.items[1]->state, AUDIO_GROUP_UNLOADED);
    EXPECT_EQ(g_audio_assets.items[3]->buffer_id, 0);
    EXPECT_EQ(g_audio_groups.items[1]->image, nullptr);
    EXPECT_EQ(audio_play(3, 1, 0), -1);
    // And it loads again.
    ASSERT_TRUE(audio_group_load(1));
    finish_load(1);
    EXPECT_GT(g_audio_assets.items[3]->buffer_id, 0);
    // One event for each of the two loads; unloading posts none.
    EXPECT_EQ(audio_test::posted().size(), 2u);
}

TEST_F(AudioGroupFiles, MutatedGroupFilesLoadOrAreRefused)
{
    ASSERT_TRUE(load(game(), grouped())) << load_error_text();
    audio_prepare_all();
    const std::vector<uint8_t> good = datafile::build_audio_group_file(group_entries());
    uint64_t seed = 12345;
    auto next = [&]() {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(seed >> 33);
    };
    int loaded = 0, refused = 0;
    for (int round = 0; round < 60; ++round) {
        // Every round starts from the good file, and the previous round has left the group
        // unloaded, so rounds do not depend on each other.
        std::vector<uint8_t> file = good;
        // Half the rounds hit the header, the offsets and the first entry's length.
        const uint32_t words = round % 2 ? 10 : uint32_t((file.size() - 8) / 4);
        // The first 8 bytes are left alone. Odd rounds choose among the ten words at 8 to 44, even
        // rounds among all the words after the header.
        const uint32_t at = 8 + (next() % words) * 4;
        // Two times in three the value is less than 16 past the file size, so it often passes as
        // an offset or a length; otherwise it is any 31-bit number.
        datafile::poke_u32(file, at, next() % 3 ? next() % uint32_t(file.size() + 16) : next());
        write_group_file(1, file);
        if (audio_group_load(1)) {
            ++loaded;
            finish_load(1);
            for (int i = 2; i < 6; ++i) audio_stop(audio_play(i, 1, 0));
            audio_stop_all(true);
            // With its voices stopped first, the group needs a single update to finish unloading,
            // unlike a group with a voice still playing.
            ASSERT_TRUE(audio_group_unload(1));
            audio_update();
            ASSERT_EQ(g_audio_groups.items[1]->state, AUDIO_GROUP_UNLOADED);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
