// tests/net/extcall_test.cpp: the native-call table below the built-ins: every call shape judged
// by python3's ctypes on the same library, the definition and freeing rules, where libraries are
// loaded from (never the save folder), and the runtime entry points a library is handed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/sandbox.h"
#include "net/native_calls.h"
#include "runtime/error.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/support/python_run.h"
#include "tests/support/script_values.h"

namespace fs = std::filesystem;

namespace {

using script_values::real;
using script_values::text;

const char* const LIBRARY = NATIVE_TEST_LIBRARY;

// Calls function `id`, formatting the result as python prints it ("%.17g" or the text).
std::string call_text(int32_t id, std::vector<ScriptValue> args, bool* called = nullptr, bool* erred = nullptr)
{
    // Errors are trapped only around the one call. The flag is read into erred before it is
    // zeroed, so each call reports its own error and leaves none for the next.
    g_no_dialogs = true;
    g_errors_trapped = 1;
    ScriptValue result;
    value_set_released(&result);
    const bool ok = extcall_invoke(id, int32_t(args.size()), args.data(), &result);
    g_errors_trapped = 0;
    if (erred) *erred = g_error_happened != 0;
    g_error_shown = 0;
    g_error_happened = 0;
    if (called) *called = ok;
    // The arguments are used up here: each is cleared after the call, so callers hand over fresh
    // values and do not clear them again.
    for (ScriptValue& a : args) value_clear(&a);
    std::string out;
    if (value_kind(&result) == VALUE_STRING) {
        out = result.text && result.text->text ? result.text->text : "";
    } else {
        char buf[40];
        // Seventeen significant digits tell any two different finite doubles apart, so equal texts
        // mean equal values and the comparison with python needs no tolerance.
        std::snprintf(buf, sizeof buf, "%.17g", result.real);
        out = buf;
    }
    value_clear(&result);
    return out;
}

int32_t define(const char* library, const char* name, std::vector<int32_t> kinds, bool text_result = false)
{
    // In kinds a 0 stands for a real and a 1 for a text. The answer is the function's id, or a
    // negative number when the definition is refused.
    return extcall_define(library, name, 0, int32_t(kinds.size()), kinds.data(), text_result);
}

bool library_mapped(const std::string& path)
{
    // On Linux this file lists what is mapped into the process, so a line with the path means the
    // library is loaded. The match is on part of a line, hence callers pass the full path.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

class NativeCalls : public ::testing::Test {
protected:
    // Definitions are global; dropping them after each test keeps ids and loaded libraries from
    // reaching the next one.
    void TearDown() override { extcall_reset(); }
};

TEST_F(NativeCalls, EveryShapeEqualsCtypesBitForBit)
{
    if (access(python_path(), X_OK) != 0) GTEST_SKIP() << "python3 is missing";
    // The fixed seed gives the same arguments on each run, so a mismatch can be reproduced.
    std::mt19937_64 rng(59);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    // Python gets only an index into this table, and its own list in the code below must hold the
    // same texts in the same order. Sending the text itself would break the line format, since
    // python splits each line at spaces and one text contains some.
    const char* const texts[] = {"", "a", "h\xC3\xA9llo", "\xF0\x9F\x98\x80 emoji", "spaces and more"};
    // One line per call for python: name, result kind, then "r:<real>" or "t:<index>" arguments.
    std::vector<std::string> lines, got;
    // Defines one function and calls it twice with random arguments, storing the call for python
    // and our answer at the same position of lines and got. A failed ASSERT leaves only this
    // lambda, not the test; the size check further down notices the missing lines.
    auto add_call = [&](const std::string& name, const std::vector<int32_t>& kinds, bool text_result) {
        const int32_t id = define(LIBRARY, name.c_str(), kinds, text_result);
        ASSERT_GE(id, 0) << name;
        for (int round = 0; round < 2; ++round) {
            std::string line = name + (text_result ? " t" : " r");
            std::vector<ScriptValue> args;
            for (int32_t k : kinds) {
                if (k == 1) {
                    const size_t t = size_t(rng() % std::size(texts));
                    args.push_back(text(texts[t]));
                    line += " t:" + std::to_string(t);
                } else {
                    char buf[40];
                    const double d = value(rng);
                    std::snprintf(buf, sizeof buf, " r:%.17g", d);
                    args.push_back(real(d));
                    line += buf;
                }
            }
            lines.push_back(line);
            got.push_back(call_text(id, args));
        }
    };
    // Each bit of mask picks the kind of one argument. For 0 to 4 arguments that is 1 + 2 + 4 + 8
    // + 16 = 31 patterns, and with both result kinds 62 functions.
    for (int n = 0; n <= 4; ++n)
        for (int mask = 0; mask < (1 << n); ++mask)
            for (bool text_result : {false, true}) {
                std::vector<int32_t> kinds;
                std::string code;
                for (int i = 0; i < n; ++i) {
                    kinds.push_back((mask >> i) & 1);
                    // Digits go in at the front, so the name lists the arguments from last to
                    // first and then the result. With n = 2 and mask = 1 the kinds are {1, 0}, the
                    // code is "12", and the function with a real result is native_shape_121.
                    code.insert(code.begin(), kinds.back() ? '2' : '1');
                }
                add_call("native_shape_" + code + (text_result ? "2" : "1"), kinds, text_result);
            }
    // From five arguments on only reals are allowed, so each of the 12 lengths adds just two
    // functions, one for each result kind.
    for (int n = 5; n <= 16; ++n) {
        add_call("native_sum_" + std::to_string(n), std::vector<int32_t>(size_t(n), 0), false);
        add_call("native_reals_text_" + std::to_string(n), std::vector<int32_t>(size_t(n), 0), true);
    }
    // 62 mixed shapes and 24 long ones, called twice each, make 172 lines. A smaller number means
    // that some definition failed inside add_call.
    ASSERT_EQ(lines.size(), (62u + 24u) * 2u);
    // The reference side makes the same calls through ctypes. It has to set restype, because
    // ctypes otherwise takes a C function's result for an int.
    const std::string code =
        "import ctypes, sys\n"
        "lib = ctypes.CDLL(sys.argv[1])\n"
        "texts = ['', 'a', 'h\\u00e9llo', '\\U0001F600 emoji', 'spaces and more']\n"
        "for line in sys.argv[2:]:\n"
        "    parts = line.split(' ')\n"
        "    f = getattr(lib, parts[0])\n"
        "    f.restype = ctypes.c_char_p if parts[1] == 't' else ctypes.c_double\n"
        "    args = []\n"
        "    for p in parts[2:]:\n"
        "        args.append(ctypes.c_char_p(texts[int(p[2:])].encode()) if p[0] == 't' else ctypes.c_double(float(p[2:])))\n"
        "    r = f(*args)\n"
        "    print(r.decode() if parts[1] == 't' else '%.17g' % r)\n";
    std::vector<std::string> args = {LIBRARY};
    args.insert(args.end(), lines.begin(), lines.end());
    std::string output;
    ASSERT_TRUE(python_run_code(code, args, output));
    std::istringstream want(output);
    // Python prints one line per call in the order of the arguments, so position i belongs to
    // lines[i]. If its output is short, w stays empty and the comparison fails.
    for (size_t i = 0; i < got.size(); ++i) {
        std::string w;
        std::getline(want, w);
        EXPECT_EQ(got[i], w) << lines[i];
    }
}

TEST_F(NativeCalls, DefinitionCallAndFreeRules)
{
    struct Case {
        const char* what;
        const char* name;
        std::vector<int32_t> kinds;
        bool defined;
    };
    // The refused counts name entries that do exist, so the refusal comes from the count and not
    // from a failed lookup. The limits are 16 arguments when all are reals and 4 as soon as one is
    // a text.
    const Case cases[] = {
        {"17 reals", "native_sum_16", std::vector<int32_t>(17, 0), false},
        {"16 reals", "native_sum_16", std::vector<int32_t>(16, 0), true},
        {"5 with a text", "native_sum_5", {0, 0, 1, 0, 0}, false},
        {"4 texts", "native_shape_22222", {1, 1, 1, 1}, true},
        {"missing entry", "no_such_entry", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(define(LIBRARY, c.name, c.kinds) >= 0, c.defined) << c.what;
    EXPECT_LT(define("/nonexistent/libnothing.so", "f", {}), 0);

    // A wrong count calls nothing.
    const int32_t count = define(LIBRARY, "native_count_call", {});
    const int32_t calls = define(LIBRARY, "native_calls", {});
    // native_calls reads the library's counter of native_count_call and does not raise it, so
    // equal readings before and after prove that nothing was called in between.
    const std::string before = call_text(calls, {});
    // Starts as true, so that the false checked below must have been written by the call itself.
    bool called = true;
    call_text(count, {real(1)}, &called);
    EXPECT_FALSE(called);
    EXPECT_EQ(call_text(calls, {}), before);

    // While native calls are switched off nothing is called and the result is the real 0.
    g_native_calls_disabled = true;
    EXPECT_EQ(call_text(count, {}), "0");
    // The switch is global and would also stop the counter from being read, so it goes back before
    // the next line.
    g_native_calls_disabled = false;
    EXPECT_EQ(call_text(calls, {}), before);

    // A pointer value given for a text goes over as the raw pointer, not as a text form.
    static char raw[] = "raw bytes";
    const int32_t weigh = define(LIBRARY, "native_shape_21", {1});
    ScriptValue pointer;
    value_set_released(&pointer);
    // The value is filled by hand to point at static bytes. The function weighs the characters it
    // receives, so it matches the weight of "raw bytes" only if the address itself was passed on.
    pointer.ptr = raw;
    pointer.kind = VALUE_PTR;
    EXPECT_EQ(call_text(weigh, {pointer}), call_text(weigh, {text("raw bytes")}));

    // For a real, numbers of every kind read as such; values of other kinds, a numeric text
    // among them, go over as 0.0 without an error.
    const int32_t sum1 = define(LIBRARY, "native_sum_1", {0});
    // native_sum_1 returns 1.25 plus its argument: the real 2 gives 3.25 and true gives 2.25. An
    // answer of 1.25 means the argument arrived as 0.0, and the text "12" is no exception.
    const struct {
        const char* what;
        ScriptValue value;
        const char* expected;
    } reals[] = {
        {"real", real(2), "3.25"},
        {"int32", script_values::int32(3), "4.25"},
        {"int64", script_values::int64(4), "5.25"},
        {"bool", script_values::boolean(true), "2.25"},
        {"numeric text", text("12"), "1.25"},
        {"text", text("words"), "1.25"},
        {"undefined", script_values::undefined(), "1.25"},
    };
    for (const auto& r : reals) {
        bool erred = true;
        EXPECT_EQ(call_text(sum1, {r.value}, nullptr, &erred), r.expected) << r.what;
        EXPECT_FALSE(erred) << r.what;
    }

    // Two definitions on one path load it once; one free unmaps it and forgets both functions.
    const fs::path copy = fs::path(::testing::TempDir()) / ("extcall_copy_" + std::to_string(getpid()) + ".so");
    // A copy under its own path is mapped apart from LIBRARY, which the definitions above have
    // already loaded. It starts with its own counter, and its unloading can be watched on its own.
    fs::copy_file(LIBRARY, copy, fs::copy_options::overwrite_existing);
    const int32_t a = define(copy.c_str(), "native_count_call", {});
    const int32_t b = define(copy.c_str(), "native_calls", {});
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(call_text(a, {}), "1");
    EXPECT_EQ(call_text(b, {}), "1") << "both functions share one loaded library";
    EXPECT_TRUE(library_mapped(copy.string()));
    extcall_free_library(copy.c_str());
    EXPECT_FALSE(library_mapped(copy.string()));
    // The id of a freed function must be refused from now on, since its code is no longer mapped.
    call_text(b, {}, &called);
    EXPECT_FALSE(called);
    // Defined again, it loads afresh.
    const int32_t again = define(copy.c_str(), "native_calls", {});
    // The counter stood at 1 before the library was freed; reading 0 shows that the library's data
    // was set up anew.
    EXPECT_EQ(call_text(again, {}), "0");
    extcall_free_all();
    EXPECT_FALSE(library_mapped(copy.string()));
    call_text(again, {}, &called);
    EXPECT_FALSE(called);
    fs::remove(copy);
}

// A game folder and a save folder under a private root.
class NativeLibraryFolders : public NativeCalls {
protected:
    std::string root, game, save, saved_current;
    void SetUp() override
    {
        // With the links in the temporary folder resolved, the paths that the sandbox and the
        // loader report can be compared with root as plain text. realpath allocates the buffer
        // here, so it is released with free.
        char* real_dir = realpath(::testing::TempDir().c_str(), nullptr);
        ASSERT_NE(real_dir, nullptr);
        root = std::string(real_dir) + "/extcall_folders_" + std::to_string(getpid());
        std::free(real_dir);
        fs::remove_all(root);
        game = root + "/game";
        fs::create_directories(game);
        fs::create_directories(root + "/data/Native Game");
        std::ofstream(game + "/game.dat") << "FORM";
        // The variable has to be set before the save folder is looked up, so that the folder falls
        // under root and not in the user's real data folder.
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        saved_current = fs::current_path().string();
        // Relative library names are tried with the game folder as the current one, as the tests
        // below rely on.
        ASSERT_EQ(chdir(game.c_str()), 0);
        sandbox_reset();
        sandbox_set_game_file((game + "/game.dat").c_str(), (game + "/").c_str());
        sandbox_set_game("Native Game", false, false);
        save = save_directory_get();
        // The path ends in a slash, which lets the tests append file names to save directly. game
        // has no slash at its end.
        ASSERT_EQ(save, root + "/data/Native Game/");
    }
    void TearDown() override
    {
        // This override replaces the one in NativeCalls, so it has to drop the definitions itself.
        extcall_reset();
        sandbox_reset();
        // The process must leave the game folder before root is deleted, or it would be left in a
        // folder that no longer exists.
        if (chdir(saved_current.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_current;
        fs::remove_all(root);
    }
};

TEST_F(NativeLibraryFolders, SaveFolderLibrariesAreRefusedGameFolderOnesLoad)
{
    fs::copy_file(LIBRARY, save + "planted.so");
    fs::create_directories(save + "sub");
    fs::copy_file(LIBRARY, save + "sub/deeper.so");
    // The link sits in the game folder but leads to the save folder, so judging by where the name
    // lies is not enough; the file it resolves to counts.
    fs::create_symlink(save + "planted.so", game + "/link.so");
    const char* const refused[] = {"planted.so", "./planted.so", "link.so", "sub/deeper.so"};
    for (const char* name : refused) EXPECT_LT(define(name, "native_calls", {}), 0) << name;
    EXPECT_LT(define((save + "planted.so").c_str(), "native_calls", {}), 0);
    EXPECT_LT(define((game + "/link.so").c_str(), "native_calls", {}), 0);
    // This path begins with the game folder's name and leaves it through the two dots, so
    // comparing the beginnings of paths would let it in.
    EXPECT_LT(define((game + "/../data/Native Game/planted.so").c_str(), "native_calls", {}), 0);
    EXPECT_FALSE(library_mapped(save + "planted.so"));

    // The game folder's library of that name loads, from the game folder.
    fs::copy_file(LIBRARY, game + "/planted.so");
    EXPECT_GE(define("planted.so", "native_calls", {}), 0);
    // The save folder still holds a file of the same name, so the reported path shows which of the
    // two was taken.
    EXPECT_EQ(extcall_library_path("planted.so"), game + "/planted.so");
    EXPECT_TRUE(library_mapped(game + "/planted.so"));
}

TEST_F(NativeLibraryFolders, ALibraryBesideTheGameFindsItsDependencyBesideIt)
{
    fs::copy_file(NATIVE_TEST_USER, game + "/" + fs::path(NATIVE_TEST_USER).filename().string());
    const std::string name = fs::path(NATIVE_TEST_USER).filename().string();
    // Without its dependency beside it the library does not load.
    EXPECT_LT(define(name.c_str(), "native_user_value", {}), 0);
    fs::copy_file(NATIVE_TEST_DEPENDENCY, game + "/" + fs::path(NATIVE_TEST_DEPENDENCY).filename().string());
    // The same name was refused a moment ago; that failure must not be remembered once the
    // dependency is in place.
    const int32_t id = define(name.c_str(), "native_user_value", {});
    ASSERT_GE(id, 0);
    EXPECT_EQ(call_text(id, {}), "43.5");
    EXPECT_EQ(fs::current_path().string(), game) << "loading leaves the current folder alone";
}

// Reads one entry of a map as text, with marks for a missing map or key so that a gap shows up in
// the recorded event. The key is a temporary value and is cleared once the lookup is done.
std::string map_entry(int32_t map, const char* key)
{
    DsMap* m = ds_map_get(map);
    if (!m) return "<no map>";
    ScriptValue k = text(key);
    const DsMapEntry* e = ds_map_find(m, &k);
    value_clear(&k);
    if (!e) return "<none>";
    if (value_kind(&e->value) == VALUE_STRING) return e->value.text && e->value.text->text ? e->value.text->text : "";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", e->value.real);
    return buffer;
}

std::vector<std::string> g_events;
void record_event(int32_t number)
{
    // The map has to be read while the event fires, because it is destroyed afterwards. A post of
    // 3 is recorded as "70 call 3 6 from the library".
    g_events.push_back(std::to_string(number) + " " + map_entry(g_async_map, "source") + " " +
                       map_entry(g_async_map, "value") + " " + map_entry(g_async_map, "twice") + " " +
                       map_entry(g_async_map, "note"));
}

TEST_F(NativeCalls, CallbackEntryPointsPostEventsFromCallsAndThreads)
{
    const int32_t registered = define(LIBRARY, "native_callbacks_registered", {});
    ASSERT_EQ(call_text(registered, {}), "0");
    ASSERT_GE(define(LIBRARY, "native_RegisterCallbacks", {}), 0);
    EXPECT_EQ(call_text(registered, {}), "1") << "the marked entry was called once, at definition";

    const AsyncHooks saved = g_async_hooks;
    // With the hooks emptied, only the recorder set below receives events.
    g_async_hooks = AsyncHooks{};
    // Other cases of this process may keep maps of their own.
    const int32_t maps_before = ds_map_live_count();
    // Mechanism test: the async event hook is a fake that records the events the extension fires.
    g_async_hooks.event_fire = record_event;
    g_events.clear();
    const int32_t post = define(LIBRARY, "native_post_now", {0});
    const int32_t start = define(LIBRARY, "native_thread_start", {0});
    const int32_t join = define(LIBRARY, "native_thread_join", {});
    // This post is queued before the thread exists, so its event must come first, ahead of the 40
    // from the thread.
    call_text(post, {real(3)});
    ASSERT_EQ(call_text(start, {real(40)}), "1");
    // The main thread dispatches while the library's thread posts.
    for (int i = 0; i < 5; ++i) async_events_dispatch();
    ASSERT_EQ(call_text(join, {}), "1");
    // The thread may post more after the last of the five rounds. Once it has been joined nothing
    // new can arrive, so this dispatch collects the rest and the total no longer depends on
    // timing.
    async_events_dispatch();
    // The hooks go back before the next ASSERT, because a failing one leaves the test at once.
    g_async_hooks = saved;
    // One event from the direct call and 40 from the thread.
    ASSERT_EQ(g_events.size(), 41u);
    EXPECT_EQ(g_events[0], "70 call 3 6 from the library");
    int thread_posts = 0;
    for (size_t i = 1; i < g_events.size(); ++i) {
        // The thread's posts must arrive complete and in order: event 1 carries 0 and 0, event 40
        // carries 39 and 78.
        EXPECT_EQ(g_events[i], "70 thread " + std::to_string(thread_posts) + " " + std::to_string(2 * thread_posts) +
                                   " from the library");
        ++thread_posts;
    }
    EXPECT_EQ(ds_map_live_count(), maps_before) << "every event map was destroyed after its event";
    async_requests_reset();
    ds_destroy_all();
}

}  // namespace
