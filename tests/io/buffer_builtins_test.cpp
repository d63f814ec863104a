// tests/io/buffer_builtins_test.cpp: the buffer table and the buffer built-ins as scripts call
// them: slots, index errors, reads past the end, asynchronous saves and loads in groups.
#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "io/async_request.h"
#include "io/buffer.h"
#include "io/buffer_builtins.h"
#include "io/buffer_groups.h"
#include "io/buffer_table.h"
#include "io/ds_map.h"
#include "io/ds_native.h"
#include "io/ds_registry.h"
#include "io/path_pattern_list.h"
#include "runtime/builtin_registry.h"
#include "runtime/error.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/io/buffer_folders.h"

namespace {

// A script argument that owns its value. The constructors are implicit so that a call can list
// plain numbers and texts in braces. Each one first puts the raw value into the released state, so
// the setter never meets undefined fields.
struct Arg {
    ScriptValue v;
    Arg(double d) { value_set_released(&v); value_set_real(&v, d); }
    Arg(int i) : Arg(double(i)) {}
    Arg(const char* t) { value_set_released(&v); value_set_string(&v, t); }
    // Lists and pairs copy their arguments, and every copy clears its value when destroyed.
    // `value_copy` gives the copy its own hold on a text; copying the fields alone would have two
    // destructors clear the same one.
    Arg(const Arg& o) { value_set_released(&v); value_copy(&v, &o.v); }
    ~Arg() { value_clear(&v); }
};

// Owns what a built-in answered together with whether it raised an error. Moving takes over the
// value and marks the source released, so only one destructor clears it.
struct Result {
    ScriptValue v;
    bool error = false;
    Result() { value_set_released(&v); }
    Result(Result&& o) noexcept : v(o.v), error(o.error) { value_set_released(&o.v); }
    ~Result() { value_clear(&v); }
    double real() const { return value_as_real(&v); }
    // A value of another kind gives "?" instead of reading a text that is not there, so a wrong
    // kind shows up as a failed comparison.
    std::string text() const { return value_kind(&v) == VALUE_STRING ? value_get_text(&v)->text : "?"; }
};

// Fixture that calls built-ins through their registry entries and stands in for the asynchronous
// dispatcher. `call` runs one built-in and reports its error flags; `dispatch` later carries out
// the requests that such calls left waiting. Each test ends by shutting the buffer table down, so
// the next one can count on indexes starting at 0.
class BufferBuiltins : public BufferFolders {
protected:
    void SetUp() override
    {
        BufferFolders::SetUp();
        // The registry outlives a single test, so finding one known name is enough to skip a
        // second registration.
        if (builtin_find("buffer_create") < 0) buffer_builtins_register();
        // Mechanism test: no dispatcher runs, so group requests wait to be taken by hand.
        saved_post = g_buffer_group_post;
        g_buffer_group_post = nullptr;
        g_no_dialogs = true;
        // Errors are trapped so that a failing built-in returns to the test and leaves its mark in
        // the global flags, which `call` reads.
        g_errors_trapped = 1;
        g_error_happened = 0;
    }
    void TearDown() override
    {
        // The buffers go first, while the hook is still off and errors are still trapped. The
        // globals are then restored, and the base fixture is torn down last, the reverse of the
        // set-up.
        buffer_shutdown();
        g_buffer_group_post = saved_post;
        g_errors_trapped = 0;
        g_error_happened = 0;
        g_error_shown = 0;
        g_error_abort_pending = 0;
        BufferFolders::TearDown();
    }
    void (*saved_post)(BufferGroupRequest*) = nullptr;
    // Calls a built-in by its script name; `error` says whether it raised a runtime error.
    static Result call(const char* name, std::initializer_list<Arg> args)
    {
        BuiltinFunction function = nullptr;
        int32_t argc = 0;
        EXPECT_TRUE(builtin_entry_get(builtin_find(name), nullptr, &function, &argc)) << name;
        // The number of arguments must match the registered count exactly, which is why the tests
        // spell out trailing values such as 0 and -1.
        EXPECT_EQ(argc, int32_t(args.size())) << name;
        // The values are copied field by field and never cleared here. The `Arg` objects still own
        // them and live until the calling statement ends, so they outlast the built-in's run.
        std::vector<ScriptValue> values;
        for (const Arg& a : args) values.push_back(a.v);
        Result r;
        // The flags are cleared before the call so that an older error is not counted, and again
        // afterwards so that an expected one does not affect whatever runs next.
        g_error_happened = 0;
        g_error_shown = 0;
        g_error_abort_pending = 0;
        function(&r.v, nullptr, nullptr, int32_t(values.size()), values.data());
        r.error = g_error_happened != 0 || g_error_shown != 0;
        g_error_happened = 0;
        g_error_shown = 0;
        g_error_abort_pending = 0;
        return r;
    }
    // Runs the requests waiting for the asynchronous list: their work, then their completion;
    // answers the event maps' {id, status, error}.
    static std::vector<std::vector<double>> dispatch()
    {
        // Work and completion run one after the other on this thread. The order matters: the work
        // sets the status that completion reports, and the event map must be read before it is
        // destroyed.
        std::vector<std::vector<double>> events;
        for (BufferGroupRequest* r : buffer_group_requests_take()) {
            buffer_group_work(r);
            EXPECT_EQ(r->status, ASYNC_STATUS_DONE);
            int32_t map = -1;
            EXPECT_EQ(buffer_group_complete(r, &map), 72);
            std::vector<double> values;
            for (const char* key : {"id", "status", "error"}) {
                ScriptValue k;
                value_set_released(&k);
                value_set_string(&k, key);
                const DsMapEntry* e = ds_map_find(g_ds_maps.slots[map], &k);
                // A missing key is recorded as -99, which no test expects, so it fails a
                // comparison instead of passing as a real 0.
                values.push_back(e ? value_as_real(&e->value) : -99);
                value_clear(&k);
            }
            // The event map and the request both belong to whoever dispatches, so each is released
            // here once its values have been taken.
            ds_map_destroy_by_index(map);
            events.push_back(values);
            delete r;
        }
        return events;
    }
};

TEST_F(BufferBuiltins, SlotsGrowByDoublingAndAreReused)
{
    // Indexes 0 to 32 make 33 buffers, one more than 32 slots can hold, so the capacity becomes
    // 64.
    for (int i = 0; i <= 32; ++i) EXPECT_EQ(call("buffer_create", {8, 1, 1}).real(), i);
    EXPECT_EQ(buffer_table_capacity(), 64);
    EXPECT_EQ(buffer_count_live(), 33);
    // The freed slot 5 is handed out again before the unused slot 33. A script that keeps an old
    // index may therefore find a different buffer behind it.
    call("buffer_delete", {5});
    EXPECT_EQ(call("buffer_create", {8, 1, 1}).real(), 5);
    call("buffer_delete", {500});  // nothing to delete: no error
    EXPECT_EQ(buffer_find_by_data(buffer_get(7)->data), buffer_get(7));
}

TEST_F(BufferBuiltins, BadArgumentsRaiseErrorsAndCreateNothing)
{
    struct Case {
        const char* name;
        std::initializer_list<Arg> args;
    };
    // The table is empty here, so indexes such as 3, -1 and 99 name no buffer. The creation cases
    // cover a negative size, an unaccepted type and alignments of 0 and 2048. In the largest one,
    // 2147483647 rounded up to a multiple of 1024 would be 2147483648, one more than an int32
    // holds.
    const Case errors[] = {
        {"buffer_create", {-1, 0, 1}},
        {"buffer_create", {8, 5, 1}},
        {"buffer_create", {8, 0, 0}},
        {"buffer_create", {8, 0, 2048}},
        {"buffer_create", {2147483647.0, 0, 1024}},
        {"buffer_write", {3, 1, 1}},
        {"buffer_read", {3, 1}},
        {"buffer_get_size", {-1}},
        {"buffer_md5", {99, 0, -1}},
        {"buffer_group_begin", {"a/b"}},
        {"buffer_group_begin", {"tab\there"}},
        {"buffer_group_end", {}},
        {"buffer_compress", {4, 0, -1}},
        {"buffer_create_from_vertex_buffer", {0, 1, 1}},  // no vertex buffers exist yet
        {"buffer_copy_from_vertex_buffer", {0, 0, 1, 0, 0}},
    };
    for (const Case& c : errors) {
        Result r = call(c.name, c.args);
        EXPECT_TRUE(r.error) << c.name;
    }
    // Every refused creation must leave no slot behind.
    EXPECT_EQ(buffer_count_live(), 0);
    const int32_t b = int32_t(call("buffer_create", {4, 0, 1}).real());
    // A refused resize leaves the buffer as it was, still with its 4 bytes.
    EXPECT_TRUE(call("buffer_resize", {b, 2147483647.0}).error);
    EXPECT_EQ(buffer_get(b)->size, 4);
    // A read past the end raises the error and answers 0.
    call("buffer_seek", {b, 0, 4});
    Result past = call("buffer_read", {b, 1});
    EXPECT_TRUE(past.error);
    EXPECT_EQ(past.real(), 0);
    EXPECT_TRUE(call("buffer_copy", {b, 0, 4, b, 0}).error);
}

TEST_F(BufferBuiltins, ValuesRoundTripThroughTheBuiltins)
{
    // The buffer starts with a single byte and has to grow with the writes below.
    const double b = call("buffer_create", {1, 1, 1}).real();
    // 4000000000 is above the int32 maximum of 2147483647, so it comes back intact only if type 5
    // is stored and read as unsigned.
    EXPECT_EQ(call("buffer_write", {b, 5, 4000000000.0}).real(), 0);
    EXPECT_EQ(call("buffer_write", {b, 11, "hello"}).real(), 0);
    // An unsupported type answers -1 and writes nothing. The position afterwards is 10: 4 bytes
    // for the number and 6 for "hello" with its terminator.
    EXPECT_EQ(call("buffer_write", {b, 14, 1}).real(), -1);
    EXPECT_EQ(call("buffer_tell", {b}).real(), 10);
    call("buffer_seek", {b, 0, 0});
    EXPECT_EQ(call("buffer_read", {b, 5}).real(), 4000000000.0);
    EXPECT_EQ(call("buffer_read", {b, 11}).text(), "hello");
    // Offset 4 is the first byte after the number, the "h" of the text. Peeking takes an offset of
    // its own and needs no seek.
    EXPECT_EQ(call("buffer_peek", {b, 4, 1}).real(), 'h');
    call("buffer_poke", {b, 0, 1, 9});
    EXPECT_EQ(call("buffer_peek", {b, 0, 1}).real(), 9);
    EXPECT_EQ(call("buffer_get_type", {b}).real(), 1);
    EXPECT_EQ(call("buffer_get_type", {"0"}).real(), -1);  // not a number
    EXPECT_EQ(call("buffer_get_alignment", {b}).real(), 1);
    EXPECT_EQ(call("buffer_sizeof", {9}).real(), 8);
    // `buffer_exists` accepts a text that holds a number, so "0" finds the first buffer, while
    // `buffer_get_type` above answers -1 for the same text. The last entry is the plain index 0.
    for (const auto& [argument, exists] : {std::pair<Arg, bool>{"0", true}, {"7", false}, {-1, false}, {b, true}}) {
        const Result r = call("buffer_exists", {argument});
        EXPECT_EQ(value_as_bool(&r.v), exists);
    }
    Result address = call("buffer_get_address", {b});
    EXPECT_EQ(value_kind(&address.v), VALUE_PTR);
    EXPECT_EQ(address.v.ptr, buffer_get(0)->data);
    // base64 and compression make new buffers.
    const std::string text = call("buffer_base64_encode", {b, 0, -1}).text();
    // The decoded buffer is hashed whole, but `b` only over its 10 used bytes, so any spare
    // storage it has cannot affect the comparison.
    const double decoded = call("buffer_base64_decode", {text.c_str()}).real();
    EXPECT_EQ(call("buffer_md5", {decoded, 0, -1}).text(), call("buffer_md5", {b, 0, 10}).text());
    EXPECT_EQ(call("buffer_base64_decode", {"!!"}).real(), -1);
    const double packed = call("buffer_compress", {b, 0, -1}).real();
    const double unpacked = call("buffer_decompress", {packed}).real();
    EXPECT_EQ(call("buffer_sha1", {unpacked, 0, -1}).text(), call("buffer_sha1", {b, 0, 10}).text());
    EXPECT_EQ(call("buffer_get_size", {unpacked}).real(), 10);
    // Files.
    call("buffer_save", {b, "whole.bin"});
    const double loaded = call("buffer_load", {"whole.bin"}).real();
    EXPECT_EQ(call("buffer_get_size", {loaded}).real(), 10);
    EXPECT_EQ(call("buffer_get_type", {loaded}).real(), BUFFER_GROW);
    // A failed load must not keep a slot, so the number of live buffers has to be the same before
    // and after it.
    const int32_t live = buffer_count_live();
    EXPECT_EQ(call("buffer_load", {"missing.bin"}).real(), -1);
    EXPECT_EQ(buffer_count_live(), live);
}

// A file save answers whether the file was written; one that was not (a file where a folder of
// its path should be, a name outside the sandbox) answers 0 and names the file on the error
// channel.
TEST_F(BufferBuiltins, FileSavesAnswerWhetherTheFileWasWritten)
{
    TextBufferChannel errors;
    OutputChannel* kept = g_log_error;
    // The channel is a local object, so the old one must be put back before the test ends; the
    // global pointer would otherwise outlive what it points to.
    g_log_error = &errors;
    const double b = call("buffer_create", {4, BUFFER_FIXED, 1}).real();
    // Stored with the low byte first, this number reads as "abcd" in the file. The region cases
    // take 2 bytes from offset 1, which gives "bc".
    call("buffer_write", {b, 5, 0x64636261});
    // "taken" is a plain file, so no path can lead through it as a folder, and the system's reason
    // "Not a directory" is expected in the message.
    python_peer::write_file(save + "/taken", "a file");
    struct Case {
        const char* name;
        double offset;  // -1: the whole buffer through buffer_save
        bool written;
        const char* why;
    };
    const Case cases[] = {
        {"maps/whole.bin", -1, true, ""},
        {"maps/part.bin", 1, true, ""},
        {"taken/whole.bin", -1, false, "Not a directory"},
        {"taken/part.bin", 1, false, "Not a directory"},
        {"../../outside.bin", -1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The channel collects the text of all calls, so the length before this one is needed to
        // cut out just its own message.
        const std::string before = errors.text ? errors.text : "";
        const Result r = c.offset < 0 ? call("buffer_save", {b, c.name}) : call("buffer_save_region", {b, c.name, c.offset, 2});
        // A failed save is no runtime error: the script goes on, gets a real 0 and finds the
        // reason only on the error channel.
        EXPECT_FALSE(r.error);
        EXPECT_EQ(value_kind(&r.v), VALUE_REAL);
        EXPECT_EQ(r.real(), c.written ? 1 : 0);
        const std::string line = std::string(errors.text ? errors.text : "").substr(before.size());
        if (c.written) {
            EXPECT_EQ(line, "");
            EXPECT_EQ(saved(c.name), c.offset < 0 ? "abcd" : "bc");
        } else {
            // The message must name the built-in, the buffer index and the file as the script gave
            // it. For the name outside the sandbox `why` is empty, so only the part before the
            // reason is checked.
            EXPECT_NE(line.find(std::string(c.offset < 0 ? "buffer_save:" : "buffer_save_region:") +
                                " cannot write buffer " + std::to_string(int(b)) + " to the file \"" + c.name + "\": " + c.why),
                      std::string::npos)
                << line;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(save + "/../../outside.bin"));
    EXPECT_EQ(call("buffer_save", {b + 1, "x.bin"}).real(), 0);  // the index error
    g_log_error = kept;
}

TEST_F(BufferBuiltins, GroupSavesWriteIntoTheGroupsFolderAndReportOneEvent)
{
    const double a = call("buffer_create", {4, 1, 1}).real();
    const double b = call("buffer_create", {4, 1, 1}).real();
    // Four equal bytes, 0x41 being "A" and 0x42 "B", make the files readable as text whatever the
    // byte order.
    call("buffer_write", {a, 6, 0x41414141});
    call("buffer_write", {b, 6, 0x42424242});
    call("buffer_group_begin", {"slot1"});
    // Inside an open group a save answers -1, since only the group as a whole gets an id, which
    // `buffer_group_end` returns.
    EXPECT_EQ(call("buffer_save_async", {a, "a.bin", 0, -1}).real(), -1);
    // Offset 1 and length 2 select the middle of the four bytes, so the file holds just "BB".
    EXPECT_EQ(call("buffer_save_async", {b, "b.bin", 1, 2}).real(), -1);
    const double id = call("buffer_group_end", {}).real();
    EXPECT_GE(id, 0);
    const auto events = dispatch();
    ASSERT_EQ(events.size(), 1u);
    // Two files make a single event, with the group's id, status 1 for success and error 0.
    EXPECT_EQ(events[0], (std::vector<double>{id, 1, 0}));
    EXPECT_EQ(saved("slot1/a.bin"), "AAAA");
    EXPECT_EQ(saved("slot1/b.bin"), "BB");

    // A single save goes to the default group; a load group fills its buffers. Request ids come
    // from the running id counter that every asynchronous request shares.
    g_async_node_counter = 40;
    const double single = call("buffer_save_async", {a, "c.bin", 0, -1}).real();
    // Outside a group the save is a request of its own: it takes the counter's value, 40, and
    // moves the counter to 41.
    EXPECT_EQ(single, 40);
    EXPECT_EQ(g_async_node_counter, 41);
    EXPECT_EQ(dispatch(), (std::vector<std::vector<double>>{{single, 1, 0}}));
    EXPECT_EQ(saved("default/c.bin"), "AAAA");
    // This buffer starts empty, so the load has to enlarge it to hold the 4 bytes of "a.bin". The
    // other one receives its two bytes at offset 3.
    const double target = call("buffer_create", {0, 1, 1}).real();
    const double other = call("buffer_create", {8, 0, 1}).real();
    call("buffer_group_begin", {"slot1"});
    call("buffer_load_async", {target, "a.bin", 0, -1});
    call("buffer_load_async", {other, "b.bin", 3, -1});
    EXPECT_TRUE(call("buffer_delete", {target}).error);  // one pending load: the buffer stays
    EXPECT_NE(buffer_get(int32_t(target)), nullptr);
    call("buffer_group_end", {});
    const auto loads = dispatch();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0][1], 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_get(int32_t(target))->data), 4), "AAAA");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_get(int32_t(other))->data + 3), 2), "BB");
    // The pending count goes up when the load is requested, even before the group is closed, and
    // is back at 0 after completion. Only then can the buffer be deleted.
    EXPECT_EQ(buffer_get(int32_t(target))->pending_operations, 0);
    EXPECT_FALSE(call("buffer_delete", {target}).error);

    // A missing file reports failure; mixing loads into a save group is an error.
    call("buffer_load_async", {other, "nothing.bin", 0, -1});
    EXPECT_EQ(dispatch()[0][1], 0);
    // The group already holds a save, so the load is refused, and so is a second begin while it is
    // open. Neither error closes the group: it can still be ended, and the last dispatch carries
    // out its save and deletes the request.
    call("buffer_group_begin", {"g"});
    call("buffer_save_async", {a, "x.bin", 0, -1});
    EXPECT_TRUE(call("buffer_load_async", {a, "x.bin", 0, -1}).error);
    EXPECT_TRUE(call("buffer_group_begin", {"h"}).error);
    call("buffer_group_end", {});
    dispatch();
}

TEST_F(BufferBuiltins, GroupsAndOptionsWriteNothingOutsideTheSaveFolder)
{
    const double a = call("buffer_create", {4, 1, 1}).real();
    call("buffer_write", {a, 6, 1});
    // The escape is tried in two ways, through the group's name here and through the file names in
    // the "ok" group below. From that group's folder, "../../x.bin" would land beside the save
    // folder and the other name one level higher.
    call("buffer_group_begin", {".."});
    call("buffer_save_async", {a, "escape.bin", 0, -1});
    call("buffer_group_end", {});
    call("buffer_group_begin", {"ok"});
    call("buffer_save_async", {a, "../../x.bin", 0, -1});
    call("buffer_save_async", {a, "../../../outside.bin", 0, -1});
    call("buffer_group_end", {});
    // Calls that refuse at once would leave no request to check, so the loop accepts any number of
    // events but demands status 0 from each. The walk at the end looks at the disk itself.
    for (const auto& e : dispatch()) EXPECT_EQ(e[1], 0);
    // The allow-list option takes only folders inside the save folder.
    EXPECT_EQ(call("buffer_group_option", {"allow_write_folder", "/"}).real(), 0);
    EXPECT_EQ(call("buffer_group_option", {"allow_write_folder", (root + "/").c_str()}).real(), 0);
    // The answer 0 alone does not prove that nothing was added, so the list is also asked about
    // paths under both refused folders.
    EXPECT_FALSE(path_prefix_list_match(g_write_allow_list, (root + "/x.bin").c_str()));
    EXPECT_FALSE(path_prefix_list_match(g_write_allow_list, "/etc/x"));
    call("buffer_group_option", {"allow_write_folder", "inside"});
    // A relative name is taken as a folder inside the save folder, and files below it then match
    // by prefix.
    EXPECT_TRUE(path_prefix_list_match(g_write_allow_list, (save + "/inside/x.bin").c_str()));
    EXPECT_EQ(call("buffer_group_option", {"title", "My saves"}).real(), 1);
    EXPECT_EQ(call("buffer_group_option", {"show_dialog", 1}).real(), 1);
    EXPECT_EQ(call("buffer_group_option", {"slot", 3}).real(), 0);
    EXPECT_EQ(call("buffer_group_option", {"no such option", 3}).real(), 0);
    // Python lists every file under the root that is not below the save folder, which would also
    // reveal a file written under an unexpected name.
    std::string walk;
    ASSERT_TRUE(python_run_code("import os, sys\nfor d, _, files in os.walk(sys.argv[1]):\n"
                                "    for f in files:\n"
                                "        p = os.path.join(d, f)\n"
                                "        if not p.startswith(sys.argv[2] + '/'): print(os.path.relpath(p, sys.argv[1]))\n",
                                {root, save}, walk));
    EXPECT_EQ(walk, "game/game.dat\n") << "only the data file lies outside the save folder";
    EXPECT_EQ(std::filesystem::exists(save + "/ok/../../x.bin"), false);
}

}  // namespace
