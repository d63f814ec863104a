// tests/world/event_names_test.cpp: the names of events, keys, mouse events and other events that error reports show.
#include <gtest/gtest.h>

#include <string>

#include "data/object_table.h"
#include "world/events/event_names.h"

namespace {

// Runs a table of event type and number pairs through the long and the short name function,
// compares each result with its exact text, then asks for names again after a free. The rows mix
// known numbers with gaps, so the fallback texts are fixed too: key 200 gives "<unknown key>",
// other event 26 gives "<unknown event>", and types 11 or -3 give "Unknown".
TEST(EventNames, LongAndShortNamesOfEveryKind)
{
    // The object table is global and collision names are looked up in it, so objects left by an
    // earlier test could change the collision rows.
    object_table_clear();
    // Only index 0 is filled, so the row {4, 0} finds a name while {4, 7} falls back to
    // "<undefined>".
    ASSERT_EQ(object_add_empty(), 0);  // "__newobject0": the other object of a collision
    const struct {
        // What the number means depends on the type: an alarm, an object index for collisions, a
        // key code for the key events.
        int32_t type, number;
        const char* name;
        // The short form drops the code in brackets: key 37 is "Keyboard_Left". Alarms and steps
        // keep their number, and only here do steps 1 and 2 read "BeginStep" and "EndStep".
        const char* short_name;
    } cases[] = {
        {0, 0, "Create Event", "Create"},
        {1, 0, "Destroy Event", "Destroy"},
        {2, 3, "Alarm Event for alarm 3", "Alarm_3"},
        {3, 0, "Step Event 0", "Step_0"},
        {3, 1, "Step Event 1", "BeginStep_1"},
        {3, 2, "Step Event 2", "EndStep_2"},
        {4, 0, "Collision Event with object __newobject0", "Collision___newobject0"},
        {4, 7, "Collision Event with object <undefined>", "Collision_<undefined>"},
        {5, 37, "Keyboard Event for Left Key (37)", "Keyboard_Left"},
        {5, 0, "Keyboard Event for <no key> Key (0)", "Keyboard_<no key>"},
        {9, 65, "Key Press Event for A Key (65)", "KeyPress_A"},
        {9, 53, "Key Press Event for 5 Key (53)", "KeyPress_5"},
        {10, 99, "Key Release Event for Keypad 3 Key (99)", "KeyRelease_Keypad 3"},
        {10, 116, "Key Release Event for F5 Key (116)", "KeyRelease_F5"},
        {5, 111, "Keyboard Event for Keypad / Key (111)", "Keyboard_Keypad /"},
        {5, 200, "Keyboard Event for <unknown key> Key (200)", "Keyboard_<unknown key>"},
        {6, 0, "Mouse Event for Left Button (0)", "Mouse_Left Button"},
        {6, 11, "Mouse Event for Mouse Leave (11)", "Mouse_Mouse Leave"},
        {6, 19, "Mouse Event for Joystick 1 Down (19)", "Mouse_Joystick 1 Down"},
        {6, 28, "Mouse Event for Joystick 1 Button 8 (28)", "Mouse_Joystick 1 Button 8"},
        {6, 36, "Mouse Event for Joystick 2 Button 1 (36)", "Mouse_Joystick 2 Button 1"},
        {6, 53, "Mouse Event for Global Left Pressed (53)", "Mouse_Global Left Pressed"},
        {6, 61, "Mouse Event for Mouse Wheel Down (61)", "Mouse_Mouse Wheel Down"},
        {6, 20, "Mouse Event for <unknown mouse event> (20)", "Mouse_<unknown mouse event>"},
        {7, 4, "Other Event: Room Start", "Other_Room Start"},
        {7, 12, "Other Event: User Defined 2", "Other_User Defined 2"},
        {7, 47, "Other Event: Outside View 7", "Other_Outside View 7"},
        {7, 62, "Other Event: HTTP", "Other_HTTP"},
        {7, 75, "Other Event: System", "Other_System"},
        {7, 64, "Other Event: <unknown event>", "Other_<unknown event>"},
        {7, 26, "Other Event: <unknown event>", "Other_<unknown event>"},
        {8, 64, "Draw Event", "Draw"},
        {14, 0, "Pre-Create Event", "PreCreate"},
        {11, 0, "Unknown Event", "Unknown"},
        {12, 0, "Unknown Event", "Unknown"},
        {13, 0, "Unknown Event", "Unknown"},
        {15, 0, "Unknown Event", "Unknown"},
        {-3, 0, "Unknown Event", "Unknown"},
    };
    for (const auto& c : cases) {
        // The type and number are printed on failure because all rows share this one check.
        EXPECT_STREQ(event_name(c.type, c.number), c.name) << c.type << "/" << c.number;
        EXPECT_STREQ(event_name_short(c.type, c.number), c.short_name) << c.type << "/" << c.number;
    }
    // The texts stay valid until the next call of the same function; freeing gives them back.
    const std::string first = event_name(2, 1);
    EXPECT_STREQ(event_name_short(2, 9), "Alarm_9");
    EXPECT_EQ(first, "Alarm Event for alarm 1");
    event_names_free();
    // A name requested after the free must be built afresh, hence the second free below.
    EXPECT_STREQ(event_name(0, 0), "Create Event");
    event_names_free();
    object_table_free();
}

}  // namespace
