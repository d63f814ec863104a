// net/online_stats.cpp: statistics, achievements and leaderboards over the user-statistics
// interface; answers arrive inside the per-step update on the main thread.
#include "net/online_stats.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "io/async_request.h"
#include "io/base64.h"
#include "io/buffer.h"
#include "io/buffer_table.h"
#include "io/ds_native.h"
#include "net/service_core.h"
#include "net/service_library.h"
#include "runtime/builtin_args.h"
#include "runtime/value.h"

namespace {

// Lets scripts read and change statistics and achievements and use leaderboards by name. Setup
// registers the listeners and requests the statistics; until they arrive, the statistic and
// achievement builtins answer 0. Changes only set a flag, which the per-step store turns into one
// store call. An upload or download is sent at once when its board's handle is cached; otherwise
// it waits in g_pending while a find runs, and find_answered then sends, fails or drops it. Upload
// answers are posted as events, while download answers fill an async node from which the event is
// built.
constexpr int32_t DOWNLOAD_BUFFER_BYTES = 29344;
constexpr int32_t CACHE_INITIAL = 64;
constexpr int32_t CACHE_GROWTH = 64;
constexpr size_t NAME_MAX_BYTES = 127;

const char* const EVENT_UPLOAD = "leaderboard_upload";
const char* const EVENT_DOWNLOAD = "leaderboard_download";
const char* const KEY_BOARD = "board";
const char* const KEY_SUCCESS = "success";
const char* const KEY_UPDATED = "score_changed";
const char* const KEY_UPLOAD_ID = "upload_id";
const char* const KEY_SCORE = "score";
const char* const KEY_STATUS = "status";
const char* const KEY_COUNT = "count";
const char* const KEY_ENTRIES = "entries";

// received opens the statistic and achievement builtins and stays set until setup or release.
// changed marks work for the per-step store and is cleared only when a store call is accepted.
struct Flags {
    bool received = false;
    bool changed = false;
    bool in_flight = false;
} g_stats;

// One leaderboard name and what is known of it. handle has meaning only while found is true.
// failures counts failed finds of this record, so removing the record also forgets the count.
struct BoardRecord {
    uint64_t handle = 0;
    std::string name;
    bool found = false;
    bool finding = false;
    int32_t failures = 0;
};
std::vector<BoardRecord> g_cache;

// An upload or download held until its board's handle is known. Uploads use score, method,
// request_id and details; downloads use type, start, end and node. An upload is known to the
// script by request_id, a download by node->id, so the two kinds of id come from different
// counters.
struct Pending {
    std::string name;
    bool upload = false;
    int32_t score = 0, method = 1, request_id = 0;
    std::vector<int32_t> details;
    int32_t type = 0, start = 0, end = 0;
    AsyncNode* node = nullptr;
};
std::vector<Pending> g_pending;  // newest first

ServiceRecord* g_stats_listeners[3] = {};
uint32_t g_upload_counter = 0;

// What a finished download hands to its event builder.
struct DownloadOutcome {
    // Starts false, so a node that ends without an answer reports a failure.
    bool success = false;
    std::string board;
    int32_t count = 0;
    std::string text;
};

SI stats_if() { return service_interface(SERVICE_IF_USER_STATS); }

// Cuts a name to 127 bytes, and turns null into an empty name. Cache records and pending
// operations both hold the clipped form, so their exact comparisons match even for a longer name.
std::string clip_name(const char* name)
{
    std::string s = name ? name : "";
    if (s.size() > NAME_MAX_BYTES) s.resize(NAME_MAX_BYTES);
    return s;
}

// The returned pointer points into g_cache: an append that grows the vector or a removal can make
// it stale. Look the name up again after any call that may start or finish a find.
BoardRecord* cache_find(const std::string& name)
{
    for (BoardRecord& r : g_cache)
        if (r.name == name) return &r;
    return nullptr;
}

void cache_remove(const std::string& name)
{
    for (size_t i = 0; i < g_cache.size(); ++i)
        if (g_cache[i].name == name) {
            g_cache[i] = g_cache.back();  // the last record moves into its place
            g_cache.pop_back();
            return;
        }
}

// Makes room in steps of CACHE_GROWTH: with 64 records in a capacity of 64, room for 128 is
// reserved before the push. That moves the records, so earlier BoardRecord pointers become
// invalid.
void cache_append(BoardRecord r)
{
    if (g_cache.size() == g_cache.capacity()) g_cache.reserve(g_cache.capacity() + CACHE_GROWTH);
    g_cache.push_back(std::move(r));
}

// Notes that carry another app id, and null results, are ignored by the listeners below.
bool note_for_us(const void* result)
{
    const auto* note = static_cast<const ServiceStatsNote*>(result);
    return note && note->app_id == service_app_id();
}

// Only code 1 sets received. Any other code is just logged, so the builtins keep answering 0.
bool stats_received(ServiceRecord*, const void* result, bool)
{
    if (!note_for_us(result)) return false;
    const int32_t code = static_cast<const ServiceStatsNote*>(result)->result;
    if (code == 1) g_stats.received = true;
    service_log("Online service: statistics received (%d)", code);
    return false;
}

bool stats_stored(ServiceRecord*, const void* result, bool)
{
    if (!note_for_us(result)) return false;
    const int32_t code = static_cast<const ServiceStatsNote*>(result)->result;
    if (code == 1)
        service_log("Online service: statistics stored");
    else if (code == 8)
        service_log("Online service: statistics refused by the service");
    else
        service_log("Online service: statistics store failed (%d)", code);
    g_stats.in_flight = false;
    return false;
}

bool achievement_stored(ServiceRecord*, const void* result, bool)
{
    if (note_for_us(result)) service_log("Online service: achievement stored");
    return false;
}

// ---- leaderboard downloads ----

int32_t download_event(AsyncNode* node, void* user_data, int32_t* map_out)
{
    auto* o = static_cast<DownloadOutcome*>(user_data);
    const int32_t map = service_event_map(EVENT_DOWNLOAD);
    ds_map_put_real(map, SERVICE_KEY_ID, node->id);
    ds_map_put_real(map, KEY_STATUS, o && o->success ? 0 : -1);
    if (o && o->success) {
        ds_map_put_text(map, KEY_BOARD, o->board.c_str());
        ds_map_put_real(map, KEY_COUNT, o->count);
        ds_map_put_text(map, KEY_ENTRIES, o->text.c_str());
    } else {
        ds_map_put_real(map, KEY_COUNT, 0);
    }
    *map_out = map;
    return SERVICE_EVENT_NUMBER;
}

// Frees the outcome and clears the pointer, so a second call on the same node deletes null and
// does nothing.
void download_cleanup(AsyncNode* node)
{
    delete static_cast<DownloadOutcome*>(node->user_data);
    node->user_data = nullptr;
}

// Creates the node before the board is known, because its id must be returned to the script at
// once even if the download has to wait for a find.
AsyncNode* download_node_new()
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    return async_node_init(new AsyncNode, nullptr, DOWNLOAD_BUFFER_BYTES, download_event, download_cleanup,
                           new DownloadOutcome, true);
}

// Finishes a download that gets no entries; download_event then reports status -1. The async lock
// covers both writes, so code holding the lock never sees a done node with an old outcome.
void download_fail(AsyncNode* node)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    static_cast<DownloadOutcome*>(node->user_data)->success = false;
    node->status = ASYNC_NODE_DONE;
}

// The list is shared with other kinds of requests, so the id alone is not enough: the process
// function must also be download_event before user_data may be cast to DownloadOutcome.
AsyncNode* download_node_by_id(int32_t id)
{
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    for (AsyncNode* n = g_async_list; n; n = n->next)
        if (n->id == id && n->process == download_event) return n;
    return nullptr;
}

bool download_answered(ServiceRecord* r, const void* result, bool failed)
{
    // The record carries the node's id and not its pointer, so an answer for a node that is
    // already gone ends here instead of reaching freed memory.
    AsyncNode* node = download_node_by_id(r->request_id);
    if (!node) {
        service_log("Online service: download %d has no request", r->request_id);
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(async_lock());
    auto* o = static_cast<DownloadOutcome*>(node->user_data);
    // The node is marked done before its outcome is filled. This works because the guard is held
    // until return, so code that takes the lock sees both or neither.
    node->status = ASYNC_NODE_DONE;
    const auto* d = static_cast<const ServiceBoardDownloaded*>(result);
    if (failed || !d) {
        o->success = false;
        return false;
    }
    auto name_of = service_op<ServiceStats24BoardName>(SERVICE_IF_USER_STATS, 24);
    const char* board = name_of ? name_of(stats_if(), d->board) : nullptr;
    o->board = board ? board : "";
    auto entry_of = service_op<ServiceStats30Entry>(SERVICE_IF_USER_STATS, 30);
    auto user_name = service_op<ServiceFriends7NameOf>(SERVICE_IF_FRIENDS, 7);
    // Clamps the count to 0..100: -1 reads nothing, and 250 reads the first 100 entries.
    const int32_t count = d->count < 0 ? 0 : d->count > ONLINE_DOWNLOAD_MAX_ENTRIES ? ONLINE_DOWNLOAD_MAX_ENTRIES : d->count;
    std::vector<OnlineBoardEntryText> entries;
    for (int32_t i = 0; i < count && entry_of; ++i) {
        ServiceBoardEntry e{};
        int32_t details[ONLINE_DETAILS_MAX_BYTES / 4] = {};
        // An entry that can't be read is skipped, so the reported count is the number of entries
        // in the text and may be below the board's answer.
        if (!entry_of(stats_if(), d->entries, i, &e, details, ONLINE_DETAILS_MAX_BYTES / 4)) continue;
        OnlineBoardEntryText t;
        const char* name = user_name ? user_name(service_interface(SERVICE_IF_FRIENDS), e.user) : nullptr;
        t.name = name ? name : "";
        t.score = e.score;
        t.rank = e.rank;
        // The library's count is trusted only up to the words it was given room for.
        const int32_t words = e.details_count < 0 ? 0 : e.details_count > 64 ? 64 : e.details_count;
        // details_count is in 32-bit words while the text entry holds bytes: 3 words become 12
        // bytes, and 64 words fill the whole 256-byte array.
        t.details.assign(reinterpret_cast<const char*>(details), size_t(words) * 4);
        entries.push_back(std::move(t));
    }
    o->count = int32_t(entries.size());
    o->text = online_entries_text(entries.data(), o->count);
    o->success = true;
    return false;
}

// ---- uploads ----

bool upload_answered(ServiceRecord* r, const void* result, bool failed)
{
    const auto* u = static_cast<const ServiceBoardUploaded*>(result);
    const int32_t map = service_event_map(EVENT_UPLOAD);
    std::string board;
    if (u) {
        auto name_of = service_op<ServiceStats24BoardName>(SERVICE_IF_USER_STATS, 24);
        const char* n = name_of ? name_of(stats_if(), u->board) : nullptr;
        board = n ? n : "";
    }
    const bool success = !failed && u && u->success;
    if (failed || !u)
        service_log("Online service: upload %d failed", r->request_id);
    else if (!u->success)
        service_log("Online service: upload %d not accepted", r->request_id);
    else
        service_log("Online service: upload %d accepted%s", r->request_id, u->score_changed ? ", score changed" : "");
    ds_map_put_text(map, KEY_BOARD, board.c_str());
    ds_map_put_real(map, KEY_SUCCESS, success ? 1 : 0);
    // Reported as 1 only for an answer that did not fail, so the script never sees a changed score
    // from a failed call.
    ds_map_put_real(map, KEY_UPDATED, u && !failed && u->score_changed ? 1 : 0);
    ds_map_put_real(map, KEY_UPLOAD_ID, r->request_id);
    ds_map_put_real(map, KEY_SCORE, u ? u->score : 0);
    service_event_post(map);
    return false;
}

// The details count passed on is in words, not bytes. An upload without details passes a null
// pointer and 0.
void upload_send(uint64_t board, const Pending& p)
{
    auto up = service_op<ServiceStats31Upload>(SERVICE_IF_USER_STATS, 31);
    ServiceRecord* r = service_call_new(SERVICE_KIND_BOARD_UPLOADED, upload_answered, p.request_id);
    const uint64_t call = up ? up(stats_if(), board, p.method, p.score, p.details.empty() ? nullptr : p.details.data(),
                                  int32_t(p.details.size()))
                             : 0;
    service_request_arm(r, call, EVENT_UPLOAD, KEY_UPLOAD_ID);
}

void download_send(uint64_t board, const Pending& p)
{
    auto down = service_op<ServiceStats28Download>(SERVICE_IF_USER_STATS, 28);
    ServiceRecord* r = service_call_new(SERVICE_KIND_BOARD_DOWNLOADED, download_answered, p.node->id);
    const uint64_t call = down ? down(stats_if(), board, p.type, p.start, p.end) : 0;
    // When the call can't be armed no answer will come, so the node is failed and the record
    // finished here. Otherwise the script would wait for this download without end.
    if (!service_call_arm(r, call)) {
        service_log("Online service: download %d refused", p.node->id);
        download_fail(p.node);
        service_call_finish(r);
    }
}

// Sends the operations whose board has been found and leaves the others waiting. Both lists keep
// the order of g_pending, so the newest ready operation is sent first.
void pending_run()
{
    std::vector<Pending> waiting;
    std::vector<Pending> ready;
    for (Pending& p : g_pending) {
        const BoardRecord* b = cache_find(p.name);
        (b && b->found ? ready : waiting).push_back(std::move(p));
    }
    // g_pending is put back in order before anything is sent, since its elements have been moved
    // from, and the sends below then work on a separate list.
    g_pending.swap(waiting);
    for (const Pending& p : ready) {
        const uint64_t board = cache_find(p.name)->handle;
        if (p.upload) {
            service_log("Online service: sending the waiting upload %d", p.request_id);
            upload_send(board, p);
        } else {
            download_send(board, p);
        }
    }
}

// A name with no such leaderboard: its waiting downloads fail, its waiting uploads are dropped.
// When the finds were given up on (`gave_up`), the uploads get their failure event instead, as
// every refused request does.
void board_not_found(const std::string& name, bool gave_up = false)
{
    std::vector<Pending> keep;
    for (Pending& p : g_pending) {
        if (p.name != name) {
            keep.push_back(std::move(p));
            continue;
        }
        // A waiting download already has a node whose id the script holds, so it is failed in both
        // cases and its event can still be built.
        if (!p.upload && p.node) download_fail(p.node);
        if (p.upload && gave_up) service_post_refused(EVENT_UPLOAD, p.request_id, KEY_UPLOAD_ID);
    }
    g_pending.swap(keep);
    // The name leaves the cache together with its failure count, so a later upload or download of
    // the same name starts a new find with all attempts available.
    cache_remove(name);
}

bool find_answered(ServiceRecord* r, const void* result, bool failed);

// Starts a find (or find-or-create) for the record's name; a refused call counts as a failure.
// True when the record was armed and is kept; false when the caller frees it.
bool find_start(ServiceRecord* r)
{
    uint64_t call = 0;
    // numbers[0] selects find-or-create, with sort and display in numbers[1] and numbers[2]. They
    // stay in the record, so a repeated find asks for exactly the same thing.
    if (r->numbers[0]) {
        auto f = service_op<ServiceStats22FindOrCreate>(SERVICE_IF_USER_STATS, 22);
        call = f ? f(stats_if(), r->text.c_str(), r->numbers[1], r->numbers[2]) : 0;
    } else {
        auto f = service_op<ServiceStats23Find>(SERVICE_IF_USER_STATS, 23);
        call = f ? f(stats_if(), r->text.c_str()) : 0;
    }
    if (service_call_arm(r, call)) return true;
    // A refused call goes through the same failure count as a failed answer. find_answered may
    // call find_start again, so the two recurse until a call is armed or the fifth failure gives
    // up; five refusals in a row therefore finish inside the first find_start.
    return find_answered(r, nullptr, true);
}

// Handles the answer to a find and also the refusals reported by find_start. The result is true
// only when the same record was armed again for another attempt; false means that it is done with.
bool find_answered(ServiceRecord* r, const void* result, bool failed)
{
    // The record is found by name, since the cache may have been changed or cleared while the call
    // was under way. An answer without a record is dropped.
    BoardRecord* b = cache_find(r->text);
    if (!b) {
        service_log("Online service: find answered for unknown leaderboard %s", r->text.c_str());
        return false;
    }
    const auto* f = static_cast<const ServiceBoardFound*>(result);
    if (failed || !f) {
        // A failed find is repeated a limited number of times; then the name counts as not found.
        if (++b->failures < ONLINE_FIND_ATTEMPTS) {
            service_log("Online service: find of %s failed, asking again", r->text.c_str());
            return find_start(r);
        }
        service_log("Online service: find of %s failed %d times, giving up", r->text.c_str(), b->failures);
        // This is reached when failures gets to 5, after four repeats. The call removes the cache
        // record, so b must not be used after it.
        board_not_found(std::string(r->text), true);
        return false;
    }
    b->finding = false;
    if (f->found) {
        service_log("Online service: leaderboard %s found", r->text.c_str());
        // The handle and found must be set before pending_run, which picks operations by found and
        // reads the handle from the cache.
        b->handle = f->board;
        b->found = true;
        pending_run();
    } else {
        service_log("Online service: leaderboard %s not found", r->text.c_str());
        board_not_found(r->text);
    }
    return false;
}

// Starts the first attempt; later ones reuse its record. The name must already be in the cache,
// because find_start may reach find_answered before it returns, and an answer for an uncached name
// is dropped.
void find_begin(const std::string& name, bool create, int32_t sort, int32_t display)
{
    ServiceRecord* r = service_call_new(SERVICE_KIND_BOARD_FOUND, find_answered, -1);
    r->text = name;
    r->numbers[0] = create ? 1 : 0;
    r->numbers[1] = sort;
    r->numbers[2] = display;
    if (!find_start(r)) service_call_finish(r);
}

// The handle for an upload or download by name, or 0 (a find is started for a new name).
uint64_t board_handle(const std::string& name)
{
    // A name whose find is still under way gives 0 without starting another find. The operation
    // already queued for it is sent when that find is answered.
    if (const BoardRecord* b = cache_find(name)) return b->found ? b->handle : 0;
    BoardRecord r;
    r.name = name;
    cache_append(r);
    find_begin(name, false, 0, 0);
    return 0;
}

bool logged_on_or_log()
{
    if (service_user_logged_on()) return true;
    service_log("Online service: no user logged on");
    return false;
}

// Returns the upload's id, or -1 when no user is logged on, in which case no id is used up. A
// board that is already found is sent to directly; otherwise the upload is queued first and its
// find started after that.
void upload(ScriptValue* result, const char* name_text, int32_t score, int32_t buffer_id, int32_t method)
{
    if (!logged_on_or_log()) {
        value_set_real(result, -1);
        return;
    }
    Pending p;
    p.upload = true;
    p.name = clip_name(name_text);
    p.score = score;
    p.method = method;
    // The first upload takes 0 and leaves the counter at 1, so the counter - 1 returned at the end
    // is this upload's id.
    p.request_id = int32_t(g_upload_counter++);
    // A negative buffer id means no details. If the buffer doesn't exist, the score is still
    // uploaded without details.
    if (buffer_id >= 0) {
        Buffer* b = buffer_get(buffer_id);
        if (!b) {
            service_log("Online service: upload details: no buffer %d", buffer_id);
        } else {
            // The buffer's position tells how many bytes were written, so only those are sent,
            // kept within 0 and the buffer's size.
            int32_t bytes = b->position < 0 ? 0 : b->position > b->size ? b->size : b->position;
            if (bytes > ONLINE_DETAILS_MAX_BYTES) {
                service_log("Online service: upload details of %d bytes cut to %d", bytes, ONLINE_DETAILS_MAX_BYTES);
                bytes = ONLINE_DETAILS_MAX_BYTES;
            }
            // Rounds up to whole words filled with zeros: 10 bytes give 3 words, the last two
            // bytes staying 0. The 256-byte limit gives 64 words.
            p.details.assign(size_t(bytes + 3) / 4, 0);
            if (bytes > 0) std::memcpy(p.details.data(), b->data, size_t(bytes));
        }
    }
    // The board may be unknown: board_handle starts its find, which may answer at once (a refusal
    // given up on) and so must run after the upload is queued.
    const BoardRecord* known = cache_find(p.name);
    if (known && known->found) {
        upload_send(known->handle, p);
    } else {
        // The name is copied first because p, with its name, is moved into the queue on the next
        // line.
        const std::string name = p.name;
        g_pending.insert(g_pending.begin(), std::move(p));
        board_handle(name);
    }
    value_set_real(result, double(g_upload_counter - 1));
}

// Follows the same two paths as upload, but returns the async node's id. The id is read before p
// is moved or sent, so it can be returned even if the download fails at once.
void download(ScriptValue* result, const char* name_text, int32_t type, int32_t start, int32_t end)
{
    if (!logged_on_or_log()) {
        value_set_real(result, -1);
        return;
    }
    Pending p;
    p.name = clip_name(name_text);
    p.type = type;
    p.start = start;
    p.end = end;
    p.node = download_node_new();
    const int32_t id = p.node->id;
    const BoardRecord* known = cache_find(p.name);
    if (known && known->found) {
        download_send(known->handle, p);
    } else {
        const std::string name = p.name;
        g_pending.insert(g_pending.begin(), std::move(p));
        board_handle(name);
    }
    value_set_real(result, id);
}

// The gate in front of the statistic and achievement calls. When it returns false it has already
// written 0 to the result, so the caller just returns.
bool stats_usable(ScriptValue* result)
{
    if (g_stats.received) return true;
    value_set_real(result, 0);
    return false;
}

// Marks a change only if the service accepted it. Several changes within one step share the single
// flag and so lead to one store.
void changed_if(ScriptValue* result, bool ok)
{
    if (ok) g_stats.changed = true;
    value_set_real(result, ok ? 1 : 0);
}

void json_escape(std::string& out, const std::string& in)
{
    for (unsigned char c : in) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
}

}  // namespace

// Builds the JSON by hand, for example {"entries":[{"name":"Ann","score":50,"rank":1}]}. A count
// of 0 gives an empty array. Raw details are added as base64 under "data", and the key is left out
// when there are none.
std::string online_entries_text(const OnlineBoardEntryText* entries, int32_t count)
{
    std::string out = "{\"entries\":[";
    for (int32_t i = 0; i < count; ++i) {
        if (i) out += ",";
        const OnlineBoardEntryText& e = entries[i];
        out += "{\"name\":\"";
        json_escape(out, e.name);
        char numbers[64];
        // The format starts with the quote that closes the name. Two of the longest 32-bit numbers
        // make 40 characters, so the 64-byte buffer is enough.
        std::snprintf(numbers, sizeof numbers, "\",\"score\":%d,\"rank\":%d", e.score, e.rank);
        out += numbers;
        if (!e.details.empty()) {
            out += ",\"data\":\"";
            out += base64_encode(e.details.data(), e.details.size());
            out += "\"";
        }
        out += "}";
    }
    out += "]}";
    return out;
}

void online_stats_setup()
{
    // The listeners are registered before the statistics are requested at the end, so the answer
    // can't arrive without a receiver.
    g_stats_listeners[0] = service_listener_new(SERVICE_KIND_STATS_RECEIVED, stats_received);
    g_stats_listeners[1] = service_listener_new(SERVICE_KIND_STATS_STORED, stats_stored);
    g_stats_listeners[2] = service_listener_new(SERVICE_KIND_ACHIEVEMENT_STORED, achievement_stored);
    g_cache.clear();
    g_cache.reserve(CACHE_INITIAL);
    // Clears received, so statistics from an earlier run don't count as ready before the new
    // answer.
    g_stats = Flags{};
    if (!service_interface(SERVICE_IF_USER_STATS)) {
        service_log("Online service: no user-statistics interface");
        return;
    }
    if (auto request = service_op<ServiceStats0Request>(SERVICE_IF_USER_STATS, 0)) request(stats_if());
}

void online_stats_release()
{
    for (ServiceRecord*& l : g_stats_listeners) {
        service_listener_free(l);
        l = nullptr;
    }
    g_cache.clear();
    // Only downloads still waiting for a board have a node here. The node is taken off the async
    // list before it is freed, so the list never holds a deleted node. Waiting uploads have no
    // node and vanish without an event.
    for (Pending& p : g_pending)
        if (p.node) {
            async_node_remove(p.node);
            download_cleanup(p.node);
            delete p.node;
        }
    g_pending.clear();
    g_stats = Flags{};
    // Upload ids start from 0 again for the next run of the service.
    g_upload_counter = 0;
}

void online_stats_store_if_changed()
{
    if (!g_stats.received || !g_stats.changed) return;
    service_log("Online service: storing statistics");
    auto store = service_op<ServiceStats10Store>(SERVICE_IF_USER_STATS, 10);
    // changed is cleared only when the call is accepted. After a refusal it stays set, and the
    // next step tries again.
    if (store && store(stats_if())) {
        g_stats.changed = false;
        g_stats.in_flight = true;
    } else {
        service_log("Online service: statistics store failed, retried next step");
    }
}

SERVICE_BUILTIN(builtin_service_stats_ready) { value_set_real(result, g_stats.received ? 1 : 0); }

SERVICE_BUILTIN(builtin_service_stat_get_int)
{
    if (!stats_usable(result)) return;
    int32_t v = 0;
    auto f = service_op<ServiceStats2GetInt>(SERVICE_IF_USER_STATS, 2);
    // A failed read also gives 0, so the script can't tell it from a stored 0.
    value_set_real(result, f && f(stats_if(), arg_string(args, 0), &v) ? v : 0);
}

SERVICE_BUILTIN(builtin_service_stat_get_real)
{
    if (!stats_usable(result)) return;
    float v = 0;
    auto f = service_op<ServiceStats1GetReal>(SERVICE_IF_USER_STATS, 1);
    value_set_real(result, f && f(stats_if(), arg_string(args, 0), &v) ? double(v) : 0);
}

SERVICE_BUILTIN(builtin_service_stat_set_int)
{
    if (!stats_usable(result)) return;
    auto f = service_op<ServiceStats4SetInt>(SERVICE_IF_USER_STATS, 4);
    changed_if(result, f && f(stats_if(), arg_string(args, 0), arg_int(args, 1)) == 1);
}

SERVICE_BUILTIN(builtin_service_stat_set_real)
{
    if (!stats_usable(result)) return;
    auto f = service_op<ServiceStats3SetReal>(SERVICE_IF_USER_STATS, 3);
    changed_if(result, f && f(stats_if(), arg_string(args, 0), arg_float(args, 1)) == 1);
}

SERVICE_BUILTIN(builtin_service_stat_update_rate)
{
    if (!stats_usable(result)) return;
    auto f = service_op<ServiceStats5UpdateRate>(SERVICE_IF_USER_STATS, 5);
    changed_if(result, f && f(stats_if(), arg_string(args, 0), arg_float(args, 1), arg_double(args, 2)) == 1);
}

SERVICE_BUILTIN(builtin_service_achievement_get)
{
    if (!stats_usable(result)) return;
    uint8_t set = 0;
    auto f = service_op<ServiceStats6Achievement>(SERVICE_IF_USER_STATS, 6);
    value_set_real(result, f && f(stats_if(), arg_string(args, 0), &set) == 1 && set ? 1 : 0);
}

SERVICE_BUILTIN(builtin_service_achievement_set)
{
    if (!stats_usable(result)) return;
    auto f = service_op<ServiceStats7SetAchievement>(SERVICE_IF_USER_STATS, 7);
    changed_if(result, f && f(stats_if(), arg_string(args, 0)) == 1);
}

SERVICE_BUILTIN(builtin_service_achievement_clear)
{
    if (!stats_usable(result)) return;
    auto f = service_op<ServiceStats8ClearAchievement>(SERVICE_IF_USER_STATS, 8);
    changed_if(result, f && f(stats_if(), arg_string(args, 0)) == 1);
}

namespace {
// Sets changed as the setters do, so the next per-step store sends the statistics after the reset.
void reset(ScriptValue* result, uint8_t all)
{
    if (!stats_usable(result)) return;
    if (auto f = service_op<ServiceStats21Reset>(SERVICE_IF_USER_STATS, 21)) f(stats_if(), all);
    g_stats.changed = true;
    value_set_real(result, 1);
}
}  // namespace

SERVICE_BUILTIN(builtin_service_stats_reset) { reset(result, 0); }
SERVICE_BUILTIN(builtin_service_stats_reset_all) { reset(result, 1); }

// A result of 1 means that the request was taken or the board is already known or being looked
// for, not that the board exists. 0 means that no user is logged on.
SERVICE_BUILTIN(builtin_service_leaderboard_find_or_create)
{
    if (!logged_on_or_log()) {
        value_set_real(result, 0);
        return;
    }
    const std::string name = clip_name(arg_string(args, 0));
    const int32_t sort = arg_int(args, 1), display = arg_int(args, 2);
    value_set_real(result, 1);
    if (BoardRecord* b = cache_find(name)) {
        if (b->found || b->finding) return;
        b->finding = true;
    } else {
        BoardRecord r;
        r.name = name;
        // Set before the find starts, so a second call for the same name returns above instead of
        // sending another request.
        r.finding = true;
        cache_append(r);
    }
    find_begin(name, true, sort, display);
}

// Passes -1 as the buffer id, meaning no details, and method 1.
SERVICE_BUILTIN(builtin_service_leaderboard_upload) { upload(result, arg_string(args, 0), arg_int(args, 1), -1, 1); }
SERVICE_BUILTIN(builtin_service_leaderboard_upload_ext)
{
    upload(result, arg_string(args, 0), arg_int(args, 1), arg_int(args, 2), 1);
}
SERVICE_BUILTIN(builtin_service_leaderboard_upload_force)
{
    // The third argument chooses the method: 2 when true, otherwise 1.
    upload(result, arg_string(args, 0), arg_int(args, 1), -1, arg_bool(args, 2) ? 2 : 1);
}
SERVICE_BUILTIN(builtin_service_leaderboard_upload_ext_force)
{
    // Here the third argument is the details buffer, so the method switch moves to the fourth.
    upload(result, arg_string(args, 0), arg_int(args, 1), arg_int(args, 2), arg_bool(args, 3) ? 2 : 1);
}
SERVICE_BUILTIN(builtin_service_leaderboard_download)
{
    download(result, arg_string(args, 0), 0, arg_int(args, 1), arg_int(args, 2));
}
SERVICE_BUILTIN(builtin_service_leaderboard_download_1)
{
    download(result, arg_string(args, 0), 1, arg_int(args, 1), arg_int(args, 2));
}
// Takes only the board name; start and end are passed as 0 for type 2.
SERVICE_BUILTIN(builtin_service_leaderboard_download_2) { download(result, arg_string(args, 0), 2, 0, 0); }
