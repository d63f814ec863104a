// input/gamepad_poll.cpp: the gamepad back ends over SDL and the frame's gamepad poll.
#include "input/gamepad_poll.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/general_info.h"
#include "gfx/main_window.h"
#include "input/gamepad_device.h"
#include "input/gamepad_mapping.h"
#include "input/legacy_joystick.h"
#include "platform/game_controller.h"
#include "platform/system_query.h"
#include "runtime/log.h"

namespace {

// Matches attached controllers and joysticks to entries of the table g_gamepads and copies their
// readings into it once a frame. gamepads_start builds the table and the pool, then
// gamepads_devices_changed sorts the attached devices into g_standard and g_other_pads, with the
// SDL instance id as the key. The standard slots choose first, because other_enumerate takes
// whatever they do not hold. xinput_poll then reads both groups, and gamepads_release undoes all
// of it before a restart or at shutdown.
bool window_in_front() { return window_has_focus(g_main_window); }

// A standard-controller slot: the device it is reserved for and, once checked, its handle.
struct StandardSlot {
    // -1 marks a free slot. An id with a null handle is a reservation that xinput_poll_connections
    // has yet to open.
    int32_t instance_id = -1;
    PadHandle* handle = nullptr;
};
StandardSlot g_standard[GAMEPAD_STANDARD_SLOTS];

// Another device: its SDL identity, handle, raw state buffers and the pool device it reports to.
struct OtherPad {
    int32_t instance_id = -1;
    uint8_t guid[16] = {};
    std::string name;
    PadHandle* handle = nullptr;
    // Borrowed from g_pool_free. It stays null when the pool was empty at opening, and other_poll
    // then skips the reading.
    GamepadDevice* device = nullptr;
    std::vector<float> buttons, axes;
    std::vector<int32_t> hats;
};
std::vector<OtherPad*> g_other_pads;  // connection order
// Entry i is also g_gamepads[GAMEPAD_STANDARD_SLOTS + i], so pool entry 0 is seen as pad 4.
GamepadDevice* g_pool[GAMEPAD_OTHER_SLOTS] = {};
std::vector<GamepadDevice*> g_pool_free;  // the next free one at the back
bool g_other_on = false;
bool g_xinput_loaded = false, g_xinput_warned = false;

constexpr int32_t RAW_COUNT_MAX = 256;

bool standard_enabled() { return (uint64_t(g_feature_mask) & GAMEPAD_FEATURE_STANDARD) != 0; }

bool held_by_standard(int32_t id)
{
    for (const StandardSlot& s : g_standard)
        if (s.instance_id == id) return true;
    return false;
}

OtherPad* other_by_id(int32_t id)
{
    for (OtherPad* p : g_other_pads)
        if (p->instance_id == id) return p;
    return nullptr;
}

void sorted_devices(std::vector<PadDeviceInfo>& list)
{
    pad_devices_list(list);
    // SDL numbers devices upwards as they are attached, so ascending instance ids give the
    // connection order that slot reservation relies on.
    std::sort(list.begin(), list.end(),
              [](const PadDeviceInfo& a, const PadDeviceInfo& b) { return a.instance_id < b.instance_id; });
}

bool attached(const std::vector<PadDeviceInfo>& list, int32_t id)
{
    for (const PadDeviceInfo& d : list)
        if (d.instance_id == id) return true;
    return false;
}

// Touches the slot but not the table's device, so a caller that needs the device marked as gone
// also calls standard_lost. gamepads_release runs it for empty slots too.
void release_standard(int pad)
{
    pad_close(g_standard[pad].handle);
    g_standard[pad] = StandardSlot{};
}

// Frees the slots of detached controllers, then gives free slots to controllers not yet placed,
// in connection order.
void reserve_standard_slots(const std::vector<PadDeviceInfo>& list)
{
    // Detached controllers go first, so that a slot freed here can be taken by a new controller in
    // the same pass.
    for (int pad = 0; pad < GAMEPAD_STANDARD_SLOTS; ++pad)
        if (g_standard[pad].instance_id >= 0 && !attached(list, g_standard[pad].instance_id)) release_standard(pad);
    for (const PadDeviceInfo& d : list) {
        // A controller already opened as one of the other devices stays there, even when a
        // standard slot becomes free later.
        if (!d.is_controller || held_by_standard(d.instance_id) || other_by_id(d.instance_id)) continue;
        // Takes the lowest free slot. With none free the controller stays unplaced here, and
        // other_enumerate picks it up as one of the other devices.
        for (StandardSlot& s : g_standard) {
            if (s.instance_id >= 0) continue;
            s.instance_id = d.instance_id;
            break;
        }
    }
}

void standard_lost(int pad) { gamepad_set_lost(gamepad_at(pad)); }

void xinput_describe(int pad)
{
    static const char* const TEXTS[] = {"Controller", "Gamepad", "Racing wheel", "Arcade stick",
                                        "Flight stick", "Dance pad", "Guitar", "Drum kit", "Arcade pad"};
    GamepadDevice* d = gamepad_at(pad);
    if (!d || !g_standard[pad].handle) return;
    // TEXTS is indexed by the value of pad_kind, so its order has to follow that enumeration and a
    // new kind needs a text here.
    gamepad_set_description(d, TEXTS[int(pad_kind(g_standard[pad].handle))]);
}

void other_assign_device(OtherPad* p)
{
    if (g_pool_free.empty()) return;
    p->device = g_pool_free.back();
    g_pool_free.pop_back();
    gamepad_set_identifier(p->device, p->guid);
    // The name from the mapping database is preferred; SDL's own device name is the fallback.
    gamepad_set_description(p->device, p->device->mapping ? p->device->mapping->name.c_str() : p->name.c_str());
}

// Resets what the pool device showed, so that its next user does not inherit the description or
// mapping, and puts it at the back of the free list, where it is the next one handed out. The
// caller has to drop the pointer from g_other_pads, as the record is deleted.
void other_release(OtherPad* p)
{
    if (p->device) {
        gamepad_set_connected(p->device, false);
        gamepad_set_description(p->device, GAMEPAD_DEFAULT_DESCRIPTION);
        gamepad_clear_mapping(p->device);
        g_pool_free.push_back(p->device);
    }
    pad_close(p->handle);
    delete p;
}

// Keeps the devices still attached, opens the new ones (those the standard slots do not hold)
// and drops the ones gone.
void other_enumerate(const std::vector<PadDeviceInfo>& list)
{
    std::vector<OtherPad*> live;
    for (const PadDeviceInfo& d : list) {
        if (held_by_standard(d.instance_id)) continue;
        if (OtherPad* old = other_by_id(d.instance_id)) {
            // A known device keeps its record, and with it its pool device, so its pad number does
            // not change when others come or go.
            live.push_back(old);
            continue;
        }
        PadHandle* handle = pad_open(d.instance_id, false);
        // A device that cannot be opened is left out of the list, so the next device change tries
        // it again.
        if (!handle) continue;
        OtherPad* p = new OtherPad;
        p->instance_id = d.instance_id;
        std::copy(d.guid, d.guid + 16, p->guid);
        p->name = d.name;
        p->handle = handle;
        other_assign_device(p);
        live.push_back(p);
    }
    for (OtherPad* old : g_other_pads)
        if (std::find(live.begin(), live.end(), old) == live.end()) other_release(old);
    g_other_pads = std::move(live);
}

void other_poll()
{
    for (OtherPad* p : g_other_pads) {
        // A detached pad keeps its record until the next enumeration. Clearing the connected flag
        // below also makes the log line appear once per loss.
        if (!pad_attached(p->handle)) {
            if (p->device && p->device->connected)
                g_log_debug->print("Gamepad \"%s\" cannot be read: detached\n", p->name.c_str());
            if (p->device) gamepad_set_connected(p->device, false);
            continue;
        }
        if (!p->device) continue;
        int32_t nb, na, nh;
        pad_raw_counts(p->handle, nb, na, nh);
        nb = std::min(nb, RAW_COUNT_MAX);
        na = std::min(na, RAW_COUNT_MAX);
        nh = std::min(nh, RAW_COUNT_MAX);
        p->buttons.resize(size_t(nb));
        p->axes.resize(size_t(na));
        p->hats.resize(size_t(nh));
        pad_raw_read(p->handle, p->buttons.data(), p->axes.data(), p->hats.data());
        // With a mapping the raw values are rearranged into the standard layout; without one the
        // device reports its raw counts and values as they are.
        if (p->device->mapping) {
            gamepad_apply_mapping(p->device, *p->device->mapping, p->buttons.data(), nb, p->axes.data(), na,
                                  p->hats.data(), nh);
        } else {
            gamepad_set_counts(p->device, nb, na, nh);
            gamepad_frame_update(p->device, p->buttons.data(), p->axes.data(), p->hats.data());
        }
        gamepad_set_connected(p->device, true);
    }
}

void standard_report(int pad, GamepadDevice* d, const PadReport& r)
{
    float buttons[16];
    // Bit i of the report word becomes button i: a word of 0x1001 presses buttons 0 and 12.
    for (int i = 0; i < 16; ++i) buttons[i] = (r.buttons >> i) & 1u ? 1.0f : 0.0f;
    // Buttons 10 and 11 take the analogue trigger values in place of their bits, so this has to
    // follow the loop.
    buttons[10] = r.left_trigger;
    buttons[11] = r.right_trigger;
    const float axes[4] = {r.left_x, r.left_y, r.right_x, r.right_y};
    gamepad_frame_update(d, buttons, axes, nullptr);
    // Vibration is expected in 0..1, so 0.5 becomes 32767. Sending it each frame renews the rumble
    // before GAMEPAD_RUMBLE_MS runs out.
    pad_rumble(g_standard[pad].handle, uint16_t(d->vibration_left * 65535.0f), uint16_t(d->vibration_right * 65535.0f),
               GAMEPAD_RUMBLE_MS);
}

// Closes every device and destroys the table; the back end keeps running.
void gamepads_release()
{
    // Does not go through other_release: the pool and the table are dropped as a whole below, so
    // no device has to be handed back.
    for (OtherPad* p : g_other_pads) {
        pad_close(p->handle);
        delete p;
    }
    g_other_pads.clear();
    for (int pad = 0; pad < GAMEPAD_STANDARD_SLOTS; ++pad) release_standard(pad);
    g_pool_free.clear();
    std::fill(std::begin(g_pool), std::end(g_pool), nullptr);
    gamepads_table_destroy();
    g_other_on = false;
}

}  // namespace

bool (*g_gamepad_focus_check_test_seam)() = window_in_front;

void gamepads_start()
{
    // Releasing first lets a second start build the table and pool from nothing.
    gamepads_release();
    pad_subsystem_start();
    g_other_on = !g_joystick_off;
    gamepads_table_create(g_other_on ? GAMEPAD_OTHER_SLOTS : 0);
    if (g_other_on) {
        for (int i = 0; i < GAMEPAD_OTHER_SLOTS; ++i) {
            g_pool[i] = gamepad_create(128, 40);
            g_gamepads[size_t(GAMEPAD_STANDARD_SLOTS + i)] = g_pool[i];
        }
        // Pushed from last to first, so that pop_back hands out pool entry 0, the lowest pad
        // number, first.
        for (int i = GAMEPAD_OTHER_SLOTS - 1; i >= 0; --i) g_pool_free.push_back(g_pool[i]);
    }
    gamepads_devices_changed();
}

void gamepads_devices_changed()
{
    if (g_gamepads.empty() || !pad_subsystem_started()) return;
    pad_state_update();
    std::vector<PadDeviceInfo> list;
    sorted_devices(list);
    // Has to precede other_enumerate, which would otherwise open controllers meant for the
    // standard slots.
    reserve_standard_slots(list);
    xinput_poll_connections();
    if (g_other_on) other_enumerate(list);
}

void xinput_poll()
{
    if (g_gamepads.empty() || !pad_subsystem_started()) return;
    pad_state_update();
    if (g_other_on) other_poll();
    // The other devices were read above whatever the focus. Without focus the standard pads keep
    // their last state, and their rumble ends by itself because it is not renewed.
    if (!xinput_loaded() || !standard_enabled() || !g_gamepad_focus_check_test_seam()) return;
    for (int pad = 0; pad < GAMEPAD_STANDARD_SLOTS; ++pad) {
        GamepadDevice* d = gamepad_at(pad);
        if (!d || !d->connected) continue;
        PadReport r;
        // A failed read counts as a disconnection: the device is marked lost and the slot becomes
        // free for the next device change.
        if (!pad_read_report(g_standard[pad].handle, r)) {
            standard_lost(pad);
            release_standard(pad);
            continue;
        }
        standard_report(pad, d, r);
    }
}

void gamepads_shutdown()
{
    gamepads_release();
    // Every device is closed: SDL's controller subsystem, which both back ends share, goes too.
    pad_subsystem_stop();
}

bool xinput_load()
{
    g_xinput_loaded = pad_subsystem_start();
    if (g_xinput_loaded) gamepads_devices_changed();
    return g_xinput_loaded;
}

// Tests the subsystem as well as the flag, so stopping SDL at shutdown makes the back end unusable
// although g_xinput_loaded stays set.
bool xinput_loaded() { return g_xinput_loaded && pad_subsystem_started(); }

void xinput_warn_unloaded()
{
    if (xinput_loaded() || g_xinput_warned) return;
    g_log_debug->print("Gamepads: the game-controller subsystem could not be started\n");
    g_xinput_warned = true;
}

void xinput_poll_connections()
{
    if (!xinput_loaded() || !standard_enabled() || g_gamepads.size() < size_t(GAMEPAD_STANDARD_SLOTS)) return;
    for (int pad = 0; pad < GAMEPAD_STANDARD_SLOTS; ++pad) {
        StandardSlot& s = g_standard[pad];
        // Opens a reservation made by reserve_standard_slots. If that fails, the attachment test
        // below releases the slot again.
        if (s.instance_id >= 0 && !s.handle) s.handle = pad_open(s.instance_id, true);
        GamepadDevice* d = gamepad_at(pad);
        if (!pad_attached(s.handle)) {
            if (s.instance_id >= 0) release_standard(pad);
            standard_lost(pad);
        } else if (!d->connected) {
            gamepad_set_connected(d, true);
            xinput_describe(pad);
        }
    }
}

// Maps 0x8001..0x8010 to 0..15, so 0x8003 gives 2. Other codes pass through unchanged.
int32_t dinput_button_code(int32_t code) { return code >= 0x8001 && code <= 0x8010 ? code - 0x8001 : code; }

int32_t dinput_axis_code(int32_t code) { return code >= 0x8011 && code <= 0x8014 ? code - 0x8011 : code; }

int32_t xinput_button_code(int32_t pad, int32_t code)
{
    if (pad >= GAMEPAD_STANDARD_SLOTS) return dinput_button_code(code);
    // Indexed by the constant's offset from 0x8001. For example 0x8007 gives 10, the button that
    // standard_report fills with the left trigger.
    static const int32_t BUTTONS[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    if (code < 0x8000) return code;
    return code >= 0x8001 && code <= 0x8010 ? BUTTONS[code - 0x8001] : 0;
}

int32_t xinput_axis_code(int32_t pad, int32_t code)
{
    if (pad >= GAMEPAD_STANDARD_SLOTS) return dinput_axis_code(code);
    // Entries 1 and 3, the vertical stick axes in standard_report, are returned with 0x8000 added:
    // 0x8012 gives 0x8001. Unknown constants from 0x8000 up give 0.
    static const int32_t AXES[4] = {0, 0x8001, 2, 0x8003};
    if (code < 0x8000) return code;
    return code >= 0x8011 && code <= 0x8014 ? AXES[code - 0x8011] : 0;
}

void gamepads_refresh_mappings()
{
    for (OtherPad* p : g_other_pads) {
        GamepadDevice* d = p->device;
        // A mapping that is not from the database was set for this device and is kept. The test
        // reads the old record, so old database records must still exist when this runs.
        if (!d || (d->mapping && !d->mapping->from_database)) continue;
        d->mapping = gamepad_mapping_find(p->guid);
        gamepad_set_description(d, d->mapping ? d->mapping->name.c_str() : p->name.c_str());
    }
}
