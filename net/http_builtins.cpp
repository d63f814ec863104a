// net/http_builtins.cpp: the HTTP built-ins and the process steps that turn finished requests
// into the data maps of the HTTP event.
#include "net/http_builtins.h"

#include <cstring>
#include <string>

#include "io/async_request.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_native.h"
#include "io/file_system.h"
#include "io/sandbox.h"
#include "net/http_client.h"
#include "runtime/builtin_args.h"
#include "runtime/builtin_registry.h"
#include "runtime/value.h"

namespace {

// The process steps below each store a map in *map_out and return this same event kind whether the
// request succeeded or failed, so a script tells the two apart by the map's "status" entry.
constexpr int32_t HTTP_EVENT = ASYNC_EVENT_PROGRESS;

// Map entries every result carries; `result` is a text or a real.
int32_t result_map(AsyncNode* node, double status, const char* result_text, double result_real)
{
    // Arguments after the count come in threes: key, real, text. A null text leaves the real as
    // the value, which is how one "result" slot serves both the text and buffer steps. The leading
    // 6 has to match the number of triples.
    return ds_map_create_from_pairs(6, "id", double(node->id), (const char*)nullptr, "url", 0.0, node->url.c_str(),
                                    "result", result_real, result_text, "http_status", double(node->http_status),
                                    (const char*)nullptr, "response_headers", double(node->header_map),
                                    (const char*)nullptr, "status", status, (const char*)nullptr);
}

// A completed transfer succeeded (status 0), empty bodies included; anything else failed (-1)
// with the bytes that came.
double transfer_status(const HttpResponse& r) { return r.completed ? 0.0 : -1.0; }

int32_t text_process(AsyncNode* node, void*, int32_t* map_out)
{
    const HttpResponse r = http_response_of(node);
    std::string text;
    if (r.bytes && r.size > 0) {
        const auto* bytes = reinterpret_cast<const char*>(r.bytes);
        // The response bytes carry no terminator, so the scan is bounded by the size. A zero byte
        // inside the body ends the text: five bytes "ab\0cd" give "ab".
        text.assign(bytes, strnlen(bytes, r.size));
    }
    *map_out = result_map(node, transfer_status(r), text.c_str(), 0.0);
    return HTTP_EVENT;
}

// The result is the resolved path, not the contents, even on failure. Status is 0 only when the
// transfer completed and the write succeeded; an incomplete transfer never reaches the write, so a
// partial body is not saved.
int32_t file_process(AsyncNode* node, void* user_data, int32_t* map_out)
{
    const auto* path = static_cast<const std::string*>(user_data);
    const HttpResponse r = http_response_of(node);
    bool written = false;
    // A completed empty response writes an empty file.
    static const uint8_t none = 0;
    if (r.completed && path && !path->empty())
        written = file_write_all_save(path->c_str(), r.bytes ? r.bytes : &none, r.size);
    *map_out = result_map(node, written ? 0.0 : -1.0, path ? path->c_str() : "", 0.0);
    return HTTP_EVENT;
}

// Frees the path that builtin_http_get_file allocated. The request may wait in the queue, so the
// path has to outlive the built-in's call.
void file_cleanup(AsyncNode* node)
{
    delete static_cast<std::string*>(node->user_data);
    node->user_data = nullptr;
}

// The user data of a buffer result: the buffer's index, looked up when the response is in.
int32_t buffer_process(AsyncNode* node, void* user_data, int32_t* map_out)
{
    // The pointer value itself is the index, so nothing is allocated and the request needs no
    // clean-up step.
    const int64_t index = reinterpret_cast<intptr_t>(user_data);
    const HttpResponse r = http_response_of(node);
    const int64_t count = r.bytes ? int64_t(r.size) : 0;
    double position = -1;
    // If the buffer no longer exists by now, the bytes are dropped and "result" stays -1, while
    // "status" still reports the transfer alone.
    if (Buffer* b = buffer_get(index)) {
        position = b->position;
        if (count > 0) {
            const int64_t end = buffer_copy_from_memory(b, r.bytes, count, 0, count, b->position, true,
                                                        b->type == BUFFER_WRAP, false);
            // A negative end leaves the buffer's position as it was, and "result" then reports
            // that old position.
            if (end >= 0) {
                b->position = int32_t(end);
                position = double(end);
            }
        }
    }
    const int32_t map = result_map(node, transfer_status(r), nullptr, position);
    // Both entries hold the number of bytes that came, not the length the server announced.
    ds_map_add_text_real(map, "contentLength", double(count));
    ds_map_add_text_real(map, "sizeDownloaded", double(count));
    *map_out = map;
    return HTTP_EVENT;
}

// The id the next request takes, and the URL check every request built-in makes.
bool url_accepted(const char* url)
{
    return url && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// Queues the request (through `start`) and answers the id it was given.
template <typename Start>
void request_start(ScriptValue* result, const char* url, Start start)
{
    g_http_used = true;
    // Set first, so a refused URL returns -1 without creating a node.
    value_set_real(result, -1);
    if (!url_accepted(url)) return;
    // Read before start(), which makes the node. The bool from http_get and its siblings is not
    // needed here: false can simply mean queued, and a request whose worker failed to start still
    // reports through its node.
    const int32_t id = g_async_node_counter;
    start();
    value_set_real(result, double(id));
}

}  // namespace

void builtin_http_get(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const std::string url = arg_string(args, 0);
    request_start(result, url.c_str(), [&] { http_get(url.c_str(), text_process, nullptr, nullptr); });
}

void builtin_http_get_file(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const std::string url = arg_string(args, 0);
    const std::string name = arg_string(args, 1);
    request_start(result, url.c_str(), [&] {
        // The name maps into the save folder (a refused name leaves an empty path: the file
        // result then fails).
        auto* path = new std::string(path_resolve_save(name.c_str()));
        if (!path->empty()) path_create_parent_directories(path->c_str());
        http_get(url.c_str(), file_process, file_cleanup, path);
    });
}

void builtin_http_post_string(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const std::string url = arg_string(args, 0);
    const std::string body = arg_string(args, 1);
    // http_post measures the body up to its first zero byte and copies it into the job, so these
    // locals may go once the call returns.
    request_start(result, url.c_str(), [&] { http_post(url.c_str(), body.c_str(), text_process, nullptr, nullptr); });
}

void builtin_http_request(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue* args)
{
    const std::string url = arg_string(args, 0);
    const std::string method = arg_string(args, 1);
    const int32_t header_map = arg_int(args, 2);
    const bool text_body = value_kind(&args[3]) == VALUE_STRING && args[3].text;
    const std::string body_text = text_body ? arg_string(args, 3) : std::string();
    Buffer* buffer = text_body ? nullptr : buffer_get(arg_int(args, 3));
    const int32_t buffer_index = buffer ? arg_int(args, 3) : -1;
    int64_t content_length = -1;
    // -1 means no length is known yet; a buffer with data starts from its used size.
    if (buffer) content_length = buffer->used_size > 0 ? buffer->used_size : -1;
    // Has to run before the body length is chosen, because a Content-Length entry in the map
    // lowers content_length through the reference.
    const std::string headers = http_headers_from_map(header_map, content_length);
    request_start(result, url.c_str(), [&] {
        if (text_body) {
            http_request(url.c_str(), method.c_str(), headers.c_str(), body_text.c_str(), int64_t(body_text.size()),
                         text_process, nullptr, nullptr);
        } else if (buffer && buffer->used_size > 0) {
            // With 100 bytes used, a Content-Length entry of 40 sends the first 40 bytes; an entry
            // of 500 leaves the length at 100.
            const int64_t length = content_length < 0 ? 0 : std::min<int64_t>(content_length, buffer->used_size);
            http_request(url.c_str(), method.c_str(), headers.c_str(), buffer->data, length, text_process, nullptr,
                         nullptr);
        } else if (buffer) {
            // An empty buffer is the destination instead of the body: the request goes out without
            // one, and buffer_process writes the response at the buffer's position.
            http_request(url.c_str(), method.c_str(), headers.c_str(), nullptr, 0, buffer_process, nullptr,
                         reinterpret_cast<void*>(intptr_t(buffer_index)));
        } else {
            // No buffer of that index: nothing is sent and the response arrives as text.
            http_request(url.c_str(), method.c_str(), headers.c_str(), nullptr, 0, text_process, nullptr, nullptr);
        }
    });
}

void builtin_http_empty_text(ScriptValue* result, ScriptObject*, ScriptObject*, int32_t, const ScriptValue*)
{
    value_set_string(result, "");
}

void http_builtins_register()
{
    const struct {
        const char* name;
        BuiltinFunction function;
    } entries[] = {
        {"http_get", builtin_http_get},
        {"http_get_file", builtin_http_get_file},
        {"http_post_string", builtin_http_post_string},
        {"http_request", builtin_http_request},
        {"http_empty_text", builtin_http_empty_text},
    };
    for (const auto& e : entries) {
        // Only the function pointer of an existing entry is replaced. A name not yet registered is
        // skipped silently, hence the required order of registration.
        const int32_t index = builtin_find(e.name);
        if (index >= 0) g_builtins.entries[index].function = e.function;
    }
}
