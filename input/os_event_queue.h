// input/os_event_queue.h: the operating-system event queue. Events (a kind, a text and a 32-bit
// value) wait on a list and are delivered one at a time through a small state machine, stepped
// once per game step: idle, delivering, delivered, failed (retried after 600 steps, behind the
// events queued since) and waiting.
//
// The list is mirrored into a file in the save folder after every change and restored from it
// when the operating-system built-ins are registered, so waiting events outlive the run. The
// pump, once a game step, steps delivery and turns a window deactivation into two log lines on
// consecutive steps and a one-step flag.
//
// Nothing on this platform posts operating-system events and the platform has no delivery
// service: registration switches delivery off, so restored records are only kept and mirrored.
// Delivery goes through the test hook `g_os_event_deliver_test_seam`; a delivery that never reports leaves
// the queue delivering.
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

/// A post is dropped while more than this many events wait (so at most OS_EVENT_QUEUE_LIMIT + 1).
inline constexpr int32_t OS_EVENT_QUEUE_LIMIT = 2048;
/// The mirror file in the save folder: records back to back, no header: kind (int32 LE), the
/// text and a zero byte, value (32 bits LE: int32 for kind 1, float otherwise).
inline constexpr const char* OS_EVENT_FILE_NAME = "os_events.pending";
/// The pump's two lines: the step after a deactivation, and the step after that.
inline constexpr const char* OS_DEACTIVATED_LINE = "Window deactivated: another program has the focus\n";
inline constexpr const char* OS_DEACTIVATED_END_LINE = "Window deactivation handled\n";

/// Set for the one game step after the window lost the focus to another program.
extern bool g_os_deactivated_step;
/// Set by os_state_refresh; the next pump turns it into g_os_deactivated_step.
extern bool g_os_deactivation_pending;
/// Steps a failed (or undeliverable) event waits before the queue moves on.
inline constexpr int32_t OS_EVENT_RETRY_STEPS = 600;

/// One queued event. `value` is an integer for kind 1 and a single-precision real for kinds 2, 3.
struct OsEvent {
    int32_t kind = 0;
    std::string text;
    union Value {
        int32_t integer;
        float real;
    };
    Value value{};
};

/// Starts delivering an event (kind 1: the integer; kinds 2 and 3: the real); the platform layer
/// reports the end through os_event_delivery_state_set. Null: nothing happens.
extern void (*g_os_event_deliver_test_seam)(int32_t kind, const char* text, double value);

/// Appends an event unless more than OS_EVENT_QUEUE_LIMIT are already waiting, and mirrors the
/// list. `value` is taken as an integer for kind 1, as a single-precision real otherwise.
void os_event_post(int32_t kind, const char* text, double value);
/// Restores the list from its mirror file first (os_event_list_restore), then posts.
void os_event_post_once(int32_t kind, const char* text, double value);
/// Writes the mirror file from the list (an empty list writes an empty file); nothing without a
/// save folder.
void os_event_list_sync();
/// When the list is empty: posts the records of the mirror file in order (a truncated last record
/// is ignored) and writes the file once.
void os_event_list_restore();
/// Shut-down: mirrors the list once more.
void os_event_list_refresh();
/// Once a game step: delivery, then the deactivation lines and flag.
void os_async_events_pump();
/// The window lost the focus to another program.
void os_deactivation_note();
/// Whether delivery is on (registration switches it off on this platform).
bool os_events_ready();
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
