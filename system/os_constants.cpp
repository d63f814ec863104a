// system/os_constants.cpp: the named constants of the operating-system built-in family: kinds of
// operating system (this platform is 0), device and browser, the display orientations, and the
// groups that only the older or only the newer files know.
#include "system/os_constants.h"

#include <cstddef>

#include "runtime/constants.h"
#include "runtime/format_flags.h"

namespace {

struct Named {
    const char* name;
    double value;
};

// Kinds of operating system: this desktop platform answers 0 wherever the kind is asked.
constexpr Named OS_KINDS[] = {
    {"os_unknown", -1}, {"os_desktop_linux", 0}, {"os_desktop_other", 1}, {"os_desktop_third", 2},
    {"os_handheld_a", 3}, {"os_handheld_b", 4}, {"os_console", 5}, {"os_browser", 6},
};
constexpr Named DEVICE_KINDS[] = {
    {"device_desktop", 0}, {"device_tablet", 1}, {"device_phone", 2}, {"device_emulator", 3},
};
constexpr Named BROWSER_KINDS[] = {
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_first", 1}, {"browser_second", 2},
    {"browser_third", 3}, {"browser_fourth", 4}, {"browser_fifth", 5},
};
// The group of six taken from a table: display orientations.
constexpr Named ORIENTATIONS[] = {
    {"display_landscape", 0}, {"display_landscape_flipped", 1}, {"display_portrait", 2},
    {"display_portrait_flipped", 3}, {"display_orientation_any", 4}, {"display_orientation_unknown", 5},
};
// Only older files: the legacy names of the first two operating-system kinds.
constexpr Named OLDER_ONLY[] = {{"os_legacy_desktop", 0}, {"os_legacy_other", 1}};
// Only newer files: the results of a platform permission request.
constexpr Named NEWER_ONLY[] = {{"os_permission_denied", -1}, {"os_permission_unknown", 0}, {"os_permission_granted", 1}};

template <size_t N>
void add(const Named (&group)[N])
{
    for (const Named& c : group) constant_add_real(c.name, c.value);
}

}  // namespace

void constants_register_os()
{
    add(OS_KINDS);
    add(DEVICE_KINDS);
    add(BROWSER_KINDS);
    add(ORIENTATIONS);
}

void constants_register_os_groups()
{
    if (g_format.new_systems) add(NEWER_ONLY);
    else add(OLDER_ONLY);
}
