// tests/net/service_fake_library.cpp: a fake online-service library built against the player's
// contract header. It keeps everything in memory (the install folders it reports are real
// folders the tests make) and answers each request on a later run_callbacks call.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/net/service_fake.h"

// Stands in for the service with one global state and tables of plain functions. The caller gets
// the root, asks it for an interface by version text and calls functions through numbered slots,
// which interfaces_build fills. Some functions finish at once; the others take a number from
// handle_new and queue their result with answer, or queue a notification with notify.
// online_service_run_callbacks later hands the queue to the records registered for that number or
// listening for that kind. Tests prepare and inspect the same state through the fake_service
// functions.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// No lock guards this state, so the test and the code it drives must use it from one thread at a
// time. Text pointers returned below point into it and last only until the string changes or the
// state is reset.
FakeState g_state;

// Must stay above the highest slot number used in interfaces_build, now 54, because set() does not
// check its index.
constexpr int32_t OP_SLOTS = 64;

// Callers receive a pointer to head alone; head.ops leads back to the ops array in the same
// object, which interfaces_build connects.
struct FakeInterface {
    ServiceInterface head;
    void* ops[OP_SLOTS];
};
FakeInterface g_interfaces[SERVICE_INTERFACE_COUNT];

// Copies the record byte by byte, so T must be plain data without owned memory. The failure switch
// is read here, when the request is made: changing fail_flag afterwards does not affect an answer
// already queued.
template <typename T>
void answer(uint64_t handle, int32_t kind, const T& record)
{
    FakeAnswer a;
    a.call = true;
    a.handle = handle;
    a.kind = kind;
    a.failed = g_state.fail_flag;
    a.bytes.assign(reinterpret_cast<const uint8_t*>(&record), reinterpret_cast<const uint8_t*>(&record) + sizeof record);
    g_state.answers.push_back(std::move(a));
}

// Leaves call false, so delivery goes by kind to the listeners and not by handle. fail_flag has no
// influence on notifications.
template <typename T>
void notify(int32_t kind, const T& record)
{
    FakeAnswer a;
    a.kind = kind;
    a.bytes.assign(reinterpret_cast<const uint8_t*>(&record), reinterpret_cast<const uint8_t*>(&record) + sizeof record);
    g_state.answers.push_back(std::move(a));
}

// Numbers run 1000, 1001 and so on after a reset. A 0 means the request was refused, and the
// callers below then queue no answer.
uint64_t handle_new() { return g_state.zero_handles ? 0 : g_state.next_handle++; }
// With other_app set the id is one too high, 4322 instead of 4321, so a receiver that compares ids
// can tell that the note is not its own.
uint64_t app_of_notes() { return g_state.other_app ? g_state.app_id + 1 : g_state.app_id; }
void call_log(const std::string& line) { g_state.calls.push_back(line); }

// The pointer leads into the vector, so adding a board may invalidate it; board_find_common
// fetches it again after its push_back.
FakeBoard* board_by_name(const char* name)
{
    for (FakeBoard& b : g_state.boards)
        if (b.name == name) return &b;
    return nullptr;
}
FakeBoard* board_by_handle(uint64_t h)
{
    for (FakeBoard& b : g_state.boards)
        if (b.handle == h) return &b;
    return nullptr;
}
FakeItem* item_by_id(uint64_t id)
{
    for (FakeItem& i : g_state.items)
        if (i.details.item == id) return &i;
    return nullptr;
}

// ---- user, friends, utility, apps, screenshots ----
uint8_t user_logged_on(SI) { return g_state.logged_on; }
void user_id(SI, uint64_t* out) { *out = g_state.user; }
const char* friends_name(SI) { return g_state.user_name.c_str(); }
// An unknown user gives an empty text, never null.
const char* friends_name_of(SI, uint64_t u)
{
    auto it = g_state.names.find(u);
    return it == g_state.names.end() ? "" : it->second.c_str();
}
void friends_overlay(SI, const char* page) { call_log(std::string("overlay ") + page); }
void friends_overlay_user(SI, const char* page, uint64_t u) { call_log("overlay_user " + std::string(page) + " " + std::to_string(u)); }
void friends_overlay_text(SI, const char* t) { call_log(std::string("overlay_text ") + t); }
void friends_overlay_number(SI, uint32_t n, int32_t f) { call_log("overlay_number " + std::to_string(n) + " " + std::to_string(f)); }
// Nothing is fetched here. To act out a name arriving, the test has to take the id out of
// names_unknown and queue the notification itself.
uint8_t friends_needs_fetch(SI, uint64_t u, uint8_t) { return g_state.names_unknown.count(u) ? 1 : 0; }
uint32_t utility_app_id(SI) { return g_state.app_id; }
uint8_t utility_overlay(SI) { return 1; }
const char* apps_language(SI) { return "english"; }
const char* apps_languages(SI) { return "english,french"; }
// Says yes to 6 only, while its neighbour says yes to 7 only, so a call that lands in the wrong
// one of the two slots gives a visibly different result.
uint8_t apps_check6(SI, uint32_t n) { return n == 6; }
uint8_t apps_check7(SI, uint32_t n) { return n == 7; }
uint32_t shots_add(SI, const char* path, const char*, int32_t w, int32_t h)
{
    call_log("screenshot " + std::string(path) + " " + std::to_string(w) + "x" + std::to_string(h));
    // This handle is above the signed 32-bit range: read as int32_t it would become -16, so a lost
    // sign conversion shows.
    return 0xFFFFFFF0u;
}
void shots_hook(SI, uint8_t on) { call_log("hook_screenshots " + std::to_string(on)); }

// ---- statistics and leaderboards ----
uint8_t stats_request(SI)
{
    notify(SERVICE_KIND_STATS_RECEIVED, ServiceStatsNote{app_of_notes(), 1});
    return 1;
}
// An unknown name returns 0 and leaves *out untouched, so the caller must look at the result
// before using the value. stats_get_int and stats_achievement work the same way.
uint8_t stats_get_real(SI, const char* n, float* out)
{
    auto it = g_state.reals.find(n);
    if (it == g_state.reals.end()) return 0;
    *out = it->second;
    return 1;
}
uint8_t stats_get_int(SI, const char* n, int32_t* out)
{
    auto it = g_state.ints.find(n);
    if (it == g_state.ints.end()) return 0;
    *out = it->second;
    return 1;
}
uint8_t stats_set_real(SI, const char* n, float v)
{
    // Only names the test has put in can be set. Without this check the [] below would create the
    // statistic and a misspelt name would seem to work.
    if (!g_state.reals.count(n)) return 0;
    g_state.reals[n] = v;
    return 1;
}
uint8_t stats_set_int(SI, const char* n, int32_t v)
{
    if (!g_state.ints.count(n)) return 0;
    g_state.ints[n] = v;
    return 1;
}
uint8_t stats_update_rate(SI, const char* n, float count, double length)
{
    // The length is checked before it divides. A count of 10 over a length of 4 stores 2.5,
    // replacing the old value without averaging.
    if (!g_state.reals.count(n) || length <= 0) return 0;
    g_state.reals[n] = float(count / length);
    return 1;
}
uint8_t stats_achievement(SI, const char* n, uint8_t* out)
{
    auto it = g_state.achievements.find(n);
    if (it == g_state.achievements.end()) return 0;
    *out = it->second;
    return 1;
}
uint8_t stats_set_achievement(SI, const char* n)
{
    if (!g_state.achievements.count(n)) return 0;
    g_state.achievements[n] = true;
    return 1;
}
uint8_t stats_clear_achievement(SI, const char* n)
{
    if (!g_state.achievements.count(n)) return 0;
    g_state.achievements[n] = false;
    return 1;
}
uint8_t stats_store(SI)
{
    // Failed attempts count too. With store_failures at 2, the first two calls return 0 and queue
    // nothing, the third succeeds and queues its note, and store_calls is 3.
    ++g_state.store_calls;
    if (g_state.store_failures > 0) {
        --g_state.store_failures;
        return 0;
    }
    notify(SERVICE_KIND_STATS_STORED, ServiceStatsNote{app_of_notes(), 1});
    return 1;
}
// Values go back to zero but the names stay, so later gets and sets still succeed. Achievements
// are cleared only when all is nonzero.
uint8_t stats_reset(SI, uint8_t all)
{
    for (auto& i : g_state.ints) i.second = 0;
    for (auto& r : g_state.reals) r.second = 0;
    if (all)
        for (auto& a : g_state.achievements) a.second = false;
    return 1;
}
uint64_t board_find_common(const char* name, bool create)
{
    // Logged before the handle is taken, so a refused request still shows in calls.
    call_log(std::string(create ? "find_or_create " : "find ") + name);
    const uint64_t h = handle_new();
    if (!h) return 0;
    FakeBoard* b = board_by_name(name);
    if (!b && create && !g_state.boards_missing) {
        // The handle comes from the count before the insertion: the first board gets 500, the
        // second 501. The push may move the vector, hence the new pointer from back().
        g_state.boards.push_back({name, 500 + g_state.boards.size(), {}});
        b = &g_state.boards.back();
    }
    // A board that was not found is still answered, with board and found both 0. That differs from
    // a refused request, which returns 0 and gets no answer.
    ServiceBoardFound f{};
    if (b && !g_state.boards_missing) {
        f.board = b->handle;
        f.found = 1;
    }
    answer(h, SERVICE_KIND_BOARD_FOUND, f);
    return h;
}
uint64_t stats_find_or_create(SI, const char* name, int32_t, int32_t) { return board_find_common(name, true); }
uint64_t stats_find(SI, const char* name) { return board_find_common(name, false); }
const char* stats_board_name(SI, uint64_t board)
{
    FakeBoard* b = board_by_handle(board);
    return b ? b->name.c_str() : "";
}
uint64_t stats_download(SI, uint64_t board, int32_t type, int32_t start, int32_t end)
{
    call_log("download " + std::to_string(board) + " " + std::to_string(type) + " " + std::to_string(start) + " " +
             std::to_string(end));
    const uint64_t h = handle_new();
    if (!h) return 0;
    FakeBoard* b = board_by_handle(board);
    // The board's own handle doubles as the handle of the downloaded entries, which is why
    // stats_entry can look it up with board_by_handle. The start and end of the range are only
    // logged: the count covers all entries, or is 0 for an unknown board.
    answer(h, SERVICE_KIND_BOARD_DOWNLOADED, ServiceBoardDownloaded{board, board, b ? int32_t(b->entries.size()) : 0});
    return h;
}
uint8_t stats_entry(SI, uint64_t entries, int32_t index, ServiceBoardEntry* out, int32_t* details, int32_t max)
{
    FakeBoard* b = board_by_handle(entries);
    if (!b || index < 0 || size_t(index) >= b->entries.size()) return 0;
    const FakeEntry& e = b->entries[size_t(index)];
    *out = ServiceBoardEntry{e.user, e.rank, e.score, int32_t(e.details.size())};
    // Copies at most max words, though the record above reports the full count. An entry with 3
    // details and a max of 2 fills two words and still says 3.
    for (int32_t i = 0; i < max && size_t(i) < e.details.size(); ++i) details[i] = e.details[size_t(i)];
    return 1;
}
// The score is logged and echoed in the answer, but the board's entries do not change, so a later
// download shows what the test put there. Uploading 42 with details 7 and 8 to board 500 by method
// 1 logs "upload 500 1 42 words 2 7 8".
uint64_t stats_upload(SI, uint64_t board, int32_t method, int32_t score, const int32_t* details, int32_t count)
{
    std::string line = "upload " + std::to_string(board) + " " + std::to_string(method) + " " + std::to_string(score) +
                       " words " + std::to_string(count);
    for (int32_t i = 0; i < count; ++i) line += " " + std::to_string(details[i]);
    call_log(line);
    const uint64_t h = handle_new();
    if (!h) return 0;
    answer(h, SERVICE_KIND_BOARD_UPLOADED, ServiceBoardUploaded{1, 1, board, score, 1, 2});
    return h;
}

// ---- cloud files ----
uint8_t cloud_write(SI, const char* name, const void* bytes, int32_t length)
{
    // Replaces any earlier content. The length is passed on explicitly, so zero bytes inside the
    // data are kept; it must not be negative.
    g_state.cloud[name] = std::string(static_cast<const char*>(bytes), size_t(length));
    return 1;
}
int32_t cloud_read(SI, const char* name, void* destination, int32_t length)
{
    auto it = g_state.cloud.find(name);
    if (it == g_state.cloud.end()) return 0;
    // Takes the smaller of file size and buffer length: a 9-byte file read with length 4 gives 4
    // bytes. No terminator is added, and a missing file returns 0 just as an empty one does.
    const int32_t n = int32_t(it->second.size()) < length ? int32_t(it->second.size()) : length;
    std::memcpy(destination, it->second.data(), size_t(n));
    return n;
}
// Only logs the request; the file stays in the cloud map and can still be read.
uint8_t cloud_forget(SI, const char* name)
{
    call_log(std::string("cloud_forget ") + name);
    return 1;
}
uint8_t cloud_delete(SI, const char* name) { return g_state.cloud.erase(name) ? 1 : 0; }
uint8_t cloud_exists(SI, const char* name) { return g_state.cloud.count(name) ? 1 : 0; }
uint8_t cloud_persisted(SI, const char* name) { return g_state.cloud.count(name) ? 1 : 0; }
int32_t cloud_size(SI, const char* name)
{
    auto it = g_state.cloud.find(name);
    // size_extra makes the reported size disagree with the content: 10 bytes with an extra of 5
    // report 15, while cloud_read still returns 10. A missing file reports 0 without the extra.
    return it == g_state.cloud.end() ? 0 : int32_t(it->second.size()) + g_state.size_extra;
}
uint64_t cloud_share(SI, const char* name)
{
    call_log(std::string("share ") + name);
    const uint64_t h = handle_new();
    // A missing file is not refused: the request gets a handle, and the answer carries result 9 in
    // place of 1.
    if (h) answer(h, SERVICE_KIND_FILE_SHARED, ServiceFileShared{g_state.cloud.count(name) ? 1 : 9, h});
    return h;
}
uint8_t cloud_platforms(SI, const char* name, int32_t p)
{
    call_log(std::string("cloud_platforms ") + name + " " + std::to_string(p));
    return 1;
}
// The total, 4294968296, needs more than 32 bits; cut to 32 it would read 1000, less than the
// space available. The available amount is the largest unsigned 32-bit number, which would turn
// negative as a signed one.
uint8_t cloud_quota(SI, uint64_t* total, uint64_t* available)
{
    *total = 0x100000000ull + 1000;
    *available = 0xFFFFFFFFull;
    return 1;
}
uint8_t cloud_flag21(SI) { return 1; }
uint8_t cloud_flag22(SI) { return 0; }
uint64_t cloud_publish(SI, const char* file, const char* preview, uint32_t app, const char* title, const char* desc,
                       int32_t, int32_t, int32_t)
{
    call_log("publish " + std::string(file) + "|" + preview + "|" + std::to_string(app) + "|" + title + "|" + desc);
    const uint64_t h = handle_new();
    if (h) answer(h, SERVICE_KIND_FILE_PUBLISHED, ServiceFilePublished{1, 777, 0});
    return h;
}
// Writes a real file at once, before the answer is delivered by a later run. The answer is the
// same whether or not the path could be opened, so a test that cares has to look at the file.
uint64_t cloud_item_download(SI, uint64_t file, const char* path, uint32_t)
{
    call_log("item_download " + std::to_string(file) + " " + path);
    const uint64_t h = handle_new();
    if (!h) return 0;
    if (FILE* f = std::fopen(path, "wb")) {
        std::fputs("item file", f);
        std::fclose(f);
    }
    ServiceItemFileDownloaded d{};
    d.result = 1;
    d.file = file;
    // The length of the text "item file" written above; the two must change together.
    d.size = 9;
    std::snprintf(d.name, sizeof d.name, "remote_%llu.dat", static_cast<unsigned long long>(file));
    answer(h, SERVICE_KIND_ITEM_FILE_DOWNLOADED, d);
    return h;
}

// ---- user content ----
uint64_t items_user_query(SI, uint32_t account, int32_t list, int32_t type, int32_t sort, uint32_t creator,
                          uint32_t consumer, uint32_t page)
{
    call_log("user_query " + std::to_string(account) + " " + std::to_string(list) + " " + std::to_string(type) + " " +
             std::to_string(sort) + " " + std::to_string(creator) + " " + std::to_string(consumer) + " " +
             std::to_string(page));
    // Query handles are fixed numbers wider than 32 bits and come back at once, so zero_handles
    // does not refuse them; the refusal comes in items_send.
    return 0x7000000000000001ull;
}
uint64_t items_all_query(SI, int32_t order, int32_t type, uint32_t creator, uint32_t consumer, uint32_t page)
{
    call_log("all_query " + std::to_string(order) + " " + std::to_string(type) + " " + std::to_string(creator) + " " +
             std::to_string(consumer) + " " + std::to_string(page));
    return 0x7000000000000002ull;
}
uint64_t items_send(SI, uint64_t query)
{
    const uint64_t h = handle_new();
    if (h) {
        const uint32_t n = uint32_t(g_state.items.size());
        // Every stored item matches, since the filters set on a query are only logged. The last
        // count is 10 higher than the number returned, so 3 items report 3 and 13, like one page
        // of a longer list.
        answer(h, SERVICE_KIND_QUERY_COMPLETED, ServiceQueryCompleted{query, 1, n, n + 10, 0});
    }
    return h;
}
uint8_t items_result(SI, uint64_t, uint32_t index, ServiceItemDetails* out)
{
    // The query handle is ignored: the index goes straight into items, so results follow the state
    // as it is now, not as it was when the query was sent.
    if (index >= g_state.items.size()) return 0;
    *out = g_state.items[index].details;
    return 1;
}
uint8_t items_release(SI, uint64_t q)
{
    call_log("release " + std::to_string(q));
    return 1;
}
uint8_t items_query_text(SI, uint64_t q, const char* t)
{
    call_log("query_text " + std::to_string(q) + " " + t);
    return 1;
}
uint8_t items_query_flag(SI, uint64_t q, uint8_t f)
{
    call_log("query_flag " + std::to_string(q) + " " + std::to_string(f));
    return 1;
}
uint8_t items_query_number(SI, uint64_t q, uint32_t n)
{
    call_log("query_number " + std::to_string(q) + " " + std::to_string(n));
    return 1;
}
uint64_t items_details(SI, uint64_t item, uint32_t)
{
    const uint64_t h = handle_new();
    if (!h) return 0;
    ServiceItemDetailsResult r{};
    if (FakeItem* i = item_by_id(item))
        r.details = i->details;
    else {
        r.details.item = item;
        // An unknown item still gets an answer, holding its id and result 9, with everything else
        // zero.
        r.details.result = 9;
    }
    answer(h, SERVICE_KIND_ITEM_DETAILS, r);
    return h;
}
uint64_t items_create(SI, uint32_t app, int32_t kind)
{
    call_log("create " + std::to_string(app) + " " + std::to_string(kind));
    const uint64_t h = handle_new();
    // The new id is fixed and needs all 64 bits. No FakeItem is added, so asking for its details
    // gives result 9 unless the test adds one.
    if (h) answer(h, SERVICE_KIND_ITEM_CREATED, ServiceItemCreated{1, 0x0123456789ABCDEFull, 1});
    return h;
}
uint64_t items_start_update(SI, uint32_t app, uint64_t item)
{
    call_log("start_update " + std::to_string(app) + " " + std::to_string(item));
    // The item id stays readable inside the update handle: item 5 gives 0x5500000000000005. Logged
    // update calls can thus be matched to their item.
    return 0x5500000000000000ull | item;
}
uint8_t items_update_text(SI, uint64_t u, const char* t)
{
    call_log("update_text " + std::to_string(u) + " " + t);
    return 1;
}
uint8_t items_update_number(SI, uint64_t u, int32_t n)
{
    call_log("update_number " + std::to_string(u) + " " + std::to_string(n));
    return 1;
}
uint8_t items_update_list(SI, uint64_t, const char* const* texts, int32_t count)
{
    std::string line = "update_list";
    for (int32_t i = 0; i < count; ++i) line += std::string(" ") + texts[i];
    call_log(line);
    return 1;
}
uint64_t items_submit(SI, uint64_t u, const char* note)
{
    call_log("submit " + std::to_string(u) + " " + note);
    const uint64_t h = handle_new();
    if (h) answer(h, SERVICE_KIND_ITEM_SUBMITTED, ServiceItemSubmitted{1, 1});
    return h;
}
// Reports 50 of 8589934592. The low 32 bits of that total are all zero, so a total cut to 32 bits
// would read 0.
int32_t items_progress(SI, uint64_t, uint64_t* done, uint64_t* total)
{
    *done = 50;
    *total = 0x200000000ull;
    return 3;
}
uint64_t items_subscription(bool on, uint64_t item)
{
    const uint64_t h = handle_new();
    if (!h) return 0;
    // The flag changes at once, before the answer is delivered, and a refused request leaves it
    // alone. An unknown item changes nothing but is still answered with result 1.
    if (FakeItem* i = item_by_id(item)) i->subscribed = on;
    answer(h, on ? SERVICE_KIND_ITEM_SUBSCRIBED : SERVICE_KIND_ITEM_UNSUBSCRIBED, ServiceItemResult{1, item});
    return h;
}
uint64_t items_subscribe(SI, uint64_t item) { return items_subscription(true, item); }
uint64_t items_unsubscribe(SI, uint64_t item) { return items_subscription(false, item); }
uint32_t items_count(SI)
{
    uint32_t n = 0;
    for (const FakeItem& i : g_state.items) n += i.subscribed;
    return n;
}
// Writes no more than capacity ids, in the order of items, and returns how many it wrote. With 3
// subscribed and room for 2 it returns 2, while items_count says 3.
uint32_t items_ids(SI, uint64_t* out, uint32_t capacity)
{
    uint32_t n = 0;
    for (const FakeItem& i : g_state.items)
        if (i.subscribed && n < capacity) out[n++] = i.details.item;
    return n;
}
// Gives back the number the test stored; subscribing or marking an item installed does not alter
// it.
uint32_t items_state(SI, uint64_t item)
{
    FakeItem* i = item_by_id(item);
    return i ? i->state : 0;
}
uint8_t items_install(SI, uint64_t item, uint64_t* size, char* folder, uint32_t folder_size, uint32_t* time)
{
    FakeItem* i = item_by_id(item);
    if (!i || !i->installed) return 0;
    *size = i->size;
    // A path too long for the buffer is cut and still terminated, as snprintf guarantees for a
    // nonzero size.
    std::snprintf(folder, folder_size, "%s", i->folder.c_str());
    *time = 1234;
    return 1;
}
uint8_t items_download(SI, uint64_t item, uint64_t* done, uint64_t* total)
{
    FakeItem* i = item_by_id(item);
    if (!i) return 0;
    *done = 10;
    *total = 20;
    return 1;
}

void set(int32_t which, int32_t n, void* f) { g_interfaces[which].ops[n] = f; }
// The cast drops the function's type, so the compiler cannot check it. Each function must have
// exactly the parameters and result with which the caller uses that slot.
#define OP(which, n, f) set(which, n, reinterpret_cast<void*>(f))

void interfaces_build()
{
    for (FakeInterface& i : g_interfaces) {
        // Slots not filled below stay null. Clearing first also makes repeated runs, from both
        // reset and init, end with the same tables.
        std::memset(i.ops, 0, sizeof i.ops);
        i.head.ops = i.ops;
        i.head.op_count = OP_SLOTS;
    }
    OP(SERVICE_IF_USER, 1, user_logged_on);
    OP(SERVICE_IF_USER, 2, user_id);
    OP(SERVICE_IF_FRIENDS, 0, friends_name);
    OP(SERVICE_IF_FRIENDS, 7, friends_name_of);
    OP(SERVICE_IF_FRIENDS, 28, friends_overlay);
    OP(SERVICE_IF_FRIENDS, 29, friends_overlay_user);
    OP(SERVICE_IF_FRIENDS, 30, friends_overlay_text);
    OP(SERVICE_IF_FRIENDS, 31, friends_overlay_number);
    OP(SERVICE_IF_FRIENDS, 37, friends_needs_fetch);
    OP(SERVICE_IF_UTILITY, 9, utility_app_id);
    OP(SERVICE_IF_UTILITY, 17, utility_overlay);
    OP(SERVICE_IF_APPS, 4, apps_language);
    OP(SERVICE_IF_APPS, 5, apps_languages);
    OP(SERVICE_IF_APPS, 6, apps_check6);
    OP(SERVICE_IF_APPS, 7, apps_check7);
    OP(SERVICE_IF_SCREENSHOTS, 1, shots_add);
    OP(SERVICE_IF_SCREENSHOTS, 4, shots_hook);
    const int32_t S = SERVICE_IF_USER_STATS;
    OP(S, 0, stats_request);
    OP(S, 1, stats_get_real);
    OP(S, 2, stats_get_int);
    OP(S, 3, stats_set_real);
    OP(S, 4, stats_set_int);
    OP(S, 5, stats_update_rate);
    OP(S, 6, stats_achievement);
    OP(S, 7, stats_set_achievement);
    OP(S, 8, stats_clear_achievement);
    OP(S, 10, stats_store);
    OP(S, 21, stats_reset);
    OP(S, 22, stats_find_or_create);
    OP(S, 23, stats_find);
    OP(S, 24, stats_board_name);
    OP(S, 28, stats_download);
    OP(S, 30, stats_entry);
    OP(S, 31, stats_upload);
    const int32_t C = SERVICE_IF_CLOUD;
    OP(C, 0, cloud_write);
    OP(C, 1, cloud_read);
    OP(C, 5, cloud_forget);
    OP(C, 6, cloud_delete);
    OP(C, 7, cloud_share);
    OP(C, 8, cloud_platforms);
    OP(C, 13, cloud_exists);
    OP(C, 14, cloud_persisted);
    OP(C, 15, cloud_size);
    OP(C, 20, cloud_quota);
    OP(C, 21, cloud_flag21);
    OP(C, 22, cloud_flag22);
    OP(C, 30, cloud_publish);
    OP(C, 54, cloud_item_download);
    const int32_t U = SERVICE_IF_USER_CONTENT;
    OP(U, 0, items_user_query);
    OP(U, 1, items_all_query);
    OP(U, 3, items_send);
    OP(U, 4, items_result);
    OP(U, 13, items_release);
    // One function serves several slots, and its log line does not say which was called: a test
    // sees the text and the query but not the setting.
    for (int n : {14, 15, 24, 26}) OP(U, n, items_query_text);
    for (int n : {17, 21, 25}) OP(U, n, items_query_flag);
    for (int n : {23, 27}) OP(U, n, items_query_number);
    OP(U, 29, items_details);
    OP(U, 30, items_create);
    OP(U, 31, items_start_update);
    for (int n : {32, 33, 38, 39}) OP(U, n, items_update_text);
    OP(U, 36, items_update_number);
    OP(U, 37, items_update_list);
    OP(U, 42, items_submit);
    OP(U, 43, items_progress);
    OP(U, 48, items_subscribe);
    OP(U, 49, items_unsubscribe);
    OP(U, 50, items_count);
    OP(U, 51, items_ids);
    OP(U, 52, items_state);
    OP(U, 53, items_install);
    OP(U, 54, items_download);
}

ServiceInterface* root_get_index(const char* version)
{
    static const char* const versions[SERVICE_INTERFACE_COUNT] = SERVICE_INTERFACE_VERSIONS;
    // The position in the version list decides availability. With interfaces_from at 3, interfaces
    // 0 to 2 are returned and 3 upwards give null, just like an unknown version text.
    for (int32_t i = 0; i < SERVICE_INTERFACE_COUNT; ++i)
        if (std::strcmp(version, versions[i]) == 0)
            return i < g_state.interfaces_from ? &g_interfaces[i].head : nullptr;
    return nullptr;
}
ServiceInterface* root_get(ServiceRoot*, int32_t, int32_t, const char* version) { return root_get_index(version); }
ServiceInterface* root_get_utility(ServiceRoot*, int32_t, const char* version) { return root_get_index(version); }
void root_warning_hook(ServiceRoot*, ServiceWarningHook hook)
{
    // Calls the hook immediately, while it is being installed, so the receiver must be ready for
    // warnings before it passes the hook in. The line below is recorded for a null hook as well.
    if (hook) hook(0, "fake library warning");
    g_state.warnings.push_back("hook installed");
}
ServiceRoot g_root = {root_get, root_get_utility, root_warning_hook};

bool still_registered(void* record, uint64_t handle)
{
    for (const auto& r : g_state.registered)
        if (r.first == record && r.second == handle) return true;
    return false;
}
bool still_listening(void* record, int32_t kind)
{
    for (const auto& l : g_state.listeners)
        if (l.first == record && l.second == kind) return true;
    return false;
}

}  // namespace

FAKE_EXPORT FakeState* fake_service_state() { return &g_state; }

FAKE_EXPORT void fake_service_reset()
{
    // Assigns in place, so a pointer from fake_service_state stays good. Listeners, registered
    // calls and undelivered answers are dropped too, and records have to be registered again to
    // hear anything.
    g_state = FakeState{};
    interfaces_build();
}

FAKE_EXPORT void fake_service_notify(int32_t kind, const void* record, int32_t size)
{
    FakeAnswer a;
    a.kind = kind;
    // Copies size bytes, so the caller's record may go away after the call. A size of 0 is
    // delivered as a null data pointer.
    a.bytes.assign(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + size);
    g_state.answers.push_back(std::move(a));
}

FAKE_EXPORT uint8_t online_service_init()
{
    ++g_state.init_calls;
    // Rebuilds the tables so that init works without a reset before it. The state is left alone,
    // keeping what the test prepared.
    interfaces_build();
    return g_state.init_fails ? 0 : 1;
}

FAKE_EXPORT void online_service_run_callbacks()
{
    ++g_state.run_calls;
    std::vector<FakeAnswer> now;
    // Taking the whole queue first lets callbacks make new requests: their answers go into the
    // emptied vector and wait for the next run. Without the swap, a push_back during the loop
    // could move the elements being visited.
    now.swap(g_state.answers);
    for (FakeAnswer& a : now) {
        void* data = a.bytes.empty() ? nullptr : a.bytes.data();
        if (a.call) {
            // Targets are copied out because a callback may register or unregister records and so
            // change the vector. An answer whose handle nobody has registered is lost, so a call
            // must be registered before the next run.
            std::vector<void*> targets;
            for (const auto& r : g_state.registered)
                if (r.second == a.handle) targets.push_back(r.first);
            // Each record is looked up again just before its call, since an earlier callback may
            // have unregistered it and freed its memory.
            for (void* t : targets)
                if (still_registered(t, a.handle))
                    static_cast<ServiceRecordHead*>(t)->ops->run_call(t, data, a.failed ? 1 : 0, a.handle);
        } else {
            std::vector<void*> targets;
            for (const auto& l : g_state.listeners)
                if (l.second == a.kind) targets.push_back(l.first);
            // Listeners added by a callback are not in this copied list and first hear the next
            // notification.
            for (void* t : targets)
                if (still_listening(t, a.kind)) static_cast<ServiceRecordHead*>(t)->ops->run(t, data);
        }
    }
}

// Only counts the call; the state survives so that the test can inspect it afterwards.
FAKE_EXPORT void online_service_shutdown() { ++g_state.shutdown_calls; }
FAKE_EXPORT int32_t online_service_user_handle() { return 1; }
FAKE_EXPORT int32_t online_service_pipe_handle() { return 2; }
FAKE_EXPORT ServiceRoot* online_service_root() { return &g_root; }
FAKE_EXPORT void online_service_register_listener(void* record, int32_t kind) { g_state.listeners.push_back({record, kind}); }
FAKE_EXPORT void online_service_unregister_listener(void* record)
{
    // Removes the record for every kind it listens to. After an erase the next element moves into
    // place i, so i steps back to visit it; at i = 0 the unsigned value wraps and the ++ returns
    // it to 0.
    for (size_t i = 0; i < g_state.listeners.size(); ++i)
        if (g_state.listeners[i].first == record) g_state.listeners.erase(g_state.listeners.begin() + long(i--));
}
FAKE_EXPORT void online_service_register_call(void* record, uint64_t call) { g_state.registered.push_back({record, call}); }
FAKE_EXPORT void online_service_unregister_call(void* record, uint64_t call)
{
    // Both record and handle must match, so a record waiting for two calls keeps the other one.
    for (size_t i = 0; i < g_state.registered.size(); ++i)
        if (g_state.registered[i].first == record && g_state.registered[i].second == call)
            g_state.registered.erase(g_state.registered.begin() + long(i--));
}
FAKE_EXPORT void online_service_release_thread() {}
FAKE_EXPORT uint8_t online_service_restart_needed(uint32_t) { return 0; }
