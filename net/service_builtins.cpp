// net/service_builtins.cpp: the online-service family of built-ins: registration in its fixed
// order, the answer each gives while the service is not ready, and the small families (user,
// utility, apps, overlay, screenshots).
#include <string>

#include "io/ds_native.h"
#include "io/sandbox.h"
#include "net/online_cloud.h"
#include "net/online_items.h"
#include "net/online_stats.h"
#include "net/service_builtin.h"
#include "net/service_core.h"
#include "net/service_library.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"

namespace {

// What a built-in answers while the service is not ready.
enum NotReady { NR_MINUS_ONE, NR_ZERO, NR_EMPTY, NR_INT64, NR_UNTOUCHED };

// A built-in runs only when the service is ready and the interface it needs (`Need`, -1 none)
// was obtained; otherwise it gives its not-ready answer. The user name, overlay opening and
// overlay availability have answers of their own for a missing interface (-1 here).
template <BuiltinFunction F, NotReady R, int Need>
void guarded(ScriptValue* result, ScriptObject* self, ScriptObject* other, int32_t argc, const ScriptValue* args)
{
    // `Need` is tested for a negative value first, so -1 skips the interface lookup altogether.
    // Readiness is asked on every call, not once at registration, so the same registered function
    // changes its answer as the service's state changes. A built-in body can therefore count on a
    // ready service, and on its interface only when its table row names one.
    if (service_is_ready() && (Need < 0 || service_interface(Need))) {
        F(result, self, other, argc, args);
        return;
    }
    // `R` is fixed for each instantiation, so a given built-in can reach just one of these cases.
    // The case also settles the type of the answer: NR_MINUS_ONE gives a real -1, while NR_INT64
    // gives a 64-bit integer -1 to match built-ins that hand out 64-bit ids.
    switch (R) {
    case NR_MINUS_ONE: value_set_real(result, -1); break;
    case NR_ZERO: value_set_real(result, 0); break;
    case NR_EMPTY: value_set_string(result, ""); break;
    case NR_INT64: value_set_int64(result, -1); break;
    // The result keeps whatever the caller stored in it before the call. In the table below,
    // service_item_update_start is the one row that uses this.
    case NR_UNTOUCHED: break;
    }
}

// The script's page number is the index into this table, so the order is part of the script
// interface: 0 opens "friends", 3 "settings" and 5 "achievements". The bound in
// builtin_service_overlay_open has to change together with the number of entries.
const char* const OVERLAY_PAGES[6] = {"friends", "community", "players", "settings", "game_group", "achievements"};
// Both outcomes of builtin_service_user_name_of, the refused and the filled answer, are posted
// under this one event name. The map key of the same spelling there is a separate literal and does
// not follow a change made here.
const char* const EVENT_USER_NAME = "user_name";
// The name given while the library offers no friends interface.
const char* const NAME_WITHOUT_FRIENDS = "[unknown]";

// Looked up afresh on each use, not cached. It can be null inside built-ins registered with a need
// of -1, so those must cope with that themselves; behind a SERVICE_IF_FRIENDS row the guard has
// already ruled null out.
SI friends_if() { return service_interface(SERVICE_IF_FRIENDS); }
// Each built-in that uses this is registered with SERVICE_IF_APPS, so the guard has already
// established that the interface is there.
SI apps_if() { return service_interface(SERVICE_IF_APPS); }

// The constant 1 is the whole answer because the guard does the real test: its table row pairs
// this function with NR_ZERO, so a service that is not ready yields 0 without this body running.
SERVICE_BUILTIN(builtin_service_is_ready) { value_set_real(result, 1); }

SERVICE_BUILTIN(builtin_service_user_logged_on) { value_set_real(result, service_user_logged_on() ? 1 : 0); }

// The id is returned as a 64-bit integer because a real holds whole numbers exactly only up to
// 2^53, and a larger id could lose its low digits.
SERVICE_BUILTIN(builtin_service_user_id) { value_set_int64(result, int64_t(service_user_id())); }

// Keeps just the low 32 bits of the 64-bit user id: an id of 0x0000000500000007 gives 7. A real
// holds every 32-bit value exactly, so no 64-bit result is needed here.
SERVICE_BUILTIN(builtin_service_user_account_id) { value_set_real(result, double(uint32_t(service_user_id()))); }

SERVICE_BUILTIN(builtin_service_user_name)
{
    // This row is registered with a need of -1 so that the body runs even without the friends
    // interface and can give its placeholder. The guard alone would have answered with an empty
    // text.
    if (!friends_if()) {
        value_set_string(result, NAME_WITHOUT_FRIENDS);
        return;
    }
    auto f = service_op<ServiceFriends0Name>(SERVICE_IF_FRIENDS, 0);
    // Two further gaps end in an empty text instead of the placeholder: the interface exists but
    // lacks operation 0, or the operation returns null.
    const char* name = f ? f(friends_if()) : nullptr;
    value_set_string(result, name ? name : "");
}

SERVICE_BUILTIN(builtin_service_user_name_of)
{
    const uint64_t user = uint64_t(arg_int64(args, 0));
    auto must_fetch = service_op<ServiceFriends37NeedsFetch>(SERVICE_IF_FRIENDS, 37);
    auto name_of = service_op<ServiceFriends7NameOf>(SERVICE_IF_FRIENDS, 7);
    // The id is drawn before the outcome is known, so the value returned to the script and the id
    // in the event agree on both paths. The script needs that match to tell which request an event
    // answers.
    const int32_t id = service_request_id_next();
    // The 1 asks about the name only. A library without operation 37 skips the question and the
    // name is requested directly. When a fetch is needed, operation 7 is not called at all and
    // this request ends as refused; the script has to ask again later to get the name.
    if ((must_fetch && must_fetch(friends_if(), user, 1)) || !name_of) {
        // No name to give now: the request is answered with result 0 at the next update.
        service_post_refused(EVENT_USER_NAME, id);
        value_set_real(result, id);
        return;
    }
    // The contract keeps this text valid only until the next call into the library, so put it in
    // the map before making any other library call.
    const char* name = name_of(friends_if(), user);
    // Even a name that is available at once is delivered through an event, so a script handles one
    // form of answer: it gets the id now and reads the name from the map.
    const int32_t map = service_event_map(EVENT_USER_NAME);
    ds_map_put_real(map, SERVICE_KEY_ID, id);
    ds_map_put_text(map, "user_name", name ? name : "");
    // The user is stored as a 64-bit integer so that it compares equal to the id the script passed
    // in; a real could round it.
    ds_map_put_int64(map, "user_id", int64_t(user));
    // Posted last, once id, name and user are all in the map, so the event is complete when it is
    // handed over.
    service_event_post(map);
    value_set_real(result, id);
}

SERVICE_BUILTIN(builtin_service_app_id) { value_set_real(result, double(service_app_id())); }

SERVICE_BUILTIN(builtin_service_apps_op6)
{
    auto f = service_op<ServiceApps6Check>(SERVICE_IF_APPS, 6);
    // The conditional applies to the whole `&&` expression: a missing operation gives 0, and any
    // non-zero byte from the library becomes exactly 1.
    value_set_real(result, f && f(apps_if(), arg_uint(args, 0)) ? 1 : 0);
}

SERVICE_BUILTIN(builtin_service_apps_op7)
{
    auto f = service_op<ServiceApps7Check>(SERVICE_IF_APPS, 7);
    value_set_real(result, f && f(apps_if(), arg_uint(args, 0)) ? 1 : 0);
}

SERVICE_BUILTIN(builtin_service_apps_text_op4)
{
    auto f = service_op<ServiceApps4Text>(SERVICE_IF_APPS, 4);
    // A missing operation and a null text both become an empty string, which is also what the
    // guard answers for this row.
    const char* t = f ? f(apps_if()) : nullptr;
    value_set_string(result, t ? t : "");
}

SERVICE_BUILTIN(builtin_service_apps_text_op5)
{
    auto f = service_op<ServiceApps5Text>(SERVICE_IF_APPS, 5);
    const char* t = f ? f(apps_if()) : nullptr;
    value_set_string(result, t ? t : "");
}

SERVICE_BUILTIN(builtin_service_overlay_open)
{
    const uint32_t page = arg_uint(args, 0);
    auto f = service_op<ServiceFriends28Overlay>(SERVICE_IF_FRIENDS, 28);
    // The page is unsigned, so one upper bound covers the table: 5 is the last valid index and 6
    // gives 0. The test must stay ahead of the table access below. A missing operation 28 gives
    // the same 0.
    if (page > 5 || !f) {
        value_set_real(result, 0);
        return;
    }
    f(friends_if(), OVERLAY_PAGES[page]);
    value_set_real(result, 1);
}

SERVICE_BUILTIN(builtin_service_overlay_open_text)
{
    if (auto f = service_op<ServiceFriends30OverlayText>(SERVICE_IF_FRIENDS, 30)) f(friends_if(), arg_string(args, 0));
    value_set_real(result, 1);
}

SERVICE_BUILTIN(builtin_service_overlay_open_user)
{
    // Unlike builtin_service_overlay_open, the page here is the script's own text and is passed on
    // without being checked against OVERLAY_PAGES.
    if (auto f = service_op<ServiceFriends29OverlayUser>(SERVICE_IF_FRIENDS, 29))
        f(friends_if(), arg_string(args, 0), uint64_t(arg_int64(args, 1)));
    value_set_real(result, 1);
}

SERVICE_BUILTIN(builtin_service_overlay_open_number)
{
    // The script supplies just the number; the operation's last argument, its flag, is fixed at 0.
    if (auto f = service_op<ServiceFriends31OverlayNumber>(SERVICE_IF_FRIENDS, 31)) f(friends_if(), arg_uint(args, 0), 0);
    value_set_real(result, 1);
}

SERVICE_BUILTIN(builtin_service_overlay_available)
{
    auto f = service_op<ServiceUtility17OverlayEnabled>(SERVICE_IF_UTILITY, 17);
    // Just an answer of exactly 1 counts as available. The comparison is evaluated only when the
    // operation exists, so a missing one gives 0 without a call.
    value_set_real(result, f && f(service_interface(SERVICE_IF_UTILITY)) == 1 ? 1 : 0);
}

// Reads the player's own record of the overlay state instead of asking the library, which is why
// its row needs no interface.
SERVICE_BUILTIN(builtin_service_overlay_shown) { value_set_real(result, g_service.overlay_shown ? 1 : 0); }

SERVICE_BUILTIN(builtin_service_screenshot_requested)
{
    value_set_real(result, g_service.screenshot_requested ? 1 : 0);
    // Reading uses the request up: after one request the first call answers 1 and the next 0,
    // until the flag is set again. The result has to be stored before this line. While the service
    // is not ready the guard answers -1 and the flag stays as it is.
    g_service.screenshot_requested = false;
}

SERVICE_BUILTIN(builtin_service_screenshot_add)
{
    const char* name = arg_string(args, 0);
    const std::string path = path_resolve_existing(name);
    // An empty path is the sign that no such file was found. The log line shows the name the
    // script gave, since there is no resolved path to show.
    if (path.empty()) {
        service_log("Online service: no screenshot file %s", name);
        value_set_real(result, -1);
        return;
    }
    auto f = service_op<ServiceShots1Add>(SERVICE_IF_SCREENSHOTS, 1);
    // No thumbnail is passed, and the script's second and third arguments are width and height. A
    // missing operation gives handle 0, so a script can tell it from the -1 for a file that was
    // not found. `path` is a named local, which keeps its characters alive for the whole call.
    const uint32_t handle = f ? f(service_interface(SERVICE_IF_SCREENSHOTS), path.c_str(), nullptr, arg_int(args, 1), arg_int(args, 2)) : 0;
    value_set_real(result, double(handle));
}

// One row of the registration table: the script-visible name, the guarded function and the
// argument count handed to builtin_register.
struct Entry {
    const char* name;
    BuiltinFunction function;
    int32_t argc;
};

// Each use names one instantiation of `guarded`, an ordinary function of the common built-in
// signature, so the table can hold plain function pointers although every row has its own
// not-ready answer and needed interface.
#define G(f, r, need) guarded<f, r, need>
// Rows are registered from top to bottom and the family's order is fixed, so do not sort or
// regroup them. Names and functions need not pair one to one: service_stat_get_real and
// service_stat_get_real_2 share a function. A row with a need of -1 must name a built-in that
// tolerates a missing interface.
const Entry SERVICE_BUILTINS[] = {
    {"service_overlay_open", G(builtin_service_overlay_open, NR_MINUS_ONE, -1), 1},
    {"service_overlay_available", G(builtin_service_overlay_available, NR_MINUS_ONE, -1), 0},
    {"service_overlay_shown", G(builtin_service_overlay_shown, NR_MINUS_ONE, -1), 0},
    {"service_user_name", G(builtin_service_user_name, NR_EMPTY, -1), 0},
    {"service_is_ready", G(builtin_service_is_ready, NR_ZERO, -1), 0},
    {"service_cloud_op22", G(builtin_service_cloud_op22, NR_MINUS_ONE, SERVICE_IF_CLOUD), 0},
    {"service_cloud_op21", G(builtin_service_cloud_op21, NR_MINUS_ONE, SERVICE_IF_CLOUD), 0},
    {"service_cloud_file_op14", G(builtin_service_cloud_file_op14, NR_MINUS_ONE, SERVICE_IF_CLOUD), 1},
    {"service_cloud_quota_first", G(builtin_service_cloud_quota_first, NR_MINUS_ONE, SERVICE_IF_CLOUD), 0},
    {"service_cloud_quota_second", G(builtin_service_cloud_quota_second, NR_MINUS_ONE, SERVICE_IF_CLOUD), 0},
    {"service_cloud_file_write", G(builtin_service_cloud_file_write, NR_MINUS_ONE, SERVICE_IF_CLOUD), 3},
    {"service_cloud_file_write_from", G(builtin_service_cloud_file_write_from, NR_MINUS_ONE, SERVICE_IF_CLOUD), 2},
    {"service_cloud_file_read", G(builtin_service_cloud_file_read, NR_EMPTY, SERVICE_IF_CLOUD), 1},
    {"service_cloud_file_op6", G(builtin_service_cloud_file_op6, NR_MINUS_ONE, SERVICE_IF_CLOUD), 1},
    {"service_cloud_file_exists", G(builtin_service_cloud_file_exists, NR_MINUS_ONE, SERVICE_IF_CLOUD), 1},
    {"service_cloud_file_size", G(builtin_service_cloud_file_size, NR_MINUS_ONE, SERVICE_IF_CLOUD), 1},
    {"service_cloud_file_share", G(builtin_service_cloud_file_share, NR_MINUS_ONE, SERVICE_IF_CLOUD), 1},
    {"service_cloud_publish", G(builtin_service_cloud_publish, NR_MINUS_ONE, SERVICE_IF_CLOUD), 4},
    {"service_screenshot_requested", G(builtin_service_screenshot_requested, NR_MINUS_ONE, -1), 0},
    {"service_screenshot_add", G(builtin_service_screenshot_add, NR_MINUS_ONE, SERVICE_IF_SCREENSHOTS), 3},
    {"service_user_logged_on", G(builtin_service_user_logged_on, NR_MINUS_ONE, SERVICE_IF_USER), 0},
    {"service_user_id", G(builtin_service_user_id, NR_INT64, SERVICE_IF_USER), 0},
    {"service_apps_op6", G(builtin_service_apps_op6, NR_MINUS_ONE, SERVICE_IF_APPS), 1},
    {"service_apps_op7", G(builtin_service_apps_op7, NR_MINUS_ONE, SERVICE_IF_APPS), 1},
    {"service_apps_text_op4", G(builtin_service_apps_text_op4, NR_EMPTY, SERVICE_IF_APPS), 1},
    {"service_apps_text_op5", G(builtin_service_apps_text_op5, NR_EMPTY, SERVICE_IF_APPS), 1},
    {"service_overlay_open_text", G(builtin_service_overlay_open_text, NR_ZERO, SERVICE_IF_FRIENDS), 1},
    {"service_overlay_open_user", G(builtin_service_overlay_open_user, NR_ZERO, SERVICE_IF_FRIENDS), 2},
    {"service_overlay_open_number", G(builtin_service_overlay_open_number, NR_ZERO, SERVICE_IF_FRIENDS), 1},
    {"service_user_name_of", G(builtin_service_user_name_of, NR_ZERO, SERVICE_IF_FRIENDS), 1},
    {"service_achievement_set", G(builtin_service_achievement_set, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 1},
    {"service_achievement_get", G(builtin_service_achievement_get, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 1},
    {"service_achievement_clear", G(builtin_service_achievement_clear, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 1},
    {"service_stat_set_int", G(builtin_service_stat_set_int, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 2},
    {"service_stat_set_real", G(builtin_service_stat_set_real, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 2},
    {"service_stat_update_rate", G(builtin_service_stat_update_rate, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 3},
    {"service_stat_get_int", G(builtin_service_stat_get_int, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 1},
    {"service_stat_get_real", G(builtin_service_stat_get_real, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 1},
    {"service_stat_get_real_2", G(builtin_service_stat_get_real, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 1},
    {"service_stats_reset", G(builtin_service_stats_reset, NR_ZERO, SERVICE_IF_USER_STATS), 0},
    {"service_stats_reset_all", G(builtin_service_stats_reset_all, NR_ZERO, SERVICE_IF_USER_STATS), 0},
    {"service_stats_ready", G(builtin_service_stats_ready, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 0},
    {"service_leaderboard_find_or_create", G(builtin_service_leaderboard_find_or_create, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 3},
    {"service_leaderboard_upload", G(builtin_service_leaderboard_upload, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 2},
    {"service_leaderboard_download_1", G(builtin_service_leaderboard_download_1, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 3},
    {"service_leaderboard_download", G(builtin_service_leaderboard_download, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 3},
    {"service_leaderboard_download_2", G(builtin_service_leaderboard_download_2, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 1},
    {"service_leaderboard_upload_ext", G(builtin_service_leaderboard_upload_ext, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 3},
    {"service_leaderboard_upload_force", G(builtin_service_leaderboard_upload_force, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 3},
    {"service_leaderboard_upload_ext_force", G(builtin_service_leaderboard_upload_ext_force, NR_MINUS_ONE, SERVICE_IF_USER_STATS), 4},
    {"service_app_id", G(builtin_service_app_id, NR_MINUS_ONE, SERVICE_IF_UTILITY), 0},
    {"service_user_account_id", G(builtin_service_user_account_id, NR_MINUS_ONE, SERVICE_IF_USER), 0},
    {"service_item_file_download", G(builtin_service_item_file_download, NR_MINUS_ONE, SERVICE_IF_CLOUD), 2},
    {"service_item_create", G(builtin_service_item_create, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_start", G(builtin_service_item_update_start, NR_UNTOUCHED, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_set_text_1", G(builtin_service_item_update_set_text_1, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_set_text_2", G(builtin_service_item_update_set_text_2, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_set_number", G(builtin_service_item_update_set_number, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_set_text_list", G(builtin_service_item_update_set_text_list, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_set_content", G(builtin_service_item_update_set_content, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_set_preview", G(builtin_service_item_update_set_preview, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_submit", G(builtin_service_item_update_submit, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_update_progress", G(builtin_service_item_update_progress, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_subscribe", G(builtin_service_item_subscribe, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 1},
    {"service_item_unsubscribe", G(builtin_service_item_unsubscribe, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 1},
    {"service_items_subscribed_count", G(builtin_service_items_subscribed_count, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 0},
    {"service_items_subscribed_list", G(builtin_service_items_subscribed_list, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 1},
    {"service_item_install_info", G(builtin_service_item_install_info, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_download_info", G(builtin_service_item_download_info, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_item_details_request", G(builtin_service_item_details_request, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_create_user", G(builtin_service_query_create_user, NR_INT64, SERVICE_IF_USER_CONTENT), 4},
    {"service_query_create_user_ex", G(builtin_service_query_create_user_ex, NR_INT64, SERVICE_IF_USER_CONTENT), 7},
    {"service_query_create_all", G(builtin_service_query_create_all, NR_INT64, SERVICE_IF_USER_CONTENT), 3},
    {"service_query_create_all_ex", G(builtin_service_query_create_all_ex, NR_INT64, SERVICE_IF_USER_CONTENT), 5},
    {"service_query_set_text_3", G(builtin_service_query_set_text_3, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_flag_3", G(builtin_service_query_set_flag_3, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_text_4", G(builtin_service_query_set_text_4, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_number_2", G(builtin_service_query_set_number_2, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_text_1", G(builtin_service_query_set_text_1, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_text_2", G(builtin_service_query_set_text_2, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_flag_1", G(builtin_service_query_set_flag_1, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_flag_2", G(builtin_service_query_set_flag_2, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_set_number_1", G(builtin_service_query_set_number_1, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 2},
    {"service_query_send", G(builtin_service_query_send, NR_MINUS_ONE, SERVICE_IF_USER_CONTENT), 1},
};
#undef G
// Stops the build when a row is added or lost by accident. A deliberate change to the family has
// to update this number too.
static_assert(sizeof(SERVICE_BUILTINS) / sizeof(SERVICE_BUILTINS[0]) == 84, "the family has 84 built-ins");

}  // namespace

void builtins_register_service()
{
    // No outcome is looked at here: the names are registered either way, and the guard gives the
    // not-ready answers if the service did not come up.
    service_start();
    // The table and its name literals have static storage, so the pointers passed on stay valid
    // for the whole run.
    for (const Entry& e : SERVICE_BUILTINS) builtin_register(e.name, e.function, e.argc);
}
