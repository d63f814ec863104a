// input/os_event_queue.cpp: the operating-system event queue and its delivery state machine.
#include "input/os_event_queue.h"

#include <list>
#include <mutex>

void (*g_os_event_deliver)(int32_t kind, const char* text, double value) = nullptr;

namespace {

struct OsEventQueue {
    std::mutex lock;
    std::list<OsEvent> events;
    bool enabled = true;
    int32_t state = OS_EVENT_IDLE;
    bool has_current = false;  ///< the head of `events` is being delivered
    int32_t wait = 0;
};

OsEventQueue& queue()
{
    static OsEventQueue q;
    return q;
}

}  // namespace

void os_event_post(int32_t kind, const char* text, double value)
{
    OsEventQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    if (int32_t(q.events.size()) >= OS_EVENT_QUEUE_LIMIT) return;
    OsEvent e;
    e.kind = kind;
    e.text = text ? text : "";
    if (kind == 1)
        e.value.integer = int32_t(value);
    else
        e.value.real = float(value);
    q.events.push_back(std::move(e));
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
                q.has_current = true;
                q.state = OS_EVENT_DELIVERING;
                start = head;
                deliver = true;
            } else {
                q.events.pop_front();
                q.state = OS_EVENT_WAITING;
                q.wait = OS_EVENT_RETRY_STEPS;
            }
            break;
        }
        case OS_EVENT_DELIVERING: break;
        case OS_EVENT_DELIVERED:
            if (q.has_current) q.events.pop_front();
            q.has_current = false;
            q.state = OS_EVENT_IDLE;
            break;
        case OS_EVENT_FAILED:
            q.wait = OS_EVENT_RETRY_STEPS;
            q.state = OS_EVENT_WAITING;
            if (q.has_current) q.events.splice(q.events.end(), q.events, q.events.begin());
            q.has_current = false;
            break;
        case OS_EVENT_WAITING:
        default:
            if (q.wait > 0)
                --q.wait;
            else
                q.state = OS_EVENT_IDLE;
            break;
        }
    }
    // Delivery runs outside the lock: the platform layer may report (or post) from inside it.
    if (deliver && g_os_event_deliver)
        g_os_event_deliver(start.kind, start.text.c_str(),
                           start.kind == 1 ? double(start.value.integer) : double(start.value.real));
}

void os_event_delivery_state_set(int32_t state)
{
    OsEventQueue& q = queue();
    std::lock_guard<std::mutex> guard(q.lock);
    if (q.state == OS_EVENT_DELIVERING && (state == OS_EVENT_DELIVERED || state == OS_EVENT_FAILED)) q.state = state;
}

void os_event_queue_enable(bool enabled)
{
    std::lock_guard<std::mutex> guard(queue().lock);
    queue().enabled = enabled;
}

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
    q.events.clear();
    q.state = OS_EVENT_IDLE;
    q.has_current = false;
    q.wait = 0;
}
