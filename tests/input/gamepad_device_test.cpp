// tests/input/gamepad_device_test.cpp: control-code queries on a device, the hat table, the
// mapped conversion (its cases, then against SDL's own controller reads on two virtual joysticks
// driven alike), and the standard-controller path on a virtual controller: constants, focus,
// rumble, connection events; every pad lost at once.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/general_info.h"
#include "input/gamepad_device.h"
#include "input/gamepad_mapping.h"
#include "input/gamepad_poll.h"
#include "input/legacy_joystick.h"
#include "io/async_request.h"
#include "io/ds_destroy_all.h"
#include "io/ds_map.h"
#include "io/ds_registry.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "tests/support/script_values.h"
#include "tests/support/hook_table_scope.h"

namespace {

// What a connection event carried.
struct Posted {
    int32_t number;
    std::string kind;
    double index;
};
// Filled by record_event while events are dispatched, and emptied by take_events before each
// dispatch.
std::vector<Posted> g_posted;

// Finds the value stored under a text key, or null when the map or the key is missing. The pointer
// leads into the map's own entry, so the caller must not clear it or keep it past the map's life.
// The temporary key is used for the lookup alone and cleared here.
ScriptValue* map_value(int32_t map, const char* key)
{
    DsMap* m = ds_map_get(map);
    if (!m) return nullptr;
    ScriptValue k = script_values::text(key);
    DsMapEntry* e = ds_map_find(m, &k);
    value_clear(&k);
    return e ? &e->value : nullptr;
}

// Reads the event's details out of the map while the event is being fired, and copies the text so
// that no Posted record points into that map. A missing key is recorded as "?" or -99, which
// matches no expected kind or slot, so the test fails on the comparison instead of on a null
// pointer.
void record_event(int32_t number)
{
    const ScriptValue* kind = map_value(g_async_map, GAMEPAD_EVENT_KIND_KEY);
    const ScriptValue* index = map_value(g_async_map, GAMEPAD_EVENT_INDEX_KEY);
    g_posted.push_back({number, kind && value_kind(kind) == VALUE_STRING ? std::string(kind->text->text) : std::string("?"),
                        index ? index->real : -99});
}

// Events wait in a queue until they are dispatched, so each call returns just those posted since
// the last dispatch. Tests also call it to drain the queue before the step they want to watch. The
// list is returned as a copy because the next call empties the global one.
std::vector<Posted> take_events()
{
    g_posted.clear();
    async_events_dispatch();
    return g_posted;
}

// Lives at namespace scope so that the focus lambda can read it without a capture; a test flips it
// to simulate losing the window focus.
bool g_focused = true;

// Runs the gamepad code against SDL virtual joysticks. Device changes post async events, and
// take_events dispatches them into record_event through the hook set here. Tests attach devices
// with attach, start or refresh the pad table, set raw values on the joystick handle, and poll
// before reading a pad.
class GamepadTest : public ::testing::Test {
protected:
    HookTableScope<AsyncHooks> async_hooks_scope{g_async_hooks};
    HookTableScope<decltype(g_gamepad_focus_check_test_seam)> focus_check_scope{g_gamepad_focus_check_test_seam};
    void SetUp() override
    {
        // All hooks go back to their defaults first, so the recorder is the only one the test
        // adds.
        g_async_hooks = AsyncHooks{};
        // Mechanism test: the async event hook is a fake that records the events the device changes fire.
        g_async_hooks.event_fire = record_event;
        g_feature_mask = -1;
        g_joystick_off = false;
        g_focused = true;
        g_gamepad_focus_check_test_seam = [] { return g_focused; };
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    // The order matters: the pad table is shut down while SDL and the virtual devices still exist,
    // the devices are detached next, and the subsystem is left last, pairing the SDL_InitSubSystem
    // in SetUp.
    void TearDown() override
    {
        gamepads_shutdown();
        // Device indices shift down as devices go: the last attached first.
        for (auto i = virtual_indices_.rbegin(); i != virtual_indices_.rend(); ++i) SDL_JoystickDetachVirtual(*i);
        async_requests_reset();
        ds_destroy_all();
        gamepad_mappings_free();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Attaches a virtual device; its open joystick handle (to drive it).
    SDL_Joystick* attach(SDL_JoystickType type, uint16_t product, int buttons, int axes, int hats,
                         int (*rumble)(void*, Uint16, Uint16) = nullptr)
    {
        SDL_VirtualJoystickDesc desc;
        // The description is zeroed before the fields are filled, so members not set here are 0 or
        // null. SDL checks the version field and refuses a description without it.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(type);
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.vendor_id = 0x1234;
        // Each test device gets its own product number, which goes into its GUID; two devices with
        // different numbers can therefore carry different mappings.
        desc.product_id = product;
        desc.name = "Virtual pad";
        desc.Rumble = rumble;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        virtual_indices_.push_back(index);
        // The caller closes this handle; TearDown only detaches the device.
        return SDL_JoystickOpen(index);
    }
    // Device indices in the order of attaching. A test that detaches a device itself must also
    // remove its index here, or TearDown would detach it a second time.
    std::vector<int> virtual_indices_;
};

// A device with the given axes and buttons as this frame's values (the previous frame all 0).
GamepadDevice* device_with(std::vector<float> buttons, std::vector<float> axes)
{
    // The counts come from the vectors, so a query past their ends meets a control the device
    // lacks. The caller destroys the device.
    GamepadDevice* d = gamepad_create(int32_t(buttons.size()), int32_t(axes.size()));
    gamepad_frame_update(d, buttons.data(), axes.data(), nullptr);
    return d;
}

// Each row builds a device with three buttons, of which only button 2 is down, and two axes, of
// which only axis 1 moves. In a button query 0x1000 means half of an axis, 0x2000 picks the
// negative half and the low bits give the axis; in an axis query 0x1000 means a button and 0x8000
// negates. A dead zone rescales an axis query, (0.6 - 0.2) / (1 - 0.2) = 0.5, but a half axis read
// as a button keeps its value: 0.7 stays 0.7 with a dead zone of 0.1.
TEST(GamepadCodes, QueriesOnOneDevice)
{
    struct Case {
        const char* what;
        float axis1, dead_zone;
        int32_t code;
        float value;  // gamepad_button_value, or gamepad_axis_value for axis codes
        bool axis_query;
        // Compared only for button queries; the false in the axis rows is a filler.
        bool held;
    };
    const Case cases[] = {
        {"positive half at rest", -0.05f, 0.1f, 0x1000 | 1, 0.0f, false, false},
        {"positive half pushed", 0.7f, 0.1f, 0x1000 | 1, 0.7f, false, true},
        {"positive half, 0x4000 ignored", 0.7f, 0.1f, 0x5000 | 1, 0.7f, false, true},
        {"negative half", -0.8f, 0.0f, 0x1000 | 0x2000 | 1, 0.8f, false, true},
        {"negative half inside dead zone", -0.05f, 0.1f, 0x3000 | 1, 0.0f, false, false},
        {"half of an axis the device lacks", 0.9f, 0.0f, 0x1000 | 7, 0.0f, false, false},
        {"negative half of a missing axis", -0.9f, 0.0f, 0x3000 | 0xFFF, 0.0f, false, false},
        {"axis with dead zone", 0.6f, 0.2f, 1, 0.5f, true, false},
        {"axis inside dead zone", -0.1f, 0.2f, 1, 0.0f, true, false},
        {"negated axis", 0.6f, 0.2f, 0x8000 | 1, -0.5f, true, false},
        {"axis without dead zone", -0.3f, 0.0f, 1, -0.3f, true, false},
        {"dead zone 1", -0.3f, 1.0f, 1, 0.0f, true, false},
        {"dead zone 1, full", -1.0f, 1.0f, 1, -1.0f, true, false},
        {"missing axis", 0.5f, 0.0f, 9, 0.0f, true, false},
        {"button as axis", 0.5f, 0.0f, 0x1000 | 2, 1.0f, true, false},
        {"negative code", 0.5f, 0.0f, -1, 0.0f, true, false},
        {"plain button", 0.0f, 0.0f, 2, 1.0f, false, true},
        {"button beyond the count", 0.0f, 0.0f, 3, 0.0f, false, false},
        {"negative button code", 0.0f, 0.0f, -5, 0.0f, false, false},
    };
    for (const Case& c : cases) {
        GamepadDevice* d = device_with({0, 0, 1}, {0, c.axis1});
        // Set after the frame was stored: the dead zone is applied when a value is read, not when
        // it arrives.
        d->dead_zone = c.dead_zone;
        if (c.axis_query) {
            EXPECT_NEAR(gamepad_axis_value(d, c.code), c.value, 1e-6) << c.what;
        } else {
            EXPECT_NEAR(gamepad_button_value(d, c.code), c.value, 1e-6) << c.what;
            EXPECT_EQ(gamepad_button_check(d, c.code), c.held) << c.what;
        }
        gamepad_destroy(d);
    }
}

// Pressed and released come from comparing this frame with the one before. A new device starts
// with a previous frame of zeros, so a first frame with the button up gives no edge. Over up,
// down, down, up, up the press shows only in the second frame and the release only in the fourth.
TEST(GamepadCodes, PressedAndReleasedLastOneFrame)
{
    GamepadDevice* d = gamepad_create(1, 0);
    const float up = 0, down = 1;
    std::vector<std::string> seen;
    for (float v : {up, down, down, up, up}) {
        gamepad_frame_update(d, &v, nullptr, nullptr);
        seen.push_back(std::string(gamepad_button_check(d, 0) ? "H" : "-") + (gamepad_button_pressed(d, 0) ? "P" : "-") +
                       (gamepad_button_released(d, 0) ? "R" : "-"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"---", "HP-", "H--", "--R", "---"}));
    // The threshold decides what counts as held.
    const float half = 0.4f;
    gamepad_frame_update(d, &half, nullptr, nullptr);
    EXPECT_FALSE(gamepad_button_check(d, 0));
    // No new frame is needed: the threshold is compared at read time, and a value equal to it
    // counts as held.
    d->button_threshold = 0.4f;
    EXPECT_TRUE(gamepad_button_check(d, 0));
    gamepad_destroy(d);
}

TEST(GamepadCodes, MappedConversionCases)
{
    GamepadMapping* m = gamepad_mapping_parse_line(
        "id,Pad,a:b3,lefttrigger:a2,dpup:h0.1,dpright:h0.2,leftx:a0,lefty:b1,rightx:h0.4,guide:b99,righty:a40,");
    // Created with no controls, since applying a mapping sets the counts itself.
    GamepadDevice* d = gamepad_create(0, 0);
    const float buttons[6] = {10, 11, 12, 13, 14, 15};  // raw values that show where each went
    float axes[4] = {0.25f, 0.5f, -1.0f, 0.75f};
    // 3 is up (1) plus right (2). A binding such as h0.4 names hat 0 and the mask 4, down, which
    // is not set here.
    const int32_t hats[1] = {3};
    gamepad_apply_mapping(d, *m, buttons, 6, axes, 4, hats, 1);
    // The 17 standard buttons come first, then the raw buttons that no button element uses. Only
    // b3 drops out of the six: b1 feeds an axis, lefty, and so stays in the tail. The axes follow
    // the same rule: four standard ones, then a1, a2 and a3, because a2 feeds a trigger, which is
    // a button element, and only a0 feeds an axis.
    ASSERT_EQ(d->button_count, 17 + 5);
    ASSERT_EQ(d->axis_count, 4 + 3);
    EXPECT_EQ(d->buttons_current[0], 13);  // element 0 on raw button 3
    // A trigger bound to a full axis is moved from -1..1 to 0..1, so the raw -1 reads 0 here and
    // the raw 1 set further down reads 1.
    EXPECT_EQ(d->buttons_current[6], 0);   // the trigger at rest (axis -1)
    EXPECT_EQ(d->buttons_current[12], 1);  // hat 0 up
    EXPECT_EQ(d->buttons_current[15], 1);  // hat 0 right
    EXPECT_EQ(d->buttons_current[16], 0);  // raw button 99 does not exist
    const std::vector<float> rest(d->buttons_current.begin() + 17, d->buttons_current.end());
    EXPECT_EQ(rest, (std::vector<float>{10, 11, 12, 14, 15}));  // the raw buttons not used, in order
    EXPECT_EQ(d->axes_current[0], 0.25f);
    EXPECT_EQ(d->axes_current[1], 11);  // a button as an axis
    EXPECT_EQ(d->axes_current[2], 0);   // hat 0 has no down bit set
    EXPECT_EQ(d->axes_current[3], 0);   // raw axis 40 does not exist
    const std::vector<float> rest_axes(d->axes_current.begin() + 4, d->axes_current.end());
    EXPECT_EQ(rest_axes, (std::vector<float>{0.5f, -1.0f, 0.75f}));
    axes[2] = 1.0f;  // the trigger fully pressed
    gamepad_apply_mapping(d, *m, buttons, 6, axes, 4, hats, 1);
    EXPECT_EQ(d->buttons_current[6], 1);
    // The raw hat is not passed on: a mapped device reports no hats of its own.
    EXPECT_EQ(d->hat_count, 0);
    gamepad_destroy(d);
    // The device was only lent the mapping, so the test frees it separately.
    gamepad_mapping_free(m);
}

// A line's bindings are applied here as SDL applies them when no binding carries a modifier
// and no element is named twice.
bool comparable(const std::string& line)
{
    // These are the modifiers of SDL's mapping syntax: ~ inverts an axis, and + or - before a
    // source or an element name selects half of one.
    if (line.find('~') != std::string::npos || line.find(":+") != std::string::npos ||
        line.find(":-") != std::string::npos || line.find(",+") != std::string::npos ||
        line.find(",-") != std::string::npos)
        return false;
    std::vector<std::string> names;
    // Starts at the second comma, past the GUID and the pad's name. Each round takes the text up
    // to the next comma and keeps the part before the colon. The comma that usually ends a line
    // yields one empty name, which does no harm as it occurs once.
    size_t at = line.find(',', line.find(',') + 1);
    while (at != std::string::npos) {
        const size_t next = line.find(',', at + 1);
        const std::string item = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const std::string name = item.substr(0, item.find(':'));
        for (const std::string& n : names)
            if (n == name) return false;
        names.push_back(name);
        at = next;
    }
    return true;
}

// Puts each usable line of SDL's own mapping database on two virtual joysticks of the same shape,
// one read by the gamepad code and one opened as an SDL controller. Both receive the same random
// raw values, and every standard button, trigger and stick axis must then agree.
TEST_F(GamepadTest, MappedConversionAgreesWithSdl)
{
    g_log_console_off = true;
    std::vector<std::string> lines;
    for (int i = 0; i < SDL_GameControllerNumMappings(); ++i) {
        char* line = SDL_GameControllerMappingForIndex(i);
        // Keeps lines whose first field is exactly 32 characters, since the GUID is later replaced
        // by cutting at that position.
        if (line && std::strlen(line) > 33 && line[32] == ',' && comparable(line)) lines.push_back(line);
        // SDL hands out an allocated copy of each line, kept or not, and the caller must free it.
        SDL_free(line);
    }
    ASSERT_GT(lines.size(), 100u);
    constexpr int BUTTONS = 32, AXES = 10, HATS = 2;
    SDL_Joystick* ours = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 0x5001, BUTTONS, AXES, HATS);
    gamepads_start();
    // Slots 0 to 3 belong to the standard controllers, so the first other device lands in slot 4.
    // The second joystick is attached only after the start, which leaves this one as the test's
    // only device at that moment.
    GamepadDevice* d = gamepad_at(4);
    ASSERT_NE(d, nullptr);
    SDL_Joystick* theirs = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 0x5002, BUTTONS, AXES, HATS);
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(theirs), guid, sizeof guid);

    // Indexed by our standard button number. Elements 6 and 7 are the triggers, which SDL reports
    // as axes; INVALID marks them for the separate comparison below.
    static const SDL_GameControllerButton STANDARD[17] = {
        SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_INVALID,    SDL_CONTROLLER_BUTTON_INVALID,     SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,   SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_DPAD_UP,    SDL_CONTROLLER_BUTTON_DPAD_DOWN,   SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_GUIDE};
    // Centred, the four directions and the four diagonals. Opposite directions together, such as
    // up and down (5), are left out because a real hat cannot give them.
    static const int8_t HAT_VALUES[] = {0, 1, 2, 4, 8, 3, 6, 12, 9};
    std::mt19937 rng(50);
    SDL_GameController* controller = nullptr;
    int compared = 0;
    for (const std::string& line : lines) {
        // The line's GUID gives way to that of the second joystick, so SDL applies the bindings to
        // it; the rest is kept from the comma on.
        const std::string theirs_line = guid + line.substr(32);
        ASSERT_GE(SDL_GameControllerAddMapping(theirs_line.c_str()), 0) << SDL_GetError();
        // Opened only after the first line is added, because SDL opens a joystick as a game
        // controller only when it has a mapping for it. The same handle then serves for all later
        // lines.
        if (!controller) controller = SDL_GameControllerOpen(int(virtual_indices_.back()));
        ASSERT_NE(controller, nullptr) << SDL_GetError();
        gamepad_set_mapping_text(d, line.c_str());
        for (int trial = 0; trial < 3; ++trial) {
            for (int b = 0; b < BUTTONS; ++b) {
                const Uint8 v = Uint8(rng() & 1);
                SDL_JoystickSetVirtualButton(ours, b, v);
                SDL_JoystickSetVirtualButton(theirs, b, v);
            }
            for (int a = 0; a < AXES; ++a) {
                // Raw -1 is the one value on which SDL's half-way point and ours differ.
                Sint16 v;
                do v = Sint16(int(rng() % 65536) - 32768); while (v == -1);
                SDL_JoystickSetVirtualAxis(ours, a, v);
                SDL_JoystickSetVirtualAxis(theirs, a, v);
            }
            for (int h = 0; h < HATS; ++h) {
                const Uint8 v = Uint8(HAT_VALUES[rng() % sizeof HAT_VALUES]);
                SDL_JoystickSetVirtualHat(ours, h, v);
                SDL_JoystickSetVirtualHat(theirs, h, v);
            }
            // This poll stands between setting the raw values and reading either side, so both are
            // compared on the same state.
            xinput_poll();
            ASSERT_TRUE(d->connected);
            for (int s = 0; s < 17; ++s) {
                if (STANDARD[s] == SDL_CONTROLLER_BUTTON_INVALID) {
                    const auto axis = s == 6 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
                    // The tolerance is just over one raw step, which allows for the two sides
                    // rounding differently.
                    EXPECT_NEAR(gamepad_button_value(d, s), SDL_GameControllerGetAxis(controller, axis) / 32767.0,
                                1.01 / 32767)
                        << line << " button " << s;
                } else {
                    EXPECT_EQ(gamepad_button_check(d, s), SDL_GameControllerGetButton(controller, STANDARD[s]) == 1)
                        << line << " button " << s;
                }
            }
            for (int a = 0; a < 4; ++a) {
                // SDL's lowest value, -32768 / 32767, falls slightly below -1, while ours stops at
                // -1.
                const double want =
                    std::max(-1.0, SDL_GameControllerGetAxis(controller, SDL_GameControllerAxis(a)) / 32767.0);
                EXPECT_NEAR(gamepad_axis_value(d, a), want, 1.01 / 32767) << line << " axis " << a;
            }
            ++compared;
        }
        // The driven values also fill SDL's event queue, so it is emptied after each line.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // One bad line is enough to report; going on would repeat similar failures for the rest of
        // the database.
        if (HasFailure()) break;
    }
    SDL_GameControllerClose(controller);
    SDL_JoystickClose(ours);
    SDL_JoystickClose(theirs);
    // More than 100 lines with three trials each make at least 303 comparisons, so this catches a
    // loop that ended early.
    EXPECT_GT(compared, 300);
    g_log_console_off = false;
}

TEST_F(GamepadTest, OtherDeviceRawReadsAndCounts)
{
    SDL_Joystick* j = attach(SDL_JOYSTICK_TYPE_UNKNOWN, 0x5003, 5, 3, 2);
    gamepads_start();
    EXPECT_EQ(g_gamepads.size(), 12u);
    GamepadDevice* d = gamepad_at(4);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->identifier, gamepad_identifier_text(SDL_JoystickGetGUID(j).data));
    EXPECT_EQ(d->description, "Virtual pad");
    SDL_JoystickSetVirtualButton(j, 4, 1);
    SDL_JoystickSetVirtualAxis(j, 2, -32768);
    SDL_JoystickSetVirtualHat(j, 1, SDL_HAT_LEFTUP);
    xinput_poll();
    // The device present at the start is announced once; reading the events here leaves the queue
    // empty.
    EXPECT_EQ(take_events().size(), 1u);
    EXPECT_EQ(gamepad_button_count(d), 5);
    EXPECT_EQ(gamepad_axis_count(d), 3);
    EXPECT_EQ(gamepad_hat_count(d), 2);
    EXPECT_TRUE(gamepad_button_check(d, dinput_button_code(0x8005)));  // constant 0x8005 is button 4 here
    EXPECT_EQ(gamepad_axis_value(d, 2), -1.0f);
    // Left (8) plus up (1).
    EXPECT_EQ(gamepad_hat_value(d, 1), 9);
    // Axis constants count from 0x8011, so 0x8012 is axis 1, just as button constants count from
    // 0x8001.
    EXPECT_EQ(dinput_axis_code(0x8012), 1);  // no negation on these devices
    EXPECT_EQ(dinput_axis_code(0x9000), 0x9000);
    SDL_JoystickClose(j);
}

// -1 cannot come from a 16-bit motor speed, so it shows that no rumble call arrived.
int g_rumble_low = -1, g_rumble_high = -1;
int record_rumble(void*, Uint16 low, Uint16 high)
{
    g_rumble_low = low;
    g_rumble_high = high;
    // 0 tells SDL that the rumble succeeded.
    return 0;
}

// Follows one controller through its whole life in slot 0: connecting, reading by constants,
// losing the focus, vibration, a repeated announcement, removal, and a successor taking the slot.
// The steps build on each other, as each one starts from the state and the drained event queue of
// the one before.
TEST_F(GamepadTest, StandardControllerPath)
{
    g_joystick_off = true;  // standard controllers only
    gamepads_start();
    EXPECT_EQ(g_gamepads.size(), 4u);
    ASSERT_TRUE(xinput_load());
    EXPECT_TRUE(take_events().empty());
    // SDL maps a virtual device of the game controller type by itself, so its raw buttons and axes
    // can be driven by SDL's controller numbers.
    SDL_Joystick* j = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x5004, SDL_CONTROLLER_BUTTON_MAX,
                             SDL_CONTROLLER_AXIS_MAX, 0, record_rumble);
    gamepads_devices_changed();
    auto events = take_events();
    // Stops the test here when the count is wrong, since the next lines index the list.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, 75);
    EXPECT_EQ(events[0].kind, GAMEPAD_EVENT_CONNECTED);
    EXPECT_EQ(events[0].index, 0);
    GamepadDevice* d = gamepad_at(0);
    ASSERT_TRUE(d->connected);
    // A fixed text for standard controllers; the device's own name, "Virtual pad", is not used.
    EXPECT_EQ(d->description, "Gamepad");

    // Each button constant reads the one control pressed, and no other constant does.
    struct Control {
        int32_t constant;
        int sdl_button;  // -1: the trigger axis below
        int sdl_axis;
    };
    const Control controls[] = {
        {0x8001, SDL_CONTROLLER_BUTTON_A, -1},          {0x8002, SDL_CONTROLLER_BUTTON_B, -1},
        {0x8003, SDL_CONTROLLER_BUTTON_X, -1},          {0x8004, SDL_CONTROLLER_BUTTON_Y, -1},
        {0x8005, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, -1}, {0x8006, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, -1},
        {0x8007, -1, SDL_CONTROLLER_AXIS_TRIGGERLEFT},  {0x8008, -1, SDL_CONTROLLER_AXIS_TRIGGERRIGHT},
        {0x8009, SDL_CONTROLLER_BUTTON_BACK, -1},       {0x800A, SDL_CONTROLLER_BUTTON_START, -1},
        {0x800B, SDL_CONTROLLER_BUTTON_LEFTSTICK, -1},  {0x800C, SDL_CONTROLLER_BUTTON_RIGHTSTICK, -1},
        {0x800D, SDL_CONTROLLER_BUTTON_DPAD_UP, -1},    {0x800E, SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1},
        {0x800F, SDL_CONTROLLER_BUTTON_DPAD_LEFT, -1},  {0x8010, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, -1},
    };
    // Presses one control at a time, polls, and reads the pad through all 16 constants. The
    // control is let go at the end of the round, and the next round's poll picks that up, so the
    // pressed edge seen there belongs to the new control alone.
    for (const Control& c : controls) {
        if (c.sdl_button >= 0) SDL_JoystickSetVirtualButton(j, c.sdl_button, 1);
        else SDL_JoystickSetVirtualAxis(j, c.sdl_axis, 32767);
        xinput_poll();
        for (const Control& other : controls)
            EXPECT_EQ(gamepad_button_check(d, xinput_button_code(0, other.constant)), other.constant == c.constant)
                << std::hex << c.constant << " read through " << other.constant;
        EXPECT_TRUE(gamepad_button_pressed(d, xinput_button_code(0, c.constant)));
        if (c.sdl_button >= 0) SDL_JoystickSetVirtualButton(j, c.sdl_button, 0);
        else SDL_JoystickSetVirtualAxis(j, c.sdl_axis, -32768);  // a trigger at rest
    }
    // The stick constants; pushing a stick up reads negative through 0x8012 and 0x8014.
    const struct {
        int32_t constant;
        int sdl_axis;
        Sint16 raw;
        float want;
    } sticks[] = {
        {0x8011, SDL_CONTROLLER_AXIS_LEFTX, 16384, 0.5f},  {0x8012, SDL_CONTROLLER_AXIS_LEFTY, -16384, -0.5f},
        {0x8013, SDL_CONTROLLER_AXIS_RIGHTX, -32768, -1.0f}, {0x8014, SDL_CONTROLLER_AXIS_RIGHTY, 32767, 1.0f},
    };
    for (const auto& s : sticks) {
        SDL_JoystickSetVirtualAxis(j, s.sdl_axis, s.raw);
        xinput_poll();
        // 16384 / 32767 is about 0.50002, hence the small tolerance.
        EXPECT_NEAR(gamepad_axis_value(d, xinput_axis_code(0, s.constant)), s.want, 1e-4) << std::hex << s.constant;
        SDL_JoystickSetVirtualAxis(j, s.sdl_axis, 0);
    }
    EXPECT_EQ(xinput_axis_code(0, 0x8001), 0);  // other constants give 0; codes below pass
    EXPECT_EQ(xinput_button_code(0, 0x8011), 0);
    EXPECT_EQ(xinput_button_code(0, 0x1003), 0x1003);

    // Without the focus the pad is not read: its last values stay.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
    xinput_poll();
    g_focused = false;
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
    xinput_poll();
    // A reads at code 12 on this pad: button constants are translated into the pad's own order and
    // are not simply counted from 0x8001.
    EXPECT_TRUE(gamepad_button_check(d, 12));
    g_focused = true;
    xinput_poll();
    EXPECT_FALSE(gamepad_button_check(d, 12));

    // Vibration reaches the device each poll as 16-bit motor speeds, truncated.
    gamepad_set_vibration(d, 0.5f, 1.5f);
    xinput_poll();
    // 0.5 * 65535 is 32767.5, cut to 32767. The 1.5 was first limited to 1, which gives the full
    // 65535.
    EXPECT_EQ(g_rumble_low, 32767);
    EXPECT_EQ(g_rumble_high, 65535);

    // A restart tells the game of the pad it already had.
    EXPECT_TRUE(take_events().empty());
    // Announces pads that are already connected, without any change in their state.
    gamepads_post_connected();
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, GAMEPAD_EVENT_CONNECTED);

    // Detached: one lost event, every value 0, the slot free for the next controller.
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);
    // Polled with B down, so the zeros checked after the removal show that the values were cleared
    // and not just never set.
    xinput_poll();
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(virtual_indices_.back());
    // Already detached, so TearDown must not try it again.
    virtual_indices_.pop_back();
    xinput_poll();
    // The poll and the device refresh can both notice the missing pad, but together they may post
    // only one event.
    gamepads_devices_changed();
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, GAMEPAD_EVENT_LOST);
    EXPECT_EQ(events[0].index, 0);
    // The slot's device object outlives the pad, so `d` can still be read.
    EXPECT_FALSE(d->connected);
    EXPECT_EQ(d->description, GAMEPAD_DEFAULT_DESCRIPTION);
    EXPECT_EQ(gamepad_button_value(d, 13), 0.0f);
    EXPECT_EQ(gamepad_button_count(d), 0);
    gamepads_post_connected();
    EXPECT_TRUE(take_events().empty());

    SDL_Joystick* again = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x5005, SDL_CONTROLLER_BUTTON_MAX,
                                 SDL_CONTROLLER_AXIS_MAX, 0);
    gamepads_devices_changed();
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, GAMEPAD_EVENT_CONNECTED);
    EXPECT_EQ(events[0].index, 0);
    SDL_JoystickClose(again);
}

// Losing every pad at once: one lost event per connected pad, with its slot; every pad reads 0.
TEST_F(GamepadTest, AllPadsLost)
{
    gamepads_table_create(2);
    const float held[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float axes[4] = {0.5f, -0.5f, 1, -1};
    // Two slots that are not neighbours, so an event carrying a running count in place of the slot
    // number would be noticed.
    for (int slot : {1, 3}) {
        GamepadDevice* d = gamepad_at(slot);
        gamepad_set_connected(d, true);
        gamepad_set_description(d, "a pad");
        gamepad_frame_update(d, held, axes, nullptr);
    }
    // Connecting posted one event per pad; they are drained here so that the next list holds only
    // the losses.
    EXPECT_EQ(take_events().size(), 2u);
    gamepad_frame_update(gamepad_at(0), held, axes, nullptr);  // not connected: no event when lost

    gamepads_set_all_lost();
    const std::vector<Posted> events = take_events();
    ASSERT_EQ(events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].kind, GAMEPAD_EVENT_LOST);
        EXPECT_EQ(events[i].index, i == 0 ? 1 : 3);
    }
    // Slot 0 had values but no connection and slot 2 was never touched: the reset covers them as
    // well, only without an event.
    for (int slot = 0; slot < 4; ++slot) {
        const GamepadDevice* d = gamepad_at(slot);
        EXPECT_FALSE(d->connected) << slot;
        EXPECT_EQ(d->buttons_current[0], 0.0f) << slot;
        EXPECT_EQ(d->axes_current[0], 0.0f) << slot;
        EXPECT_EQ(d->description, GAMEPAD_DEFAULT_DESCRIPTION) << slot;
    }
    gamepads_set_all_lost();  // nothing left to lose
    EXPECT_TRUE(take_events().empty());
}

// Nothing is compared: the calls only have to survive codes and bindings far outside the device.
// The fixed seed makes a failing run repeatable.
TEST_F(GamepadTest, RandomCodesAndMappingsAreSafe)
{
    std::mt19937 rng(7);
    GamepadDevice* d = gamepad_create(3, 2);
    const float buttons[3] = {1, 0, 0.5f}, axes[2] = {-0.5f, 0.5f};
    const int32_t hats[1] = {4};
    for (int n = 0; n < 2000; ++n) {
        const int32_t code = int32_t(rng());
        gamepad_button_check(d, code);
        // Masking to 16 bits keeps the codes where the flag bits and small indices lie, which a
        // full 32-bit number would rarely hit.
        gamepad_button_pressed(d, code & 0xFFFF);
        gamepad_axis_value(d, code & 0xFFFF);
        gamepad_axis_value(d, code);
        gamepad_hat_value(d, code);
        // Button numbers up to 8 and hat numbers up to 9 overrun the three buttons and one hat
        // passed below, while the axis number and the hat mask may be any 32-bit value, negative
        // ones included.
        const std::string line = "id,n,a:b" + std::to_string(rng() % 9) + ",leftx:a" + std::to_string(int32_t(rng())) +
                                 ",dpup:h" + std::to_string(rng() % 10) + "." + std::to_string(int32_t(rng())) + ",";
        gamepad_set_mapping_text(d, line.c_str());
        // Applying the mapping replaces the device's layout, so the queries of the next round run
        // on the mapped one. The sizes passed match the arrays exactly.
        if (d->mapping) gamepad_apply_mapping(d, *d->mapping, buttons, 3, axes, 2, hats, 1);
    }
    gamepad_destroy(d);
}

}  // namespace
