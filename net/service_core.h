// net/service_core.h: the online service's life cycle (start, per-step update, shut-down), the
// records through which the library answers (listeners and call results) and the event maps
// posted as the online-service asynchronous event.
#pragma once
#include <cstdint>
#include <string>

#include "net/service_contract.h"

/// The other-event number of every online-service answer.
inline constexpr int32_t SERVICE_EVENT_NUMBER = 69;
/// Key texts shared by every online-service event map.
inline constexpr const char* SERVICE_KEY_EVENT_TYPE = "event_type";
inline constexpr const char* SERVICE_KEY_ID = "id";
inline constexpr const char* SERVICE_KEY_RESULT = "result";
/// The fixed name of the file beside the executable that receives a positive application id.
inline constexpr const char* SERVICE_APP_ID_FILE = "online_app_id.txt";

struct ServiceRecord;
/// Runs when the library answers: `result` is the kind's record (may be null for notifications
/// that carry none), `failed` the library's failure flag. A call-result handler answers true
/// when it re-armed the record (it is then kept), false to have it freed.
using ServiceHandler = bool (*)(ServiceRecord* record, const void* result, bool failed);

/// A listener or call-result record; starts with the operations table the library calls.
struct ServiceRecord {
    ServiceRecordHead head{};
    uint8_t flags = 0;         ///< bit 0: registered with the library
    int32_t kind = 0;          ///< notification or result kind
    uint64_t call = 0;         ///< call handle (0 = none)
    ServiceHandler handler = nullptr;
    int32_t request_id = -1;   ///< the request the answer belongs to
    uint8_t result_byte = 0;   ///< set by the overlay listener
    std::string text;          ///< per-kind: a local path, a leaderboard name
    int32_t numbers[4] = {};   ///< per-kind small numbers
};

/// The service's state flags.
struct ServiceState {
    bool ready = false;
    bool start_failed = false;
    bool wanted = false;
    bool development = false;
    bool overlay_shown = false;
    bool screenshot_requested = false;
    uint32_t app_id = 0;                ///< the application id as used (absolute value)
    std::string app_id_file;            ///< where a positive id was written
};
extern ServiceState g_service;
/// How long shut-down waits after unloading the library (microseconds): 1 second.
extern int64_t g_service_shutdown_wait_us;

void service_start();
bool service_is_ready();
void service_update();
void service_shutdown();

/// A listener record of that kind, registered with the library.
ServiceRecord* service_listener_new(int32_t kind, ServiceHandler handler);
/// Unregisters (when registered) and frees a listener; null does nothing.
void service_listener_free(ServiceRecord* record);
/// A call-result record of that kind, not yet armed.
ServiceRecord* service_call_new(int32_t kind, ServiceHandler handler, int32_t request_id);
/// Attaches a call handle: a record holding one is unregistered first; a non-zero handle is
/// registered. Answers false for handle 0 (the record stays unregistered; the caller decides
/// what the refusal means).
bool service_call_arm(ServiceRecord* record, uint64_t call);
/// Unregisters the record when it holds a handle and frees it.
void service_call_finish(ServiceRecord* record);
/// Starts a request answered with a standard event: arms `record` with `call`; a refused call
/// frees the record and posts, at the next update, the event `event_type` with the request id
/// (under `id_key`) and result 0.
void service_request_arm(ServiceRecord* record, uint64_t call, const char* event_type,
                         const char* id_key = SERVICE_KEY_ID);
/// Queues an event {event type, id key: id, result 0} for the next update.
void service_post_refused(const char* event_type, int32_t id, const char* id_key = SERVICE_KEY_ID);

/// A new event map holding the event type.
int32_t service_event_map(const char* event_type);
/// Posts the map as the online-service event.
void service_event_post(int32_t map);
/// The next request id (shared with the other asynchronous requests).
int32_t service_request_id_next();

/// The application's id as the library reports it (utility operation 9), else the game's.
uint32_t service_app_id();
/// User operation 1: a user is logged on.
bool service_user_logged_on();
/// User operation 2; 0 without it.
uint64_t service_user_id();

/// Log channel of the life-cycle lines.
void service_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void service_log_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
