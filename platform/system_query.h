// platform/system_query.h: questions about the machine and the user: display density,
// processors, the system's version, the user's language, the network, window focus, file
// attributes, directory listings and a description of the processor and memory.
//
// The queries never fail: each falls back to a fixed answer (96 dots per inch, the system's
// processor count, -1, a default language, false). Texts are UTF-8. See docs/platform.md,
// "System queries and actions", for where each answer comes from on Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlatformWindow;

/// Attribute bits of a directory entry.
enum : int32_t {
    FILE_ATTRIBUTE_READ_ONLY = 1,
    FILE_ATTRIBUTE_HIDDEN = 2,
    FILE_ATTRIBUTE_SYSTEM = 4,
    FILE_ATTRIBUTE_FOLDER = 0x10,
    FILE_ATTRIBUTE_ARCHIVE = 0x20,
    FILE_ATTRIBUTE_MASK = 0x37,
};

/// The multiplier of the major version in `os_version_number`.
inline constexpr double OS_VERSION_MAJOR_FACTOR = 65536.0;
/// The language code given when the environment names none.
inline constexpr const char* LANGUAGE_CODE_DEFAULT = "en";

/// Dots per inch of the first display (`SDL_GetDisplayDPI`); 96 when video is not running or
/// the driver cannot tell.
float display_dpi_x();
float display_dpi_y();
/// Processor cores (distinct core and package pairs of the sysfs topology) and logical
/// processors (configured processors); both the logical count when the topology is unreadable.
void processor_counts(int32_t& cores, int32_t& logical);
/// The kernel release's major × OS_VERSION_MAJOR_FACTOR + minor; -1 when it cannot be read.
double os_version_number();
/// The same from a release text such as "6.1.0-18-amd64"; -1 when it does not start with
/// "major.minor".
double os_version_from_release(const char* release);
/// The user's language: the letters before '_', '.' or '@' of the first non-empty of LC_ALL,
/// LC_MESSAGES and LANG, in lower case, when they are 2 or 3 ASCII letters; otherwise
/// LANGUAGE_CODE_DEFAULT ("C" and "POSIX" included).
std::string language_code();
/// The ISO 639 name of the user's language: the same text as `language_code`.
std::string locale_language_name();
/// True when an interface other than loopback is up and has an IPv4 or IPv6 address.
bool network_connected();
/// True when the window exists and has SDL's input focus.
bool window_has_focus(const PlatformWindow* window);
/// The attribute bits of the entry at `path` (links followed): read-only when the user may not
/// write it, hidden for a name beginning with '.', folder; system and archive are never set.
/// 0 when nothing is there.
int32_t file_attributes_get(const char* path);
/// Adds to `names` the entries of the folder of `pattern` whose names match its last component
/// (`fnmatch`, case-sensitive; "*.*" matches every name) and the attribute mask: a folder when
/// the mask has 0x10; another entry when the mask has no bit but 0x10, or shares one of its
/// attribute bits (within 0x37). "." and ".." are never added. Listing order is the folder's.
void file_find_first(std::vector<std::string>& names, const char* pattern, int32_t mask);
/// The processor's brand text (48 bytes of the extended identification leaves, trimmed), or a
/// fixed 16-character default when the processor does not report one.
std::string processor_brand();
/// Total physical memory in bytes and the memory load in per cent (from /proc/meminfo); false
/// when it cannot be read.
bool memory_status(uint64_t& total_bytes, int32_t& load_percent);
/// 0: a 64-bit program on a 64-bit system.
int32_t os_is_wow64();
/// The operating-system type code of this platform.
double os_type_get();
/// 0: a platform query with no answer here.
int32_t os_query_stub();
/// Bounded formatting: the formatted length, or -1 when it did not fit in `size` bytes.
int32_t text_format_bounded(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
