// platform/http_transfer.h: one blocking HTTP or HTTPS transfer over libcurl, run on the calling
// (worker) thread.
//
// Only http and https are spoken, redirects included; redirects are followed and the last
// response's status and headers are what the sink sees last (a new status line starts a new
// header set). TLS peers are verified against the system's certificate store; the environment
// variable HTTP_TRANSFER_EXTRA_CA_FILE may name one more PEM file of trusted authorities.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

/// The user-agent text of every request.
extern const char* const HTTP_TRANSFER_USER_AGENT;
/// The environment variable naming an extra file of trusted certificate authorities.
extern const char* const HTTP_TRANSFER_EXTRA_CA_VARIABLE;

struct HttpTransferRequest {
    std::string url;
    std::string method = "GET";        ///< GET and POST as such; any other text as given
    std::vector<std::string> headers;  ///< "Key: value" lines sent as they are
    bool send_body = false;
    const uint8_t* body = nullptr;
    int64_t body_length = 0;
    int64_t response_limit = 0;  ///< a body longer than this (announced or received) fails the transfer
};

/// What the transfer reports while it runs (on the worker thread).
class HttpTransferSink {
public:
    virtual ~HttpTransferSink() = default;
    /// A new response starts (its status line); headers seen before belong to an earlier response.
    virtual void response_started() = 0;
    /// One header line of the current response, without its line end.
    virtual void header_line(const char* text, size_t length) = 0;
    /// The body's announced length (-1 when none) once the response's headers are in.
    virtual void headers_done(int64_t content_length) = 0;
    /// Body bytes; false stops the transfer.
    virtual bool body_bytes(const uint8_t* bytes, size_t length) = 0;
    /// True when the transfer should stop.
    virtual bool cancelled() = 0;
};

struct HttpTransferOutcome {
    bool completed = false;  ///< the whole response was read
    int32_t http_status = 0; ///< the last response's status; 0 when none was read
    std::string error;       ///< empty when completed
};

/// The address a transfer of `url` goes to: an http address on port 443 is sent secure (as
/// https on that port); any other address, or one that does not parse, as given.
std::string http_transfer_url(const std::string& url);
/// Makes the library ready; call once on the main thread before the first transfer.
void http_transfer_global_init();
/// Runs the transfer to its end.
HttpTransferOutcome http_transfer_run(const HttpTransferRequest& request, HttpTransferSink& sink);
