// net/service_core.cpp: start-up, per-step update and shut-down of the online service, and the
// listener and call-result records the library answers through.
#include "net/service_core.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "data/general_info.h"
#include "io/async_request.h"
#include "io/ds_native.h"
#include "io/path_text.h"
#include "io/sandbox.h"
#include "net/online_cloud.h"
#include "net/online_items.h"
#include "net/online_stats.h"
#include "net/service_library.h"
#include "runtime/clock.h"
#include "runtime/log.h"

// Runs the online service from start to shut-down through the state in g_service and the entry
// points in g_service_library. Start loads and initialises the library, fetches its interfaces,
// sets up the parts that use them and raises the ready flag last; until then the update returns at
// once. The library answers through ServiceRecord objects, whose operations table leads to a
// function that passes the result to the record's handler. A request refused on the spot goes into
// a queue instead, which the update turns into events after the library's callbacks. Shut-down
// frees the records while the library is still loaded, then unloads it.
ServiceState g_service;
// Zero or a negative value skips the wait.
int64_t g_service_shutdown_wait_us = 1000000;

namespace {

ServiceRecord* g_overlay_listener = nullptr;
ServiceRecord* g_screenshot_listener = nullptr;

// Holds its own copies of the texts, so the strings passed in need not live until the next update.
struct RefusedEvent {
    std::string event_type;
    std::string id_key;
    int32_t id;
};
// Answers to refused requests, posted at the next update so they arrive like any answer.
std::vector<RefusedEvent> g_refused;
// Call-result records waiting for their answer; those still waiting at shut-down are freed there.
std::set<ServiceRecord*> g_calls;

// A listener has no failure flag, so the handler gets false. Its return value is ignored, because
// a listener lives until service_listener_free.
void record_run(void* record, void* result)
{
    auto* r = static_cast<ServiceRecord*>(record);
    if (r->handler) r->handler(r, result, false);
}

// The handler's return value decides the record's life: true keeps it because it was re-armed,
// false frees it here, as does a missing handler. After service_call_finish the pointer is dead,
// so nothing may use r below that call.
void record_run_call(void* record, void* result, uint8_t failed, uint64_t call)
{
    auto* r = static_cast<ServiceRecord*>(record);
    // If a record armed with 7 was re-armed with 9, a late answer for 7 stops here and the record
    // goes on waiting for 9. Handle 0 marks an unarmed record and never matches.
    if (call != r->call || call == 0) return;  // an answer for another request
    if (!r->handler || !r->handler(r, result, failed != 0)) service_call_finish(r);
}

// A kind without a case gives 0. The screenshot notification is one of these, and its handler
// never reads the result.
int32_t result_size_of(int32_t kind)
{
    switch (kind) {
    case SERVICE_KIND_OVERLAY: return sizeof(ServiceOverlayNote);
    case SERVICE_KIND_STATS_RECEIVED:
    case SERVICE_KIND_STATS_STORED:
    case SERVICE_KIND_ACHIEVEMENT_STORED: return sizeof(ServiceStatsNote);
    case SERVICE_KIND_BOARD_FOUND: return sizeof(ServiceBoardFound);
    case SERVICE_KIND_BOARD_DOWNLOADED: return sizeof(ServiceBoardDownloaded);
    case SERVICE_KIND_BOARD_UPLOADED: return sizeof(ServiceBoardUploaded);
    case SERVICE_KIND_FILE_SHARED: return sizeof(ServiceFileShared);
    case SERVICE_KIND_FILE_PUBLISHED: return sizeof(ServiceFilePublished);
    case SERVICE_KIND_ITEM_SUBSCRIBED:
    case SERVICE_KIND_ITEM_UNSUBSCRIBED: return sizeof(ServiceItemResult);
    case SERVICE_KIND_ITEM_FILE_DOWNLOADED: return sizeof(ServiceItemFileDownloaded);
    case SERVICE_KIND_ITEM_NOTE_A:
    case SERVICE_KIND_ITEM_NOTE_B:
    case SERVICE_KIND_ITEM_INSTALLED: return sizeof(ServiceItemNote);
    case SERVICE_KIND_QUERY_COMPLETED: return sizeof(ServiceQueryCompleted);
    case SERVICE_KIND_ITEM_DETAILS: return sizeof(ServiceItemDetailsResult);
    case SERVICE_KIND_ITEM_CREATED: return sizeof(ServiceItemCreated);
    case SERVICE_KIND_ITEM_SUBMITTED: return sizeof(ServiceItemSubmitted);
    default: return 0;
    }
}

int32_t record_result_size(void* record) { return result_size_of(static_cast<ServiceRecord*>(record)->kind); }

// One table serves listeners and call results alike, since the size is worked out from each
// record's kind. Records keep a pointer to it, so it has to outlive them.
const ServiceRecordOps g_record_ops = {record_run, record_run_call, record_result_size};

// A null result counts as hidden.
bool overlay_note(ServiceRecord* r, const void* result, bool)
{
    const auto* note = static_cast<const ServiceOverlayNote*>(result);
    r->result_byte = note ? note->active : 0;
    g_service.overlay_shown = r->result_byte != 0;
    service_log("Online service: overlay %s", g_service.overlay_shown ? "shown" : "hidden");
    return false;
}

bool screenshot_note(ServiceRecord*, const void*, bool)
{
    g_service.screenshot_requested = true;
    return false;
}

// Writes a positive application id beside the executable; a negative one marks development mode.
void app_id_file_write(int32_t id)
{
    const std::string exe = executable_path_get();
    std::string folder = exe.empty() ? std::string() : path_directory_part(exe);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    g_service.app_id_file = folder.empty() ? std::string() : folder + SERVICE_APP_ID_FILE;
    service_log("Online service: application-id file %s", g_service.app_id_file.c_str());
    // Set before the file is opened, so a file that cannot be written does not keep the service
    // from starting.
    g_service.wanted = true;
    if (id < 0) {
        g_service.development = true;
        // Widened to 64 bits before the sign changes, because negating the lowest 32-bit value
        // would overflow. An id of -480 gives 480, and -2147483648 gives 2147483648.
        g_service.app_id = uint32_t(-int64_t(id));
        service_log("Online service: development mode, application id %u", g_service.app_id);
        return;
    }
    g_service.app_id = uint32_t(id);
    FILE* f = g_service.app_id_file.empty() ? nullptr : std::fopen(g_service.app_id_file.c_str(), "wb");
    if (!f) {
        service_log("Online service: cannot open %s", g_service.app_id_file.c_str());
        return;
    }
    std::fprintf(f, "%d", id);
    std::fclose(f);
}

}  // namespace

// Text beyond 1023 characters is cut. The finished line is printed through "%s" so that a percent
// sign inside it is not read as a format again.
void service_log(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_log_debug->print("%s\n", line);
}

void service_log_error(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_log_error->print("%s\n", line);
}

bool service_is_ready() { return g_service.ready; }

// A failed start is remembered, so further calls only log it. service_shutdown clears that mark as
// well as the ready flag, and has to run before another attempt.
void service_start()
{
    if (g_service.ready || g_service.start_failed) {
        service_log("Online service: already %s", g_service.ready ? "started" : "failed to start");
        return;
    }
    if (g_service_app_id != 0) app_id_file_write(g_service_app_id);
    if (!g_service.wanted) return;
    service_log("Online service: loading the library");
    std::string failure;
    // A failed load always puts a reason in failure, and init runs only after a good load. An
    // empty failure therefore means that both succeeded.
    if (service_library_load(service_library_path(), failure) && !g_service_library.init())
        failure = "the library did not initialise";
    if (!failure.empty()) {
        g_service.start_failed = true;
        service_log("Online service: not started: %s", failure.c_str());
        // Closes a library that loaded but did not initialise. After a failed load there is no
        // handle and this only resets the tables.
        service_library_unload();
        return;
    }
    // Fewer interfaces than expected do not stop the start: service_op answers null for a missing
    // one, and its callers have to check for that.
    const int32_t got = service_interfaces_fetch();
    service_log("Online service: %d of %d interfaces", got, int32_t(SERVICE_INTERFACE_COUNT));
    online_stats_setup();
    online_cloud_setup();
    g_screenshot_listener = service_listener_new(SERVICE_KIND_SCREENSHOT, screenshot_note);
    if (auto hook = service_op<ServiceShots4Hook>(SERVICE_IF_SCREENSHOTS, 4)) hook(service_interface(SERVICE_IF_SCREENSHOTS), 1);
    g_overlay_listener = service_listener_new(SERVICE_KIND_OVERLAY, overlay_note);
    online_items_setup();
    g_service.ready = true;
    service_log("Online service: ready");
}

void service_update()
{
    if (!g_service.ready) return;
    g_service_library.run_callbacks();
    // Refused requests answer after the library's own answers of this step.
    std::vector<RefusedEvent> refused;
    // The swap empties the queue before the events go out. A request refused during the loop then
    // waits for the next update instead of growing the vector being walked.
    refused.swap(g_refused);
    for (const RefusedEvent& e : refused) {
        const int32_t map = service_event_map(e.event_type.c_str());
        ds_map_put_real(map, e.id_key.c_str(), e.id);
        ds_map_put_real(map, SERVICE_KEY_RESULT, 0);
        service_event_post(map);
    }
    online_stats_store_if_changed();
}

// The order matters: unregistering a record needs the library's entry points, so listeners and
// waiting calls go first, then the library's own shutdown, and the unload that clears those
// pointers comes last.
void service_shutdown()
{
    if (!g_service.ready) {
        service_log_error("Online service: not running, nothing to shut down");
        // A failed start is forgotten too: the next run of the player tries again.
        g_service = ServiceState{};
        return;
    }
    service_log_error("Online service: releasing statistics and leaderboards");
    online_stats_release();
    service_log_error("Online service: releasing publishing");
    online_cloud_release();
    service_log_error("Online service: releasing listeners");
    service_listener_free(g_screenshot_listener);
    service_listener_free(g_overlay_listener);
    g_screenshot_listener = g_overlay_listener = nullptr;
    service_log_error("Online service: releasing user content");
    online_items_release();
    // The loop below takes the first record afresh each time, because service_call_finish erases
    // it from g_calls and an iterator kept across that call would be invalid.
    service_log_error("Online service: dropping %zu unanswered requests", g_calls.size());
    while (!g_calls.empty()) service_call_finish(*g_calls.begin());
    service_log_error("Online service: shutting the library down");
    g_service_library.shutdown();
    // The run's state goes with it (mode, application id, overlay and screenshot notes): the
    // next start takes them from its own game.
    g_service = ServiceState{};
    // Without this, refusals from the ended run would be posted by the first update after a later
    // start.
    g_refused.clear();
    service_library_unload();
    service_log_error("Online service: unloaded");
    if (g_service_shutdown_wait_us > 0) time_wait_us(g_service_shutdown_wait_us);
}

// Needs a loaded library. The handler and operations table are filled in before registration, so
// the record is complete when the library first sees it. The caller owns it and gives it back
// through service_listener_free.
ServiceRecord* service_listener_new(int32_t kind, ServiceHandler handler)
{
    auto* r = new ServiceRecord;
    r->head.ops = &g_record_ops;
    r->kind = kind;
    r->handler = handler;
    g_service_library.register_listener(r, kind);
    r->flags |= 1;
    return r;
}

// After an unload the entry point is null, and the record is then deleted without a call into the
// library.
void service_listener_free(ServiceRecord* record)
{
    if (!record) return;
    if ((record->flags & 1) && g_service_library.unregister_listener) g_service_library.unregister_listener(record);
    delete record;
}

// The record sits in g_calls until service_call_finish removes it, so shut-down can find it even
// if no answer ever comes.
ServiceRecord* service_call_new(int32_t kind, ServiceHandler handler, int32_t request_id)
{
    auto* r = new ServiceRecord;
    r->head.ops = &g_record_ops;
    r->kind = kind;
    r->handler = handler;
    r->request_id = request_id;
    g_calls.insert(r);
    return r;
}

// Going from handle 7 to 9 unregisters 7 before 9 is registered, so the record never waits for two
// answers. Handle 0 also drops the old registration, but leaves the record allocated.
bool service_call_arm(ServiceRecord* record, uint64_t call)
{
    if (record->call && (record->flags & 1) && g_service_library.unregister_call)
        g_service_library.unregister_call(record, record->call);
    record->flags &= uint8_t(~1);
    record->call = call;
    if (call == 0) return false;
    g_service_library.register_call(record, call);
    record->flags |= 1;
    return true;
}

// The record leaves g_calls before it is deleted, otherwise shut-down would free it a second time.
// Callers must not use the pointer afterwards.
void service_call_finish(ServiceRecord* record)
{
    if (!record) return;
    if (record->call && (record->flags & 1) && g_service_library.unregister_call)
        g_service_library.unregister_call(record, record->call);
    record->call = 0;
    g_calls.erase(record);
    delete record;
}

void service_request_arm(ServiceRecord* record, uint64_t call, const char* event_type, const char* id_key)
{
    if (service_call_arm(record, call)) return;
    service_log("Online service: request %d refused", record->request_id);
    // Must come before service_call_finish, which frees the record that holds the request id.
    service_post_refused(event_type, record->request_id, id_key);
    service_call_finish(record);
}

void service_post_refused(const char* event_type, int32_t id, const char* id_key)
{
    g_refused.push_back({event_type, id_key, id});
}

int32_t service_event_map(const char* event_type)
{
    const int32_t map = ds_map_new();
    ds_map_put_text(map, SERVICE_KEY_EVENT_TYPE, event_type);
    return map;
}

void service_event_post(int32_t map) { async_event_post(map, SERVICE_EVENT_NUMBER); }

// Answers the current value and then advances the shared counter, so two requests do not get the
// same id.
int32_t service_request_id_next() { return g_async_node_counter++; }

// The fallback is the absolute value noted at start, or 0 when none was noted.
uint32_t service_app_id()
{
    if (auto f = service_op<ServiceUtility9AppId>(SERVICE_IF_UTILITY, 9)) return f(service_interface(SERVICE_IF_UTILITY));
    return g_service.app_id;
}

// Also false when the interface or operation is missing, so false alone does not prove that the
// user is logged off.
bool service_user_logged_on()
{
    auto f = service_op<ServiceUser1LoggedOn>(SERVICE_IF_USER, 1);
    return f && f(service_interface(SERVICE_IF_USER)) != 0;
}

uint64_t service_user_id()
{
    uint64_t id = 0;
    // The operation writes the id through a pointer instead of returning it; the 0 set above
    // stands when it is missing.
    if (auto f = service_op<ServiceUser2Id>(SERVICE_IF_USER, 2)) f(service_interface(SERVICE_IF_USER), &id);
    return id;
}
