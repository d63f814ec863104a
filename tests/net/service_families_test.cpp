// tests/net/service_families_test.cpp: the online-service built-ins against the fake library:
// statistics and achievements with the store after each change, leaderboards (finds, waiting
// operations, the entries text read by python3's json), cloud files, user-made items, user
// names, and the failure table (interfaces missing, refused requests, failure flags).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "io/base64.h"
#include "io/buffer.h"
#include "io/buffer_builtins.h"
#include "io/buffer_table.h"
#include "io/ds_native.h"
#include "io/sandbox.h"
#include "runtime/value_array.h"
#include "tests/net/service_fixture.h"
#include "tests/support/python_run.h"

namespace {

using namespace service_test;
namespace fs = std::filesystem;

// Fixture giving each test its own directory tree: a game folder, a data folder and, under that,
// the save folder "Online". The sandbox settings are global, so they are reset both before a test
// configures them and after it ends, which keeps one test's allowed paths out of the next.
class ServiceFamilies : public ServiceTest {
protected:
    // All three are kept without a trailing slash. Tests append "/name" to them, and the assertion
    // in SetUp adds the slash before comparing save with the sandbox's own answer.
    std::string root, game, save;

    void SetUp() override
    {
        ServiceTest::SetUp();
        // The temporary directory may be a symbolic link. Tests compare resolved paths as exact
        // text, so root is built from the resolved form. Passing nullptr makes realpath allocate
        // the result, which has to be freed below once it has been copied into root.
        char* real = realpath(::testing::TempDir().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        // The test name and the process id together keep tests, and parallel runs of the same
        // test, out of each other's directories.
        root = std::string(real) + "/service_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(getpid());
        std::free(real);
        fs::remove_all(root);
        game = root + "/game";
        fs::create_directories(game);
        fs::create_directories(root + "/xdg-data");
        std::ofstream(game + "/game.dat") << "FORM";
        // Set before the sandbox is configured, so that the save folder comes out below root and
        // not in the real data folder of the user running the tests. The assertion further down
        // checks this before any test writes there.
        setenv("XDG_DATA_HOME", (root + "/xdg-data").c_str(), 1);
        sandbox_reset();
        sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
        sandbox_set_game("Online", false, false);
        save = root + "/xdg-data/Online";
        ASSERT_EQ(save_directory_get(), save + "/");
        // Tests write into this folder with plain streams, which do not create directories, so it
        // has to exist beforehand.
        fs::create_directories(save);
    }
    void TearDown() override
    {
        // The base fixture goes first and the directory tree last, the reverse of SetUp, so
        // nothing is torn down while its files are already gone.
        ServiceTest::TearDown();
        buffer_shutdown();
        sandbox_reset();
        fs::remove_all(root);
    }
    // Callers note calls.size() as a mark, act, and then pass the mark to get just the library
    // calls made since. The result is a copy, so it stays as it was when later steps append more
    // calls.
    std::vector<std::string> calls_since(size_t from) const
    {
        return std::vector<std::string>(state->calls.begin() + long(from), state->calls.end());
    }
};

// The table in this test is one continuous story: a row reads what earlier rows wrote, so rows
// cannot be reordered or removed on their own.
TEST_F(ServiceFamilies, StatisticsAndAchievementsStoreAfterEachChange)
{
    state->ints = {{"kills", 3}};
    state->reals = {{"distance", 1.5f}, {"speed", 0}};
    state->achievements = {{"first", false}};
    start();
    // Nothing answers before the statistics arrive.
    EXPECT_EQ(result_real(call("service_stats_ready")), 0);
    // The refused write must leave no trace: kills starts at 3, the set to 4 answers 0, and the
    // first row of the table below still reads 3.
    EXPECT_EQ(result_real(call("service_stat_get_int", {text("kills")})), 0);
    EXPECT_EQ(result_real(call("service_stat_set_int", {text("kills"), real(4)})), 0);
    step();
    EXPECT_EQ(result_real(call("service_stats_ready")), 1);
    // The arguments come from a function without captures, which converts to a plain function
    // pointer, so each row's values are built at the moment of its call.
    struct Case {
        const char* builtin;
        std::vector<ScriptValue> (*args)();
        double answer;
    };
    // The numbers show the conversions. Setting kills to 7.9 reads back as 7, because an integer
    // statistic drops the fraction. The value 2.25 is exact in a float, so it returns unchanged.
    // An update of 10 over 4 gives a speed of 10 / 4 = 2.5. Unknown names such as "missing" and
    // "none" answer 0.
    const Case cases[] = {
        {"service_stat_get_int", [] { return std::vector<ScriptValue>{text("kills")}; }, 3},
        {"service_stat_set_int", [] { return std::vector<ScriptValue>{text("kills"), real(7.9)}; }, 1},
        {"service_stat_get_int", [] { return std::vector<ScriptValue>{text("kills")}; }, 7},
        {"service_stat_set_int", [] { return std::vector<ScriptValue>{text("missing"), real(1)}; }, 0},
        {"service_stat_set_real", [] { return std::vector<ScriptValue>{text("distance"), real(2.25)}; }, 1},
        {"service_stat_get_real", [] { return std::vector<ScriptValue>{text("distance")}; }, 2.25},
        {"service_stat_get_real_2", [] { return std::vector<ScriptValue>{text("distance")}; }, 2.25},
        {"service_stat_update_rate", [] { return std::vector<ScriptValue>{text("speed"), real(10), real(4)}; }, 1},
        {"service_stat_get_real", [] { return std::vector<ScriptValue>{text("speed")}; }, 2.5},
        {"service_achievement_get", [] { return std::vector<ScriptValue>{text("first")}; }, 0},
        {"service_achievement_set", [] { return std::vector<ScriptValue>{text("first")}; }, 1},
        {"service_achievement_get", [] { return std::vector<ScriptValue>{text("first")}; }, 1},
        {"service_achievement_clear", [] { return std::vector<ScriptValue>{text("first")}; }, 1},
        {"service_achievement_get", [] { return std::vector<ScriptValue>{text("first")}; }, 0},
        {"service_achievement_set", [] { return std::vector<ScriptValue>{text("none")}; }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(result_real(call(c.builtin, c.args())), c.answer) << c.builtin;
    // The table made five accepted changes, yet none of them stored anything by itself. Storing is
    // left to the step, so the five changes cost a single store call.
    EXPECT_EQ(state->store_calls, 0);
    step();
    EXPECT_EQ(state->store_calls, 1);
    step();
    EXPECT_EQ(state->store_calls, 1) << "nothing changed since";
    // A failed store is tried again at the next step.
    state->store_failures = 1;
    // The reset counts as a change, so the next step stores. That attempt fails but is still
    // counted, giving 2. The pending change survives the failure, the following step brings the
    // count to 3, and after that success a further step leaves it at 3.
    EXPECT_EQ(result_real(call("service_stats_reset_all")), 1);
    step();
    EXPECT_EQ(state->store_calls, 2);
    step();
    EXPECT_EQ(state->store_calls, 3);
    step();
    EXPECT_EQ(state->store_calls, 3);
    EXPECT_EQ(state->ints["kills"], 0);
    EXPECT_FALSE(state->achievements["first"]);
}

// Checks that the application id carried by a notification is compared with our own before the
// notification has any effect.
TEST_F(ServiceFamilies, NotificationsForAnotherApplicationAreIgnored)
{
    state->other_app = true;
    state->items.push_back(FakeItem{});
    start();
    // Two steps are more than the single one after which statistics are ready in the test above,
    // so a 0 here is not a matter of waiting longer.
    step(2);
    EXPECT_EQ(result_real(call("service_stats_ready")), 0);
    // The item number 99 is as plausible as the one used below; only the application id, one
    // higher than ours, differs from an acceptable note. Both kinds sent with it must give no
    // event.
    const ServiceItemNote note{state->app_id + 1, 99};
    fake.notify(SERVICE_KIND_ITEM_INSTALLED, &note, sizeof note);
    fake.notify(SERVICE_KIND_ITEM_NOTE_A, &note, sizeof note);
    EXPECT_TRUE(step().empty());
    // The counterpart to the foreign notes: with our own id the same structure does produce an
    // event, which shows that the silence before came from the id and not from notes being lost.
    const ServiceItemNote ours{state->app_id, 98};
    fake.notify(SERVICE_KIND_ITEM_NOTE_B, &ours, sizeof ours);
    const std::vector<Event> got = step();
    ASSERT_EQ(got.size(), 1u);
    // In these tests a "#" before a number marks a 64-bit integer value, while ordinary reals are
    // written bare and strings stand in single quotes.
    EXPECT_EQ(got[0], (Event{{"event_type", "'item_removed'"}, {"item_id", "#98"}}));
}

// Follows one board through its waiting, known and not found states. Upload ids run on through the
// whole test (0, 1, 2, 3), so inserting an upload shifts the later expectations.
TEST_F(ServiceFamilies, LeaderboardEdgeCases)
{
    state->boards.push_back({"daily", 501, {}});
    start();
    step();
    const int32_t buffer = buffer_create(512, 0, 1);
    // The bytes are written straight into the storage, which does not move the position, so the
    // position is set by hand to mark 300 bytes as filled.
    Buffer* b = buffer_get(buffer);
    // The cast wraps at 256, so byte 256 is 0 again. The 64 words that survive the cut cover 256
    // bytes, which are exactly the values 0 to 255 once each.
    for (int32_t i = 0; i < 300; ++i) b->data[i] = uint8_t(i);
    b->position = 300;

    // Two uploads before the find answers are both sent once the handle arrives, newest first
    // as they wait; the second has 300 bytes of details, cut to 64 words.
    size_t mark = state->calls.size();
    EXPECT_EQ(result_real(call("service_leaderboard_upload", {text("daily"), real(10)})), 0);
    EXPECT_EQ(result_real(call("service_leaderboard_upload_ext_force", {text("daily"), real(20), real(buffer), real(1)})), 1);
    // Two uploads for the same unknown board lead to one search, not two; the second joins the
    // first in waiting for the handle.
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{"find daily"});
    std::vector<Event> got = step();
    EXPECT_TRUE(got.empty());
    // Skips the search itself, which is the first call after the mark, and leaves the two uploads.
    std::vector<std::string> sent = calls_since(mark + 1);
    ASSERT_EQ(sent.size(), 2u);
    // The number after the board handle follows the force argument: it is 1 for the plain upload
    // and for a force of 0, and 2 for the force of 1 used in the second upload. The next number is
    // the score.
    EXPECT_EQ(sent[1], "upload 501 1 10 words 0");
    std::string words = "upload 501 2 20 words 64";
    // 300 bytes make 75 words, of which 64 are sent. The words are read as signed 32-bit numbers
    // in the machine's byte order: on a little-endian machine word 0 is 0x03020100 = 50462976, and
    // from word 32 on, whose top byte is 0x83, they are negative. Copying with memcpy avoids
    // reading the bytes through a pointer of another type.
    for (int32_t w = 0; w < 64; ++w) {
        int32_t v;
        std::memcpy(&v, b->data + 4 * w, 4);
        words += " " + std::to_string(v);
    }
    EXPECT_EQ(sent[0], words);
    got = step();
    ASSERT_EQ(got.size(), 2u);
    for (const Event& e : got) {
        EXPECT_EQ(e.at("event_type"), "'leaderboard_upload'");
        EXPECT_EQ(e.at("board"), "'daily'");
        EXPECT_EQ(e.at("success"), "1");
    }
    // The ids are joined as text to check the order in one go: "1" followed by "0" means that the
    // newer upload was answered first, matching the order in which they were sent.
    EXPECT_EQ(got[0].at("upload_id") + got[1].at("upload_id"), "10");

    // A known board sends at once.
    mark = state->calls.size();
    // With the handle already known there is no search, so the upload call is the only one since
    // the mark.
    EXPECT_EQ(result_real(call("service_leaderboard_upload_force", {text("daily"), real(5), real(0)})), 2);
    EXPECT_EQ(calls_since(mark), std::vector<std::string>{"upload 501 1 5 words 0"});
    step();

    // A board that does not exist: the waiting download fails, the waiting upload is dropped.
    state->boards_missing = true;
    const double download = result_real(call("service_leaderboard_download", {text("weekly"), real(1), real(10)}));
    // The upload receives 3 although a download request came just before it, so downloads do not
    // draw from the upload count. A download and an upload may therefore carry the same number,
    // and events keep them apart by the keys "id" and "upload_id".
    EXPECT_EQ(result_real(call("service_leaderboard_upload", {text("weekly"), real(1)})), 3);
    // Only the download is reported. The dropped upload gives no event, so a script waiting for
    // upload 3 hears nothing.
    got = step(2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Event{{"event_type", "'leaderboard_download'"}, {"id", std::to_string(int(download))},
                             {"status", "-1"}, {"count", "0"}}));
    // The search is still the last call, so neither waiting request was sent to the library
    // without a board handle.
    EXPECT_EQ(state->calls.back(), "find weekly");

    // Find-or-create makes the board; a user that is not logged on gets 0 and -1.
    state->boards_missing = false;
    EXPECT_EQ(result_real(call("service_leaderboard_find_or_create", {text("new"), real(1), real(2)})), 1);
    EXPECT_EQ(state->calls.back(), "find_or_create new");
    state->logged_on = false;
    // The same call answered 1 a moment ago, so the logged-on state is consulted at each request
    // and not remembered. The requests that return an id use -1 for refusal, because 0 is a valid
    // id.
    EXPECT_EQ(result_real(call("service_leaderboard_find_or_create", {text("new"), real(1), real(2)})), 0);
    EXPECT_EQ(result_real(call("service_leaderboard_upload", {text("new"), real(1)})), -1);
    EXPECT_EQ(result_real(call("service_leaderboard_download_2", {text("new")})), -1);
}

// The entries text is produced by our own writer, so it is checked with an independent JSON reader
// and then compared with what the fake holds, byte for byte.
TEST_F(ServiceFamilies, DownloadedEntriesReadByPythonJsonAsTheFakeHoldsThem)
{
    // The names are picked for what JSON must escape or preserve: quotes, backslashes, control
    // bytes, a two-byte and a four-byte UTF-8 character. The explicit length of 8 is three letters
    // plus five single-byte escapes.
    const std::vector<std::pair<uint64_t, std::string>> users = {
        {11, "plain"}, {12, "quote \" and back\\slash"}, {13, std::string("ctl\x01\x1f\n\t\x7f", 8)},
        {14, "non-BMP \xF0\x9F\x98\x80 and \xC3\xA9"}};
    FakeBoard board{"all", 600, {}};
    int32_t rank = 1;
    for (const auto& [id, name] : users) {
        state->names[id] = name;
        FakeEntry e{id, 1000 - rank, rank, {}};
        // Ranks 2 and 4 get 72 and 74 detail words, both over the limit of 64, while ranks 1 and 3
        // get none. This covers entries with cut data and entries without data in one download.
        if (rank % 2 == 0)
            for (int32_t w = 0; w < 70 + rank; ++w) e.details.push_back(w * 0x01010101 - rank);  // more than 64
        board.entries.push_back(e);
        ++rank;
    }
    state->boards.push_back(board);
    start();
    const double id = result_real(call("service_leaderboard_download_1", {text("all"), real(1), real(4)}));
    // Two steps are needed because the request has two stages: the first answers the search for
    // the board, and only then can the download be sent and answered by the second.
    const std::vector<Event> got = step(2);
    ASSERT_EQ(got.size(), 1u);
    const Event& e = got[0];
    EXPECT_EQ(e.at("event_type"), "'leaderboard_download'");
    EXPECT_EQ(e.at("id"), std::to_string(int(id)));
    EXPECT_EQ(e.at("status"), "0");
    EXPECT_EQ(e.at("board"), "'all'");
    EXPECT_EQ(e.at("count"), "4");
    EXPECT_EQ(state->calls.back(), "download 600 1 1 4");
    // Strips the single quotes that the event form puts around a string, leaving the bare JSON
    // text.
    const std::string entries = e.at("entries").substr(1, e.at("entries").size() - 2);
    // python3 reads the text; each entry printed as hex of name, score, rank and details bytes.
    std::string out;
    // Names and data are printed as hex because one name contains a line feed and other control
    // bytes, which would otherwise break the one-line-per-entry output. An entry without a "data"
    // key is read as empty.
    ASSERT_TRUE(python_run_code("import sys, json, base64\n"
                                "doc = json.loads(open(sys.argv[1], encoding='utf-8').read())\n"
                                "for x in doc['entries']:\n"
                                "    print(x['name'].encode('utf-8').hex(), x['score'], x['rank'],\n"
                                "          base64.b64decode(x.get('data', '')).hex())\n",
                                {[&] {
                                    // The temporary stream is destroyed, and so closed, at the end
                                    // of its own statement. The text is therefore complete on disk
                                    // before python3 is started with this path.
                                    const std::string path = root + "/entries.json";
                                    std::ofstream(path, std::ios::binary) << entries;
                                    return path;
                                }()},
                                out));
    std::string expected;
    // High half first, as python's hex() prints it: the byte 0xC3 becomes "c3". The loop variable
    // is unsigned because a plain char may be negative for bytes above 127, and shifting that
    // would index outside the digits.
    auto hex = [](const std::string& bytes) {
        std::string h;
        for (unsigned char c : bytes) h += "0123456789abcdef"[c >> 4], h += "0123456789abcdef"[c & 15];
        return h;
    };
    for (const FakeEntry& f : board.entries) {
        // 72 and 74 words both shrink to 64, which is 256 bytes or 512 hex digits. For ranks 1 and
        // 3 the count is 0 and the line ends in a space, just as python's print leaves one before
        // an empty last argument.
        const size_t words = std::min<size_t>(f.details.size(), 64);
        expected += hex(state->names[f.user]) + " " + std::to_string(f.score) + " " + std::to_string(f.rank) + " " +
                    hex(std::string(reinterpret_cast<const char*>(f.details.data()), words * 4)) + "\n";
    }
    EXPECT_EQ(out, expected);
}

// The table works on one shared cloud store, so its rows depend on their order: c.txt must be
// written before it is read, and b.txt is gone from the op6 row onwards.
TEST_F(ServiceFamilies, CloudFiles)
{
    start();
    std::ofstream(save + "/local.txt") << "from the save folder";
    // Opening the stream creates a file of zero length, needed to tell an empty source from one
    // that does not exist.
    std::ofstream(save + "/empty.txt");
    // Answers are compared as text because the rows mix numbers with strings; the quotes keep the
    // string '' apart from a number.
    struct Case {
        const char* builtin;
        std::vector<ScriptValue> (*args)();
        const char* answer;
    };
    // A size below the text's length cuts it: "hello" with size 3 is stored as "hel". The two
    // write_from failures and successes differ in a telling way: a source that does not exist
    // answers 0, an empty one answers 1 and stores an empty file. Reading a deleted file also
    // gives '', so a script needs the exists call to tell the two apart.
    const Case cases[] = {
        {"service_cloud_file_write", [] { return std::vector<ScriptValue>{text("a.txt"), text("hello"), real(3)}; }, "1"},
        {"service_cloud_file_read", [] { return std::vector<ScriptValue>{text("a.txt")}; }, "'hel'"},
        // A size past the text writes the text only.
        {"service_cloud_file_write", [] { return std::vector<ScriptValue>{text("b.txt"), text("abc"), real(1000000)}; }, "1"},
        {"service_cloud_file_size", [] { return std::vector<ScriptValue>{text("b.txt")}; }, "3"},
        {"service_cloud_file_exists", [] { return std::vector<ScriptValue>{text("b.txt")}; }, "1"},
        {"service_cloud_file_op14", [] { return std::vector<ScriptValue>{text("b.txt")}; }, "1"},
        {"service_cloud_file_write_from", [] { return std::vector<ScriptValue>{text("c.txt"), text("local.txt")}; }, "1"},
        {"service_cloud_file_read", [] { return std::vector<ScriptValue>{text("c.txt")}; }, "'from the save folder'"},
        {"service_cloud_file_write_from", [] { return std::vector<ScriptValue>{text("d.txt"), text("nowhere.txt")}; }, "0"},
        {"service_cloud_file_write_from", [] { return std::vector<ScriptValue>{text("e.txt"), text("empty.txt")}; }, "1"},
        {"service_cloud_file_read", [] { return std::vector<ScriptValue>{text("e.txt")}; }, "''"},
        {"service_cloud_file_op6", [] { return std::vector<ScriptValue>{text("b.txt")}; }, "1"},
        {"service_cloud_file_exists", [] { return std::vector<ScriptValue>{text("b.txt")}; }, "0"},
        {"service_cloud_file_read", [] { return std::vector<ScriptValue>{text("b.txt")}; }, "''"},
        {"service_cloud_quota_first", [] { return std::vector<ScriptValue>{}; }, "1000"},
        {"service_cloud_quota_second", [] { return std::vector<ScriptValue>{}; }, "-1"},
        {"service_cloud_op21", [] { return std::vector<ScriptValue>{}; }, "1"},
        {"service_cloud_op22", [] { return std::vector<ScriptValue>{}; }, "0"},
        {"service_cloud_file_share", [] { return std::vector<ScriptValue>{text("missing")}; }, "0"},
        {"service_cloud_file_share", [] { return std::vector<ScriptValue>{text("a.txt")}; }, "1"},
    };
    for (const Case& c : cases) EXPECT_EQ(result_text(call(c.builtin, c.args())), c.answer) << c.builtin;
    // Uses count because indexing the map would itself create the entry being looked for.
    EXPECT_EQ(state->cloud.count("b.txt"), 0u);
    EXPECT_EQ(state->cloud["e.txt"], "");
    // A size the library reports larger than what it then reads gives the empty text.
    state->size_extra = 5;
    // The same read gave 'hel' in the table, so on a size mismatch the three good bytes are
    // discarded too and no partly filled text reaches the script.
    EXPECT_EQ(result_text(call("service_cloud_file_read", {text("a.txt")})), "''");
    state->size_extra = 0;

    // Publishing with no preview shares one file and publishes once that share answers; a
    // second publish while the first is sharing is refused.
    step();
    // The last table row started a share of its own. The step before this mark gives it time to
    // answer, so its traffic is not mixed with the calls counted here.
    size_t mark = state->calls.size();
    EXPECT_EQ(result_real(call("service_cloud_publish", {text("a.txt"), text(""), text("Title"), text("Text")})), 1);
    // The refusal makes no library call: the last one is still the share for the first publish,
    // whose title and text are the ones published below.
    EXPECT_EQ(result_real(call("service_cloud_publish", {text("a.txt"), text(""), text("T"), text("D")})), 0);
    EXPECT_EQ(state->calls.back(), "share a.txt");
    step();
    // The fields are the file, the preview (empty here), our application id, the title and the
    // text.
    EXPECT_EQ(state->calls.back(), "publish a.txt||4321|Title|Text");
    step();
    // Accepted again because the earlier publish has finished. With a preview there are two files
    // to share, and the publish call waits for both answers.
    EXPECT_EQ(result_real(call("service_cloud_publish", {text("a.txt"), text("c.txt"), text("T2"), text("D2")})), 1);
    step();
    EXPECT_EQ(state->calls.back(), "publish a.txt|c.txt|4321|T2|D2");
    EXPECT_EQ(state->calls.size() - mark, 5u);  // share, publish, share, share, publish
    // A missing preview, and no logged-on user, refuse at once.
    step();
    // The preview is checked before anything is shared, so a bad name is reported by the return
    // value and not by a later event.
    EXPECT_EQ(result_real(call("service_cloud_publish", {text("a.txt"), text("none"), text("T"), text("D")})), 0);
    state->logged_on = false;
    EXPECT_EQ(result_real(call("service_cloud_publish", {text("a.txt"), text(""), text("T"), text("D")})), 0);
    EXPECT_EQ(result_real(call("service_cloud_file_share", {text("a.txt")})), 0);
}

// Builds an item whose fields sit at awkward values, so that a wrong width, sign or length in the
// conversion to event fields shows up in the expected text. Subscription, installation and folder
// are left to the caller.
FakeItem item(uint64_t id, const char* title)
{
    FakeItem i;
    // Clears the whole structure first, so fields not set below read as zero and the event built
    // from it is the same on each run.
    std::memset(&i.details, 0, sizeof i.details);
    i.details.item = id;
    i.details.result = 1;
    i.details.file_type = 3;
    // Above the signed 32-bit range: it must come out as 4294967280, where a signed reading would
    // give -16.
    i.details.creator_app = 0xFFFFFFF0u;
    i.details.consumer_app = 4321;
    std::snprintf(i.details.title, sizeof i.details.title, "%s", title);
    // With no zero byte in the field, a reader that looks for the terminator would run on into the
    // next one. The expected text is exactly SERVICE_DESCRIPTION_SIZE letters long.
    std::memset(i.details.description, 'd', sizeof i.details.description);  // no terminator
    i.details.owner = 0x1100001DEADBEEFull;
    i.details.created = 100;
    i.details.banned = 1;
    std::snprintf(i.details.tags, sizeof i.details.tags, "a,b");
    // The top bit is set, so as a signed 64-bit value this reads -9223372036854775807, which is
    // what the script receives.
    i.details.file = 0x8000000000000001ull;
    std::snprintf(i.details.file_name, sizeof i.details.file_name, "file.bin");
    i.details.file_size = -2;
    i.details.score = 0.5f;
    i.details.children = 7;
    return i;
}

// One long scenario in which the later parts build on the earlier ones: folder access, item
// requests, updates, queries, lists, install information and file downloads all use the same three
// items.
TEST_F(ServiceFamilies, UserContentItems)
{
    const std::string installed = root + "/installed/item1";
    const std::string later = root + "/installed/item2";
    fs::create_directories(installed);
    fs::create_directories(later);
    std::ofstream(installed + "/data.txt") << "item data";
    std::ofstream(later + "/more.txt") << "more";
    // The item ids are 2^32 + 1, + 2 and + 3. An id cut to 32 bits would turn into 1, 2 or 3, so
    // lost high bits are caught by the event checks.
    FakeItem one = item(0x100000001ull, "First");
    one.subscribed = one.installed = true;
    one.folder = installed;
    one.size = 9;
    one.state = 4;
    FakeItem two = item(0x100000002ull, "Second");
    two.subscribed = true;
    two.folder = later + "/more.txt";  // installed as a file: its folder is admitted
    two.state = 2 | 8;
    // Admitting this item's folder would open the whole file system to the script, so an installed
    // item is not enough; the folder itself has to be acceptable.
    FakeItem bad = item(0x100000003ull, "Bad");
    bad.subscribed = bad.installed = true;
    bad.folder = "/";
    state->items = {one, two, bad};
    start();
    // The installed item's folder is reachable from start-up; the root is never admitted.
    EXPECT_EQ(path_resolve_save((installed + "/data.txt").c_str()), installed + "/data.txt");
    EXPECT_TRUE(file_exists_save((installed + "/data.txt").c_str()));
    // "item1x" starts with the same characters as the admitted "item1", so the comparison has to
    // end at a path separator and not merely match the leading text.
    EXPECT_EQ(path_resolve_save((installed + "x/data.txt").c_str()), "") << "a sibling sharing the prefix";
    // The second item is subscribed but not yet installed, so its folder stays closed. The same
    // path resolves after the installation note below.
    EXPECT_EQ(path_resolve_save((later + "/more.txt").c_str()), "");
    for (const auto& entry : g_write_allow_list.entries()) EXPECT_NE(entry.text, "/");

    // A later installation notification admits the second item's folder and is an event.
    state->items[1].installed = true;
    // The flag is set on the element inside state->items because the vector holds copies; changing
    // the local variable would not reach the fake. It is set before the note is sent, so that the
    // installation can be looked up when the note is handled.
    const ServiceItemNote note{state->app_id, two.details.item};
    fake.notify(SERVICE_KIND_ITEM_INSTALLED, &note, sizeof note);
    std::vector<Event> got = step();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Event{{"event_type", "'item_installed'"}, {"item_id", "#4294967298"}}));
    EXPECT_EQ(path_resolve_save((later + "/more.txt").c_str()), later + "/more.txt");

    // Requests and their events.
    const double created = result_real(call("service_item_create", {real(4321), real(0)}));
    // The requests are only started here. Their answers all arrive with one later step, in the
    // order of the requests, and each is matched by the id returned at this point.
    const double subscribed = result_real(call("service_item_subscribe", {int64(two.details.item)}));
    const double details = result_real(call("service_item_details_request", {int64(one.details.item), real(60)}));
    ScriptValue handle = call("service_item_update_start", {real(4321), int64(one.details.item)});
    // The update handle is a 64-bit integer and not a real, because a real holds whole numbers
    // exactly only up to 2^53. It is passed back to the other update calls in the same form.
    ASSERT_EQ(value_kind(&handle), VALUE_INT64);
    const int64_t update = handle.i64;
    EXPECT_EQ(result_real(call("service_item_update_set_text_1", {int64(update), text("title")})), 1);
    EXPECT_EQ(result_real(call("service_item_update_set_number", {int64(update), real(2)})), 1);
    // The folder has to exist when it is set; the same call succeeds below once "content" has been
    // created.
    EXPECT_EQ(result_real(call("service_item_update_set_content", {int64(update), text("nowhere")})), 0);
    fs::create_directories(save + "/content");
    std::ofstream(game + "/preview.png") << "png";
    EXPECT_EQ(result_real(call("service_item_update_set_content", {int64(update), text("content")})), 1);
    // The library receives full paths, not the script's relative names. The content folder is
    // found in the save folder, and the preview picture, which exists only in the game folder, is
    // found there.
    EXPECT_EQ(state->calls.back(), "update_text " + std::to_string(update) + " " + save + "/content");
    EXPECT_EQ(result_real(call("service_item_update_set_preview", {int64(update), text("preview.png")})), 1);
    EXPECT_EQ(state->calls.back(), "update_text " + std::to_string(update) + " " + game + "/preview.png");
    ScriptValue list;
    value_set_released(&list);
    // The array starts as 0, 5, 0 and only the first and last elements become strings. The middle
    // number is left out of the list sent, so a mixed array gives its strings and does not fail.
    value_make_real_array(&list, 3, 0.0, 5.0, 0.0);
    value_set_string(value_array_element_for_write(&list, 0), "tag1");
    value_set_string(value_array_element_for_write(&list, 2), "tag2");
    EXPECT_EQ(result_real(call("service_item_update_set_text_list", {int64(update), list})), 1);
    EXPECT_EQ(state->calls.back(), "update_list tag1 tag2");
    const double submitted = result_real(call("service_item_update_submit", {int64(update), text("note")}));
    const int32_t progress = ds_map_new();
    EXPECT_EQ(result_real(call("service_item_update_progress", {int64(update), real(progress)})), 1);
    // The total is 2^33, beyond 32 bits, so it shows that byte counts are carried over at full
    // width.
    EXPECT_EQ(map_snapshot(progress), (Event{{"status", "3"}, {"status_text", "'uploading content'"},
                                             {"bytes_processed", "50"}, {"bytes_total", "8589934592"}}));
    // A map id of -1 means there is nowhere to put the details, yet the status is still returned.
    EXPECT_EQ(result_real(call("service_item_update_progress", {int64(update), real(-1)})), 1);

    got = step();
    // Four requests lead to four events. The calls that set texts, numbers, paths and lists on the
    // update answer directly and add none.
    ASSERT_EQ(got.size(), 4u);
    // The item id is 0x0123456789ABCDEF, an odd number above 2^53. A real would round it, so the
    // "#" form is needed for the id to survive.
    EXPECT_EQ(got[0], (Event{{"event_type", "'item_created'"}, {"id", std::to_string(int(created))}, {"result", "1"},
                             {"agreement_needed", "1"}, {"item_id", "#81985529216486895"}}));
    EXPECT_EQ(got[1], (Event{{"event_type", "'item_subscribed'"}, {"id", std::to_string(int(subscribed))},
                             {"result", "1"}, {"item_id", "#4294967298"}}));
    const Event& d = got[2];
    EXPECT_EQ(d.at("event_type"), "'item_details'");
    EXPECT_EQ(d.at("id"), std::to_string(int(details)));
    // Thirty keys in all. A field added to or removed from the details event has to be reflected
    // in this sum.
    EXPECT_EQ(d.size(), 3u + 2u + 24u + 1u);  // type, id, cached; item, result; 24 fields; low word
    EXPECT_EQ(d.at("item_id"), "#4294967297");
    EXPECT_EQ(d.at("creator_app_id"), "4294967280");
    EXPECT_EQ(d.at("title"), "'First'");
    EXPECT_EQ(d.at("description"), "'" + std::string(SERVICE_DESCRIPTION_SIZE, 'd') + "'");
    EXPECT_EQ(d.at("owner_id"), "#" + std::to_string(one.details.owner));
    EXPECT_EQ(d.at("banned"), "1");
    EXPECT_EQ(d.at("tags"), "'a,b'");
    EXPECT_EQ(d.at("file_handle"), "#-9223372036854775807");
    EXPECT_EQ(d.at("file_size"), "-2");
    EXPECT_EQ(d.at("score"), "0.5");
    EXPECT_EQ(d.at("children"), "7");
    // The low 32 bits of 0x100000001, given as an ordinary number beside the full id.
    EXPECT_EQ(d.at("item_id_low"), "1");
    EXPECT_EQ(got[3], (Event{{"event_type", "'item_submitted'"}, {"id", std::to_string(int(submitted))},
                             {"result", "1"}, {"agreement_needed", "1"}}));

    // Queries: the handle, the options, and the completed event with one map per item.
    ScriptValue query = call("service_query_create_all", {real(1), real(2), real(3)});
    ASSERT_EQ(value_kind(&query), VALUE_INT64);
    // The built-in takes three numbers and adds two of its own before the last: a 0 and the
    // application id 4321.
    EXPECT_EQ(state->calls.back(), "all_query 1 2 0 4321 3");
    EXPECT_EQ(result_real(call("service_query_set_text_1", {int64(query.i64), text("words")})), 1);
    // A flag is passed on as 0 or 1, so the 5 given here arrives as 1.
    EXPECT_EQ(result_real(call("service_query_set_flag_2", {int64(query.i64), real(5)})), 1);
    EXPECT_EQ(state->calls.back(), "query_flag " + std::to_string(query.i64) + " 1");
    EXPECT_EQ(result_text(call("service_query_create_user", {real(1), real(2), real(3), real(4)})), "#8070450532247928833");
    // The user is identified by the low 32 bits of the full user id, placed before the script's
    // arguments. As with the other query, 0 and the application id come before the last one.
    EXPECT_EQ(state->calls.back(), "user_query " + std::to_string(uint32_t(state->user)) + " 1 2 3 0 4321 4");
    const double sent = result_real(call("service_query_send", {int64(query.i64)}));
    got = step();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].at("id"), std::to_string(int(sent)));
    EXPECT_EQ(got[0].at("returned"), "3");
    // The total counts the matches on the service and may exceed the items returned, here 13
    // against 3, so it cannot serve as the length of the results.
    EXPECT_EQ(got[0].at("total"), "13");
    const std::string results = got[0].at("results");
    EXPECT_NE(results.find("title='First'"), std::string::npos);
    EXPECT_NE(results.find("title='Bad'"), std::string::npos);
    // The query handle is released once its results have been turned into an event. The script
    // does not release it, and the handle is spent after one send.
    EXPECT_EQ(state->calls.back(), "release " + std::to_string(query.i64));

    // Subscribed ids replace what the list held.
    const int32_t ids = ds_list_new();
    // A stale entry, placed so that appending would show: the list would then have four elements
    // and begin with 77.
    ds_list_add_int64(ids, 77);
    EXPECT_EQ(result_real(call("service_items_subscribed_count")), 3);
    EXPECT_EQ(result_real(call("service_items_subscribed_list", {real(ids)})), 3);
    EXPECT_EQ(ds_list_size(ds_slot_get(g_ds_lists, ids)), 3);
    EXPECT_EQ(value_text(ds_list_item(ds_slot_get(g_ds_lists, ids), 0)), "#4294967297");
    // With no valid list to fill, the answer is 0 copied ids, although three items are subscribed.
    EXPECT_EQ(result_real(call("service_items_subscribed_list", {real(-1)})), 0);

    // Install and download information.
    const int32_t info = ds_map_new();
    EXPECT_EQ(result_real(call("service_item_install_info", {int64(one.details.item), real(info)})), 1);
    EXPECT_EQ(map_snapshot(info), (Event{{"size", "9"}, {"is_file", "0"}, {"folder", "'" + installed + "'"}}));
    EXPECT_EQ(result_real(call("service_item_download_info", {int64(two.details.item), real(info)})), 1);
    // The map still held size and folder from the install information, and the comparison covers
    // the whole map, so the built-in empties it before filling. The installed value is 0 although
    // the fake's installed flag was set earlier: these fields follow the item's state bits, 2 | 8,
    // which appear here as is_file and needs_update.
    EXPECT_EQ(map_snapshot(info), (Event{{"needs_update", "1"}, {"downloading", "0"}, {"bytes_downloaded", "10"},
                                         {"bytes_total", "20"}, {"is_file", "1"}, {"download_pending", "0"},
                                         {"installed", "0"}}));

    // File downloads stay inside the save folder.
    EXPECT_EQ(result_real(call("service_item_file_download", {int64(5), text("../outside.bin")})), -1);
    EXPECT_EQ(result_real(call("service_item_file_download", {int64(5), text("/tmp/outside.bin")})), -1);
    const double file = result_real(call("service_item_file_download", {int64(5), text("sub/in.bin")}));
    EXPECT_GE(file, 0);
    got = step();
    ASSERT_EQ(got.size(), 1u);
    // The remote name and the local path are independent: the file is stored where the script
    // asked, below the save folder, whatever name the service reports.
    EXPECT_EQ(got[0], (Event{{"event_type", "'item_file_downloaded'"}, {"id", std::to_string(int(file))},
                             {"result", "1"}, {"file_name", "'remote_5.dat'"}, {"local_path", "'" + save + "/sub/in.bin'"},
                             {"file_handle", "#5"}}));
    // The two script values made by calls in this test are cleared by hand once nothing uses them.
    value_clear(&handle);
    value_clear(&query);
}

// Covers user names, which are fetched by request, and the built-ins that answer directly.
TEST_F(ServiceFamilies, UserNamesAndTheSmallFamilies)
{
    state->names = {{21, "Ann"}, {22, "Bo"}};
    state->names_unknown = {23};
    start();
    const double a = result_real(call("service_user_name_of", {int64(21)}));
    const double b = result_real(call("service_user_name_of", {int64(22)}));
    const double c = result_real(call("service_user_name_of", {int64(23)}));
    EXPECT_NE(a, b);
    const std::vector<Event> got = step();
    // Three requests answered in one step. Each event carries the id of its own request, including
    // the one for the unknown user.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Event{{"event_type", "'user_name'"}, {"id", std::to_string(int(a))}, {"user_name", "'Ann'"},
                             {"user_id", "#21"}}));
    EXPECT_EQ(got[1].at("user_name"), "'Bo'");
    // A failed lookup has a result of 0 and neither a name nor a user id; comparing the whole
    // event proves their absence. A script must therefore test for the result key before reading
    // the name.
    EXPECT_EQ(got[2], (Event{{"event_type", "'user_name'"}, {"id", std::to_string(int(c))}, {"result", "0"}}));
    struct Case {
        const char* builtin;
        std::vector<ScriptValue> (*args)();
        const char* answer;
    };
    // The account id is the low 32 bits of the user id: 76561197970796736 has 10531008 there. An
    // overlay page number of -1 is out of range and answers 0, while 5 is accepted.
    const Case cases[] = {
        {"service_user_name", [] { return std::vector<ScriptValue>{}; }, "'Fake Player'"},
        {"service_user_logged_on", [] { return std::vector<ScriptValue>{}; }, "1"},
        {"service_user_id", [] { return std::vector<ScriptValue>{}; }, "#76561197970796736"},
        {"service_user_account_id", [] { return std::vector<ScriptValue>{}; }, "10531008"},
        {"service_apps_op6", [] { return std::vector<ScriptValue>{real(6)}; }, "1"},
        {"service_apps_op7", [] { return std::vector<ScriptValue>{real(6)}; }, "0"},
        {"service_apps_text_op4", [] { return std::vector<ScriptValue>{}; }, "'english'"},
        {"service_apps_text_op5", [] { return std::vector<ScriptValue>{}; }, "'english,french'"},
        {"service_overlay_open", [] { return std::vector<ScriptValue>{real(-1)}; }, "0"},
        {"service_overlay_open", [] { return std::vector<ScriptValue>{real(5)}; }, "1"},
        {"service_overlay_open_number", [] { return std::vector<ScriptValue>{real(9)}; }, "1"},
        {"service_overlay_available", [] { return std::vector<ScriptValue>{}; }, "1"},
        {"service_overlay_shown", [] { return std::vector<ScriptValue>{}; }, "0"},
        {"service_screenshot_requested", [] { return std::vector<ScriptValue>{}; }, "0"},
        {"service_screenshot_add", [] { return std::vector<ScriptValue>{text("missing.png"), real(1), real(2)}; }, "-1"},
    };
    for (const Case& k : cases) EXPECT_EQ(result_text(call(k.builtin, k.args())), k.answer) << k.builtin;
    // The rows after the overlay call left no further library call, so the screenshot whose file
    // does not exist was refused before reaching the library.
    EXPECT_EQ(state->calls.back(), "overlay_number 9 0");
    const ServiceOverlayNote shown{1};
    fake.notify(SERVICE_KIND_OVERLAY, &shown, sizeof shown);
    // This notification has no body, so the handler must act on its kind alone.
    fake.notify(SERVICE_KIND_SCREENSHOT, nullptr, 0);
    step();
    EXPECT_EQ(result_real(call("service_overlay_shown")), 1);
    // Reading the request also clears it, so a script sees each one once: the first call answers 1
    // and the second 0. The overlay state is different and stays until another notification
    // changes it.
    EXPECT_EQ(result_real(call("service_screenshot_requested")), 1);
    EXPECT_EQ(result_real(call("service_screenshot_requested")), 0);
    std::ofstream(game + "/shot.png") << "png";
    // The library's handle is 0xFFFFFFF0. It is returned as an unsigned number, since a signed
    // reading would give -16 and could be taken for a failure.
    EXPECT_EQ(result_real(call("service_screenshot_add", {text("shot.png"), real(3), real(4)})), 4294967280.0);
    EXPECT_EQ(state->calls.back(), "screenshot " + game + "/shot.png 3x4");
}

// Ready without friends and utility interfaces: the user name is the fixed text, opening an
// overlay page and overlay availability answer 0, the other friends built-ins their not-ready
// answers.
TEST_F(ServiceFamilies, MissingFriendsAndUtilityInterfaces)
{
    // Interfaces below this index are present, and those from it on are not. The service still
    // counts as ready, so each built-in has to check for the interface it needs.
    state->interfaces_from = SERVICE_IF_FRIENDS;
    start();
    ASSERT_TRUE(service_is_ready());
    EXPECT_EQ(result_text(call("service_user_name")), "'[unknown]'");
    EXPECT_EQ(result_text(call("service_overlay_open", {real(0)})), "0");
    EXPECT_EQ(result_text(call("service_overlay_available")), "0");
    EXPECT_EQ(result_text(call("service_overlay_open_text", {text("x")})), "0");
    // The user interface comes before the friends interface and is present, so this built-in gives
    // its real answer.
    EXPECT_EQ(result_text(call("service_user_logged_on")), "1");
}

// Every request of the family, once; the ids that must each get exactly one event.
struct Requests {
    std::vector<std::string> ids;  // "key=value" of the id each event must carry
};

// Requests whose interface is missing give their not-ready answer (-1, or 0 for user names)
// and no event.
Requests request_everything(bool have_friends)
{
    Requests r;
    // Records an id only if the request was accepted. An answer of "4" under "upload_id" becomes
    // "upload_id=4", the same form the test builds from events, while -1 means that no event is
    // owed.
    auto id = [&r](const char* key, ScriptValue v) {
        const std::string t = result_text(v);
        if (t != "-1") r.ids.push_back(std::string(key) + "=" + t);
    };
    id("id", call("service_item_create", {real(1), real(0)}));
    id("id", call("service_item_update_submit", {int64(1), text("n")}));
    id("id", call("service_item_subscribe", {int64(1)}));
    id("id", call("service_item_unsubscribe", {int64(1)}));
    id("id", call("service_item_details_request", {int64(1), real(0)}));
    id("id", call("service_query_send", {int64(1)}));
    id("id", call("service_item_file_download", {int64(1), text("f.bin")}));
    // Handled apart from the others because its not-ready answer is 0, which the check for -1
    // would record as an accepted id. The caller has to say whether the friends interface exists.
    const std::string name_id = result_text(call("service_user_name_of", {int64(21)}));
    if (have_friends) r.ids.push_back("id=" + name_id);
    // Uploads go under their own key because their numbers are counted separately and may equal
    // the id of another request.
    id("upload_id", call("service_leaderboard_upload", {text("known"), real(1)}));
    // Joins the upload in needing the board "known", whose handle is looked up first, so both are
    // answered some steps later than the plain item requests.
    id("id", call("service_leaderboard_download", {text("known"), real(1), real(2)}));
    // The remaining built-ins answer at once; they must not fail or crash.
    for (const char* name : {"service_overlay_open_text", "service_cloud_file_exists", "service_cloud_file_size",
                             "service_cloud_file_read", "service_cloud_file_share", "service_stat_get_int",
                             "service_achievement_set", "service_cloud_file_op6", "service_cloud_file_op14"})
        result_text(call(name, {text("x")}));
    for (const char* name : {"service_overlay_open", "service_apps_op6", "service_apps_op7", "service_overlay_open_number"})
        result_text(call(name, {real(1)}));
    for (const char* name : {"service_overlay_available", "service_overlay_shown", "service_user_name",
                             "service_user_logged_on", "service_user_id", "service_user_account_id", "service_app_id",
                             "service_apps_text_op4", "service_apps_text_op5", "service_cloud_op21",
                             "service_cloud_op22", "service_cloud_quota_first", "service_cloud_quota_second",
                             "service_stats_reset", "service_stats_ready", "service_items_subscribed_count",
                             "service_screenshot_requested"})
        result_text(call(name));
    result_text(call("service_cloud_file_write", {text("x"), text("abc"), real(3)}));
    result_text(call("service_cloud_publish", {text("x"), text(""), text("t"), text("d")}));
    result_text(call("service_item_update_start", {real(1), int64(1)}));
    result_text(call("service_item_update_set_text_2", {int64(1), text("t")}));
    // Map and list ids of -1 exercise the paths without a place to store the result, together with
    // the missing interfaces.
    result_text(call("service_item_update_progress", {int64(1), real(-1)}));
    result_text(call("service_item_install_info", {int64(1), real(-1)}));
    result_text(call("service_item_download_info", {int64(1), real(-1)}));
    result_text(call("service_items_subscribed_list", {real(-1)}));
    // These queries are created but not sent, so they owe no event and their ids are not recorded.
    result_text(call("service_query_create_all_ex", {real(1), real(2), real(3), real(4), real(5)}));
    result_text(call("service_query_create_user_ex", {real(1), real(2), real(3), real(4), real(5), real(6), real(7)}));
    result_text(call("service_query_set_number_1", {int64(1), real(3)}));
    result_text(call("service_leaderboard_find_or_create", {text("other"), real(0), real(0)}));
    return r;
}

// Runs the same set of requests under each kind of failure and compares the ids owed with the ids
// answered. A lost answer and a doubled one both make the two lists differ.
TEST_F(ServiceFamilies, FailureTableEveryRequestIsAnsweredOnce)
{
    struct Case {
        const char* what;
        int32_t interfaces_from;
        bool zero_handles, fail_flag;
    };
    // The first number is the index from which interfaces are absent: 0 leaves none, 4 leaves the
    // first four. The rows with 20 vary the other failures instead, and the last row has no
    // failure at all, as the reference for the rest.
    const Case cases[] = {{"no interfaces", 0, false, false},   {"from the 5th", 4, false, false},
                          {"from the 15th", 14, false, false},  {"call handle 0", 20, true, false},
                          {"failure flags", 20, false, true},   {"all answered", 20, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset comes before the settings of the case, which it would otherwise wipe out.
        fake.reset();
        state->interfaces_from = c.interfaces_from;
        state->zero_handles = c.zero_handles;
        state->fail_flag = c.fail_flag;
        state->boards.push_back({"known", 510, {}});
        state->cloud["x"] = "abc";
        state->names = {{21, "Ann"}};
        // Starts from a fresh service state, so that ids, waiting requests and board handles from
        // the previous case cannot satisfy or disturb this one.
        g_service = ServiceState{};
        start();
        ASSERT_TRUE(service_is_ready());
        step();  // statistics arrive (when the interface is there)
        const Requests r = request_everything(c.interfaces_from > SERVICE_IF_FRIENDS);
        // Eight steps leave room for requests with several stages, such as a board search followed
        // by a download, and for a second answer to show itself if one were sent.
        std::vector<Event> got = step(8);
        std::vector<std::string> seen;
        // Only events with both an id and an outcome are counted as answers. An upload event, for
        // instance, has "upload_id" and "success", a download event "id" and "status".
        for (const Event& e : got)
            for (const char* key : {"id", "upload_id"})
                if (e.count(key) && (e.count("result") || e.count("status") || e.count("success") || e.count("user_name")))
                    seen.push_back(std::string(key) + "=" + e.at(key));
        std::vector<std::string> want = r.ids;
        // Answers may arrive in another order than the requests, so both lists are sorted.
        // Duplicates are kept, which is what makes "exactly once" testable.
        std::sort(want.begin(), want.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want);
        for (const Event& e : got) {
            // The outcome is checked only where failure was forced. In the other cases an accepted
            // request may succeed, and matching the ids is enough.
            if (!c.zero_handles && !c.fail_flag) continue;
            // The kinds of event report failure differently: a result or success of 0, but a
            // status of -1.
            if (e.count("result")) {
                EXPECT_EQ(e.at("result"), "0") << e.at("event_type");
            }
            if (e.count("status")) {
                EXPECT_EQ(e.at("status"), "-1");
            }
            if (e.count("success")) {
                EXPECT_EQ(e.at("success"), "0");
            }
        }
        // Done inside the loop, before the next reset of the fake would hide what was left behind.
        // After shutdown the library must hold no listener and no pending registration, whichever
        // interfaces were absent.
        service_shutdown();
        EXPECT_TRUE(state->listeners.empty());
        EXPECT_TRUE(state->registered.empty());
    }
}

}  // namespace
