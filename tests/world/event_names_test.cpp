// tests/world/event_names_test.cpp: the names of events, keys, mouse events and other events that error reports show.
#include <gtest/gtest.h>

#include <string>

#include "data/object_table.h"
#include "world/events/event_names.h"

namespace {

TEST(EventNames, NamesOfEveryKind)
{
    object_table_clear();
    ASSERT_EQ(object_add_empty(), 0);  // "__newobject0": the other object of a collision
    const struct {
        int32_t type, number;
        const char* name;
    } cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 0, "Step Event 0"},
        {3, 1, "Step Event 1"},
        {3, 2, "Step Event 2"},
        {4, 0, "Collision Event with object __newobject0"},
        {4, 7, "Collision Event with object <undefined>"},
        {5, 37, "Keyboard Event for Left Key (37)"},
        {5, 0, "Keyboard Event for <no key> Key (0)"},
        {9, 65, "Key Press Event for A Key (65)"},
        {9, 53, "Key Press Event for 5 Key (53)"},
        {10, 99, "Key Release Event for Keypad 3 Key (99)"},
        {10, 116, "Key Release Event for F5 Key (116)"},
        {5, 111, "Keyboard Event for Keypad / Key (111)"},
        {5, 200, "Keyboard Event for <unknown key> Key (200)"},
        {6, 0, "Mouse Event for Left Button (0)"},
        {6, 11, "Mouse Event for Mouse Leave (11)"},
        {6, 19, "Mouse Event for Joystick 1 Down (19)"},
        {6, 28, "Mouse Event for Joystick 1 Button 8 (28)"},
        {6, 36, "Mouse Event for Joystick 2 Button 1 (36)"},
        {6, 53, "Mouse Event for Global Left Pressed (53)"},
        {6, 61, "Mouse Event for Mouse Wheel Down (61)"},
        {6, 20, "Mouse Event for <unknown mouse event> (20)"},
        {7, 4, "Other Event: Room Start"},
        {7, 12, "Other Event: User Defined 2"},
        {7, 47, "Other Event: Outside View 7"},
        {7, 62, "Other Event: HTTP"},
        {7, 75, "Other Event: System"},
        {7, 64, "Other Event: <unknown event>"},
        {7, 26, "Other Event: <unknown event>"},
        {8, 64, "Draw Event"},
        {14, 0, "Pre-Create Event"},
        {11, 0, "Unknown Event"},
        {12, 0, "Unknown Event"},
        {13, 0, "Unknown Event"},
        {15, 0, "Unknown Event"},
        {-3, 0, "Unknown Event"},
    };
    for (const auto& c : cases) EXPECT_STREQ(event_name(c.type, c.number), c.name) << c.type << "/" << c.number;
    // The text stays valid until the next call; freeing gives it back.
    const std::string first = event_name(2, 1);
    EXPECT_EQ(first, "Alarm Event for alarm 1");
    event_names_free();
    EXPECT_STREQ(event_name(0, 0), "Create Event");
    event_names_free();
    object_table_free();
}

}  // namespace
