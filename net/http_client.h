// net/http_client.h: HTTP requests served by worker threads, at most 8 at a time, the rest queued
// oldest first. Each request is an asynchronous request node; once a frame `http_poll` (main
// thread) reaps finished workers, marks their nodes done and starts queued requests, and the
// dispatcher then runs the node's process step.
//
// The worker keeps its own record (sizes in 64 bits, counters atomic); the main thread copies
// the counters into the node for progress events and reads the response only once the worker
// has ended. A response longer than g_http_response_limit (announced or received) fails the
// request; nothing is allocated past the limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/async_request.h"

/// Most workers running at once.
constexpr int32_t HTTP_MAX_WORKERS = 8;
/// Statuses of a queued request: POST, GET, general request.
constexpr int32_t HTTP_QUEUED_POST = 8;
constexpr int32_t HTTP_QUEUED_GET = 9;
constexpr int32_t HTTP_QUEUED_REQUEST = 10;
/// Statuses while sending (6: a general request whose method is POST).
constexpr int32_t HTTP_SENDING = 5;
constexpr int32_t HTTP_SENDING_POST = 6;
/// The fixed header of a POST.
extern const char* const HTTP_POST_HEADER;
/// The key of a request header map whose value caps the body's length.
extern const char* const HTTP_CONTENT_LENGTH_KEY;

/// The most bytes a response may hold (default 256 MiB); tests lower it.
extern int64_t g_http_response_limit;
/// Set by the HTTP built-ins: reaped requests log their error texts.
extern bool g_http_used;

/// Queue a request; the node's process step and clean-up step, and the user data the process
/// step receives. False when the request waits in the queue, or when no worker could be
/// started (its node is then done at once and reports a failed request). The address is sent
/// escaped (url_address_escape); the node, and so the game's events, keep it as given.
bool http_get(const char* url, AsyncProcess process, AsyncCleanup cleanup, void* user_data);
bool http_post(const char* url, const char* body, AsyncProcess process, AsyncCleanup cleanup, void* user_data);
/// A general request; `body_length` -1 takes the body's text length, and a null body sends none.
bool http_request(const char* url, const char* method, const char* header_text, const void* body,
                  int64_t body_length, AsyncProcess process, AsyncCleanup cleanup, void* user_data);

/// Reaps finished workers and starts queued requests (main thread, once a frame).
void http_poll();
/// Stops every worker and waits for them (shut-down).
void http_shutdown();
/// Workers running and requests waiting.
int32_t http_running_count();
int32_t http_queued_count();

/// What a done request's node holds for its process step.
struct HttpResponse {
    bool completed = false;  ///< the whole response was read (empty bodies too)
    const uint8_t* bytes = nullptr;  ///< the bytes that came (null when none)
    size_t size = 0;
};
/// The response of a done request node made here; `completed` false and no bytes otherwise.
HttpResponse http_response_of(AsyncNode* node);

/// Header lines ("key: value\r\n") from the entries of map `map` in key order; a content-length
/// entry lowers `content_length` to its number (when that is negative or larger) and its line
/// carries the resulting number. The empty text when the map does not exist.
std::string http_headers_from_map(int32_t map, int64_t& content_length);
