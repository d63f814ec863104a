// net/online_items.cpp: user-made items over the library's user-content interface.
#include "net/online_items.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "io/ds_native.h"
#include "io/file_system.h"
#include "io/path_pattern_list.h"
#include "io/path_text.h"
#include "io/sandbox.h"
#include "net/service_core.h"
#include "net/service_library.h"
#include "runtime/builtin_args.h"
#include "runtime/value.h"
#include "runtime/text.h"
#include "runtime/value_array.h"

namespace {

// Lets scripts create, update, subscribe to, query and download user-made items through numbered
// operations of the user-content interface, looked up at each use. Calls answered later mostly go
// through request, which arms a record and returns an id; the matching handler then posts an event
// map carrying that id. Other builtins call the operation and return its result directly.
// Listeners made in online_items_setup turn the library's notes about this app's items into
// events. Folders of installed items are added to g_write_allow_list at set-up, on an install note
// and when a script asks for install information.
constexpr int32_t INSTALL_FOLDER_BYTES = 1024;
// Used when a script asks for install information; admitting a folder asks again with the larger
// area above.
constexpr int32_t INSTALL_INFO_BYTES = 512;
// Longest local path a download may have, without the terminator: 2048 bytes pass and 2049 are
// refused.
constexpr size_t LOCAL_PATH_MAX = 2048;
// The value 2 is bit 1 of the state word, the same bit that the download information reports as
// is_file.
constexpr uint32_t STATE_IS_FILE = 2;

// Scripts receive these event names and keys as text and compare against them, so changing one
// breaks the scripts that use it.
const char* const EVENT_CREATED = "item_created";
const char* const EVENT_SUBMITTED = "item_submitted";
const char* const EVENT_SUBSCRIBED = "item_subscribed";
const char* const EVENT_UNSUBSCRIBED = "item_unsubscribed";
const char* const EVENT_DETAILS = "item_details";
const char* const EVENT_FILE = "item_file_downloaded";
const char* const EVENT_QUERY = "query_completed";
const char* const EVENT_NOTE_A = "item_added";
const char* const EVENT_NOTE_B = "item_removed";
const char* const EVENT_INSTALLED = "item_installed";
const char* const KEY_ITEM = "item_id";
const char* const KEY_LEGAL = "agreement_needed";
const char* const KEY_CACHED = "cached";

// Filled by online_items_setup and set back to null by online_items_release.
ServiceRecord* g_listeners[3] = {};

SI items_if() { return service_interface(SERVICE_IF_USER_CONTENT); }

// F has to be the signature of operation n. The number is an ordinary run-time argument, so the
// compiler cannot check that the two belong together.
template <typename F>
F items_op(int32_t n)
{
    return service_op<F>(SERVICE_IF_USER_CONTENT, n);
}

// A text field of a library record, never read past its array.
std::string field_text(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Tells online_item_details_to_map how many bytes to read and which kind of map value to write.
enum FieldKind { F_U32, F_I32, F_U64, F_TEXT, F_BOOL, F_FLOAT };
// One row ties a script key to the place of a member in ServiceItemDetails. The size matters only
// for F_TEXT; the other kinds read a fixed width.
struct Field {
    const char* key;
    FieldKind kind;
    size_t offset;
    size_t size;
};
// Offset and size follow the struct by themselves, but the kind is given by hand and must match
// the member's width: F_U64 on a four-byte member would read into its neighbour.
#define FIELD(key, kind, member) {key, kind, offsetof(ServiceItemDetails, member), sizeof(ServiceItemDetails::member)}
// The item id and the result are not listed, because online_item_details_to_map writes them
// itself.
const Field DETAIL_FIELDS[] = {
    FIELD("file_type", F_U32, file_type),
    FIELD("creator_app_id", F_U32, creator_app),
    FIELD("consumer_app_id", F_U32, consumer_app),
    FIELD("title", F_TEXT, title),
    FIELD("description", F_TEXT, description),
    FIELD("owner_id", F_U64, owner),
    FIELD("time_created", F_U32, created),
    FIELD("time_updated", F_U32, updated),
    FIELD("time_added", F_U32, added),
    FIELD("visibility", F_U32, visibility),
    FIELD("banned", F_BOOL, banned),
    FIELD("accepted", F_BOOL, accepted),
    FIELD("tags_truncated", F_BOOL, tags_truncated),
    FIELD("tags", F_TEXT, tags),
    FIELD("file_handle", F_U64, file),
    FIELD("preview_handle", F_U64, preview),
    FIELD("file_name", F_TEXT, file_name),
    FIELD("file_size", F_I32, file_size),
    FIELD("preview_size", F_I32, preview_size),
    FIELD("url", F_TEXT, url),
    FIELD("votes_up", F_U32, votes_up),
    FIELD("votes_down", F_U32, votes_down),
    FIELD("score", F_FLOAT, score),
    FIELD("children", F_U32, children),
};
#undef FIELD
// Adding or dropping a row stops the build until this number is changed as well.
static_assert(sizeof(DETAIL_FIELDS) / sizeof(DETAIL_FIELDS[0]) == 24, "twenty-four detail fields");

// The item's state word and whether the library reports it installed, with its install path.
bool install_info(uint64_t item, int32_t area, uint64_t* size, std::string* path, uint32_t* state)
{
    auto info = items_op<ServiceItems53Install>(53);
    auto state_of = items_op<ServiceItems52State>(52);
    *state = state_of ? state_of(items_if(), item) : 0;
    // One byte more than the library is told about, which leaves room for the terminator set
    // below.
    std::vector<char> folder(size_t(area) + 1, 0);
    uint32_t time = 0;
    // On failure the path is left untouched, but the state has already been stored, so a caller
    // may read the state either way.
    if (!info || !info(items_if(), item, size, folder.data(), uint32_t(area), &time)) return false;
    folder[size_t(area)] = 0;  // whatever the library wrote, the text ends inside the area
    *path = folder.data();
    return true;
}

// Does nothing for an item that is not installed. The size is fetched only because the operation
// wants somewhere to write it.
void admit_if_installed(uint64_t item)
{
    uint64_t size = 0;
    uint32_t state = 0;
    std::string path;
    if (install_info(item, INSTALL_FOLDER_BYTES, &size, &path, &state))
        online_item_folder_admit(path, (state & STATE_IS_FILE) != 0);
}

// Shared by the three listeners; the record's kind decides which event name the script sees.
bool note_received(ServiceRecord* r, const void* result, bool)
{
    const auto* note = static_cast<const ServiceItemNote*>(result);
    // Notes about other apps' items are dropped before anything is logged or posted.
    if (!note || note->app_id != service_app_id()) return false;
    const char* type = r->kind == SERVICE_KIND_ITEM_NOTE_A   ? EVENT_NOTE_A
                       : r->kind == SERVICE_KIND_ITEM_NOTE_B ? EVENT_NOTE_B
                                                             : EVENT_INSTALLED;
    service_log("Online service: %s %llu", type, static_cast<unsigned long long>(note->item));
    // Done before the event is posted, so a script reacting to it finds the folder already on the
    // allow list.
    if (r->kind == SERVICE_KIND_ITEM_INSTALLED) admit_if_installed(note->item);
    const int32_t map = service_event_map(type);
    // Kept as a 64-bit integer, because a double cannot hold every id above 2^53: 9007199254740993
    // would become 9007199254740992.
    ds_map_put_int64(map, KEY_ITEM, int64_t(note->item));
    service_event_post(map);
    return false;
}

// The common part of every answer's map: event type, request id, result (0 when it failed).
int32_t answer_map(const ServiceRecord* r, const char* type, bool ok, int32_t code)
{
    const int32_t map = service_event_map(type);
    // The same id that the starting builtin returned, by which a script matches the answer to its
    // call.
    ds_map_put_real(map, SERVICE_KEY_ID, r->request_id);
    ds_map_put_real(map, SERVICE_KEY_RESULT, ok ? code : 0);
    return map;
}

// This event is where the script learns the new item's id, since the builtin itself returns only
// the request id. A failed answer may come without a result, so every field falls back to 0.
bool created_answered(ServiceRecord* r, const void* result, bool failed)
{
    const auto* c = static_cast<const ServiceItemCreated*>(result);
    const bool ok = !failed && c;
    const int32_t map = answer_map(r, EVENT_CREATED, ok, ok ? c->result : 0);
    ds_map_put_real(map, KEY_LEGAL, ok ? c->legal_agreement : 0);
    ds_map_put_int64(map, KEY_ITEM, ok ? int64_t(c->item) : 0);
    service_event_post(map);
    return false;
}

// No item id goes into this event, so a script has to find the item through the request id.
bool submitted_answered(ServiceRecord* r, const void* result, bool failed)
{
    const auto* s = static_cast<const ServiceItemSubmitted*>(result);
    const bool ok = !failed && s;
    const int32_t map = answer_map(r, EVENT_SUBMITTED, ok, ok ? s->result : 0);
    ds_map_put_real(map, KEY_LEGAL, ok ? s->legal_agreement : 0);
    service_event_post(map);
    return false;
}

// Handles both subscribing and unsubscribing; the kind given when the record was made picks the
// event name.
bool subscription_answered(ServiceRecord* r, const void* result, bool failed)
{
    const auto* s = static_cast<const ServiceItemResult*>(result);
    const bool ok = !failed && s;
    const int32_t map = answer_map(r, r->kind == SERVICE_KIND_ITEM_SUBSCRIBED ? EVENT_SUBSCRIBED : EVENT_UNSUBSCRIBED,
                                   ok, ok ? s->result : 0);
    ds_map_put_int64(map, KEY_ITEM, ok ? int64_t(s->item) : 0);
    service_event_post(map);
    return false;
}

bool details_answered(ServiceRecord* r, const void* result, bool failed)
{
    const auto* d = static_cast<const ServiceItemDetailsResult*>(result);
    const bool ok = !failed && d;
    const int32_t map = answer_map(r, EVENT_DETAILS, ok, ok ? d->details.result : 0);
    ds_map_put_real(map, KEY_CACHED, ok && d->cached ? 1 : 0);
    // The detail fields are present only when the library's own result is 1. Otherwise the map
    // holds just the type, id, result and cached flag, and a script must check the result first.
    if (ok && d->details.result == 1) online_item_details_to_map(map, d->details);
    service_event_post(map);
    return false;
}

bool file_answered(ServiceRecord* r, const void* result, bool failed)
{
    const auto* f = static_cast<const ServiceItemFileDownloaded*>(result);
    const bool ok = !failed && f;
    const int32_t map = answer_map(r, EVENT_FILE, ok, ok ? f->result : 0);
    ds_map_put_text(map, "file_name", ok ? field_text(f->name, sizeof f->name).c_str() : "");
    // Comes from the record and not from the answer, so the script gets the path after a failed
    // download too.
    ds_map_put_text(map, "local_path", r->text.c_str());
    ds_map_put_int64(map, "file_handle", ok ? int64_t(f->file) : 0);
    service_event_post(map);
    return false;
}

// Turns a query's answer into one event, with a list of item maps under "results" when there are
// rows. That key is absent when the query failed or returned nothing.
bool query_answered(ServiceRecord* r, const void* result, bool failed)
{
    const auto* q = static_cast<const ServiceQueryCompleted*>(result);
    const bool ok = !failed && q;
    const int32_t map = answer_map(r, EVENT_QUERY, ok, ok ? q->result : 0);
    ds_map_put_real(map, "returned", ok ? double(q->returned) : 0);
    ds_map_put_real(map, "total", ok ? double(q->total) : 0);
    ds_map_put_int64(map, "query_handle", ok ? int64_t(q->query) : 0);
    ds_map_put_real(map, KEY_CACHED, ok && q->cached ? 1 : 0);
    if (ok && q->result == 1 && q->returned > 0) {
        const int32_t list = ds_list_new();
        auto get = items_op<ServiceItems4Result>(4);
        for (uint32_t i = 0; i < q->returned && get; ++i) {
            // Zeroed for each row, so nothing carries over from the row before.
            ServiceItemDetails d{};
            // A row that cannot be read is skipped, so the list can be shorter than "returned":
            // with 3 rows and the middle one failing, it holds 2 maps.
            if (!get(items_if(), q->query, i, &d)) continue;
            const int32_t item = ds_map_new();
            online_item_details_to_map(item, d);
            ds_list_add_map(list, item);
        }
        ds_map_put_list(map, "results", list);
    }
    // Comes after the loop, which still needs the handle, and also runs for a failed query that
    // has a result. The handle in the event is already released when the script sees it, so it
    // serves only for matching.
    if (q)
        if (auto release = items_op<ServiceItems13Release>(13)) release(items_if(), q->query);
    service_event_post(map);
    return false;
}

// Takes the next request id, makes the record and arms it with what the operation returned.
int32_t request(int32_t kind, ServiceHandler handler, const char* event_type, uint64_t (*start)(const ScriptValue*),
                const ScriptValue* args, const std::string& text = std::string())
{
    // The id is returned to the script even when the operation could not be started.
    const int32_t id = service_request_id_next();
    ServiceRecord* r = service_call_new(kind, handler, id);
    // Stored before arming, so the handler finds it however soon the answer comes.
    r->text = text;
    // start runs here and now, so it may read the script's arguments, which need not outlive the
    // builtin. A missing operation makes it return 0, which is passed on like any other call
    // value.
    service_request_arm(r, start(args), event_type);
    return id;
}

void flag_result(ScriptValue* result, bool ok) { value_set_real(result, ok ? 1 : 0); }

// Compares whole parts between slashes: "/a/../b" is true, while "/a/..b" and "/a/b.c" are false.
bool path_has_dot_parts(const std::string& path)
{
    size_t i = 0;
    // The test is <= so that a last part ending at the end of the text is handled as well. For
    // "/a/.." the parts are an empty one, "a" and "..". After the last part i is size + 1 and the
    // loop ends.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "." || part == "..") return true;
        i = j + 1;
    }
    return false;
}

}  // namespace

// Puts an install folder on the write allow list and returns true if it is there afterwards,
// whether newly added or already covered. Existing entries are left as they are.
bool online_item_folder_admit(const std::string& install_path, bool is_file)
{
    // An item that is a single file reports the file's path, so the folder holding it is taken.
    std::string folder = is_file ? path_directory_part(install_path) : install_path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The entry works as a prefix, so each of these would open too much or the wrong place: "/"
    // covers every path, a relative path has no fixed place, and ".." can lead out of the folder.
    // Trailing slashes are gone by now, but one is kept when nothing else is left, so "///"
    // arrives here as "/" and is refused.
    if (folder.empty() || folder[0] != '/' || folder == "/" || path_has_dot_parts(folder) ||
        !directory_exists_plain(folder.c_str())) {
        service_log("Online service: install folder %s not admitted", folder.c_str());
        return false;
    }
    folder += '/';  // a prefix of this folder's contents only, not of its siblings' names
    // The same item comes by repeatedly, at set-up, on notes and on script requests, and this
    // keeps the list from growing each time.
    if (path_prefix_list_match(g_write_allow_list, folder.c_str())) return true;
    service_log("Online service: admitting install folder %s", folder.c_str());
    path_pattern_list_add(g_write_allow_list, folder.c_str(), true);
    return true;
}

// Writes one item into the map by walking DETAIL_FIELDS, so a new detail normally needs only a
// table row and a new count. Used both for a single details answer and for each row of a query.
void online_item_details_to_map(int32_t map, const ServiceItemDetails& d)
{
    ds_map_put_int64(map, KEY_ITEM, int64_t(d.item));
    ds_map_put_real(map, SERVICE_KEY_RESULT, d.result);
    const auto* base = reinterpret_cast<const unsigned char*>(&d);
    for (const Field& f : DETAIL_FIELDS) {
        // The values are copied out with memcpy, which works whatever the member's alignment.
        const unsigned char* p = base + f.offset;
        switch (f.kind) {
        case F_U32: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            ds_map_put_real(map, f.key, double(v));
            break;
        }
        case F_I32: {
            int32_t v;
            std::memcpy(&v, p, 4);
            ds_map_put_real(map, f.key, double(v));
            break;
        }
        case F_U64: {
            uint64_t v;
            // Passed as a signed 64-bit value, so a handle with its top bit set shows up negative
            // in the script although its bits are unchanged.
            std::memcpy(&v, p, 8);
            ds_map_put_int64(map, f.key, int64_t(v));
            break;
        }
        // Bounded by the member's size, since a text that fills its array has no terminator.
        case F_TEXT: ds_map_put_text(map, f.key, field_text(reinterpret_cast<const char*>(p), f.size).c_str()); break;
        // Any non-zero byte becomes exactly 1.
        case F_BOOL: ds_map_put_real(map, f.key, *p ? 1 : 0); break;
        // Widening keeps the float's own value, so a score stored as 0.1 reads as about
        // 0.100000001.
        case F_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            ds_map_put_real(map, f.key, double(v));
            break;
        }
        }
    }
    // The low 32 bits fit a double exactly, for scripts that want a plain number: item 4294967301
    // gives 5. Two items can share this value, so it does not replace item_id.
    ds_map_put_real(map, "item_id_low", double(uint32_t(d.item)));
}

// Registers the listeners, then admits the folders of subscribed items that are already installed.
// Later installs are covered by the install note.
void online_items_setup()
{
    // Registered before the interface is tested, so they exist even after the early returns below,
    // and online_items_release is needed in every case.
    g_listeners[0] = service_listener_new(SERVICE_KIND_ITEM_NOTE_A, note_received);
    g_listeners[1] = service_listener_new(SERVICE_KIND_ITEM_NOTE_B, note_received);
    g_listeners[2] = service_listener_new(SERVICE_KIND_ITEM_INSTALLED, note_received);
    if (service_user_logged_on())
        service_log("Online service: user %llu", static_cast<unsigned long long>(service_user_id()));
    if (!items_if()) {
        service_log("Online service: no user-content interface");
        return;
    }
    auto count = items_op<ServiceItems50Count>(50);
    auto ids = items_op<ServiceItems51Ids>(51);
    const uint32_t n = count ? count(items_if()) : 0;
    service_log("Online service: %u subscribed items", n);
    if (!ids || n == 0) return;
    std::vector<uint64_t> list(n);
    const uint32_t filled = ids(items_if(), list.data(), n);
    // Stops at the smaller of the two numbers, so a reported count above the room given does not
    // read past the list.
    for (uint32_t i = 0; i < filled && i < n; ++i) admit_if_installed(list[i]);
}

void online_items_release()
{
    // Taken by reference, so that the null lands in g_listeners itself and no freed pointer stays
    // there.
    for (ServiceRecord*& l : g_listeners) {
        service_listener_free(l);
        l = nullptr;
    }
}

SERVICE_BUILTIN(builtin_service_item_create)
{
    value_set_real(result, request(SERVICE_KIND_ITEM_CREATED, created_answered, EVENT_CREATED,
                                   [](const ScriptValue* a) -> uint64_t {
                                       auto f = items_op<ServiceItems30Create>(30);
                                       return f ? f(items_if(), arg_uint(a, 0), arg_int(a, 1)) : 0;
                                   },
                                   args));
}

// Returns the update handle at once, without an event. The update setters, the progress query and
// the submit take it as their first argument.
SERVICE_BUILTIN(builtin_service_item_update_start)
{
    auto f = items_op<ServiceItems31StartUpdate>(31);
    value_set_int64(result, f ? int64_t(f(items_if(), arg_uint(args, 0), uint64_t(arg_int64(args, 1)))) : 0);
}

namespace {
// Shared by the setters whose operations have the same signature; n picks the operation. A missing
// operation gives 0, like a refused call.
void update_text(ScriptValue* result, const ScriptValue* args, int32_t n)
{
    auto f = items_op<ServiceItemsUpdateText>(n);
    flag_result(result, f && f(items_if(), uint64_t(arg_int64(args, 0)), arg_string(args, 1)));
}
void query_text(ScriptValue* result, const ScriptValue* args, int32_t n)
{
    auto f = items_op<ServiceItemsQueryText>(n);
    flag_result(result, f && f(items_if(), uint64_t(arg_int64(args, 0)), arg_string(args, 1)));
}
void query_flag(ScriptValue* result, const ScriptValue* args, int32_t n)
{
    auto f = items_op<ServiceItemsQueryFlag>(n);
    // Any non-zero argument is passed as exactly 1.
    flag_result(result, f && f(items_if(), uint64_t(arg_int64(args, 0)), arg_int(args, 1) != 0 ? 1 : 0));
}
void query_number(ScriptValue* result, const ScriptValue* args, int32_t n)
{
    auto f = items_op<ServiceItemsQueryNumber>(n);
    flag_result(result, f && f(items_if(), uint64_t(arg_int64(args, 0)), arg_uint(args, 1)));
}
}  // namespace

SERVICE_BUILTIN(builtin_service_item_update_set_text_1) { update_text(result, args, 32); }
SERVICE_BUILTIN(builtin_service_item_update_set_text_2) { update_text(result, args, 33); }

SERVICE_BUILTIN(builtin_service_item_update_set_number)
{
    auto f = items_op<ServiceItems36UpdateNumber>(36);
    flag_result(result, f && f(items_if(), uint64_t(arg_int64(args, 0)), arg_int(args, 1)));
}

// Collects pointers into the script array's own strings without copying them, so they are good
// only while the array is unchanged; here they are used before the builtin returns.
SERVICE_BUILTIN(builtin_service_item_update_set_text_list)
{
    std::vector<const char*> texts;
    const ScriptValue* a = &args[1];
    if (value_kind(a) == VALUE_ARRAY && a->array && a->array->rows) {
        // Only the first row of the array is used.
        const ValueArrayRow& row = a->array->rows[0];
        // Entries that are not strings are left out without an error: "a", 5, "b" sends two texts.
        for (int32_t i = 0; i < row.count; ++i)
            if (value_kind(&row.items[i]) == VALUE_STRING && row.items[i].text) texts.push_back(row.items[i].text->text);
    }
    auto f = items_op<ServiceItems37UpdateList>(37);
    // An empty list answers 0 without calling the library, which also covers an argument that is
    // not an array.
    flag_result(result, !texts.empty() && f && f(items_if(), uint64_t(arg_int64(args, 0)), texts.data(), int32_t(texts.size())));
}

SERVICE_BUILTIN(builtin_service_item_update_set_content)
{
    const char* name = arg_string(args, 1);
    std::string path = path_resolve_save(name);
    // A folder in the save area wins over one of the same name in the game's files, which is tried
    // only when the first is not there.
    if (path.empty() || !directory_exists_plain(path.c_str())) {
        path = path_resolve_game(name);
        if (path.empty() || !directory_exists_plain(path.c_str())) {
            service_log("Online service: no content folder %s", name);
            value_set_real(result, 0);
            return;
        }
    }
    service_log("Online service: content folder %s", path.c_str());
    auto f = items_op<ServiceItemsUpdateText>(38);
    const bool ok = f && f(items_if(), uint64_t(arg_int64(args, 0)), path.c_str());
    service_log("Online service: content folder %s", ok ? "set" : "refused");
    flag_result(result, ok);
}

SERVICE_BUILTIN(builtin_service_item_update_set_preview)
{
    const char* name = arg_string(args, 1);
    // Gives an empty path when there is no such file, and the library is then not called.
    const std::string path = path_resolve_existing(name);
    if (path.empty()) {
        service_log("Online service: no preview file %s", name);
        value_set_real(result, 0);
        return;
    }
    auto f = items_op<ServiceItemsUpdateText>(39);
    const bool ok = f && f(items_if(), uint64_t(arg_int64(args, 0)), path.c_str());
    service_log("Online service: preview file %s", ok ? "set" : "refused");
    flag_result(result, ok);
}

// Returns the request id; whether the submit worked is told later by the "item_submitted" event.
SERVICE_BUILTIN(builtin_service_item_update_submit)
{
    value_set_real(result, request(SERVICE_KIND_ITEM_SUBMITTED, submitted_answered, EVENT_SUBMITTED,
                                   [](const ScriptValue* a) -> uint64_t {
                                       auto f = items_op<ServiceItems42Submit>(42);
                                       return f ? f(items_if(), uint64_t(arg_int64(a, 0)), arg_string(a, 1)) : 0;
                                   },
                                   args));
}

SERVICE_BUILTIN(builtin_service_item_update_progress)
{
    // Indexed by the status number, so the order matters.
    static const char* const STATUS_TEXTS[] = {"invalid",          "preparing config", "preparing content",
                                               "uploading content", "uploading preview", "committing changes"};
    uint64_t done = 0, total = 0;
    auto f = items_op<ServiceItems43Progress>(43);
    // A missing operation gives status 0, which reads as "invalid", with both byte counts at 0.
    const int32_t status = f ? f(items_if(), uint64_t(arg_int64(args, 0)), &done, &total) : 0;
    const int32_t map = arg_int(args, 1);
    // A negative index means that no map was given. The builtin answers 1 in either case, so a
    // script has to read the status from the map.
    if (map >= 0) {
        ds_map_clear_by_index(map);
        ds_map_put_real(map, "status", status);
        // The range is checked before indexing: 5 gives "committing changes", while 6 or -1 gives
        // "unknown".
        ds_map_put_text(map, "status_text", status >= 0 && status <= 5 ? STATUS_TEXTS[status] : "unknown");
        ds_map_put_real(map, "bytes_processed", double(done));
        ds_map_put_real(map, "bytes_total", double(total));
    }
    value_set_real(result, 1);
}

// The kind passed here is what subscription_answered reads to pick the event name, so it must
// differ from the one used for unsubscribing.
SERVICE_BUILTIN(builtin_service_item_subscribe)
{
    value_set_real(result, request(SERVICE_KIND_ITEM_SUBSCRIBED, subscription_answered, EVENT_SUBSCRIBED,
                                   [](const ScriptValue* a) -> uint64_t {
                                       auto f = items_op<ServiceItemsById>(48);
                                       return f ? f(items_if(), uint64_t(arg_int64(a, 0))) : 0;
                                   },
                                   args));
}

SERVICE_BUILTIN(builtin_service_item_unsubscribe)
{
    value_set_real(result, request(SERVICE_KIND_ITEM_UNSUBSCRIBED, subscription_answered, EVENT_UNSUBSCRIBED,
                                   [](const ScriptValue* a) -> uint64_t {
                                       auto f = items_op<ServiceItemsById>(49);
                                       return f ? f(items_if(), uint64_t(arg_int64(a, 0))) : 0;
                                   },
                                   args));
}

SERVICE_BUILTIN(builtin_service_items_subscribed_count)
{
    auto f = items_op<ServiceItems50Count>(50);
    value_set_real(result, f ? double(f(items_if())) : 0);
}

SERVICE_BUILTIN(builtin_service_items_subscribed_list)
{
    const int32_t list = arg_int(args, 0);
    if (list < 0) {
        value_set_real(result, 0);
        return;
    }
    auto count = items_op<ServiceItems50Count>(50);
    auto ids = items_op<ServiceItems51Ids>(51);
    const uint32_t n = count ? count(items_if()) : 0;
    std::vector<uint64_t> found(n);
    uint32_t filled = ids && n ? ids(items_if(), found.data(), n) : 0;
    if (filled > n) filled = n;  // never more than the room given
    // Cleared even when nothing is subscribed, so the script never sees entries from an earlier
    // call.
    ds_list_clear_by_index(list);
    for (uint32_t i = 0; i < filled; ++i) ds_list_add_int64(list, int64_t(found[i]));
    // The number of ids put into the list, which can be lower than the subscribed count if the
    // library filled in fewer.
    value_set_real(result, filled);
}

SERVICE_BUILTIN(builtin_service_item_install_info)
{
    const uint64_t item = uint64_t(arg_int64(args, 0));
    const int32_t map = arg_int(args, 1);
    uint64_t size = 0;
    uint32_t state = 0;
    std::string path;
    const bool installed = install_info(item, INSTALL_INFO_BYTES, &size, &path, &state);
    if (map >= 0) {
        // Emptied even when the item is not installed, so no old folder or size stays behind.
        ds_map_clear_by_index(map);
        if (installed) {
            ds_map_put_real(map, "size", double(size));
            ds_map_put_real(map, "is_file", (state & STATE_IS_FILE) ? 1 : 0);
            ds_map_put_text(map, "folder", path.c_str());
        }
    }
    // Looks the item up again with the larger area, so a script asking about an installed item
    // also gets its folder admitted.
    if (installed) admit_if_installed(item);
    flag_result(result, installed);
}

SERVICE_BUILTIN(builtin_service_item_download_info)
{
    const uint64_t item = uint64_t(arg_int64(args, 0));
    const int32_t map = arg_int(args, 1);
    uint64_t done = 0, total = 0;
    auto f = items_op<ServiceItems54Download>(54);
    const bool available = f && f(items_if(), item, &done, &total);
    auto state_of = items_op<ServiceItems52State>(52);
    const uint32_t state = state_of ? state_of(items_if(), item) : 0;
    if (map >= 0) {
        ds_map_clear_by_index(map);
        // The keys are written only when operation 54 answers yes. Otherwise the map is left
        // empty, even if the state word has bits set.
        if (available) {
            // Reads one bit of the state word, counted from 0: a state of 12 has bits 2 and 3 set,
            // so "installed" and "needs_update" are 1 and the other three are 0.
            auto bit = [state](int b) { return (state >> b) & 1u ? 1.0 : 0.0; };
            ds_map_put_real(map, "needs_update", bit(3));
            ds_map_put_real(map, "downloading", bit(4));
            ds_map_put_real(map, "bytes_downloaded", double(done));
            ds_map_put_real(map, "bytes_total", double(total));
            ds_map_put_real(map, "is_file", bit(1));
            ds_map_put_real(map, "download_pending", bit(5));
            ds_map_put_real(map, "installed", bit(2));
        }
    }
    flag_result(result, available);
}

SERVICE_BUILTIN(builtin_service_item_details_request)
{
    value_set_real(result, request(SERVICE_KIND_ITEM_DETAILS, details_answered, EVENT_DETAILS,
                                   [](const ScriptValue* a) -> uint64_t {
                                       auto f = items_op<ServiceItems29Details>(29);
                                       return f ? f(items_if(), uint64_t(arg_int64(a, 0)), arg_uint(a, 1)) : 0;
                                   },
                                   args));
}

// Returns the request id, or -1 for a refused name, in which case no event follows.
SERVICE_BUILTIN(builtin_service_item_file_download)
{
    // The name goes through the save-folder resolution: a name that leaves the folder is refused.
    const char* name = arg_string(args, 1);
    const std::string save = save_directory_get();
    const std::string local = path_resolve_save(name);
    // The resolved path is tested and not the name as given, so the check sees where the file
    // would really land.
    if (save.empty() || local.empty() || local.size() > LOCAL_PATH_MAX || !path_is_within(local, save)) {
        service_log("Online service: download name %s refused", name);
        value_set_real(result, -1);
        return;
    }
    const uint64_t file = uint64_t(arg_int64(args, 0));
    // Does by hand what request does, because its start function sees only the script's arguments
    // and could not be handed the resolved path.
    const int32_t id = service_request_id_next();
    ServiceRecord* r = service_call_new(SERVICE_KIND_ITEM_FILE_DOWNLOADED, file_answered, id);
    // Kept for file_answered, which reports it as local_path.
    r->text = local;
    // This operation belongs to the cloud interface, so items_op, which is tied to user content,
    // cannot look it up.
    auto f = service_op<ServiceCloud54ItemDownload>(SERVICE_IF_CLOUD, 54);
    service_request_arm(r, f ? f(service_interface(SERVICE_IF_CLOUD), file, local.c_str(), 0) : 0, EVENT_FILE);
    value_set_real(result, id);
}

namespace {
void query_result(ScriptValue* result, uint64_t handle) { value_set_int64(result, int64_t(handle)); }
// The low 32 bits of the 64-bit user id, which is the form the user query takes.
uint32_t account_id() { return uint32_t(service_user_id()); }
}  // namespace

// Queries for the logged-on user and this app, with 0 for the app argument before it. The script
// supplies only the first three choices and the last number.
SERVICE_BUILTIN(builtin_service_query_create_user)
{
    auto f = items_op<ServiceItems0UserQuery>(0);
    query_result(result, f ? f(items_if(), account_id(), arg_int(args, 0), arg_int(args, 1), arg_int(args, 2), 0,
                               service_app_id(), arg_uint(args, 3))
                           : 0);
}

// Same operation, but the account and both app ids come from the script as arguments 4, 5 and 6.
// Argument 3 is still passed last, so the script's order differs from the library's.
SERVICE_BUILTIN(builtin_service_query_create_user_ex)
{
    auto f = items_op<ServiceItems0UserQuery>(0);
    query_result(result, f ? f(items_if(), arg_uint(args, 4), arg_int(args, 0), arg_int(args, 1), arg_int(args, 2),
                               arg_uint(args, 5), arg_uint(args, 6), arg_uint(args, 3))
                           : 0);
}

SERVICE_BUILTIN(builtin_service_query_create_all)
{
    auto f = items_op<ServiceItems1AllQuery>(1);
    query_result(result, f ? f(items_if(), arg_int(args, 0), arg_int(args, 1), 0, service_app_id(), arg_uint(args, 2)) : 0);
}

// Takes both app ids from arguments 3 and 4, where the plain form passes 0 and this app's id;
// argument 2 again goes last.
SERVICE_BUILTIN(builtin_service_query_create_all_ex)
{
    auto f = items_op<ServiceItems1AllQuery>(1);
    query_result(result, f ? f(items_if(), arg_int(args, 0), arg_int(args, 1), arg_uint(args, 3), arg_uint(args, 4),
                               arg_uint(args, 2))
                           : 0);
}

// These setters work on a handle from one of the create builtins and differ only in the operation
// number. They belong before the send, because the handle is released once the answer has been
// handled.
SERVICE_BUILTIN(builtin_service_query_set_text_1) { query_text(result, args, 14); }
SERVICE_BUILTIN(builtin_service_query_set_text_2) { query_text(result, args, 15); }
SERVICE_BUILTIN(builtin_service_query_set_text_3) { query_text(result, args, 24); }
SERVICE_BUILTIN(builtin_service_query_set_text_4) { query_text(result, args, 26); }
SERVICE_BUILTIN(builtin_service_query_set_flag_1) { query_flag(result, args, 17); }
SERVICE_BUILTIN(builtin_service_query_set_flag_2) { query_flag(result, args, 21); }
SERVICE_BUILTIN(builtin_service_query_set_flag_3) { query_flag(result, args, 25); }
SERVICE_BUILTIN(builtin_service_query_set_number_1) { query_number(result, args, 23); }
SERVICE_BUILTIN(builtin_service_query_set_number_2) { query_number(result, args, 27); }

// A handle is good for one answered send, since query_answered releases it. A further page or a
// repeat needs a new query.
SERVICE_BUILTIN(builtin_service_query_send)
{
    value_set_real(result, request(SERVICE_KIND_QUERY_COMPLETED, query_answered, EVENT_QUERY,
                                   [](const ScriptValue* a) -> uint64_t {
                                       auto f = items_op<ServiceItems3Send>(3);
                                       return f ? f(items_if(), uint64_t(arg_int64(a, 0))) : 0;
                                   },
                                   args));
}
