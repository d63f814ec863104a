// tests/io/ds_machine_key_test.cpp: machine-bound map files and buffers: round trips on this
// machine, the record's tail as python decodes it, refusal of altered keys, short files and
// other machines' records, and a mutation fuzz of the record.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "io/buffer_builtins.h"
#include "io/buffer_table.h"
#include "io/ds_builtins.h"
#include "io/ds_destroy_all.h"
#include "io/ds_machine_key.h"
#include "io/platform_actions.h"
#include "tests/io/buffer_folders.h"
#include "tests/io/builtin_call.h"
#include "tests/io/python_peer.h"

namespace {

using builtin_call::call;

// Saves and loads maps through the script built-ins, called by name, and looks at the saved bytes
// in between. A record is an 80-character key taken from the machine id, followed by base64 text
// that holds the map as JSON with a closing zero byte. The fixture points the machine id path at a
// file of its own, so a test can turn into another machine by rewriting that file. The tests alter
// the key, the length or the tail of a good record and expect a load to give a map id or -1.
class MachineBoundMaps : public BufferFolders {
protected:
    builtin_call::TrapErrors trap;
    std::string saved_id_path;
    void SetUp() override
    {
        BufferFolders::SetUp();
        // Registered built-ins outlast a single test, so they are registered only when a lookup by
        // name does not find them.
        if (builtin_find("ds_map_create") < 0) ds_builtins_register();
        if (builtin_find("buffer_create") < 0) buffer_builtins_register();
        saved_id_path = g_machine_id_path;
        g_machine_id_path = root + "/machine-id";
        python_peer::write_file(g_machine_id_path, "11112222333344445555666677778888\n");
    }
    void TearDown() override
    {
        g_machine_id_path = saved_id_path;
        ds_destroy_all();
        buffer_shutdown();
        BufferFolders::TearDown();
    }
    // The accented letter is two bytes of UTF-8 and the quotes need escaping in JSON, so both must
    // survive the trip. 12.5 is exact in binary and can be compared with ==.
    double make_map()
    {
        const double id = call("ds_map_create", {}).real();
        call("ds_map_set", {id, "name", "caf\xC3\xA9 \"quoted\""});
        call("ds_map_set", {id, "score", 12.5});
        return id;
    }
    void expect_map(double id)
    {
        // A failed load gives -1. ASSERT ends only this helper, so the calling test runs on.
        ASSERT_GE(id, 0);
        EXPECT_EQ(call("ds_map_size", {id}).real(), 2);
        EXPECT_EQ(call("ds_map_find_value", {id, "name"}).text(), "caf\xC3\xA9 \"quoted\"");
        EXPECT_EQ(call("ds_map_find_value", {id, "score"}).real(), 12.5);
    }
};

TEST_F(MachineBoundMaps, RoundTripsAndTheRecordsTail)
{
    const double id = make_map();
    call("ds_map_secure_save", {id, "saves/m.dat"});
    const double back = call("ds_map_secure_load", {"saves/m.dat"}).real();
    // Loading makes a new map and leaves the saved one in place.
    EXPECT_NE(back, id);
    expect_map(back);
    const std::string record = saved("saves/m.dat");
    ASSERT_GT(record.size(), 80u);
    EXPECT_EQ(record.substr(0, 80), ds_machine_key());
    // Decodes the tail without using the program's own reader. The one zero byte must be the last,
    // and the parsed values are compared, so the order of the keys and the spacing do not matter.
    EXPECT_EQ(python_peer::run("import base64, json, sys\n"
                               "tail = base64.b64decode(sys.stdin.buffer.read()[80:])\n"
                               "assert tail.endswith(b'\\0') and b'\\0' not in tail[:-1]\n"
                               "print(json.loads(tail[:-1].decode()) == {'name': 'caf\\u00e9 \"quoted\"', 'score': 12.5})\n",
                               record),
              "True\n");

    const double buffer = call("buffer_create", {16, 1, 1}).real();  // a growing buffer
    EXPECT_GE(call("ds_map_secure_save_buffer", {id, buffer}).real(), 0);
    // Back to the start, so that the load reads the record just written.
    call("buffer_seek", {buffer, 0, 0});
    expect_map(call("ds_map_secure_load_buffer", {buffer}).real());
    EXPECT_EQ(call("ds_map_secure_load_buffer", {9999}).real(), -1);
    EXPECT_EQ(call("ds_map_secure_save_buffer", {id, 9999}).real(), -1);

    // A missing map saves the default text, which loads as an empty map.
    call("ds_map_secure_save", {4242, "empty.dat"});
    const double empty = call("ds_map_secure_load", {"empty.dat"}).real();
    ASSERT_GE(empty, 0);
    EXPECT_EQ(call("ds_map_size", {empty}).real(), 0);
    EXPECT_EQ(call("ds_map_secure_load", {"nowhere.dat"}).real(), -1);
}

TEST_F(MachineBoundMaps, AlteredKeysShortFilesAndOtherMachinesAreRefused)
{
    call("ds_map_secure_save", {make_map(), "m.dat"});
    const std::string record = saved("m.dat");
    for (size_t i = 0; i < 80; ++i) {
        std::string bad = record;
        // Flipping the lowest bit always gives a different byte. Each round starts from a fresh
        // copy, so exactly one key byte is wrong and the tail is still good.
        bad[i] = char(bad[i] ^ 0x01);
        python_peer::write_file(save + "/bad.dat", bad);
        EXPECT_EQ(call("ds_map_secure_load", {"bad.dat"}).real(), -1) << i;
    }
    for (size_t length : {0, 1, 79}) {
        python_peer::write_file(save + "/short.dat", record.substr(0, length));
        EXPECT_EQ(call("ds_map_secure_load", {"short.dat"}).real(), -1) << length;
    }
    // Exactly the key: an empty text, which is not JSON.
    python_peer::write_file(save + "/key_only.dat", record.substr(0, 80));
    EXPECT_EQ(call("ds_map_secure_load", {"key_only.dat"}).real(), -1);
    // Another machine's text gives another key.
    python_peer::write_file(g_machine_id_path, "99998888777766665555444433332222\n");
    // The key follows the file as it is now, even though an earlier key was already worked out in
    // this process. The untouched m.dat is therefore refused below.
    EXPECT_NE(ds_machine_key(), record.substr(0, 80));
    EXPECT_EQ(call("ds_map_secure_load", {"m.dat"}).real(), -1);
}

TEST_F(MachineBoundMaps, MutatedRecordsLoadOrFailCleanly)
{
    call("ds_map_secure_save", {make_map(), "m.dat"});
    const std::string record = saved("m.dat");
    // A fixed seed, so a failing round can be run again.
    std::mt19937 rng(109);
    static const char NOISE[] = "ABCxyz0189+/=\0\xFF{}\"";
    // The length is passed because the noise has a zero byte in it; built from the pointer alone,
    // the string would stop after the 13 characters before it. The - 1 drops the closing zero.
    const std::string noise(NOISE, sizeof NOISE - 1);
    for (int round = 0; round < 300; ++round) {
        std::string bad = record;
        // Each change starts at byte 80 or later, so the key stays valid and the damage reaches
        // the decoding and parsing. The record must be longer than 80 bytes, or the remainders
        // would divide by zero.
        switch (rng() % 4) {
        case 0: bad.resize(80 + rng() % (bad.size() - 80)); break;
        // The noise byte may equal the one it replaces, so a round can still load.
        case 1: bad[80 + rng() % (bad.size() - 80)] = noise[rng() % noise.size()]; break;
        case 2: bad.insert(80 + rng() % (bad.size() - 80), std::string(1 + rng() % 8, noise[rng() % noise.size()])); break;
        default:
            for (size_t i = 80; i < bad.size(); ++i) bad[i] = char(rng());
        }
        python_peer::write_file(save + "/fuzz.dat", bad);
        const double id = call("ds_map_secure_load", {"fuzz.dat"}).real();
        EXPECT_TRUE(id == -1 || id >= 0);
        if (id >= 0) call("ds_map_destroy", {id});
    }
}

}  // namespace
