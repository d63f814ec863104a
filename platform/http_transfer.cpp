// platform/http_transfer.cpp: one blocking HTTP or HTTPS transfer over libcurl.
//
// libcurl is loaded with the first request, not with the player: it brings the TLS libraries with
// it (megabytes of resident pages), which a game that never goes online does not need.
#include "platform/http_transfer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "platform/native_library.h"

// Runs one libcurl transfer on the calling thread and hands the response to a sink as it arrives.
// During the transfer libcurl calls the header, body and progress functions, which share one
// Transfer record. The sink hears of each response's start, then its header lines, then once that
// the headers are done, then the body. The record also notes when the length limit stopped the
// transfer, so that the final error can say so.
const char* const HTTP_TRANSFER_USER_AGENT = "game-player-http/1.0";
const char* const HTTP_TRANSFER_EXTRA_CA_VARIABLE = "HTTP_TRANSFER_EXTRA_CA_FILE";

namespace {

// The library's entry points the transfers use.
struct CurlApi {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    void (*easy_cleanup)(CURL*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLU* (*url)();
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
    CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
    void (*url_cleanup)(CURLU*);
    void (*free)(void*);
};

/// The library, loaded on the first call (from any thread); nullptr when it cannot be loaded.
const CurlApi* curl_api()
{
    static CurlApi api;
    static bool loaded = false;
    static std::once_flag once;
    // Runs once for the process, so a failed load is not tried again. Other threads wait here
    // until it ends, and then see the finished table.
    std::call_once(once, [] {
        void* lib = native_library_open("libcurl.so.4");
        if (!lib) return;
        bool all = true;
        // Takes the pointer type from the field it fills. One missing symbol turns the whole
        // result false, so callers never get a partly filled table.
        auto get = [&](auto& fn, const char* name) {
            void* sym = native_library_symbol(lib, name);
            all = all && sym;
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
        };
        get(api.global_init, "curl_global_init");
        get(api.easy_init, "curl_easy_init");
        get(api.easy_setopt, "curl_easy_setopt");
        get(api.easy_perform, "curl_easy_perform");
        get(api.easy_getinfo, "curl_easy_getinfo");
        get(api.easy_strerror, "curl_easy_strerror");
        get(api.easy_cleanup, "curl_easy_cleanup");
        get(api.slist_append, "curl_slist_append");
        get(api.slist_free_all, "curl_slist_free_all");
        get(api.url, "curl_url");
        get(api.url_set, "curl_url_set");
        get(api.url_get, "curl_url_get");
        get(api.url_cleanup, "curl_url_cleanup");
        get(api.free, "curl_free");
        loaded = all;  // the library stays loaded: transfers may still be running at exit
    });
    return loaded ? &api : nullptr;
}

constexpr size_t HTTP_TRANSFER_READ_BYTES = 32768;
constexpr const char* SYSTEM_CA_FOLDER = "/etc/ssl/certs";

// Lives on the stack of http_transfer_run for the length of the transfer and borrows both
// pointers. A content_length of -1 means that the current response has not stated one.
struct Transfer {
    const HttpTransferRequest* request;
    HttpTransferSink* sink;
    int64_t content_length = -1;
    bool headers_reported = false;
    bool over_limit = false;
};

bool starts_with_nocase(const char* text, size_t length, const char* prefix)
{
    // The length is compared first because header data from libcurl has no terminating zero.
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(text, prefix, n) == 0;
}

size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    // The untrimmed size must be returned, since libcurl takes any other number as a failure and
    // ends the transfer.
    const size_t whole = length;
    while (length > 0 && (data[length - 1] == '\n' || data[length - 1] == '\r')) --length;
    // A status line opens a new response, for instance after a redirect, so what the previous one
    // stated is forgotten.
    if (starts_with_nocase(data, length, "HTTP/")) {
        t->content_length = -1;
        t->headers_reported = false;
        t->sink->response_started();
        return whole;
    }
    if (length == 0) {
        // The blank line ends a header block; a redirect's block is followed by another one.
        return whole;
    }
    if (starts_with_nocase(data, length, "content-length:")) {
        // Copied to get the terminating zero that strtoll needs; 15 is the length of
        // "content-length:". From "Content-Length: 1234" the copy is " 1234", whose leading space
        // strtoll skips. Text without digits or a negative number is ignored.
        const std::string digits(data + 15, length - 15);
        char* end = nullptr;
        const long long v = std::strtoll(digits.c_str(), &end, 10);
        if (end != digits.c_str() && v >= 0) t->content_length = v;
    }
    t->sink->header_line(data, length);
    return whole;
}

// Called at the first body bytes, or after the transfer when there were none, because at the blank
// line it is not yet known whether a redirect follows. The flag makes later calls do nothing. With
// a limit of 1000, a stated length of 1000 passes and 1001 is refused before the sink hears that
// the headers are done.
bool report_headers(Transfer* t)
{
    if (t->headers_reported) return true;
    t->headers_reported = true;
    if (t->content_length > t->request->response_limit) {
        t->over_limit = true;
        return false;
    }
    t->sink->headers_done(t->content_length);
    return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    // Returning 0 for bytes that did arrive makes libcurl stop with a write error; over_limit
    // tells this case from a sink that refused the data.
    if (!report_headers(t)) return 0;
    if (!t->sink->body_bytes(reinterpret_cast<const uint8_t*>(data), length)) return 0;
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    // Anything but 0 makes libcurl abort, which is how a cancelled sink ends a transfer that is
    // receiving nothing.
    return t->sink->cancelled() ? 1 : 0;
}

}  // namespace

// Changes the scheme to https when an http URL explicitly names port 443, and returns other URLs
// as given. Without a port in the URL the port query fails, which ends the chain of conditions.
// The same happens when the URL cannot be parsed.
std::string http_transfer_url(const std::string& url)
{
    const CurlApi* c = curl_api();
    CURLU* u = c ? c->url() : nullptr;
    if (!u) return url;
    std::string out = url;
    char* scheme = nullptr;
    char* port = nullptr;
    if (c->url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        c->url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        c->url_get(u, CURLUPART_PORT, &port, 0) == CURLUE_OK && strcasecmp(scheme, "http") == 0 &&
        std::strcmp(port, "443") == 0 && c->url_set(u, CURLUPART_SCHEME, "https", 0) == CURLUE_OK) {
        char* secure = nullptr;
        if (c->url_get(u, CURLUPART_URL, &secure, 0) == CURLUE_OK) out = secure;
        c->free(secure);
    }
    // Both start as null and curl_free accepts null, so this is right however far the chain got.
    c->free(scheme);
    c->free(port);
    c->url_cleanup(u);
    return out;
}

// Call this before transfers start on several threads: otherwise curl_easy_init does the global
// set-up itself, on whichever thread comes first.
void http_transfer_global_init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (const CurlApi* c = curl_api()) c->global_init(CURL_GLOBAL_DEFAULT);
    });
}

HttpTransferOutcome http_transfer_run(const HttpTransferRequest& request, HttpTransferSink& sink)
{
    HttpTransferOutcome out;
    const CurlApi* c = curl_api();
    if (!c) {
        out.error = "the HTTP library (libcurl) could not be loaded";
        return out;
    }
    CURL* curl = c->easy_init();
    if (!curl) {
        out.error = "the HTTP library could not start a transfer";
        return out;
    }
    Transfer t{&request, &sink};
    // libcurl writes details here while the handle is in use, so the buffer must outlive it. It
    // starts empty, so that the code below can tell whether there are any.
    char error[CURL_ERROR_SIZE] = {};
    c->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const std::string url = http_transfer_url(request.url);
    c->easy_setopt(curl, CURLOPT_URL, url.c_str());
    c->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    c->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    c->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    c->easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
    // Keeps libcurl from using signals for time-outs, which does not work with several threads.
    c->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    c->easy_setopt(curl, CURLOPT_USERAGENT, HTTP_TRANSFER_USER_AGENT);
    c->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* extra = std::getenv(HTTP_TRANSFER_EXTRA_CA_VARIABLE); extra && *extra) {
        // The extra file and the system's folder are both trusted.
        c->easy_setopt(curl, CURLOPT_CAINFO, extra);
        // CAINFO replaces the library's default certificate file, so the system's folder is named
        // as well.
        c->easy_setopt(curl, CURLOPT_CAPATH, SYSTEM_CA_FOLDER);
    }
    c->easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    c->easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    c->easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    c->easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    // Progress reporting is off by default, and on_progress would then never be called.
    c->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    c->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    c->easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // Lets libcurl itself refuse a longer stated length, which comes back as
    // CURLE_FILESIZE_EXCEEDED.
    c->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.response_limit));
    // Bodies arrive in reads of up to 32 KB (the library's default is half that).
    c->easy_setopt(curl, CURLOPT_BUFFERSIZE, long(HTTP_TRANSFER_READ_BYTES));

    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) headers = c->slist_append(headers, h.c_str());
    // No waiting for a go-ahead before a body is sent.
    headers = c->slist_append(headers, "Expect:");
    // libcurl keeps only the pointer, so the list is freed after the transfer.
    c->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (request.send_body) {
        c->easy_setopt(curl, CURLOPT_POST, 1L);
        c->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body_length));
        // The body is not copied either and must stay valid until the transfer ends. The size set
        // above lets it contain zero bytes, and the empty text stands in for a null body.
        c->easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? reinterpret_cast<const char*>(request.body) : "");
    }
    // HEAD needs NOBODY, because changing only the method's name would leave libcurl waiting for a
    // body. Other methods change just the name: a PUT with a body is set up as a POST and sent as
    // PUT.
    if (request.method == "HEAD") c->easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (request.method != (request.send_body ? "POST" : "GET"))
        c->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());

    const CURLcode code = c->easy_perform(curl);
    long status = 0;
    // Stays 0 when no response arrived.
    c->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    out.http_status = int32_t(status);
    // An HTTP error status such as 404 also ends here as completed; callers tell it by
    // http_status.
    if (code == CURLE_OK) {
        report_headers(&t);  // an empty body reports its headers here
        out.completed = !t.over_limit;
        if (t.over_limit) out.error = "the response is longer than the limit";
    } else if (t.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        out.error = "the response is longer than the limit";
    } else {
        out.error = std::string(c->easy_strerror(code)) + (error[0] ? std::string(": ") + error : std::string());
    }
    c->slist_free_all(headers);
    c->easy_cleanup(curl);
    return out;
}
