// tests/data/asset_names_test.cpp: the object of asset names that a game under the collector sees after loading.
#include <gtest/gtest.h>

#include "assets/asset_hooks.h"
#include "audio/audio_engine.h"
#include "audio/audio_groups.h"
#include "data/bytecode_link.h"
#include "data/game_options.h"
#include "data/post_load.h"
#include "data/room_store.h"
#include "runtime/gc.h"
#include "runtime/script_object.h"
#include "runtime/value.h"
#include "tests/data/load_fixture.h"
#include "tools/datafile/audio_writer.h"
#include "tools/datafile/path_writer.h"
#include "tools/datafile/pictures_writer.h"
#include "tools/datafile/room_writer.h"
#include "vm/stdlib/stdlib_setup.h"

namespace {

// Builds small games in memory, loads them and looks up asset names in the object stored on the
// global object under ASSET_NAMES_PROPERTY. The bytes of the current game stay in this file-scope
// buffer, so they outlive the function that loads them. Two tests share a text description and
// differ in its header flags, while the third adds pictures, paths and sounds through nested
// writers. Each test ends by freeing the stores, because the next load fills the same global ones.
std::vector<uint8_t> g_bytes;

// Covers the container, the rooms and the asset stores, but not the audio tables; a test that
// loads sounds frees those itself.
void release()
{
    load_fixture::global_container_release();
    room_store_free();
    asset_stores_free();
}

// Returns void because ASSERT_TRUE can only be used in a function without a return value.
void load_world(const char* text)
{
    g_bytes = datafile::build_world(datafile::parse_world_description(text));
    g_link_resolver_test_seam = link_resolver_default();
    ASSERT_TRUE(load_fixture::load(g_bytes)) << load_error_text();
}

// Starts with a newline, so the header line each test puts in front stays a line of its own.
// Indices count per kind: walker and meadow are both 0.
const char* const GAME = R"(
asm
.code nop
exit.i
end
script helper nop
object walker
object keeper
room meadow
room river
)";

TEST(AssetNames, EveryNameOfTheStoresHoldsItsIndexUnderTheCollector)
{
    load_world((std::string("header name=names systems=1 flags=0x8000") + GAME).c_str());
    ASSERT_TRUE(g_gc_enabled);
    ScriptValue* stored = object_find_slot(g_global_object, ASSET_NAMES_PROPERTY);
    ASSERT_NE(stored, nullptr);
    ScriptObject* names = stored->object;
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->prototype, g_object_prototype) << "a plain object of the standard library";
    const struct {
        const char* name;
        double index;
    } cases[] = {{"walker", 0}, {"keeper", 1}, {"helper", 0}, {"meadow", 0}, {"river", 1}};
    for (const auto& c : cases) {
        ScriptValue* v = object_find_slot(names, c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->real, c.index) << c.name;
    }
    EXPECT_EQ(object_find_slot(names, "nothing"), nullptr);
    release();
}

// Every kind of asset names its indices, and a name that two kinds use holds the index of the kind
// walked later: objects, sprites, sounds, backgrounds, paths, timelines, scripts, rooms.
TEST(AssetNames, SpritesSoundsBackgroundsAndPathsNameTheirIndicesInKindOrder)
{
    datafile::WorldDesc world =
        datafile::parse_world_description((std::string("header name=names systems=1 flags=0x8000") + GAME).c_str());
    // The parsed description may carry no options, so they are created before a flag is added; the
    // OR keeps flags already set.
    if (!world.game.options) world.game.options = datafile::OptionsDesc{};
    world.game.options->flags |= 1u << OPTION_NEW_AUDIO;
    asset_hooks_install();  // the sprite and background readers, as start-up joins them
    datafile::PicturesDesc pictures;
    datafile::SpriteDesc hero, click;
    hero.name = "hero";
    click.name = "click";
    pictures.sprites = {hero, click};
    datafile::BackgroundDesc sky;
    sky.name = "sky";
    pictures.backgrounds = {sky};
    pictures.write_backgrounds = true;
    datafile::PathDesc track, sky_path;
    track.name = "track";
    sky_path.name = "sky";
    datafile::SoundDesc empty;
    empty.empty = true;
    datafile::AudioDesc audio;
    // The empty slot still takes index 1, which makes keeper sound 2 and tune sound 4. The last
    // numbers skip it and run 0 to 3, matching the four entries added below.
    audio.sounds = {{false, "click", 101, ".wav", "a.wav", 0, 1.0f, 0, 0, 0},
                    empty,
                    {false, "keeper", 101, ".wav", "b.wav", 0, 1.0f, 0, 0, 1},
                    {false, "meadow", 101, ".wav", "c.wav", 0, 1.0f, 0, 0, 2},
                    {false, "tune", 101, ".wav", "d.wav", 0, 1.0f, 0, 0, 3}};
    const std::vector<uint8_t> tone(64, 0);
    for (int i = 0; i < 4; ++i) audio.entries.push_back(datafile::wav_file(1, 16, 8000, tone));
    // Each writer hands its description to the callback, which builds the next layer: audio, then
    // paths, pictures and finally the world. The innermost step copies the world and replaces only
    // its game, so what the outer writers passed down is kept.
    g_bytes = datafile::build_with_audio(world.game, audio, nullptr, [&](const datafile::GameDesc& g, datafile::Manifest* m) {
        return datafile::build_with_paths(g, {track, sky_path}, m, [&](const datafile::GameDesc& g2, datafile::Manifest* m2) {
            return datafile::build_with_pictures(g2, pictures, m2, nullptr,
                                                 [&](const datafile::GameDesc& g3, datafile::Manifest* m3) {
                                                     datafile::WorldDesc w = world;
                                                     w.game = g3;
                                                     return datafile::build_world(w, m3);
                                                 });
        });
    });
    g_link_resolver_test_seam = link_resolver_default();
    ASSERT_TRUE(load_fixture::load(g_bytes)) << load_error_text();
    ScriptValue* stored = object_find_slot(g_global_object, ASSET_NAMES_PROPERTY);
    ASSERT_NE(stored, nullptr);
    ScriptObject* names = stored->object;
    // Four names are shared by two kinds, and the later kind wins: click is sprite 1, then sound
    // 0, so it ends as 0. Walking the kinds the other way round would leave 1.
    const struct {
        const char* name;
        double index;
    } cases[] = {
        {"walker", 0},  // object
        {"hero", 0},    // sprite
        {"click", 0},   // sound 0 after sprite 1
        {"keeper", 2},  // sound 2 after object 1
        {"tune", 4},    // sound, past the empty slot
        {"track", 0},   // path
        {"sky", 1},     // path 1 after background 0
        {"meadow", 0},  // room 0 after sound 3
        {"helper", 0},  // script
    };
    for (const auto& c : cases) {
        ScriptValue* v = object_find_slot(names, c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->real, c.index) << c.name;
    }
    audio_group_table_free();
    audio_tables_free();
    release();
}

// Same game without the header flags: the property itself must be absent, not merely hold an empty
// object.
TEST(AssetNames, WithoutTheCollectorThereIsNone)
{
    load_world((std::string("header name=names systems=1") + GAME).c_str());
    EXPECT_EQ(object_find_slot(g_global_object, ASSET_NAMES_PROPERTY), nullptr);
    release();
}

}  // namespace
