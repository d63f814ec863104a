// world/events/event_names.cpp: names of events for error reports and messages.
#include "world/events/event_names.h"

#include <string>

#include "data/object_table.h"
#include "runtime/event_types.h"
#include "runtime/number_text.h"

namespace {

// The last formatted names; event_names_free gives their storage back.
std::string g_long_name;
// Kept apart from the long name, so a pointer answered by event_name stays good across a call to
// event_name_short, and the other way round.
std::string g_short_name;

// Numbers of EVENT_OTHER split here: 59 still goes to other_name, 60 is the first that goes to
// async_name.
constexpr int32_t ASYNC_FIRST = 60;

// Fixed key names by key code; codes not listed here are digits, letters, numeric-pad digits,
// function keys or unknown.
const char* fixed_key_name(int32_t key)
{
    switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 16: return "Shift";
    case 17: return "Ctrl";
    case 18: return "Alt";
    case 27: return "Escape";
    case 32: return "Space";
    case 33: return "Page Up";
    case 34: return "Page Down";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "Left";
    case 38: return "Up";
    case 39: return "Right";
    case 40: return "Down";
    case 45: return "Insert";
    case 46: return "Delete";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    // Null is not an error here: it sends key_name on to the ranges it computes.
    default: return nullptr;
    }
}

// The fixed names are tried first, then the ranges. The answer is a std::string by value, so the
// local buffer is copied before it goes out of scope.
std::string key_name(int32_t key)
{
    if (const char* fixed = fixed_key_name(key)) return fixed;
    char buffer[32];
    // In both ranges the key code equals the character's ASCII code, so it prints directly: 65
    // gives "A", 48 gives "0".
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
        text_format(buffer, sizeof buffer, "%c", static_cast<char>(key));
    } else if (key >= 96 && key <= 105) {
        // Codes 96 to 105 map to digits 0 to 9, so 98 gives "Keypad 2".
        text_format(buffer, sizeof buffer, "Keypad %d", static_cast<int>(key - 96));
    } else if (key >= 112 && key <= 123) {
        // Subtracting 111 makes the numbering start at one: 112 gives "F1" and 123 gives "F12".
        text_format(buffer, sizeof buffer, "F%d", static_cast<int>(key - 111));
    } else {
        return "<unknown key>";
    }
    return buffer;
}

std::string mouse_name(int32_t number)
{
    // The order is part of the event numbering. Numbers 0 to 11 index it directly, and the global
    // numbers 50 to 58 index it again while stepping over entry 3: 52 reads entry 2, 53 reads
    // entry 4. Moving an entry changes both sets of names.
    static const char* const BUTTONS[] = {"Left Button",     "Right Button",     "Middle Button", "No Button",
                                          "Left Pressed",    "Right Pressed",    "Middle Pressed", "Left Released",
                                          "Right Released",  "Middle Released",  "Mouse Enter",    "Mouse Leave"};
    static const char* const DIRECTIONS[] = {"Left", "Right", "Up", "Down"};
    char buffer[48];
    if (number >= 0 && number <= 11) return BUTTONS[number];
    // Two legacy joysticks: four directions, then eight buttons each.
    for (int joystick = 1; joystick <= 2; ++joystick) {
        // The first joystick covers 16 to 28 and the second 31 to 43. Within each, the number at
        // base + 4 belongs to neither range and falls through to the unknown text.
        const int32_t base = joystick == 1 ? 16 : 31;
        if (number >= base && number < base + 4) {
            text_format(buffer, sizeof buffer, "Joystick %d %s", joystick, DIRECTIONS[number - base]);
            return buffer;
        }
        if (number >= base + 5 && number < base + 13) {
            // Buttons count from 1: for the first joystick 21 - 16 - 4 gives 1, and 28 gives 8.
            text_format(buffer, sizeof buffer, "Joystick %d Button %d", joystick, static_cast<int>(number - base - 4));
            return buffer;
        }
    }
    // The global buttons follow the window's order without "No Button".
    if (number >= 50 && number <= 58) return std::string("Global ") + BUTTONS[number - 50 < 3 ? number - 50 : number - 49];
    if (number == 60) return "Mouse Wheel Up";
    if (number == 61) return "Mouse Wheel Down";
    return "<unknown mouse event>";
}

std::string other_name(int32_t number)
{
    // Indexed directly by event number, so the ten entries must stay in step with the bound of 9
    // tested below.
    static const char* const FIRST[] = {"Outside Room",  "Intersect Boundary", "Game Start", "Game End",
                                        "Room Start",    "Room End",           "No More Lives", "Animation End",
                                        "End of Path",   "No More Health"};
    char buffer[48];
    if (number >= 0 && number <= 9) return FIRST[number];
    // The sixteen user events are named from zero: number 10 is "User Defined 0" and 25 is "User
    // Defined 15".
    if (number >= 10 && number <= 25) {
        text_format(buffer, sizeof buffer, "User Defined %d", static_cast<int>(number - 10));
        return buffer;
    }
    if (number == 30) return "Close Button";
    // The inverse of the 40 + v that other_events_step uses for view v, so 43 names view 3.
    if (number >= 40 && number <= 47) {
        text_format(buffer, sizeof buffer, "Outside View %d", static_cast<int>(number - 40));
        return buffer;
    }
    // Likewise the inverse of 50 + v. The range ends at 57 because 58 has a name of its own.
    if (number >= 50 && number <= 57) {
        text_format(buffer, sizeof buffer, "Boundary View %d", static_cast<int>(number - 50));
        return buffer;
    }
    if (number == 58) return "Animation Update";
    return "<unknown event>";
}

std::string async_name(int32_t number)
{
    switch (number) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "In-App Purchase";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Online Service";
    case 70: return "Social";
    case 71: return "Push Notification";
    case 72: return "Save/Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System";
    default: return "<unknown event>";
    }
}

std::string other_or_async_name(int32_t number)
{
    return number < ASYNC_FIRST ? other_name(number) : async_name(number);
}

// The kind of a step event in its short name: begin (1), end (2), else none.
const char* step_kind_name(int32_t number)
{
    // The result is put straight before "Step_", so the empty string keeps the format valid for
    // other numbers: 1 gives "BeginStep_1", 0 gives "Step_0".
    return number == 1 ? "Begin" : number == 2 ? "End" : "";
}

const char* object_name_or_unknown(int32_t object)
{
    const char* name = object_name(object);
    // A null or empty name is replaced, so the callers' %s always gets a printable string.
    return name && name[0] ? name : "<undefined>";
}

}  // namespace

// The text is built in a local buffer, then kept in g_long_name. The pointer holds until the next
// event_name call or event_names_free, so a caller needing two names at once must copy the first.
const char* event_name(int32_t type, int32_t number)
{
    char buffer[512];
    const int n = static_cast<int>(number);
    switch (type) {
    case EVENT_CREATE: text_format(buffer, sizeof buffer, "Create Event"); break;
    case EVENT_DESTROY: text_format(buffer, sizeof buffer, "Destroy Event"); break;
    case EVENT_ALARM: text_format(buffer, sizeof buffer, "Alarm Event for alarm %d", n); break;
    case EVENT_STEP: text_format(buffer, sizeof buffer, "Step Event %d", n); break;
    // For collisions the event number is the index of the other object, not a code to look up.
    case EVENT_COLLISION: text_format(buffer, sizeof buffer, "Collision Event with object %s", object_name_or_unknown(number)); break;
    // The temporary string from key_name lives until the end of the full statement, so its c_str()
    // stays valid during the formatting.
    case EVENT_KEYBOARD: text_format(buffer, sizeof buffer, "Keyboard Event for %s Key (%d)", key_name(number).c_str(), n); break;
    case EVENT_MOUSE: text_format(buffer, sizeof buffer, "Mouse Event for %s (%d)", mouse_name(number).c_str(), n); break;
    case EVENT_OTHER: text_format(buffer, sizeof buffer, "Other Event: %s", other_or_async_name(number).c_str()); break;
    case EVENT_DRAW: text_format(buffer, sizeof buffer, "Draw Event"); break;
    case EVENT_KEY_PRESS: text_format(buffer, sizeof buffer, "Key Press Event for %s Key (%d)", key_name(number).c_str(), n); break;
    case EVENT_KEY_RELEASE: text_format(buffer, sizeof buffer, "Key Release Event for %s Key (%d)", key_name(number).c_str(), n); break;
    case EVENT_PRE_CREATE: text_format(buffer, sizeof buffer, "Pre-Create Event"); break;
    default: text_format(buffer, sizeof buffer, "Unknown Event"); break;
    }
    g_long_name = buffer;
    return g_long_name.c_str();
}

// Works like event_name but keeps its result in g_short_name, with the same lifetime until the
// next call here. Names keep their spaces: EVENT_OTHER with number 12 gives "Other_User Defined
// 2".
const char* event_name_short(int32_t type, int32_t number)
{
    char buffer[512];
    const int n = static_cast<int>(number);
    switch (type) {
    case EVENT_CREATE: text_format(buffer, sizeof buffer, "Create"); break;
    case EVENT_DESTROY: text_format(buffer, sizeof buffer, "Destroy"); break;
    case EVENT_ALARM: text_format(buffer, sizeof buffer, "Alarm_%d", n); break;
    case EVENT_STEP: text_format(buffer, sizeof buffer, "%sStep_%d", step_kind_name(number), n); break;
    case EVENT_COLLISION: text_format(buffer, sizeof buffer, "Collision_%s", object_name_or_unknown(number)); break;
    // Unlike the long form this leaves out the key code, so all keys without a name give the same
    // text.
    case EVENT_KEYBOARD: text_format(buffer, sizeof buffer, "Keyboard_%s", key_name(number).c_str()); break;
    case EVENT_MOUSE: text_format(buffer, sizeof buffer, "Mouse_%s", mouse_name(number).c_str()); break;
    case EVENT_OTHER: text_format(buffer, sizeof buffer, "Other_%s", other_or_async_name(number).c_str()); break;
    case EVENT_DRAW: text_format(buffer, sizeof buffer, "Draw"); break;
    case EVENT_KEY_PRESS: text_format(buffer, sizeof buffer, "KeyPress_%s", key_name(number).c_str()); break;
    case EVENT_KEY_RELEASE: text_format(buffer, sizeof buffer, "KeyRelease_%s", key_name(number).c_str()); break;
    case EVENT_PRE_CREATE: text_format(buffer, sizeof buffer, "PreCreate"); break;
    default: text_format(buffer, sizeof buffer, "Unknown"); break;
    }
    g_short_name = buffer;
    return g_short_name.c_str();
}

void event_names_free()
{
    // Swapping with an empty temporary hands the old storage to it, and its destructor frees it;
    // clear() could keep the capacity. Pointers answered earlier dangle afterwards, but both name
    // functions can be called again.
    std::string().swap(g_long_name);
    std::string().swap(g_short_name);
}
