// tests/net/service_life_test.cpp: the online service's start, update and shut-down: the 84
// built-ins and their not-ready answers called from a written game's byte code, loads missing an
// entry point, a clean start and shut-down against the fake library, and the application-id file.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "net/service_library.h"
#include "tests/net/service_fixture.h"
#include "tests/world/written_game.h"

namespace {

using namespace service_test;

struct NotReadyCase {
    const char* name;
    int32_t argc;
    const char* answer;  // value_text of the answer; "untouched" for the interpreter's own value
};

// The family in its registration order, with argument counts and not-ready answers.
const NotReadyCase FAMILY[] = {
    {"service_overlay_open", 1, "-1"},
    {"service_overlay_available", 0, "-1"},
    {"service_overlay_shown", 0, "-1"},
    {"service_user_name", 0, "''"},
    {"service_is_ready", 0, "0"},
    {"service_cloud_op22", 0, "-1"},
    {"service_cloud_op21", 0, "-1"},
    {"service_cloud_file_op14", 1, "-1"},
    {"service_cloud_quota_first", 0, "-1"},
    {"service_cloud_quota_second", 0, "-1"},
    {"service_cloud_file_write", 3, "-1"},
    {"service_cloud_file_write_from", 2, "-1"},
    {"service_cloud_file_read", 1, "''"},
    {"service_cloud_file_op6", 1, "-1"},
    {"service_cloud_file_exists", 1, "-1"},
    {"service_cloud_file_size", 1, "-1"},
    {"service_cloud_file_share", 1, "-1"},
    {"service_cloud_publish", 4, "-1"},
    {"service_screenshot_requested", 0, "-1"},
    {"service_screenshot_add", 3, "-1"},
    {"service_user_logged_on", 0, "-1"},
    {"service_user_id", 0, "#-1"},
    {"service_apps_op6", 1, "-1"},
    {"service_apps_op7", 1, "-1"},
    {"service_apps_text_op4", 1, "''"},
    {"service_apps_text_op5", 1, "''"},
    {"service_overlay_open_text", 1, "0"},
    {"service_overlay_open_user", 2, "0"},
    {"service_overlay_open_number", 1, "0"},
    {"service_user_name_of", 1, "0"},
    {"service_achievement_set", 1, "-1"},
    {"service_achievement_get", 1, "-1"},
    {"service_achievement_clear", 1, "-1"},
    {"service_stat_set_int", 2, "-1"},
    {"service_stat_set_real", 2, "-1"},
    {"service_stat_update_rate", 3, "-1"},
    {"service_stat_get_int", 1, "-1"},
    {"service_stat_get_real", 1, "-1"},
    {"service_stat_get_real_2", 1, "-1"},
    {"service_stats_reset", 0, "0"},
    {"service_stats_reset_all", 0, "0"},
    {"service_stats_ready", 0, "-1"},
    {"service_leaderboard_find_or_create", 3, "-1"},
    {"service_leaderboard_upload", 2, "-1"},
    {"service_leaderboard_download_1", 3, "-1"},
    {"service_leaderboard_download", 3, "-1"},
    {"service_leaderboard_download_2", 1, "-1"},
    {"service_leaderboard_upload_ext", 3, "-1"},
    {"service_leaderboard_upload_force", 3, "-1"},
    {"service_leaderboard_upload_ext_force", 4, "-1"},
    {"service_app_id", 0, "-1"},
    {"service_user_account_id", 0, "-1"},
    {"service_item_file_download", 2, "-1"},
    {"service_item_create", 2, "-1"},
    {"service_item_update_start", 2, "untouched"},
    {"service_item_update_set_text_1", 2, "-1"},
    {"service_item_update_set_text_2", 2, "-1"},
    {"service_item_update_set_number", 2, "-1"},
    {"service_item_update_set_text_list", 2, "-1"},
    {"service_item_update_set_content", 2, "-1"},
    {"service_item_update_set_preview", 2, "-1"},
    {"service_item_update_submit", 2, "-1"},
    {"service_item_update_progress", 2, "-1"},
    {"service_item_subscribe", 1, "-1"},
    {"service_item_unsubscribe", 1, "-1"},
    {"service_items_subscribed_count", 0, "-1"},
    {"service_items_subscribed_list", 1, "-1"},
    {"service_item_install_info", 2, "-1"},
    {"service_item_download_info", 2, "-1"},
    {"service_item_details_request", 2, "-1"},
    {"service_query_create_user", 4, "#-1"},
    {"service_query_create_user_ex", 7, "#-1"},
    {"service_query_create_all", 3, "#-1"},
    {"service_query_create_all_ex", 5, "#-1"},
    {"service_query_set_text_3", 2, "-1"},
    {"service_query_set_flag_3", 2, "-1"},
    {"service_query_set_text_4", 2, "-1"},
    {"service_query_set_number_2", 2, "-1"},
    {"service_query_set_text_1", 2, "-1"},
    {"service_query_set_text_2", 2, "-1"},
    {"service_query_set_flag_1", 2, "-1"},
    {"service_query_set_flag_2", 2, "-1"},
    {"service_query_set_number_1", 2, "-1"},
    {"service_query_send", 1, "-1"},
};
static_assert(sizeof(FAMILY) / sizeof(FAMILY[0]) == 84);

std::vector<std::string> g_kinds;

void builtin_test_kind(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    g_kinds.push_back(value_text(&args[0]));
    value_set_real(result, 0);
}
void builtin_test_noop(ScriptValue*, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*) {}

// A game whose create event calls every built-in of the family (each argument the real 1),
// then a built-in that does nothing, handing each answer to test_kind.
std::string family_game(int32_t service_id)
{
    std::string d = "header name=online systems=1 rooms=0 service=" + std::to_string(service_id) +
                    "\nfunction test_kind\nfunction test_noop\nfunction test_game_end\n";
    for (const NotReadyCase& c : FAMILY) d += std::string("function ") + c.name + "\n";
    d += "asm\n.code create\n";
    auto call = [&d](const char* name, int32_t argc) {
        for (int32_t i = 0; i < argc; ++i) d += "push.d 1\nconv.d.v\n";
        d += std::string("call.i ") + name + " " + std::to_string(argc) + "\ncall.i test_kind 1\ndiscard.v\n";
    };
    for (const NotReadyCase& c : FAMILY) call(c.name, c.argc);
    call("test_noop", 0);
    d += "call.i test_game_end 0\ndiscard.v\nexit.i\nend\nobject caller\nevent create 0 create\n"
         "room only speed=30\ninstance 0 0 caller\n";
    return d;
}

// Runs the family game; the answers in order, the last one the do-nothing built-in's.
std::vector<std::string> run_family_game(int32_t service_id)
{
    builtins_free();
    builtin_register("test_kind", builtin_test_kind, 1);
    builtin_register("test_noop", builtin_test_noop, 0);
    g_kinds.clear();
    EXPECT_TRUE(written_game::load(family_game(service_id))) << load_error_text();
    written_game::run(3);
    written_game::unload();
    return g_kinds;
}

class ServiceLife : public ServiceTest {};

// Runs first, before anything in the process opened the fake.
TEST(ServiceNotReady, WithoutALibraryEveryBuiltinGivesItsNotReadyAnswer)
{
    ASSERT_EQ(dlopen(SERVICE_FAKE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
    g_service_shutdown_wait_us = 0;
    struct Case {
        int32_t id;
        const char* library;  // named by the environment; null: the fake
        int log_lines;        // lines naming the library's failure
    };
    // Application id 0 never looks for a library; a development id with a missing library fails
    // its start with one line.
    for (const Case& c : {Case{0, nullptr, 0}, Case{-77, "/nonexistent/online.so", 1}}) {
        SCOPED_TRACE(c.id);
        g_service = ServiceState{};
        if (c.library) setenv(SERVICE_LIBRARY_ENV, c.library, 1);
        LogCapture log;
        const std::vector<std::string> answers = run_family_game(c.id);
        ASSERT_EQ(answers.size(), 85u);
        for (size_t i = 0; i < 84; ++i)
            EXPECT_EQ(answers[i], std::string(FAMILY[i].answer) == "untouched" ? answers[84] : FAMILY[i].answer)
                << FAMILY[i].name;
        // The registration: the 84 in order with their counts.
        const int32_t first = builtin_find(FAMILY[0].name);
        ASSERT_GE(first, 0);
        for (int32_t i = 0; i < 84; ++i) {
            EXPECT_STREQ(g_builtins.entries[first + i].name, FAMILY[i].name);
            EXPECT_EQ(g_builtins.entries[first + i].argc, FAMILY[i].argc) << FAMILY[i].name;
        }
        EXPECT_FALSE(service_is_ready());
        EXPECT_EQ(g_service.start_failed, c.library != nullptr);
        const std::string text = log.debug_text();
        size_t at = 0;
        int failures = 0;
        while ((at = text.find("not started", at)) != std::string::npos) ++failures, ++at;
        EXPECT_EQ(failures, c.log_lines);
        // Shutting down a service that never started: one line on the error channel.
        const int before = LogCapture::lines(log.error);
        service_shutdown();
        EXPECT_EQ(LogCapture::lines(log.error), before + 1);
        EXPECT_EQ(dlopen(SERVICE_FAKE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
        unsetenv(SERVICE_LIBRARY_ENV);
    }
    builtins_free();
    g_service_app_id = 0;
}

// A new folder beside the test program (so a hard link to it can be made there).
std::string fresh_folder()
{
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return {};
    std::string pattern = std::string(exe);
    pattern = pattern.substr(0, pattern.rfind('/')) + "/service_test_XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// A copy of the fake whose entry point `name` is renamed (same length), so it cannot be found.
std::string fake_without(const std::string& name, const std::string& folder)
{
    std::ifstream in(SERVICE_FAKE_LIBRARY, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string renamed = name;
    renamed.back() = renamed.back() == 'Q' ? 'R' : 'Q';
    const std::string needle = name + std::string(1, '\0');
    for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1))
        bytes.replace(at, needle.size(), renamed + std::string(1, '\0'));
    const std::string path = folder + "/fake_without_" + name + ".so";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST_F(ServiceLife, ALoadMissingAnyEntryPointOrFailingToInitialiseFails)
{
    const std::string folder = fresh_folder();
    ASSERT_FALSE(folder.empty());
    const char* const names[] = {SERVICE_ENTRY_INIT, SERVICE_ENTRY_RUN_CALLBACKS, SERVICE_ENTRY_SHUTDOWN,
                                 SERVICE_ENTRY_USER_HANDLE, SERVICE_ENTRY_PIPE_HANDLE, SERVICE_ENTRY_ROOT,
                                 SERVICE_ENTRY_REGISTER_LISTENER, SERVICE_ENTRY_UNREGISTER_LISTENER,
                                 SERVICE_ENTRY_REGISTER_CALL, SERVICE_ENTRY_UNREGISTER_CALL,
                                 SERVICE_ENTRY_RELEASE_THREAD, SERVICE_ENTRY_RESTART_NEEDED};
    static_assert(sizeof(names) / sizeof(names[0]) == SERVICE_ENTRY_COUNT);
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = fake_without(name, folder);
        setenv(SERVICE_LIBRARY_ENV, path.c_str(), 1);
        g_service = ServiceState{};
        LogCapture log;
        start();
        EXPECT_FALSE(service_is_ready());
        EXPECT_TRUE(g_service.start_failed);
        EXPECT_NE(log.debug_text().find(std::string("entry point ") + name + " missing"), std::string::npos);
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "left loaded";
        // A failed start is final for the run.
        service_start();
        EXPECT_FALSE(service_is_ready());
        std::remove(path.c_str());
    }
    // A library that does not initialise is unloaded and the start is final.
    setenv(SERVICE_LIBRARY_ENV, SERVICE_FAKE_LIBRARY, 1);
    state->init_fails = true;
    g_service = ServiceState{};
    {
        LogCapture log;
        start();
        EXPECT_NE(log.debug_text().find("not started: the library did not initialise"), std::string::npos);
    }
    EXPECT_FALSE(service_is_ready());
    EXPECT_TRUE(g_service.start_failed);
    EXPECT_EQ(state->init_calls, 1);
    EXPECT_TRUE(state->listeners.empty());
    // A relative path in the variable is never opened from the current folder.
    setenv(SERVICE_LIBRARY_ENV, "service_fake_library.so", 1);
    EXPECT_EQ(service_library_path(), "");
    rmdir(folder.c_str());
}

TEST_F(ServiceLife, StartsReadyUpdatesAndShutsDownCleanly)
{
    start();
    ASSERT_TRUE(service_is_ready());
    EXPECT_EQ(state->init_calls, 1);
    EXPECT_EQ(result_real(call("service_is_ready")), 1);
    EXPECT_EQ(result_real(call("service_app_id")), state->app_id);
    EXPECT_EQ(state->calls, std::vector<std::string>{"hook_screenshots 1"});
    EXPECT_FALSE(state->listeners.empty());
    step();
    EXPECT_EQ(state->run_calls, 1);
    service_shutdown();
    EXPECT_FALSE(service_is_ready());
    EXPECT_EQ(state->shutdown_calls, 1);
    EXPECT_TRUE(state->listeners.empty()) << "a listener left registered";
    EXPECT_TRUE(state->registered.empty()) << "a call record left registered";
    EXPECT_EQ(result_real(call("service_is_ready")), 0);
}

// Shut-down ends the run: a game started again in the same process begins where a fresh player
// would, with upload ids from 0, no overlay or screenshot note of the run before, and no library
// when the new game has no application id.
TEST_F(ServiceLife, ARunAfterShutDownInheritsNothing)
{
    start();
    ASSERT_TRUE(service_is_ready());
    EXPECT_EQ(result_real(call("service_leaderboard_upload", {text("daily"), real(10)})), 0);
    EXPECT_EQ(result_real(call("service_leaderboard_upload", {text("daily"), real(20)})), 1);
    const ServiceOverlayNote shown{1};
    fake.notify(SERVICE_KIND_OVERLAY, &shown, sizeof shown);
    fake.notify(SERVICE_KIND_SCREENSHOT, nullptr, 0);
    step();
    EXPECT_EQ(result_real(call("service_overlay_shown")), 1);
    service_shutdown();

    start();
    ASSERT_TRUE(service_is_ready());
    EXPECT_EQ(state->init_calls, 2);
    EXPECT_EQ(result_real(call("service_leaderboard_upload", {text("daily"), real(30)})), 0);
    EXPECT_EQ(result_real(call("service_overlay_shown")), 0);
    EXPECT_EQ(result_real(call("service_screenshot_requested")), 0);
    service_shutdown();

    g_service_app_id = 0;
    start();
    EXPECT_FALSE(service_is_ready());
    EXPECT_EQ(state->init_calls, 2);
}

// Runs the test program again through a hard link in a fresh folder, so that the executable's
// folder is that one; the child case starts the service with the id and no library.
TEST_F(ServiceLife, APositiveIdIsWrittenBesideTheExecutableANegativeOneIsNot)
{
    if (const char* id = std::getenv("SERVICE_CHILD_APP_ID")) {
        setenv(SERVICE_LIBRARY_ENV, "/nonexistent/online.so", 1);
        g_service_app_id = std::atoi(id);
        start();
        EXPECT_FALSE(service_is_ready());
        return;
    }
    for (int32_t id : {1234567, -1234567}) {
        const std::string folder = fresh_folder();
        ASSERT_FALSE(folder.empty());
        const std::string copy = folder + "/player_copy";
        ASSERT_EQ(linkat(AT_FDCWD, "/proc/self/exe", AT_FDCWD, copy.c_str(), AT_SYMLINK_FOLLOW), 0)
            << "hard link of the test program";
        // The child runs the one case it names: the GoogleTest shard this process may be running
        // in is not passed on to it.
        const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX SERVICE_CHILD_APP_ID=" +
                                    std::to_string(id) + " " + copy +
                                    " --gtest_filter=ServiceLife.APositiveIdIsWrittenBesideTheExecutableANegativeOneIsNot"
                                    " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string file = folder + "/" + SERVICE_APP_ID_FILE;
        std::ifstream in(file);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), id > 0 ? std::to_string(id) : std::string()) << id;
        std::remove(file.c_str());
        std::remove(copy.c_str());
        rmdir(folder.c_str());
    }
}

}  // namespace
