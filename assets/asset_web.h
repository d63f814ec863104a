// assets/asset_web.h: pictures downloaded from web addresses. The HTTP client sits above the
// assets, so it joins them through this table, filled at start-up; while the table is empty, web
// addresses are refused with a debug line. The download runs on a worker; its completion (the
// process step of the request's node) decodes the picture on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "io/async_request.h"

/// What a finished download holds.
struct AssetWebResponse {
    bool completed = false;           ///< the whole response was read
    const uint8_t* bytes = nullptr;   ///< null when nothing came
    size_t size = 0;
};

/// The HTTP client's side; empty entries mean there is no client.
struct AssetWebHooks {
    /// Queues a GET of `url`; the node's process step, clean-up and the user data the process step
    /// receives. The node owns the user data from then on: its clean-up runs whatever becomes of it.
    void (*get)(const char* url, AsyncProcess process, AsyncCleanup cleanup, void* user_data) = nullptr;
    /// The response of a finished request node.
    AssetWebResponse (*response_of)(AsyncNode* node) = nullptr;
    /// Turns on the client's log line for failed requests.
    void (*mark_used)() = nullptr;
};
extern AssetWebHooks g_asset_web;

/// The other event a finished picture download fires (image loaded).
constexpr int32_t ASSET_WEB_EVENT = 60;
/// The status entry of a download that brought no data.
constexpr double ASSET_WEB_NO_DATA = -1.0;
/// Keys of the result map: the address, the sprite or background index, the HTTP status, and
/// 0 when data arrived (else ASSET_WEB_NO_DATA).
constexpr const char* ASSET_WEB_KEY_URL = "filename";
constexpr const char* ASSET_WEB_KEY_INDEX = "id";
constexpr const char* ASSET_WEB_KEY_HTTP_STATUS = "http_status";
constexpr const char* ASSET_WEB_KEY_STATUS = "status";

/// True for a name beginning with "http://" or "https://".
bool asset_web_address(const char* name);
/// True when the HTTP client is joined (a download can be queued).
bool asset_web_available();
/// Without the HTTP client: a debug line naming the caller and the address, and true.
bool asset_web_refused(const char* caller, const char* url);
/// The clean-up step of a download whose user data is a `Request` made with new.
template <class Request>
void asset_web_free(AsyncNode* node)
{
    delete static_cast<Request*>(node->user_data);
    node->user_data = nullptr;
}
/// Queues the download (and turns the client's log on). The request owns `user_data`.
void asset_web_queue(const char* url, AsyncProcess process, AsyncCleanup cleanup, void* user_data);

/// The bytes of a finished download, and whether they are worth decoding.
struct AssetWebResult {
    AssetWebResponse response;
    bool arrived = false;  ///< the response completed with at least one byte
    bool usable = false;   ///< arrived with HTTP status 200
};
/// Reads the node's response and fills `map_out` with the four-entry result map for `index`.
AssetWebResult asset_web_result(AsyncNode* node, int32_t index, int32_t* map_out);
