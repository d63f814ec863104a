// input/gestures.cpp: touches, their histories and the gesture recognisers.
//
// Recognisers, by kind: 0 a touch just down (undecided), 1 a released tap waiting for a second
// touch, 2 the second touch of a double tap, 3 a drag, 4 a pinch, 5 a rotation. Recognisers
// that start others put a drag at the front of the list (it first runs next frame) and a tap
// candidate at the back (it runs in the same pass).
#include "input/gestures.h"
#include "input/window_builtins.h"

#include <algorithm>
#include <cmath>
#include <list>

#include "gfx/view_ports.h"
#include "input/gesture_events.h"
#include "input/input_state.h"
#include "input/pointer_devices.h"
#include "io/ds_native.h"
#include "platform/system_query.h"
#include "runtime/clock.h"
#include "runtime/format_flags.h"

// Turns pointer-device presses into gesture events. Once a frame gestures_update samples the
// touches into g_touches, lets each recogniser advance its own small state machine, dispatches the
// events they posted, removes the finished ones and looks for new gestures. Single-touch
// recognisers follow a device and hand over to one another through follow, while pinches and
// rotations refer to touches by id and are started by pinch_detect and rotate_detect. The steps
// depend on their order, since recognisers read the fresh histories and the event maps have to
// last through the dispatch.
std::vector<TouchHistory*> g_touches;

namespace {

constexpr float PI = 3.14159265358979323846f;
// Below this length (inches) a touch counts as still in pinch detection.
constexpr float PINCH_STILL_LENGTH = 0.02f;
// Two moving touches pinch only when their directions are within this angle of opposite.
constexpr float PINCH_OPPOSITE_ANGLE_DEGREES = 45.0f;
// Below this distance (inches) the two touches of a rotation are not apart: no angle.
constexpr float ROTATE_APART_LENGTH = 0.001f;

// Both counters are raised before use, so the first id is 1. gestures_shutdown sets them back.
int32_t g_touch_counter = 0;
int32_t g_recogniser_counter = 0;

float radians(float degrees) { return degrees * PI / 180.0f; }
float degrees(float radians) { return radians * 180.0f / PI; }

// A change of angle brought into -pi..pi.
float wrap_angle(float change)
{
    // One correction is enough, as two angles in 0..2pi differ by at most a full turn. Going from
    // 350 to 10 degrees is a raw change of -340, which becomes +20.
    if (change > PI) change -= 2.0f * PI;
    else if (change < -PI) change += 2.0f * PI;
    return change;
}

// One key and number of a gesture event's map (numbers of any kind convert to the map's reals).
struct MapEntry {
    // The template lets the entry tables mix int and float values, which plain brace
    // initialisation would reject as narrowing. The key is not copied, so it has to outlive the
    // entry.
    template <class Number>
    MapEntry(const char* k, Number v) : key(k), value(double(v)) {}
    const char* key;
    double value;
};

bool button_down(int32_t device) { return mouse_button_down(1, device) != 0; }

// Window position of a pointer device.
void device_position(int32_t device, int32_t& x, int32_t& y)
{
    int ix = 0, iy = 0;
    pointer_device_window_position(device, ix, iy);
    x = ix;
    y = iy;
}

// Window point to GUI point, through the GUI layer's window-to-GUI transform.
void gui_point(float x, float y, float& gx, float& gy) { gui_transform_point(x, y, gx, gy); }

// Window point to room point, through a view port when one is known.
void room_point(int32_t view, float x, float y, float& rx, float& ry)
{
    // Coordinates lose their fraction on the way in, so a midpoint at 12.5 is looked up as 12.
    // Both outputs start as the window position.
    int ix = int(x), iy = int(y);
    if (view >= 0) view_window_to_room(view, int(x), int(y), ix, iy);
    else window_to_room(int(x), int(y), ix, iy);
    rx = float(ix);
    ry = float(iy);
}

// The angle of the line from a to b in inches: 0..2pi, from the arc cosine of its normalised
// vertical part; false when the points are not apart.
bool line_angle(float ax, float ay, float bx, float by, float& angle)
{
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that a NaN length is refused too. angle is left untouched
    // in that case.
    if (!(length >= ROTATE_APART_LENGTH)) return false;
    // Rounding can push the ratio just past 1, where acos gives NaN, hence the clamp. A line
    // towards +y gives 0 and one towards +x gives pi/2; acos cannot tell +x from -x, so the next
    // line mirrors -x to 3pi/2.
    angle = std::acos(std::clamp(dy / length, -1.0f, 1.0f));
    if (dx < 0) angle = 2.0f * PI - angle;
    return true;
}

// The k-th newest sample of a touch (0 the newest); null past the oldest.
const TouchSample* sample_back(const TouchHistory* t, int32_t k)
{
    // start_index is the oldest sample and write_index the next free place; equal indexes mean an
    // empty ring. In a ring of 8 with start 5 and write 2 this gives 5 samples, the newest at
    // index 1.
    const int32_t count = (t->write_index - t->start_index + TOUCH_HISTORY_SIZE) % TOUCH_HISTORY_SIZE;
    if (k < 0 || k >= count) return nullptr;
    // Twice the size is added to keep the left side of the remainder positive for every k that
    // passed the test above.
    return &t->ring[(t->write_index - 1 - k + 2 * TOUCH_HISTORY_SIZE) % TOUCH_HISTORY_SIZE];
}

// Whether the touch moved in its last sample.
bool touch_moved(const TouchHistory* t)
{
    // Compares the two newest samples, so a touch with a single sample counts as not moved.
    const TouchSample* a = sample_back(t, 0);
    const TouchSample* b = sample_back(t, 1);
    return a && b && (a->x != b->x || a->y != b->y);
}

void collect(int32_t number, int32_t view, float wx, float wy, std::vector<int32_t>& ids, bool unique)
{
    // Without a world, ids stays as it was and the gesture goes on with whatever targets it has.
    if (!g_gesture_world.instances_at) return;
    float rx, ry;
    room_point(view, wx, wy, rx, ry);
    g_gesture_world.instances_at(number, rx, ry, ids, unique);
}

struct Recogniser {
    // Runs for newly built recognisers. A copy takes over the id of its source, which is why
    // follow assigns a new one.
    int32_t id = ++g_recogniser_counter;
    int32_t kind = 0;
    int32_t state = 0;  ///< 0 and up while running, -1 finished
    // last_update is written by gestures_update after update returns, so inside update it still
    // holds the time of the previous frame.
    int64_t start_time = 0, last_update = 0;
    std::vector<int32_t> targets;

    // Recognisers are deleted through this base type, which needs a virtual destructor.
    virtual ~Recogniser() = default;
    virtual void update(int64_t now) = 0;
    virtual bool uses_device(int32_t) const { return false; }
    virtual bool uses_touch(int32_t) const { return false; }
    virtual int touch_count() const = 0;
};

// A list, because recognisers add others while gestures_update walks it: pushing at either end
// leaves the running iterator valid, and an entry added at the back is still reached.
std::list<Recogniser*> g_recognisers;

// Follows one pointer device through kinds 0 to 3. A change of kind does not alter the object:
// follow makes a copy with the new kind and the caller finishes itself.
struct SingleTouch final : Recogniser {
    int32_t device = 0;
    // -1 until the pointer has been found over a view. After that the view stays fixed, so one
    // gesture keeps a single room coordinate system.
    int32_t view = -1;
    int32_t cur_x = 0, cur_y = 0, prev_x = 0, prev_y = 0, start_x = 0, start_y = 0;
    int32_t move_x = 0, move_y = 0;
    float speed = 0;
    // Rises in the tap counting mode of tap_candidate and is reported as tapCount.
    int32_t tap_count = 1;

    bool uses_device(int32_t d) const override { return d == device; }
    int touch_count() const override { return 1; }
    void update(int64_t now) override;

    void position_update(int64_t now);
    void post(int32_t gesture, int32_t cx, int32_t cy, int32_t px, int32_t py, const std::vector<int32_t>& to,
              const char* extra_key = nullptr, double extra = 0);
    void post_tap(int32_t x, int32_t y);
    SingleTouch* follow(int32_t new_kind, int64_t now, bool at_front) const;
    void undecided(int64_t now);
    void tap_candidate(int64_t now);
    void second_touch(int64_t now);
    void drag(int64_t now);
};

void SingleTouch::position_update(int64_t now)
{
    // After the release the positions and the last movement stay as they were, which drag needs to
    // judge a flick.
    if (!button_down(device)) return;
    prev_x = cur_x;
    prev_y = cur_y;
    device_position(device, cur_x, cur_y);
    move_x = cur_x - prev_x;
    move_y = cur_y - prev_y;
    // Skipped when the clock has not advanced, to avoid dividing by zero.
    if (now > last_update) speed = gesture_inches(float(move_x), float(move_y)) / (float(now - last_update) / 1e6f);
    if (view == -1) view = window_view_at(cur_x, cur_y);
}

// The event map of a single-touch gesture: where it is now, how far it moved from the previous
// position and where it started, in room, window and GUI coordinates.
void SingleTouch::post(int32_t gesture, int32_t cx, int32_t cy, int32_t px, int32_t py, const std::vector<int32_t>& to,
                       const char* extra_key, double extra)
{
    float rx, ry, rpx, rpy, gx, gy, gpx, gpy, rsx, rsy, gsx, gsy;
    room_point(view, float(cx), float(cy), rx, ry);
    room_point(view, float(px), float(py), rpx, rpy);
    room_point(view, float(start_x), float(start_y), rsx, rsy);
    gui_point(float(cx), float(cy), gx, gy);
    gui_point(float(px), float(py), gpx, gpy);
    gui_point(float(start_x), float(start_y), gsx, gsy);
    // The new map passes to the event list with gesture_event_post below, which frees it later, so
    // it must not be destroyed here.
    const int32_t map = ds_map_new();
    const MapEntry entries[] = {
        {"gesture", id},      {"touch", device},       {"x", rx},
        {"y", ry},            {"rawX", cx},            {"rawY", cy},
        {"guiX", gx},         {"guiY", gy},            {"diffX", rx - rpx},
        {"diffY", ry - rpy},  {"rawdiffX", cx - px},   {"rawdiffY", cy - py},
        {"guidiffX", gx - gpx}, {"guidiffY", gy - gpy}, {"rawstartX", start_x},
        {"rawstartY", start_y}, {"guistartX", gsx},    {"guistartY", gsy},
        {"startX", rsx},      {"startY", rsy},
    };
    for (const auto& e : entries) ds_map_add_real_variadic(map, e.key, e.value);
    if (extra_key) ds_map_add_real_variadic(map, extra_key, extra);
    gesture_event_post(gesture, map, to);
}

void SingleTouch::post_tap(int32_t x, int32_t y)
{
    std::vector<int32_t> to;
    // Targets are looked up at the moment the tap is reported, so an instance that has come under
    // the point since the touch counts as well.
    collect(GESTURE_TAP, view, float(x), float(y), to, false);
    // The same point serves as current and previous position, so all the diff values of a tap are
    // 0.
    post(GESTURE_TAP, x, y, x, y, to, "tapCount", tap_count);
}

SingleTouch* SingleTouch::follow(int32_t new_kind, int64_t now, bool at_front) const
{
    // The copy keeps the device, view, positions and last movement, so a drag still knows where
    // the touch began. Targets, state, times and tap count start afresh.
    SingleTouch* r = new SingleTouch(*this);
    r->id = ++g_recogniser_counter;
    r->kind = new_kind;
    r->state = 0;
    r->targets.clear();
    r->start_time = now;
    r->last_update = now;
    r->tap_count = 1;
    // Callers set their own state to -1 when they hand over; tap_candidate goes on running beside
    // the second touch it starts while counting taps.
    if (at_front) g_recognisers.push_front(r);
    else g_recognisers.push_back(r);
    return r;
}

void SingleTouch::update(int64_t now)
{
    switch (kind) {
    case 0: undecided(now); break;
    case 1: tap_candidate(now); break;
    case 2: second_touch(now); break;
    default: drag(now); break;
    }
}

void SingleTouch::undecided(int64_t now)
{
    position_update(now);
    const GestureSettings& s = g_gesture_settings;
    if (button_down(device)) {
        // Remains undecided while the touch is short and nearly still. move_x and move_y are the
        // movement of this frame, not the distance from the start.
        if (now - start_time <= s.tap_time && gesture_inches(float(move_x), float(move_y)) <= s.tap_distance) return;
        // Held too long or moved too far: it becomes a drag. If the button is already up, the
        // touch becomes a tap candidate instead.
        follow(3, now, true);
    } else {
        follow(1, now, false);
    }
    state = -1;
}

void SingleTouch::tap_candidate(int64_t now)
{
    const GestureSettings& s = g_gesture_settings;
    const bool down = button_down(device);
    // Without tap counting the tap is held back until it is known not to be the first half of a
    // double tap. It is posted when double_tap_time has passed or when the next touch lands too
    // far away.
    if (!s.tap_counting) {
        if (now - start_time <= s.double_tap_time) {
            if (!down) return;
            int32_t x, y;
            device_position(device, x, y);
            if (gesture_inches(float(x - start_x), float(y - start_y)) < s.double_tap_distance) {
                // The second touch takes over the pending tap: it ends in a double tap, or posts
                // the single tap itself when it turns into a drag.
                SingleTouch* second = follow(2, now, true);
                // The copied positions belong to the first touch. Without replacing them, the jump
                // between both touches would count as movement.
                second->start_x = second->cur_x = second->prev_x = x;
                second->start_y = second->cur_y = second->prev_y = y;
                second->move_x = second->move_y = 0;
            } else {
                // The distant touch is not lost: once this recogniser is removed, gestures_update
                // finds the button down and starts a new one in the same frame.
                post_tap(cur_x, cur_y);
            }
        } else {
            post_tap(cur_x, cur_y);
        }
        state = -1;
        return;
    }
    // With tap counting, state 0 reports the tap at once, state 1 waits for the next touch and
    // state 2 watches that touch until its release. Three quick taps at one place post tapCount 1,
    // 2 and 3.
    switch (state) {
    case 0:
        post_tap(cur_x, cur_y);
        start_time = now;
        state = 1;
        return;
    case 1: {
        // start_time is the time of the last release in state 1 and the time of the press in state
        // 2, so each state measures its own interval.
        if (now - start_time <= s.double_tap_time) {
            if (!down) return;
            int32_t x, y;
            device_position(device, x, y);
            if (gesture_inches(float(x - start_x), float(y - start_y)) < s.double_tap_distance) {
                start_time = now;
                state = 2;
                prev_x = cur_x = x;
                prev_y = cur_y = y;
                move_x = move_y = 0;
                // The first repeat also starts a second-touch recogniser, so the double tap event
                // arrives beside the counted taps. Later repeats do not start another.
                if (tap_count == 1) {
                    SingleTouch* second = follow(2, now, true);
                    second->start_x = x;
                    second->start_y = y;
                }
                return;
            }
        }
        // Too late or too far away: the series ends without a post, as its taps have been reported
        // already.
        state = -1;
        return;
    }
    default:
        if (down) {
            position_update(now);
            // A repeat that is held or moved becomes a drag, which ends the series and leaves the
            // count as it was.
            if (now - start_time > s.tap_time || gesture_inches(float(move_x), float(move_y)) > s.tap_distance) {
                follow(3, now, true);
                state = -1;
            }
            return;
        }
        ++tap_count;
        post_tap(cur_x, cur_y);
        start_time = now;
        state = 1;
        return;
    }
}

void SingleTouch::second_touch(int64_t now)
{
    position_update(now);
    const GestureSettings& s = g_gesture_settings;
    if (button_down(device)) {
        if (now - start_time <= s.tap_time && gesture_inches(float(move_x), float(move_y)) <= s.tap_distance) return;
        // Without tap counting this touch has to start the drag and post the tap that was held
        // back. With counting, tap_candidate is still running and does both, so this one just
        // ends.
        if (!s.tap_counting) {
            follow(3, now, true);
            post_tap(start_x, start_y);
        }
    } else {
        // Released in time: the double tap goes to the instances under the last position, not to
        // those under the first tap.
        std::vector<int32_t> to;
        collect(GESTURE_DOUBLE_TAP, view, float(cur_x), float(cur_y), to, false);
        post(GESTURE_DOUBLE_TAP, cur_x, cur_y, prev_x, prev_y, to);
    }
    state = -1;
}

void SingleTouch::drag(int64_t now)
{
    position_update(now);
    // The first run announces the drag from where the touch began. The targets found there stay
    // for the whole drag, even when the pointer leaves them.
    if (state == 0) {
        targets.clear();
        // All four drag events share one target list. The first lookup fills an empty list; the
        // later ones ask for unique ids, so an instance with several of these events is listed
        // once.
        for (int32_t number : {GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAG_END, GESTURE_FLICK})
            collect(number, view, float(start_x), float(start_y), targets, number != GESTURE_DRAG_START);
        post(GESTURE_DRAG_START, start_x, start_y, start_x, start_y, targets);
        state = 1;
        return;
    }
    if (button_down(device)) {
        // A pointer at rest posts nothing, but the drag goes on.
        if (move_x != 0 || move_y != 0) post(GESTURE_DRAGGING, cur_x, cur_y, prev_x, prev_y, targets);
        return;
    }
    // Released: the speed of the last movement decides whether it was a flick. No time passed
    // (a clock that did not move) gives speed 0.
    const float seconds = float(now - last_update) / 1e6f;
    float flick_speed = 0;
    if (seconds > 0) {
        // A last movement of 10 pixels over 0.02 seconds is about 500 pixels per second. At 96
        // dots per inch that is about 5.2 inches per second, above the default limit of 2.
        const float vx = std::trunc(float(move_x) / seconds), vy = std::trunc(float(move_y) / seconds);
        flick_speed = gesture_inches(vx, vy);
    }
    const bool flick = flick_speed > g_gesture_settings.flick_speed;
    post(GESTURE_DRAG_END, cur_x, cur_y, prev_x, prev_y, targets, "isflick", flick ? 1 : 0);
    if (flick) {
        // A flick reaches the instances the drag started on and also those under the release
        // point, without listing one twice.
        std::vector<int32_t> to = targets;
        collect(GESTURE_FLICK, view, float(cur_x), float(cur_y), to, true);
        post(GESTURE_FLICK, cur_x, cur_y, prev_x, prev_y, to);
    }
    state = -1;
}

// Follows a pair of touches as a pinch (kind 4) or a rotation (kind 5). It keeps touch ids and
// looks the histories up each time, because touch_history_update deletes them.
struct TwoTouch final : Recogniser {
    int32_t touch1 = 0, touch2 = 0;
    int32_t view = -1;
    float start_distance = 0, last_distance = 0;
    float last_angle = 0, total_angle = 0;
    // False while the touches have been too close together for a direction, so last_angle must not
    // be used yet.
    bool angle_known = false;

    bool uses_touch(int32_t id) const override { return id == touch1 || id == touch2; }
    int touch_count() const override { return 2; }
    void update(int64_t now) override;
    void post(int32_t gesture, float value1, float value2);
    void pinch();
    void rotate();
};

void TwoTouch::post(int32_t gesture, float value1, float value2)
{
    const TouchHistory* a = touch_find_by_id(touch1);
    const TouchHistory* b = touch_find_by_id(touch2);
    // A touch that is no longer in the list is replaced by a default sample, and its device is
    // reported as -1.
    const TouchSample sa = a ? a->latest() : TouchSample{}, sb = b ? b->latest() : TouchSample{};
    const float cx = (float(sa.x) + float(sb.x)) * 0.5f, cy = (float(sa.y) + float(sb.y)) * 0.5f;
    float crx, cry, cgx, cgy, rx1, ry1, gx1, gy1, rx2, ry2, gx2, gy2;
    room_point(view, cx, cy, crx, cry);
    gui_point(cx, cy, cgx, cgy);
    room_point(view, float(sa.x), float(sa.y), rx1, ry1);
    gui_point(float(sa.x), float(sa.y), gx1, gy1);
    room_point(view, float(sb.x), float(sb.y), rx2, ry2);
    gui_point(float(sb.x), float(sb.y), gx2, gy2);
    // Both kinds share one map layout and differ in the names of the last two entries: the change
    // since the last event and the change since the start.
    const bool is_pinch = kind == 4;
    const int32_t map = ds_map_new();
    const MapEntry entries[] = {
        {"gesture", id},
        {"touch1", a ? a->device : -1},
        {"touch2", b ? b->device : -1},
        {"midpointX", crx},
        {"midpointY", cry},
        {"rawposX1", sa.x},
        {"rawposY1", sa.y},
        {"guiposX1", gx1},
        {"guiposY1", gy1},
        {"posX1", rx1},
        {"posY1", ry1},
        {"rawposX2", sb.x},
        {"rawposY2", sb.y},
        {"guiposX2", gx2},
        {"guiposY2", gy2},
        {"posX2", rx2},
        {"posY2", ry2},
        {"rawmidpointX", cx},
        {"rawmidpointY", cy},
        {"guimidpointX", cgx},
        {"guimidpointY", cgy},
        {is_pinch ? "relativescale" : "relativeangle", value1},
        {is_pinch ? "absolutescale" : "absoluteangle", value2},
    };
    for (const auto& e : entries) ds_map_add_real_variadic(map, e.key, e.value);
    gesture_event_post(gesture, map, targets);
}

void TwoTouch::update(int64_t)
{
    if (kind == 4) pinch();
    else rotate();
}

void TwoTouch::pinch()
{
    const TouchHistory* a = touch_find_by_id(touch1);
    const TouchHistory* b = touch_find_by_id(touch2);
    // A released history stays in the list for one more frame, so the end event can still carry
    // the last positions.
    const bool gone = !a || !b || a->released || b->released;
    if (state == 0) {
        if (!a || !b) {
            state = -1;
            return;
        }
        const TouchSample &sa = a->latest(), &sb = b->latest();
        const float cx = (float(sa.x) + float(sb.x)) * 0.5f, cy = (float(sa.y) + float(sb.y)) * 0.5f;
        view = window_view_at(int(cx), int(cy));
        targets.clear();
        // Targets are found once, at the midpoint where the pinch begins, and are used for all its
        // events. The first lookup needs no duplicate check because the list is empty.
        for (int32_t number : {GESTURE_PINCH_IN, GESTURE_PINCH_OUT, GESTURE_PINCH_START, GESTURE_PINCH_END})
            collect(number, view, cx, cy, targets, number != GESTURE_PINCH_IN);
        // The later scales are measured from this distance in inches.
        start_distance = last_distance = gesture_inches(float(sb.x - sa.x), float(sb.y - sa.y));
        post(GESTURE_PINCH_START, 1, 1);
        state = 1;
        return;
    }
    if (gone) {
        post(GESTURE_PINCH_END, 1, 1);
        state = -1;
        return;
    }
    // One moving finger is enough to change the distance; with both at rest there is nothing to
    // report.
    if (!touch_moved(a) && !touch_moved(b)) return;
    const TouchSample &sa = a->latest(), &sb = b->latest();
    const float d = gesture_inches(float(sb.x - sa.x), float(sb.y - sa.y));
    // Touches that met (distance 0) keep the scale at 1.
    const float total = start_distance > 0 ? d / start_distance : 1.0f;
    // With a start of 2 inches, a last distance of 3 and a new one of 2.4, relative is 0.8 and
    // total is 1.2: a pinch in, although still wider than at the start. Two touches moving in step
    // give exactly 1 and post nothing.
    const float relative = last_distance > 0 ? d / last_distance : 1.0f;
    last_distance = d;
    if (relative > 1.0f) post(GESTURE_PINCH_OUT, relative, total);
    else if (relative < 1.0f) post(GESTURE_PINCH_IN, relative, total);
}

void TwoTouch::rotate()
{
    const TouchHistory* a = touch_find_by_id(touch1);
    const TouchHistory* b = touch_find_by_id(touch2);
    if (state == 0) {
        if (!a || !b) {
            state = -1;
            return;
        }
        const TouchSample &sa = a->latest(), &sb = b->latest();
        const float cx = (float(sa.x) + float(sb.x)) * 0.5f, cy = (float(sa.y) + float(sb.y)) * 0.5f;
        view = window_view_at(int(cx), int(cy));
        targets.clear();
        for (int32_t number : {GESTURE_ROTATING, GESTURE_ROTATE_START, GESTURE_ROTATE_END})
            collect(number, view, cx, cy, targets, number != GESTURE_ROTATING);
        // When the touches are not apart yet, last_angle keeps its old value and angle_known
        // records that it is not a base.
        angle_known = line_angle(sa.inch_x, sa.inch_y, sb.inch_x, sb.inch_y, last_angle);
        total_angle = 0;
        post(GESTURE_ROTATE_START, 0, 0);
        state = 1;
        return;
    }
    if (!a || !b || a->released || b->released) {
        post(GESTURE_ROTATE_END, 0, degrees(total_angle));
        state = -1;
        return;
    }
    const TouchSample &sa = a->latest(), &sb = b->latest();
    float angle;
    if (!line_angle(sa.inch_x, sa.inch_y, sb.inch_x, sb.inch_y, angle)) return;
    // The first usable angle becomes the base and posts nothing, as there is no earlier angle to
    // compare it with.
    if (!angle_known) {
        angle_known = true;
        last_angle = angle;
        return;
    }
    if (angle == last_angle) return;
    const float change = wrap_angle(angle - last_angle);
    // The total is summed from wrapped steps and is not wrapped itself, so two full turns add up
    // to 720 degrees instead of returning to 0.
    total_angle += change;
    last_angle = angle;
    post(GESTURE_ROTATING, degrees(change), degrees(total_angle));
}

bool live_touch(const TouchHistory* t) { return t && !t->released; }

// Whether the pair is already in a two-touch recogniser of `kind`, or one of them is in another
// two-touch recogniser without the other.
bool pair_taken(int32_t kind, const TouchHistory* a, const TouchHistory* b)
{
    for (const Recogniser* r : g_recognisers) {
        if (r->touch_count() != 2 || r->state == -1) continue;
        // With touches 1 and 2 in a pinch, the pair 1 and 3 is refused for both kinds, while 1 and
        // 2 may still start a rotation. A pair can thus pinch and rotate at once.
        const bool ua = r->uses_touch(a->id), ub = r->uses_touch(b->id);
        if (ua && ub && r->kind == kind) return true;
        if (ua != ub) return true;
    }
    return false;
}

void start_two_touch(int32_t kind, const TouchHistory* a, const TouchHistory* b, int64_t now)
{
    TwoTouch* r = new TwoTouch;
    r->kind = kind;
    r->touch1 = a->id;
    r->touch2 = b->id;
    r->start_time = r->last_update = now;
    // Added after this frame's update pass, so its start event is posted in the next frame.
    g_recognisers.push_back(r);
}

void pinch_detect(int64_t now)
{
    const GestureSettings& s = g_gesture_settings;
    // Angles are compared through their cosines, which spares an acos per pair: within 45 degrees
    // of a direction means a cosine above about 0.707.
    const float cos_t = std::cos(radians(s.pinch_angle_towards)), cos_a = std::cos(radians(s.pinch_angle_away));
    const float cos_opposite = std::cos(radians(PINCH_OPPOSITE_ANGLE_DEGREES));
    for (size_t i = 0; i < g_touches.size(); ++i) {
        for (size_t j = i + 1; j < g_touches.size(); ++j) {
            const TouchHistory *a = g_touches[i], *b = g_touches[j];
            if (!live_touch(a) || !live_touch(b) || pair_taken(4, a, b)) continue;
            const TouchSample &la = a->latest(), &lb = b->latest();
            const float m1x = la.inch_x - a->start.inch_x, m1y = la.inch_y - a->start.inch_y;
            const float m2x = lb.inch_x - b->start.inch_x, m2y = lb.inch_y - b->start.inch_y;
            const float l1 = std::sqrt(m1x * m1x + m1y * m1y), l2 = std::sqrt(m2x * m2x + m2y * m2y);
            // At least one touch has to have moved more than the pinch distance from where it went
            // down.
            if (!(l1 > s.pinch_distance || l2 > s.pinch_distance)) continue;
            const float ux0 = lb.inch_x - la.inch_x, uy0 = lb.inch_y - la.inch_y;
            const float ul = std::sqrt(ux0 * ux0 + uy0 * uy0);
            // Touches at the same point have no direction between them, and the division below
            // would fail.
            if (!(ul > 0)) continue;
            const float ux = ux0 / ul, uy = uy0 / ul;
            // p1 and p2 are the cosines between each touch's movement and the direction to the
            // other touch. The sign of p2 is turned round, so for both +1 means straight towards
            // the other and -1 straight away.
            const float p1 = l1 > 0 ? (m1x * ux + m1y * uy) / l1 : 0.0f;
            const float p2 = l2 > 0 ? -(m2x * ux + m2y * uy) / l2 : 0.0f;
            const auto pinching = [&](float p) { return p > cos_t || p < -cos_a; };
            bool start;
            // When one touch is still, the other alone decides. When both moved, their movements
            // must be more than 135 degrees apart and at least one must run along the line between
            // them, so two fingers sliding the same way do not pinch.
            if (l1 < PINCH_STILL_LENGTH) start = pinching(p2);
            else if (l2 < PINCH_STILL_LENGTH) start = pinching(p1);
            else start = (m1x * m2x + m1y * m2y) / (l1 * l2) < -cos_opposite && (pinching(p1) || pinching(p2));
            if (start) start_two_touch(4, a, b, now);
        }
    }
}

// Walks both histories back from their newest samples over the rotate time, adding up how the
// line between the touches turned; true when the walk covered the whole time and the turn
// exceeds the rotate angle.
bool rotation_found(const TouchHistory* a, const TouchHistory* b, int64_t now)
{
    const GestureSettings& s = g_gesture_settings;
    const int64_t oldest = now - s.rotate_time;
    int32_t ka = 0, kb = 0;
    const TouchSample* sa = sample_back(a, 0);
    const TouchSample* sb = sample_back(b, 0);
    if (!sa || !sb) return false;
    float previous;
    bool have_previous = line_angle(sa->inch_x, sa->inch_y, sb->inch_x, sb->inch_y, previous);
    float sum = 0;
    for (;;) {
        // Both walks have passed the start of the time window, so the sum is complete. The
        // absolute value accepts either direction; the default of 5 degrees is about 0.087
        // radians.
        if (sa->time < oldest && sb->time < oldest) return std::fabs(sum) > radians(s.rotate_angle);
        // Steps back whichever sample is newer, or both when their times are equal, so the
        // compared samples stay close in time. Some index advances on every round, which ends the
        // loop.
        const bool step_a = sa->time >= sb->time, step_b = sb->time >= sa->time;
        const TouchSample* na = step_a ? sample_back(a, ka + 1) : sa;
        const TouchSample* nb = step_b ? sample_back(b, kb + 1) : sb;
        // A history ran out before the window was covered: the touches have not been down together
        // long enough.
        if (!na || !nb) return false;
        if (step_a) ++ka;
        if (step_b) ++kb;
        sa = na;
        sb = nb;
        float angle;
        // Samples too close together give no angle. They are passed over and the previous angle is
        // kept for the next comparison.
        if (!line_angle(sa->inch_x, sa->inch_y, sb->inch_x, sb->inch_y, angle)) continue;
        if (have_previous) {
            const float change = wrap_angle(angle - previous);
            // A turn that swings back through its starting angle is taken as wavering. With a sum
            // of 0.05, a change of -0.08 ends the search.
            if ((sum > 0 && sum + change < 0) || (sum < 0 && sum + change > 0)) return false;
            sum += change;
        }
        previous = angle;
        have_previous = true;
    }
}

void rotate_detect(int64_t now)
{
    for (size_t i = 0; i < g_touches.size(); ++i) {
        for (size_t j = i + 1; j < g_touches.size(); ++j) {
            const TouchHistory *a = g_touches[i], *b = g_touches[j];
            if (!live_touch(a) || !live_touch(b) || pair_taken(5, a, b)) continue;
            if (rotation_found(a, b, now)) start_two_touch(5, a, b, now);
        }
    }
}

}  // namespace

const TouchSample& TouchHistory::latest() const
{
    const TouchSample* s = sample_back(this, 0);
    // Falls back to the first sample when the ring is empty, so callers always get a valid
    // reference.
    return s ? *s : start;
}

float gesture_inches(float dx, float dy)
{
    // Each axis uses its own resolution. drag also passes speeds through here, which turns pixels
    // per second into inches per second.
    const float x = dx / display_dpi_x(), y = dy / display_dpi_y();
    return std::sqrt(x * x + y * y);
}

void touch_history_add_sample(TouchHistory* t, int64_t now, int32_t x, int32_t y)
{
    TouchSample s;
    s.time = now;
    s.x = x;
    s.y = y;
    s.inch_x = float(x) / display_dpi_x();
    s.inch_y = float(y) / display_dpi_y();
    // Without an earlier sample, or when the clock has not moved on, the velocity keeps its
    // default value.
    if (const TouchSample* p = sample_back(t, 0); p && now > p->time) {
        const float dt = float(now - p->time) / 1e6f;
        s.velocity_x = (s.inch_x - p->inch_x) / dt;
        s.velocity_y = (s.inch_y - p->inch_y) / dt;
    }
    t->ring[t->write_index] = s;
    t->write_index = (t->write_index + 1) % TOUCH_HISTORY_SIZE;
    // Drops the oldest sample when the ring is full. One place thus stays unused, which keeps
    // equal indexes meaning empty.
    if (t->write_index == t->start_index) t->start_index = (t->start_index + 1) % TOUCH_HISTORY_SIZE;
}

TouchHistory* touch_find_by_device(int32_t device)
{
    for (TouchHistory* t : g_touches)
        if (t->device == device) return t;
    return nullptr;
}

TouchHistory* touch_find_by_id(int32_t id)
{
    for (TouchHistory* t : g_touches)
        if (t->id == id) return t;
    return nullptr;
}

void touch_history_update(int64_t now)
{
    std::vector<TouchHistory*> kept;
    for (TouchHistory* t : g_touches) {
        // The release was marked in the previous update, so the recognisers have had one frame to
        // see it. A new press on the same device then gets a new history and id.
        if (t->released) {
            delete t;
            continue;
        }
        if (button_down(t->device)) {
            int32_t x, y;
            device_position(t->device, x, y);
            touch_history_add_sample(t, now, x, y);
        } else {
            t->released = true;
            t->release_time = now;
        }
        kept.push_back(t);
    }
    g_touches = std::move(kept);
    for (int32_t device = 0; device < INPUT_DEVICE_COUNT; ++device) {
        if (!button_down(device) || touch_find_by_device(device)) continue;
        TouchHistory* t = new TouchHistory;
        t->device = device;
        t->id = ++g_touch_counter;
        int32_t x, y;
        device_position(device, x, y);
        touch_history_add_sample(t, now, x, y);
        // start keeps the first sample even after the ring has overwritten it; pinch_detect
        // measures movement from it.
        t->start = t->latest();
        g_touches.push_back(t);
    }
}

void gestures_update()
{
    if (!g_format.new_systems) return;
    const int64_t now = time_now_us();
    // The events of the last frame go before new ones are posted, so scripts can use their maps
    // until this point.
    gesture_events_free();
    // Has to run before the recognisers, since pinches and rotations look up the positions and
    // releases of this frame.
    touch_history_update(now);
    for (Recogniser* r : g_recognisers) {
        r->update(now);
        // Set after update, which uses the old value to work out how long the last movement took.
        r->last_update = now;
    }
    gesture_events_dispatch();
    for (auto it = g_recognisers.begin(); it != g_recognisers.end();) {
        // Finished recognisers are removed here and not inside the update loop, which would
        // invalidate its iterator. It also frees their devices for the search below.
        if ((*it)->state == -1) {
            delete *it;
            it = g_recognisers.erase(it);
        } else {
            ++it;
        }
    }
    for (int32_t device = 0; device < INPUT_DEVICE_COUNT; ++device) {
        if (!button_down(device)) continue;
        bool used = false;
        // Two-touch recognisers do not claim devices, so a finger in a pinch can also tap or drag.
        for (const Recogniser* r : g_recognisers) used = used || r->uses_device(device);
        if (used) continue;
        SingleTouch* r = new SingleTouch;
        r->device = device;
        r->start_time = r->last_update = now;
        device_position(device, r->cur_x, r->cur_y);
        // All positions start at the press point, so the first update sees no false movement.
        r->prev_x = r->start_x = r->cur_x;
        r->prev_y = r->start_y = r->cur_y;
        g_recognisers.push_back(r);
    }
    // Runs after the removal of finished recognisers, so touches from an ended pair can form a new
    // one at once.
    pinch_detect(now);
    rotate_detect(now);
}

void gestures_shutdown()
{
    for (Recogniser* r : g_recognisers) delete r;
    g_recognisers.clear();
    for (TouchHistory* t : g_touches) delete t;
    g_touches.clear();
    gesture_events_free();
    // The thresholds a game set and the ids it saw are its own: the next game starts from the
    // defaults and numbers its touches and gestures from 1.
    g_gesture_settings = GestureSettings{};
    g_touch_counter = 0;
    g_recogniser_counter = 0;
}
