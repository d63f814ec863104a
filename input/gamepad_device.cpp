// input/gamepad_device.cpp: gamepad devices, their control-code queries and the device table.
#include "input/gamepad_device.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/gamepad_mapping.h"
#include "io/async_request.h"
#include "io/ds_native.h"
#include "runtime/log.h"

// Keeps the table of gamepad devices and turns their per-frame values into answers to button, axis
// and hat queries. A device is sized with gamepad_set_counts and then fed by gamepad_frame_update,
// or by gamepad_apply_mapping, which does both after rearranging the raw input. Each update moves
// the current values into the previous ones, and the pressed and released queries compare the two.
// Connection changes pass through gamepad_set_connected, which posts an event carrying the
// device's slot. The table owns its devices, while a device owns its mapping only if that did not
// come from the database.
const char* const GAMEPAD_DEFAULT_DESCRIPTION = "No gamepad";
const char* const GAMEPAD_EVENT_KIND_KEY = "event_type";
const char* const GAMEPAD_EVENT_INDEX_KEY = "pad_index";
const char* const GAMEPAD_EVENT_CONNECTED = "gamepad discovered";
const char* const GAMEPAD_EVENT_LOST = "gamepad lost";

std::vector<GamepadDevice*> g_gamepads;

namespace {

// A database mapping is a pointer into the global list and may be shared by several devices, so
// only the pointer is cleared for it. The flag is read through the pointer, so database entries
// must still exist when this runs.
void drop_owned_mapping(GamepadDevice* d)
{
    if (d->mapping && !d->mapping->from_database) gamepad_mapping_free(d->mapping);
    d->mapping = nullptr;
}

void post_connection_event(const GamepadDevice* d, bool connected)
{
    // The slot is found by searching the table, so a device that has not been placed in it is
    // reported with index -1.
    int32_t slot = -1;
    for (size_t i = 0; i < g_gamepads.size(); ++i)
        if (g_gamepads[i] == d) slot = int32_t(i);
    const int32_t map = ds_map_create_from_pairs(2, GAMEPAD_EVENT_KIND_KEY, 0.0,
                                                 connected ? GAMEPAD_EVENT_CONNECTED : GAMEPAD_EVENT_LOST,
                                                 GAMEPAD_EVENT_INDEX_KEY, double(slot), nullptr);
    async_event_post(map, GAMEPAD_SYSTEM_EVENT);
}

// The half of axis i the code names, as a button value; 0 for an axis the device lacks.
float axis_half(const GamepadDevice* d, const std::vector<float>& axes, int32_t code)
{
    // Example: code 0x3001 leaves 0x2001 here, which means the negative half of axis 1. With a
    // dead zone of 0.2, an axis value of -0.7 then gives 0.7, while -0.1 or +0.7 gives 0. The
    // result is never negative, so it can be compared with the button threshold.
    int32_t i = code & ~(GAMEPAD_CODE_AXIS_AS_BUTTON | GAMEPAD_CODE_IGNORED);
    const bool negative = (i & GAMEPAD_CODE_NEGATIVE_HALF) != 0;
    i &= ~GAMEPAD_CODE_NEGATIVE_HALF;
    if (i >= d->axis_count || size_t(i) >= axes.size()) return 0.0f;
    const float v = axes[size_t(i)];
    if (negative) return v < -d->dead_zone ? std::fabs(v) : 0.0f;
    return v > d->dead_zone ? v : 0.0f;
}

// The current and previous values behind a button code; false when it names nothing.
bool button_values(const GamepadDevice* d, int32_t code, float& current, float& previous)
{
    if (!d || code < 0) return false;
    if (code & GAMEPAD_CODE_AXIS_AS_BUTTON) {
        current = axis_half(d, d->axes_current, code);
        previous = axis_half(d, d->axes_previous, code);
        return true;
    }
    if (code >= d->button_count) return false;
    current = d->buttons_current[size_t(code)];
    previous = d->buttons_previous[size_t(code)];
    return true;
}

// The vector must already hold at least count elements, because the copy does not resize it. A
// null source leaves the old values standing.
template <typename T>
void copy_in(std::vector<T>& to, const T* from, int32_t count)
{
    if (from && count > 0) std::memcpy(to.data(), from, sizeof(T) * size_t(count));
}

}  // namespace

GamepadDevice* gamepad_create(int32_t buttons, int32_t axes)
{
    GamepadDevice* d = new GamepadDevice;
    gamepad_set_counts(d, buttons, axes, 0);
    d->description = GAMEPAD_DEFAULT_DESCRIPTION;
    return d;
}

void gamepad_destroy(GamepadDevice* d)
{
    if (!d) return;
    drop_owned_mapping(d);
    delete d;
}

// Negative counts become 0. The current and previous vectors are resized together, which keeps
// them the same length as the count that the queries check against. Values at surviving indices
// are kept and added ones start at 0.
void gamepad_set_counts(GamepadDevice* d, int32_t buttons, int32_t axes, int32_t hats)
{
    buttons = std::max(buttons, 0);
    axes = std::max(axes, 0);
    hats = std::max(hats, 0);
    if (buttons != d->button_count || d->buttons_current.size() != size_t(buttons)) {
        d->button_count = buttons;
        d->buttons_current.resize(size_t(buttons));
        d->buttons_previous.resize(size_t(buttons));
    }
    if (axes != d->axis_count || d->axes_current.size() != size_t(axes)) {
        d->axis_count = axes;
        d->axes_current.resize(size_t(axes));
        d->axes_previous.resize(size_t(axes));
    }
    if (hats != d->hat_count || d->hats_current.size() != size_t(hats)) {
        d->hat_count = hats;
        d->hats_current.resize(size_t(hats));
        d->hats_previous.resize(size_t(hats));
    }
}

// The previous values must be saved before the new ones are copied in, or no press or release
// would ever show. Each non-null array needs as many elements as the device's matching count. With
// a null array the current values stay, so previous and current become equal and no edge is
// reported.
void gamepad_frame_update(GamepadDevice* d, const float* buttons, const float* axes, const int32_t* hats)
{
    d->buttons_previous = d->buttons_current;
    d->axes_previous = d->axes_current;
    d->hats_previous = d->hats_current;
    copy_in(d->buttons_current, buttons, d->button_count);
    if (d->axis_count > 0) copy_in(d->axes_current, axes, d->axis_count);
    copy_in(d->hats_current, hats, d->hat_count);
}

void gamepad_reset_values(GamepadDevice* d)
{
    // Previous values are cleared along with the current ones, so a button held at the moment of
    // disconnection does not show up as released afterwards.
    for (auto* v : {&d->buttons_current, &d->buttons_previous, &d->axes_current, &d->axes_previous})
        std::fill(v->begin(), v->end(), 0.0f);
    std::fill(d->hats_current.begin(), d->hats_current.end(), 0);
    std::fill(d->hats_previous.begin(), d->hats_previous.end(), 0);
}

void gamepad_set_connected(GamepadDevice* d, bool connected)
{
    // Only a real change posts an event, so calling this every frame with the same flag is silent.
    // The reset still happens on every call with false. Counts are left alone, but the count
    // queries return 0 while the flag is clear.
    const bool changed = d->connected != connected;
    d->connected = connected;
    if (changed) post_connection_event(d, connected);
    if (!connected) gamepad_reset_values(d);
}

void gamepad_set_description(GamepadDevice* d, const char* text)
{
    if (!text) return;
    // The length is capped at GAMEPAD_DESCRIPTION_MAX bytes, and strnlen stops there, so a longer
    // text is cut and need not be terminated within that range.
    d->description.assign(text, strnlen(text, GAMEPAD_DESCRIPTION_MAX));
}

// The mapping taken here is borrowed from the database, or null when no entry fits this identifier
// and platform. A mapping set earlier by text is lost.
void gamepad_set_identifier(GamepadDevice* d, const uint8_t identifier[16])
{
    drop_owned_mapping(d);
    d->identifier = gamepad_identifier_text(identifier);
    d->mapping = gamepad_mapping_find(identifier);
}

// The parsed mapping is not linked into the database list, so this device is its only holder and
// drop_owned_mapping must free it later.
void gamepad_set_mapping_text(GamepadDevice* d, const char* text)
{
    drop_owned_mapping(d);
    d->mapping = gamepad_mapping_parse_line(text);
}

void gamepad_clear_mapping(GamepadDevice* d) { drop_owned_mapping(d); }

void gamepad_set_vibration(GamepadDevice* d, float left, float right)
{
    d->vibration_left = std::clamp(left, 0.0f, 1.0f);
    d->vibration_right = std::clamp(right, 0.0f, 1.0f);
    // NaN compares false against both ends: treat it as off.
    if (!(d->vibration_left == d->vibration_left)) d->vibration_left = 0.0f;
    if (!(d->vibration_right == d->vibration_right)) d->vibration_right = 0.0f;
}

int32_t gamepad_button_count(const GamepadDevice* d) { return d && d->connected ? d->button_count : 0; }
int32_t gamepad_axis_count(const GamepadDevice* d) { return d && d->connected ? d->axis_count : 0; }
int32_t gamepad_hat_count(const GamepadDevice* d) { return d && d->connected ? d->hat_count : 0; }

int32_t gamepad_hat_value(const GamepadDevice* d, int32_t hat)
{
    return d && hat >= 0 && hat < d->hat_count ? d->hats_current[size_t(hat)] : 0;
}

// The short circuit matters: cur and prev are uninitialized, and d may be null, until
// button_values returns true. The threshold is inclusive, so at the default 0.5 a value of exactly
// 0.5 counts as held.
bool gamepad_button_check(const GamepadDevice* d, int32_t code)
{
    float cur, prev;
    return button_values(d, code, cur, prev) && cur >= d->button_threshold;
}

bool gamepad_button_pressed(const GamepadDevice* d, int32_t code)
{
    float cur, prev;
    return button_values(d, code, cur, prev) && cur >= d->button_threshold && prev < d->button_threshold;
}

// The mirror case of a press: 0.5 followed by 0.3 is a release at the default threshold.
bool gamepad_button_released(const GamepadDevice* d, int32_t code)
{
    float cur, prev;
    return button_values(d, code, cur, prev) && cur < d->button_threshold && prev >= d->button_threshold;
}

float gamepad_button_value(const GamepadDevice* d, int32_t code)
{
    float cur, prev;
    return button_values(d, code, cur, prev) ? cur : 0.0f;
}

// Outside the dead zone the remaining travel is stretched back to the full range, so the output
// starts at 0 instead of jumping. With a dead zone of 0.2, a value of -0.6 gives -(0.6 - 0.2) /
// 0.8 = -0.5, and the negate flag turns that into 0.5.
float gamepad_axis_value(const GamepadDevice* d, int32_t code)
{
    if (!d || code < 0) return 0.0f;
    if (code & GAMEPAD_CODE_AXIS_AS_BUTTON) {
        const int32_t n = code & ~GAMEPAD_CODE_AXIS_AS_BUTTON;
        return n < d->button_count ? d->buttons_current[size_t(n)] : 0.0f;
    }
    float s = 1.0f;
    if (code & GAMEPAD_CODE_NEGATE) {
        s = -1.0f;
        code &= ~GAMEPAD_CODE_NEGATE;
    }
    if (code >= d->axis_count) return 0.0f;
    const float v = d->axes_current[size_t(code)];
    const float dz = d->dead_zone;
    const float sign = v >= 0.0f ? 1.0f : -1.0f;
    if (dz <= 0.0f) return s * v;
    if (std::fabs(v) < dz) return 0.0f;
    // A dead zone of 1 would make the divisor below zero, so a value that reaches it is reported
    // as full deflection.
    if (dz >= 1.0f) return s * sign;
    return s * sign * (std::fabs(v) - dz) / (1.0f - dz);
}

GamepadDevice* gamepad_at(int32_t slot) { return slot >= 0 && size_t(slot) < g_gamepads.size() ? g_gamepads[size_t(slot)] : nullptr; }

void gamepads_resize(int32_t count)
{
    count = std::max(count, 0);
    g_log_debug->print("Gamepads: %d slots\n", count);
    // Devices in dropped slots must be destroyed before the vector shrinks, since it holds plain
    // pointers and would leak them. No lost event is posted for them.
    for (size_t i = size_t(count); i < g_gamepads.size(); ++i) gamepad_destroy(g_gamepads[i]);
    g_gamepads.resize(size_t(count), nullptr);
}

// other_slots must not be negative, because slots 0 to 3 are indexed without a check. With 8, the
// table gets 12 slots. Any device already in the first four is replaced, while those in surviving
// later slots are kept.
void gamepads_table_create(int32_t other_slots)
{
    gamepads_resize(other_slots + GAMEPAD_STANDARD_SLOTS);
    for (int i = 0; i < GAMEPAD_STANDARD_SLOTS; ++i) {
        gamepad_destroy(g_gamepads[size_t(i)]);
        g_gamepads[size_t(i)] = gamepad_create(16, 4);
    }
}

void gamepads_table_destroy()
{
    for (GamepadDevice* d : g_gamepads) gamepad_destroy(d);
    g_gamepads.clear();
}

// Posts without touching the flags, since gamepad_set_connected would stay silent for a device
// that is already connected.
void gamepads_post_connected()
{
    for (const GamepadDevice* d : g_gamepads)
        if (d && d->connected) post_connection_event(d, true);
}

// The description is reset before the flag is cleared, because the test needs the old connection
// state.
void gamepad_set_lost(GamepadDevice* d)
{
    if (!d) return;
    if (d->connected) gamepad_set_description(d, GAMEPAD_DEFAULT_DESCRIPTION);
    gamepad_set_connected(d, false);
}

void gamepads_set_all_lost()
{
    for (GamepadDevice* d : g_gamepads) gamepad_set_lost(d);
}

void gamepad_apply_mapping(GamepadDevice* d, const GamepadMapping& m, const float* buttons, int32_t button_count,
                           const float* axes, int32_t axis_count, const int32_t* hats, int32_t hat_count)
{
    // Scratch buffers keep their capacity between calls to avoid allocating every frame, and each
    // thread has its own. They are refilled with assign on every call, so nothing carries over.
    static thread_local std::vector<uint8_t> button_used, axis_used;
    static thread_local std::vector<float> out_buttons, out_axes;
    button_used.assign(size_t(std::max(button_count, 0)), 0);
    axis_used.assign(size_t(std::max(axis_count, 0)), 0);
    const auto raw_button = [&](int32_t i) { return i >= 0 && i < button_count ? buttons[i] : 0.0f; };
    const auto raw_axis = [&](int32_t i) { return i >= 0 && i < axis_count ? axes[i] : 0.0f; };
    const auto raw_hat = [&](const GamepadBinding& b) {
        return b.index >= 0 && b.index < hat_count && (hats[b.index] & b.hat_mask) != 0 ? 1.0f : 0.0f;
    };
    out_buttons.assign(17, 0.0f);
    out_axes.assign(4, 0.0f);
    for (int s = 0; s < 17; ++s) {
        const GamepadBinding& b = m.elements[s < 16 ? s : GAMEPAD_ELEMENT_EXTRA_BUTTON];
        float v = 0.0f;
        if (b.kind == BINDING_AXIS) {
            // Maps the axis range -1 to 1 onto the button range 0 to 1, so -1 gives 0 and 1 gives
            // 1. The axis is not marked as used, so it also appears among the extra axes.
            v = (raw_axis(b.index) + 1.0f) * 0.5f;
        } else if (b.kind == BINDING_BUTTON) {
            v = raw_button(b.index);
            if (b.index >= 0 && b.index < button_count) button_used[size_t(b.index)] = 1;
        } else if (b.kind == BINDING_HAT) {
            v = raw_hat(b);
        }
        out_buttons[size_t(s)] = v;
    }
    for (int a = 0; a < 4; ++a) {
        const GamepadBinding& b = m.elements[GAMEPAD_ELEMENT_FIRST_AXIS + a];
        float v = 0.0f;
        if (b.kind == BINDING_AXIS) {
            v = raw_axis(b.index);
            if (b.index >= 0 && b.index < axis_count) axis_used[size_t(b.index)] = 1;
        } else if (b.kind == BINDING_BUTTON) {
            v = raw_button(b.index);
        } else if (b.kind == BINDING_HAT) {
            v = raw_hat(b);
        }
        out_axes[size_t(a)] = v;
    }
    // Raw buttons that fed no mapped button follow the 17 fixed ones in raw order. With 12 raw
    // buttons of which 10 are bound, the device ends up with 19.
    for (int32_t i = 0; i < button_count; ++i)
        if (!button_used[size_t(i)]) out_buttons.push_back(buttons[i]);
    for (int32_t i = 0; i < axis_count; ++i)
        if (!axis_used[size_t(i)]) out_axes.push_back(axes[i]);
    // The counts must be set first, because gamepad_frame_update copies that many values into the
    // vectors. Hats become 0, as their state now lives in the mapped buttons and axes.
    gamepad_set_counts(d, int32_t(out_buttons.size()), int32_t(out_axes.size()), 0);
    gamepad_frame_update(d, out_buttons.data(), out_axes.data(), nullptr);
}
