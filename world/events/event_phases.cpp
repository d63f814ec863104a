// world/events/event_phases.cpp: the per-frame event phases: step passes, alarms, timelines, position events and asynchronous events.
#include "world/events/event_phases.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/room.h"
#include "data/timeline.h"
#include "gfx/camera.h"
#include "gfx/camera_manager.h"
#include "runtime/format_flags.h"
#include "runtime/instance.h"
#include "runtime/instance_id_map.h"
#include "world/events/event_dispatch.h"
#include "world/events/event_perform.h"
#include "world/instances/instance_collision.h"
#include "world/events/live_instances.h"
#include "world/rooms/room_change.h"
#include "runtime/run_state.h"
#include "runtime/profiler_samples.h"

uint64_t g_event_pass_stamp = 0;

namespace {

// The instance's box, brought up to date first when stale, or its point when it has neither
// sprite nor mask.
void instance_extent(Instance* i, float& left, float& top, float& right, float& bottom)
{
    if (i->sprite_index >= 0 || i->mask_index >= 0) {
        instance_bbox_refresh(i);
        left = float(i->bbox_left);
        top = float(i->bbox_top);
        right = float(i->bbox_right);
        bottom = float(i->bbox_bottom);
    } else {
        left = right = i->x;
        top = bottom = i->y;
    }
}

struct Point {
    float x, y;
};

// A view's room area: its integer bounding rectangle and, when turned, its corners in order.
struct ViewArea {
    bool used = false;
    bool turned = false;
    float l = 0, t = 0, r = 0, b = 0;
    Point corners[4] = {};
    Point centre = {};
};

// The area of four room points in order around a view: their integer bounding rectangle, and
// whether its edges are turned from the room's axes.
ViewArea area_of_corners(const Point (&corners)[4], bool turned)
{
    ViewArea a;
    a.used = true;
    a.turned = turned;
    a.l = a.t = INFINITY;
    a.r = a.b = -INFINITY;
    a.centre = {0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        a.corners[k] = corners[k];
        a.centre.x += corners[k].x / 4;
        a.centre.y += corners[k].y / 4;
        a.l = std::min(a.l, std::floor(corners[k].x));
        a.t = std::min(a.t, std::floor(corners[k].y));
        a.r = std::max(a.r, std::ceil(corners[k].x));
        a.b = std::max(a.b, std::ceil(corners[k].y));
    }
    return a;
}

// A view record's area: its rectangle turned about its centre by its angle.
ViewArea view_area(const RoomView& view)
{
    const Point centre = {view.view_x + view.view_width / 2, view.view_y + view.view_height / 2};
    const float angle = view.angle * float(M_PI) / 180.0f, c = std::cos(angle), s = std::sin(angle);
    const float hw = view.view_width / 2, hh = view.view_height / 2;
    const Point offsets[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    Point corners[4];
    // The view shows its picture turned counter-clockwise (y growing downwards), so the room area
    // it shows is its rectangle turned the other way: the corner at picture offset (ox, oy) is at
    // room offset (ox c - oy s, ox s + oy c), as the window-to-room mapping gives it.
    for (int k = 0; k < 4; ++k)
        corners[k] = {centre.x + offsets[k].x * c - offsets[k].y * s, centre.y + offsets[k].x * s + offsets[k].y * c};
    return area_of_corners(corners, view.angle != 0.0f);
}

// The area a camera shows: the corners of its view volume on the room's plane, from its view and
// projection as they were last set (what the screen shows). A perspective camera is taken to show
// the whole room.
ViewArea camera_area(const Camera& camera, const Room& room)
{
    Point corners[4];
    if (!camera.is_orthographic()) {
        const float w = float(room.width), h = float(room.height);
        const Point whole[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        std::copy(std::begin(whole), std::end(whole), corners);
        return area_of_corners(corners, false);
    }
    const float* m = camera.inverse_view_projection().m;
    const Point ndc[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k)
        corners[k] = {ndc[k].x * m[0] + ndc[k].y * m[4] + m[12], ndc[k].x * m[1] + ndc[k].y * m[5] + m[13]};
    // Turned when an edge leaves the room's axes by more than rounding.
    const float slack = 1e-3f;
    const bool turned = std::fabs(corners[0].y - corners[1].y) > slack || std::fabs(corners[1].x - corners[2].x) > slack;
    return area_of_corners(corners, turned);
}

// How many of the four points lie on the view's side of edge e (on the edge counts as inside).
int edge_count_inside(const ViewArea& a, int e, const Point (&points)[4])
{
    const Point p = a.corners[e], q = a.corners[(e + 1) % 4];
    auto side = [&](Point x) { return (q.x - p.x) * (x.y - p.y) - (q.y - p.y) * (x.x - p.x); };
    const float inner = side(a.centre);
    int n = 0;
    for (const Point& x : points) n += side(x) * inner >= 0;
    return n;
}

}  // namespace

uint64_t event_pass_begin() { return g_event_pass_stamp++; }

void event_step_pass(int32_t number)
{
    ProfilePhaseScope sample(PROFILE_STEP_PASS);
    const uint64_t stamp = event_pass_begin();
    event_list_run_live(EVENT_STEP, number, stamp, true);
}

void alarms_step()
{
    ProfilePhaseScope sample(PROFILE_ALARMS);
    uint64_t stamp = event_pass_begin();
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) event_list_run_alarm(a, stamp);
}

namespace {

// Runs the moments of one instance's timeline for this step (see timelines_step).
void timeline_step_instance(Instance* i, InstanceExtraState* e)
{
    const int32_t index = e->timeline_index;
    Timeline* t = timeline_get(index);
    if (!t || timeline_moment_count(t) == 0) return;
    const bool loops = (i->flags & INSTANCE_TIMELINE_LOOPS) != 0;
    const float f = e->timeline_position, v = e->timeline_speed;
    // Moment code may add or remove moments: the count and times are read again every turn.
    auto run_between = [&](float from, float to, bool to_inclusive, bool descending) {
        const int32_t n = timeline_moment_count(t);
        for (int32_t k = 0; k < n && k < timeline_moment_count(t); ++k) {
            int32_t m = descending ? timeline_moment_count(t) - 1 - k : k;
            if (m < 0) break;
            float time = float(timeline_moment_time(t, m));
            bool inside = descending ? (from < time && time <= to) : (from <= time && (to_inclusive ? time <= to : time < to));
            if (inside) timeline_moment_run(i, i, index, m);
            if (g_room_request != ROOM_REQUEST_NONE) return;  // moments do nothing while a change is pending
        }
    };
    if (v > 0) {
        const float g = f + v;
        run_between(f, g, false, false);
        if (e->timeline_position == f) e->timeline_position = g;
        e->timeline_previous_position = f;
        const int32_t n = timeline_moment_count(t);
        if (loops && n > 0 && e->timeline_position > float(timeline_moment_time(t, n - 1))) e->timeline_position = 0;
    } else if (v == 0) {
        run_between(e->timeline_previous_position, e->timeline_position, false, false);
        e->timeline_previous_position = e->timeline_position;
        const int32_t n = timeline_moment_count(t);
        if (loops && n > 0 && e->timeline_position > float(timeline_moment_time(t, n - 1))) e->timeline_position = 0;
    } else {
        const float g = f + v;
        run_between(g, f, true, true);
        if (e->timeline_position == f) e->timeline_position = g;
        e->timeline_previous_position = f;
        const int32_t n = timeline_moment_count(t);
        if (loops && n > 0 && e->timeline_position < 0) e->timeline_position = float(timeline_moment_time(t, n - 1));
    }
}

InstanceExtraState* extra_state_of(Instance* i)
{
    if (!i->extra_state) i->extra_state = instance_extra_state_init(new InstanceExtraState);
    return i->extra_state;
}

}  // namespace

void timelines_step()
{
    const uint64_t stamp = event_pass_begin();
    Room* room = g_current_room_ptr;
    if (!room) return;
    for (Instance* i = room->active.head; i != nullptr;) {
        Instance* next = i->room_next;
        if (instance_is_live(i) && i->creation_stamp <= stamp && (i->flags & INSTANCE_TIMELINE_RUNNING) && i->extra_state &&
            i->extra_state->timeline_index >= 0)
            timeline_step_instance(i, i->extra_state);
        i = next;
    }
}

float instance_timeline_position(const Instance* i)
{
    return i->extra_state ? i->extra_state->timeline_position : INSTANCE_TIMELINE_POSITION_DEFAULT;
}

float instance_timeline_speed(const Instance* i)
{
    return i->extra_state ? i->extra_state->timeline_speed : INSTANCE_TIMELINE_SPEED_DEFAULT;
}

void instance_timeline_position_set(Instance* i, float position) { extra_state_of(i)->timeline_position = position; }

void instance_timeline_previous_set(Instance* i, float position)
{
    extra_state_of(i)->timeline_previous_position = position;
}

void other_events_step()
{
    ProfilePhaseScope sample(PROFILE_OTHER_EVENTS);
    Room* room = g_current_room_ptr;
    if (!room) return;
    const float w = float(room->width), h = float(room->height);
    // Outside room: once per exit.
    uint64_t stamp = event_pass_begin();
    EventRunnerScope outside(EVENT_OTHER, OTHER_OUTSIDE_ROOM);
    event_list_walk_live(EVENT_OTHER, OTHER_OUTSIDE_ROOM, stamp, [&](Instance* i) {
        float l, t, r, b;
        instance_extent(i, l, t, r, b);
        bool inside = r >= 0 && l <= w && b >= 0 && t <= h;
        if (inside) {
            i->flags &= ~uint32_t(INSTANCE_OUTSIDE_ROOM);
        } else if ((i->flags & INSTANCE_OUTSIDE_ROOM) == 0) {
            outside.perform(i, i);
            i->flags |= INSTANCE_OUTSIDE_ROOM;
        }
    });
    // Boundary: every step while not wholly inside.
    stamp = event_pass_begin();
    EventRunnerScope boundary(EVENT_OTHER, OTHER_BOUNDARY);
    event_list_walk_live(EVENT_OTHER, OTHER_BOUNDARY, stamp, [&](Instance* i) {
        float l, t, r, b;
        instance_extent(i, l, t, r, b);
        if (!(l >= 0 && r <= w && t >= 0 && b <= h)) boundary.perform(i, i);
    });
    if (!room->views_enabled) return;
    // The views: their integer bounding rectangles, and for a turned view its corners in order
    // around it; with the newer systems a view shows what its camera shows (the view record when
    // it has no camera).
    ViewArea areas[ROOM_SLOT_COUNT];
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        const RoomView& view = room->views[v];
        if (!view.visible) continue;
        const Camera* camera = g_format.new_systems && view.camera_id >= 0 ? g_camera_manager.get(view.camera_id) : nullptr;
        areas[v] = camera ? camera_area(*camera, *room) : view_area(view);
    }
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        if (!areas[v].used) continue;
        const ViewArea& a = areas[v];
        stamp = event_pass_begin();
        event_list_walk_live(EVENT_OTHER, OTHER_OUTSIDE_VIEW_FIRST + v, stamp, [&](Instance* i) {
            float l, t, r, b;
            instance_extent(i, l, t, r, b);
            bool outside = r < a.l || l > a.r || b < a.t || t > a.b;
            if (!outside && a.turned) {
                const Point box[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
                for (int e = 0; e < 4 && !outside; ++e) outside = edge_count_inside(a, e, box) == 0;
            }
            if (outside) event_perform(i, i, EVENT_OTHER, OTHER_OUTSIDE_VIEW_FIRST + v);
        });
    }
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
        if (!areas[v].used) continue;
        const ViewArea& a = areas[v];
        stamp = event_pass_begin();
        event_list_walk_live(EVENT_OTHER, OTHER_BOUNDARY_VIEW_FIRST + v, stamp, [&](Instance* i) {
            if (i->sprite_index < 0 && i->mask_index < 0) return;
            float l, t, r, b;
            instance_extent(i, l, t, r, b);
            if (r < a.l || l > a.r || b < a.t || t > a.b) return;
            bool crosses = false;
            if (a.turned) {
                const Point box[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
                for (int e = 0; e < 4 && !crosses; ++e) {
                    int inside = edge_count_inside(a, e, box);
                    crosses = inside > 0 && inside < 4;
                }
            } else {
                crosses = !(l > a.l && r < a.r && t > a.t && b < a.b);
            }
            if (crosses) event_perform(i, i, EVENT_OTHER, OTHER_BOUNDARY_VIEW_FIRST + v);
        });
    }
}

void async_event_fire(int32_t number)
{
    bool allowed = (number >= 60 && number <= 64) || number == 66 || number == 67 || (number >= 69 && number <= 75);
    if (!allowed) return;
    const uint64_t stamp = event_pass_begin();
    event_list_run_live(EVENT_OTHER, number, stamp, false);
}
