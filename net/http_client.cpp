// net/http_client.cpp: HTTP requests on worker threads, reaped and started on the main thread.
#include "net/http_client.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "io/url_encode.h"
#include "platform/http_transfer.h"
#include "runtime/builtin_args.h"
#include "runtime/log.h"

const char* const HTTP_POST_HEADER = "Content-Type: application/x-www-form-urlencoded";
const char* const HTTP_CONTENT_LENGTH_KEY = "Content-Length";
int64_t g_http_response_limit = int64_t(256) << 20;
bool g_http_used = false;

namespace {

enum class Kind { Get, Post, Request };

// What the worker and the main thread share. The worker writes the atomics as it goes and the
// rest only before it sets `finished`; the main thread reads the rest only after that.
struct HttpJob : HttpTransferSink {
    HttpTransferRequest request;
    std::vector<uint8_t> body;
    int32_t sending_status = HTTP_SENDING;

    std::atomic<int32_t> status{ASYNC_NODE_BUSY};
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> content_length{-1};
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};

    // The response: grown by half (at least to what is needed) and copied with memcpy.
    std::unique_ptr<uint8_t[]> response;
    size_t response_size = 0, response_capacity = 0;
    std::string header_text;  ///< the last response's header lines, CR LF after each
    HttpTransferOutcome outcome;
    bool too_long = false;

    void response_started() override
    {
        header_text.clear();
        response_size = 0;
        received = 0;
        content_length = -1;
    }
    void header_line(const char* text, size_t length) override
    {
        header_text.append(text, length);
        header_text += "\r\n";
    }
    void headers_done(int64_t length) override
    {
        content_length = length;
        // Room for an announced body, within the limit (the transfer refused anything longer).
        if (length > 0) response_reserve(size_t(std::min(length, request.response_limit)));
        status = ASYNC_NODE_PROGRESS;
    }
    bool body_bytes(const uint8_t* bytes, size_t length) override
    {
        if (int64_t(response_size) + int64_t(length) > request.response_limit) {
            too_long = true;
            return false;
        }
        if (response_size + length > response_capacity) {
            const size_t grown = response_capacity + response_capacity / 2;
            response_reserve(std::min(std::max(grown, response_size + length), size_t(request.response_limit)));
        }
        std::memcpy(response.get() + response_size, bytes, length);
        response_size += length;
        received = int64_t(response_size);
        return true;
    }
    void response_reserve(size_t capacity)
    {
        if (capacity <= response_capacity) return;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
        if (response_size) std::memcpy(grown.get(), response.get(), response_size);
        response = std::move(grown);
        response_capacity = capacity;
    }
    bool cancelled() override { return cancel.load(); }

    void run()
    {
        status = sending_status;
        request.body = body.data();
        outcome = http_transfer_run(request, *this);
        if (too_long) outcome.error = "the response is longer than the limit";
        finished = true;
    }
};

struct HttpRequestNode : AsyncNode {
    ~HttpRequestNode() override;
    std::shared_ptr<HttpJob> job;
    Kind kind = Kind::Get;
};

struct Worker {
    std::thread thread;
    std::shared_ptr<HttpJob> job;
    HttpRequestNode* node;  ///< null once the node was deleted
};

std::vector<Worker> s_workers;
std::deque<HttpRequestNode*> s_queue;  // oldest first

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, -1, INT32_MAX)); }

// Copies the worker's progress into the node (the dispatcher calls it under the asynchronous
// lock, before it looks at the node's status).
void node_poll(AsyncNode* node)
{
    auto* n = static_cast<HttpRequestNode*>(node);
    if (n->status == ASYNC_NODE_DONE || !n->job || n->status >= HTTP_QUEUED_POST) return;
    n->status = n->job->status.load();
    n->bytes_received = clamp32(n->job->received.load());
    n->total_size = clamp32(n->job->content_length.load());
}

void node_done(HttpRequestNode* n)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    HttpJob& job = *n->job;
    n->http_status = job.outcome.http_status;
    n->bytes_received = clamp32(int64_t(job.response_size));
    n->total_size = clamp32(job.content_length.load());
    async_node_headers_parse(n, job.header_text.c_str());
    n->status = ASYNC_NODE_DONE;
}

void worker_start(HttpRequestNode* n)
{
    n->status = ASYNC_NODE_BUSY;
    std::shared_ptr<HttpJob> job = n->job;
    try {
        std::thread t([job] { job->run(); });
        s_workers.push_back(Worker{std::move(t), job, n});
    } catch (const std::exception& e) {
        g_log_debug->print("HTTP request to %s: no worker could be started (%s)\n", n->url.c_str(), e.what());
        job->outcome.error = "no worker";
        node_done(n);
    }
}

// The node keeps the address as the game gave it (its events carry that text); the job sends its
// escaped form.
bool queue(HttpRequestNode* n, Kind kind, std::shared_ptr<HttpJob> job, const char* url, AsyncProcess process,
           AsyncCleanup cleanup, void* user_data)
{
    http_transfer_global_init();
    n->kind = kind;
    n->job = std::move(job);
    n->poll = node_poll;
    // No pre-filled response buffer: the job holds the response.
    async_node_init(n, url ? url : "", 0, process, cleanup, user_data, false);
    n->http_status = 0;
    if (int32_t(s_workers.size()) >= HTTP_MAX_WORKERS) {
        std::lock_guard<std::recursive_mutex> guard(async_lock());
        n->status = kind == Kind::Post ? HTTP_QUEUED_POST : kind == Kind::Get ? HTTP_QUEUED_GET : HTTP_QUEUED_REQUEST;
        s_queue.push_back(n);
        return false;
    }
    worker_start(n);
    return n->status != ASYNC_NODE_DONE;
}

std::shared_ptr<HttpJob> new_job(const char* url)
{
    auto job = std::make_shared<HttpJob>();
    // An address as a game author types it may hold spaces and other characters an address may
    // not hold: they are sent escaped.
    job->request.url = url_address_escape(url ? url : "");
    job->request.response_limit = g_http_response_limit;
    return job;
}

}  // namespace

HttpRequestNode::~HttpRequestNode()
{
    // Main thread: the request is no longer wanted. A running worker is told to stop and keeps
    // its job alive until it ends.
    s_queue.erase(std::remove(s_queue.begin(), s_queue.end(), this), s_queue.end());
    for (Worker& w : s_workers)
        if (w.node == this) {
            w.node = nullptr;
            w.job->cancel = true;
        }
}

bool http_get(const char* url, AsyncProcess process, AsyncCleanup cleanup, void* user_data)
{
    std::shared_ptr<HttpJob> job = new_job(url);
    return queue(new HttpRequestNode, Kind::Get, job, url, process, cleanup, user_data);
}

bool http_post(const char* url, const char* body, AsyncProcess process, AsyncCleanup cleanup, void* user_data)
{
    std::shared_ptr<HttpJob> job = new_job(url);
    job->request.method = "POST";
    job->request.headers.push_back(HTTP_POST_HEADER);
    job->request.send_body = true;
    if (body) job->body.assign(body, body + std::strlen(body));
    job->request.body_length = int64_t(job->body.size());
    return queue(new HttpRequestNode, Kind::Post, job, url, process, cleanup, user_data);
}

bool http_request(const char* url, const char* method, const char* header_text, const void* body,
                  int64_t body_length, AsyncProcess process, AsyncCleanup cleanup, void* user_data)
{
    std::shared_ptr<HttpJob> job = new_job(url);
    job->request.method = method && *method ? method : "GET";
    // The header text is split into its lines.
    for (const char* p = header_text ? header_text : ""; *p;) {
        const char* end = p;
        while (*end && *end != '\r' && *end != '\n') ++end;
        if (end > p) job->request.headers.emplace_back(p, size_t(end - p));
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
    if (body) {
        if (body_length < 0) body_length = int64_t(std::strlen(static_cast<const char*>(body)));
        const auto* bytes = static_cast<const uint8_t*>(body);
        job->body.assign(bytes, bytes + body_length);
        job->request.send_body = true;
        job->request.body_length = body_length;
    }
    if (job->request.method == "POST") job->sending_status = HTTP_SENDING_POST;
    return queue(new HttpRequestNode, Kind::Request, job, url, process, cleanup, user_data);
}

void http_poll()
{
    for (size_t i = 0; i < s_workers.size();) {
        Worker& w = s_workers[i];
        if (!w.job->finished.load()) {
            ++i;
            continue;
        }
        w.thread.join();
        if (!w.job->outcome.error.empty() && g_http_used)
            g_log_debug->print("HTTP request to %s: %s\n", w.job->request.url.c_str(), w.job->outcome.error.c_str());
        if (w.node) node_done(w.node);
        s_workers.erase(s_workers.begin() + std::ptrdiff_t(i));
    }
    while (!s_queue.empty() && int32_t(s_workers.size()) < HTTP_MAX_WORKERS) {
        HttpRequestNode* n = s_queue.front();
        s_queue.pop_front();
        worker_start(n);
    }
}

void http_shutdown()
{
    for (Worker& w : s_workers) w.job->cancel = true;
    for (Worker& w : s_workers) w.thread.join();
    s_workers.clear();
    s_queue.clear();
}

// Inspection for tests: running and queued requests.
int32_t http_running_count() { return int32_t(s_workers.size()); }
int32_t http_queued_count() { return int32_t(s_queue.size()); }

HttpResponse http_response_of(AsyncNode* node)
{
    auto* n = dynamic_cast<HttpRequestNode*>(node);
    if (!n || !n->job || n->status != ASYNC_NODE_DONE) return {};
    HttpResponse r;
    r.completed = n->job->finished.load() && n->job->outcome.completed;
    r.bytes = n->job->response.get();
    r.size = n->job->response_size;
    return r;
}

std::string http_headers_from_map(int32_t map, int64_t& content_length)
{
    DsLockGuard lock;
    DsMap* m = ds_map_get(map);
    if (!m) return std::string();
    std::string out;
    for (DsMapEntry* e = ds_map_first_key(m); e; e = ds_map_next_key(m, &e->key)) {
        const std::string key = arg_string(&e->key, 0);
        const std::string value = arg_string(&e->value, 0);
        if (value_kind(&e->key) == VALUE_STRING && strcasecmp(key.c_str(), HTTP_CONTENT_LENGTH_KEY) == 0) {
            char* end = nullptr;
            const long long n = std::strtoll(value.c_str(), &end, 10);
            if (end != value.c_str() && n >= 0 && (content_length < 0 || n < content_length)) content_length = n;
            out += key + ": " + (content_length < 0 ? value : std::to_string(content_length)) + "\r\n";
            continue;
        }
        out += key + ": " + value + "\r\n";
    }
    return out;
}
