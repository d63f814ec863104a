// input/os_event_queue.h: the operating-system event queue. Events (a kind, a text and a 32-bit
// value) wait on a list and are delivered one at a time through a small state machine, stepped
// once per game step: idle, delivering, delivered, failed (retried after 600 steps, behind the
// events queued since) and waiting.
//
// Seam: nothing on this platform posts operating-system events yet, and their delivery belongs to
// the platform layer; until it exists, delivery is the test hook `g_os_event_deliver`, and a
// delivery that never reports leaves the queue delivering.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// Delivery states.
enum OsEventState : int32_t {
    OS_EVENT_IDLE = 0,
    OS_EVENT_DELIVERING = 1,
    OS_EVENT_DELIVERED = 2,
    OS_EVENT_FAILED = 3,
    OS_EVENT_WAITING = 4,
};

/// The most events that may wait; a post beyond it is dropped.
inline constexpr int32_t OS_EVENT_QUEUE_LIMIT = 2048;
/// Steps a failed (or undeliverable) event waits before the queue moves on.
inline constexpr int32_t OS_EVENT_RETRY_STEPS = 600;

/// One queued event. `value` is an integer for kind 1 and a single-precision real for kinds 2, 3.
struct OsEvent {
    int32_t kind = 0;
    std::string text;
    union {
        int32_t integer;
        float real;
    } value{};
};

/// Starts delivering an event (kind 1: the integer; kinds 2 and 3: the real); the platform layer
/// reports the end through os_event_delivery_state_set. Null: nothing happens.
extern void (*g_os_event_deliver)(int32_t kind, const char* text, double value);

/// Appends an event unless OS_EVENT_QUEUE_LIMIT are already waiting. `value` is taken as an
/// integer for kind 1, as a single-precision real otherwise.
void os_event_post(int32_t kind, const char* text, double value);
/// One step of the delivery state machine (only when enabled and the list is not empty).
void os_async_events_process();
/// The platform layer's report: OS_EVENT_DELIVERED or OS_EVENT_FAILED.
void os_event_delivery_state_set(int32_t state);
void os_event_queue_enable(bool enabled);

/// The published form: the number of waiting events (the current one included).
int32_t os_event_count();
int32_t os_event_state();
int32_t os_event_wait();
/// The kinds and texts of the waiting events in order (tests and the debugger).
std::vector<OsEvent> os_event_snapshot();
/// Empties the queue and returns to idle (enabled stays as it was).
void os_event_queue_reset();
