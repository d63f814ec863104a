// input/os_event_queue.cpp: the operating-system event queue and its delivery state machine.
#include "input/os_event_queue.h"

#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "io/sandbox.h"
#include "io/save_folder.h"
#include "runtime/log.h"
#include "runtime/memory.h"

// Holds operating-system events in a mutex-guarded list, mirrored to a file in the save folder,
// and delivers them one at a time. os_event_post appends and syncs the file; each
// os_async_events_process call then takes one step of the state machine, from idle to delivering,
// and on to delivered or failed once os_event_delivery_state_set reports the outcome. An event
// leaves the list only after that outcome, so the file still has it if the run ends first. Helpers
// named _locked expect the caller to hold the queue's lock.
void (*g_os_event_deliver_test_seam)(int32_t kind, const char* text, double value) = nullptr;
bool g_os_deactivated_step = false;
bool g_os_deactivation_pending = false;

namespace {

struct OsEventQueue {
    std::mutex lock;
    std::list<OsEvent> events;
    bool enabled = true;
    int32_t state = OS_EVENT_IDLE;
    bool has_current = false;  ///< the head of `events` is being delivered
    int32_t wait = 0;
};

// Built on first use, so a post made during static initialisation elsewhere still finds a
// constructed queue.
OsEventQueue& queue()
{
    static OsEventQueue q;
    return q;
}

// Lowest byte first: 0x01020304 is written as 04 03 02 01, and get32 reads it back the same way on
// any byte order.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Writes the mirror file; the caller holds the lock.
void sync_locked(const OsEventQueue& q)
{
    // No game has named its save folder yet: there is nowhere to write.
    if (save_directory_get().empty()) return;
    std::vector<uint8_t> bytes;
    // One record is the kind in 4 bytes, the text with its zero, then the value's 4 raw bytes;
    // kind 2 with text "ab" takes 4 + 3 + 4 = 11.
    for (const OsEvent& e : q.events) {
        put32(bytes, uint32_t(e.kind));
        bytes.insert(bytes.end(), e.text.begin(), e.text.end());
        bytes.push_back(0);
        uint32_t value = 0;
        std::memcpy(&value, &e.value, 4);
        put32(bytes, value);
    }
    static bool reported = false;  // once a run: the save folder will not come back by itself
    if (!file_write_all_save(OS_EVENT_FILE_NAME, bytes.data(), bytes.size()) && !reported) {
        reported = true;
        g_log_debug->print("The pending operating-system events could not be written to %s\n", OS_EVENT_FILE_NAME);
    }
}

// Appends one event; the caller holds the lock. False when the list is full.
bool append_locked(OsEventQueue& q, int32_t kind, const char* text, uint32_t raw_value)
{
    if (int32_t(q.events.size()) > OS_EVENT_QUEUE_LIMIT) return false;
    OsEvent e;
    e.kind = kind;
    e.text = text ? text : "";
    std::memcpy(&e.value, &raw_value, 4);
    q.events.push_back(std::move(e));
    return true;
}

}  // namespace

void os_event_post(int32_t kind, const char* text, double value)
{
    OsEventQueue& q = queue();
    // Kind 1 carries a whole number, so 3.7 is cut to 3; other kinds carry a float. From here on
    // the value travels as 4 raw bytes, with kind telling which member to read.
    OsEvent::Value v{};
    if (kind == 1)
        v.integer = int32_t(value);
    else
        v.real = float(value);
    uint32_t raw = 0;
    std::memcpy(&raw, &v, 4);
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (!append_locked(q, kind, text, raw)) return;
    }
    // Called after the guard is gone, because it takes the same non-recursive mutex again.
    os_event_list_sync();
}

void os_event_post_once(int32_t kind, const char* text, double value)
{
    // Events saved by an earlier run must be loaded first; otherwise the sync in os_event_post
    // would replace the file with just the new event.
    os_event_list_restore();
    os_event_post(kind, text, value);
}

void os_event_list_sync()
{
    OsEventQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    sync_locked(q);
}

void os_event_list_refresh()
{
    OsEventQueue& q = queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        // Without a save folder (no game loaded) there is no file to look at.
        if (save_directory_get().empty()) return;
        // A game that never had a pending event leaves no empty file behind.
        if (q.events.empty() && !file_exists_save(OS_EVENT_FILE_NAME)) return;
    }
    os_event_list_sync();
}

void os_event_list_restore()
{
    OsEventQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    // A list that already has events is left alone, so restoring twice does not duplicate them.
    if (!q.events.empty() || save_directory_get().empty()) return;
    size_t size = 0;
    uint8_t* bytes = file_read_all_save(OS_EVENT_FILE_NAME, size);
    if (!bytes) return;
    size_t at = 0;
    // Each field is bounds-checked before it is read. A record cut short ends the loop, the
    // complete ones before it are kept, and the sync below rewrites the file without the tail.
    while (at + 4 <= size) {
        const int32_t kind = int32_t(get32(bytes + at));
        const uint8_t* text = bytes + at + 4;
        const void* end = std::memchr(text, 0, size - at - 4);
        if (!end) break;
        const size_t next = size_t(static_cast<const uint8_t*>(end) - bytes) + 1;
        if (next + 4 > size) break;
        append_locked(q, kind, reinterpret_cast<const char*>(text), get32(bytes + next));
        at = next + 4;
    }
    mem_free(bytes);
    sync_locked(q);
}

bool os_events_ready()
{
    std::lock_guard<std::mutex> guard(queue().lock);
    return queue().enabled;
}

void os_deactivation_note() { g_os_deactivation_pending = true; }

void os_async_events_pump()
{
    os_async_events_process();
    // g_os_deactivated_step stays true from the pump that sees a note until the first later pump
    // that sees none.
    if (g_os_deactivation_pending) {
        g_log_debug->print("%s", OS_DEACTIVATED_LINE);
        g_os_deactivated_step = true;
        g_os_deactivation_pending = false;
    } else if (g_os_deactivated_step) {
        g_log_debug->print("%s", OS_DEACTIVATED_END_LINE);
        g_os_deactivated_step = false;
    }
}

void os_async_events_process()
{
    OsEventQueue& q = queue();
    OsEvent start;
    bool deliver = false;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (!q.enabled || q.events.empty()) return;
        switch (q.state) {
        case OS_EVENT_IDLE: {
            const OsEvent& head = q.events.front();
            if (head.kind >= 1 && head.kind <= 3) {
                // The head stays in the list while it is delivered; start is a copy, as the list
                // may change once the lock is released.
                q.has_current = true;
                q.state = OS_EVENT_DELIVERING;
                start = head;
                deliver = true;
            } else {
                q.events.pop_front();
                q.state = OS_EVENT_WAITING;
                q.wait = OS_EVENT_RETRY_STEPS;
                sync_locked(q);
            }
            break;
        }
        case OS_EVENT_DELIVERING: break;
        case OS_EVENT_DELIVERED:
            if (q.has_current) {
                q.events.pop_front();
                sync_locked(q);
            }
            q.has_current = false;
            q.state = OS_EVENT_IDLE;
            break;
        case OS_EVENT_FAILED:
            q.wait = OS_EVENT_RETRY_STEPS;
            q.state = OS_EVENT_WAITING;
            if (q.has_current) {
                // Moves the failed head to the back, so other events get their turn before it is
                // tried again.
                q.events.splice(q.events.end(), q.events, q.events.begin());
                sync_locked(q);
            }
            q.has_current = false;
            break;
        case OS_EVENT_WAITING:
        default:
            // With wait at 2, two calls count down, the third returns to idle and the fourth can
            // start a delivery.
            if (q.wait > 0)
                --q.wait;
            else
                q.state = OS_EVENT_IDLE;
            break;
        }
    }
    // Delivery runs outside the lock: the platform layer may report (or post) from inside it.
    if (deliver && g_os_event_deliver_test_seam)
        g_os_event_deliver_test_seam(start.kind, start.text.c_str(),
                           start.kind == 1 ? double(start.value.integer) : double(start.value.real));
}

void os_event_delivery_state_set(int32_t state)
{
    OsEventQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    // Late or repeated reports are ignored; the list itself changes in the next
    // os_async_events_process.
    if (q.state == OS_EVENT_DELIVERING && (state == OS_EVENT_DELIVERED || state == OS_EVENT_FAILED)) q.state = state;
}

void os_event_queue_enable(bool enabled)
{
    std::lock_guard<std::mutex> guard(queue().lock);
    queue().enabled = enabled;
}

// Inspection for tests: the queue's count, state, wait and contents.
int32_t os_event_count()
{
    std::lock_guard<std::mutex> guard(queue().lock);
    return int32_t(queue().events.size());
}

int32_t os_event_state()
{
    std::lock_guard<std::mutex> guard(queue().lock);
    return queue().state;
}

int32_t os_event_wait()
{
    std::lock_guard<std::mutex> guard(queue().lock);
    return queue().wait;
}

std::vector<OsEvent> os_event_snapshot()
{
    std::lock_guard<std::mutex> guard(queue().lock);
    return {queue().events.begin(), queue().events.end()};
}

void os_event_queue_reset()
{
    OsEventQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    // Empties memory only: the mirror file is not rewritten, so os_event_list_restore can load the
    // events again.
    q.events.clear();
    q.state = OS_EVENT_IDLE;
    q.has_current = false;
    q.wait = 0;
    // A deactivation noted before the reset belongs to the run that ended.
    g_os_deactivation_pending = false;
    g_os_deactivated_step = false;
}
