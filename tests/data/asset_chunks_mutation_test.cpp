// tests/data/asset_chunks_mutation_test.cpp: every word of the OBJT, SCPT and TMLN chunks rewritten: the load answers or refuses, never crashes.
#include <gtest/gtest.h>

#include "data/object_table.h"
#include "data/script_store.h"
#include "data/timeline.h"
#include "tests/data/asset_fixture.h"

using asset_fixture::Game;

namespace {

// Loads copies of one small valid game, each with a single word overwritten, and expects either a
// usable load or a refusal with an error text. Each asset list holds an empty slot beside filled
// ones, so both forms get rewritten. Stores are freed between loads.
Game make_game()
{
    Game g;
    g.code(".global last\n.code a\n push.d 1\n pop.v.d global.last\n.code b\n push.d 2\n pop.v.d global.last\n");
    datafile::ObjectDesc parent;
    parent.name = "parent";
    parent.events = {{3, 0, 0}, {4, 1, 1}};
    parent.points = {{1, 1}};
    datafile::ObjectDesc child;
    child.name = "child";
    child.parent = 0;
    child.events = {{0, 0, 1}};
    datafile::ObjectDesc empty;
    empty.empty = true;
    g.assets.objects = {parent, child, empty};
    g.assets.scripts = {{false, "s", 0}, {true, "", -1}};
    g.assets.timelines = {{false, "t", {{1, 0}, {5, 1}}}, {true, "", {}}};
    return g;
}

TEST(AssetChunks, EveryRewrittenWordLoadsOrIsALoadError)
{
    Game g = make_game();
    datafile::Manifest m;
    // The lambda's load must come first: it fills desc.codes and desc.variables from the assembled
    // listing, which this build then writes while recording chunk offsets in m.
    const std::vector<uint8_t> good = datafile::build_with_assets(
        [&] {
            EXPECT_TRUE(g.load()) << load_error_text();
            return g.desc;
        }(),
        g.assets, &m);
    asset_fixture::world_reset();
    int loads = 0, refused = 0;
    for (const auto& c : m.chunks) {
        if (c.tag != "OBJT" && c.tag != "SCPT" && c.tag != "TMLN") continue;
        for (uint32_t at = c.offset; at + 4 <= c.offset + c.length; at += 4) {
            // Size - 2 makes a four-byte read run two bytes past the end, size + 64 lies wholly
            // outside, and c.offset points back into the file.
            for (uint32_t value : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, m.size - 2, m.size + 64, c.offset}) {
                std::vector<uint8_t> bytes = good;
                datafile::poke_u32(bytes, at, value);
                g_link_resolver_test_seam = link_resolver_default();
                const bool ok = load_fixture::load(bytes);
                ++loads;
                if (!ok) {
                    ++refused;
                    EXPECT_FALSE(load_error_text().empty()) << c.tag << " +" << (at - c.offset);
                } else {
                    // Whatever loaded can be walked.
                    for (int32_t i = 0; i < object_count(); ++i) (void)object_name(i);
                    for (int32_t i = 0; i < timeline_count(); ++i)
                        if (Timeline* t = timeline_get(i)) (void)timeline_moment_count(t);
                    (void)script_find("s");
                }
                // Runs after a refusal too, so nothing stored before the error reaches the next
                // load.
                asset_fixture::world_reset();
            }
        }
    }
    // Without these floors the test would pass even if no chunk tag matched.
    EXPECT_GT(loads, 100);
    EXPECT_GT(refused, 10);
}

}  // namespace
