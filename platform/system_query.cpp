// platform/system_query.cpp: questions about the machine and the user, answered from SDL,
// sysfs, /proc and the C library.
#include "platform/system_query.h"

#include <SDL.h>
#include <cpuid.h>
#include <dirent.h>
#include <fnmatch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "platform/sdl_window.h"

namespace {

// No answer is cached: a query that consults the system does so again at each call, and a failed
// read becomes a fixed fallback or a false result. Two helpers carry shared work. display_dpi
// serves both axes, and attributes_of gives the single-path query and the directory listing the
// same attribute bits, so both agree on what is hidden, read-only or a folder. The version and
// language queries come down to parsing one short text.
constexpr float DPI_DEFAULT = 96.0f;
// processor_brand returns this text as it stands, padding included, while a brand read from the
// processor loses its outer spaces.
const char* const BRAND_DEFAULT = "Unknown CPU     ";  // 16 characters

float display_dpi(bool vertical)
{
    // The display can only be asked while SDL's video subsystem runs, and this query does not
    // start it.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return DPI_DEFAULT;
    float h = 0, v = 0;
    if (SDL_GetDisplayDPI(0, nullptr, &h, &v) != 0) return DPI_DEFAULT;
    const float d = vertical ? v : h;
    return d > 0 ? d : DPI_DEFAULT;
}

// False both when the file cannot be opened and when it does not begin with a number, as the
// extraction fails either way.
bool read_int_file(const std::string& path, int& out)
{
    std::ifstream f(path);
    return bool(f >> out);
}

}  // namespace

float display_dpi_x() { return display_dpi(false); }
float display_dpi_y() { return display_dpi(true); }

void processor_counts(int32_t& cores, int32_t& logical)
{
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    logical = configured > 0 ? int32_t(configured) : 1;
    // Threads of one core share a pair, so the set counts them once; the package is part of the
    // key because core numbers can repeat between packages. Eight logical processors with two
    // threads per core give four pairs.
    std::set<std::pair<int, int>> seen;
    for (int32_t i = 0; i < logical; ++i) {
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/topology/";
        int core = 0, package = 0;
        // One unreadable entry abandons the whole count, since a partial set would give too few
        // cores.
        if (!read_int_file(base + "core_id", core) || !read_int_file(base + "physical_package_id", package)) {
            cores = logical;
            return;
        }
        seen.insert({package, core});
    }
    cores = seen.empty() ? logical : int32_t(seen.size());
}

double os_version_from_release(const char* release)
{
    // strtol would accept leading spaces or a sign, so the first character must be a digit; the
    // same test guards the minor number.
    if (!release || !std::isdigit(static_cast<unsigned char>(*release))) return -1;
    char* end = nullptr;
    const long major = std::strtol(release, &end, 10);
    if (*end != '.' || !std::isdigit(static_cast<unsigned char>(end[1]))) return -1;
    const long minor = std::strtol(end + 1, nullptr, 10);
    // A minor number above 65535 would spill into the major part of the result. "6.1.0-18-amd64"
    // gives 6 × 65536 + 1 = 393217.
    if (major > 65535 || minor > 65535) return -1;
    return double(major) * OS_VERSION_MAJOR_FACTOR + double(minor);
}

double os_version_number()
{
    utsname u{};
    if (uname(&u) != 0) return -1;
    return os_version_from_release(u.release);
}

std::string language_code()
{
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as unset, and the next name is tried.
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return LANGUAGE_CODE_DEFAULT;
    std::string code;
    // "de_DE.UTF-8" stops at '_' and gives "de"; "C.UTF-8" gives the single letter "c", which is
    // too short and becomes the default.
    for (const char* p = value; *p && *p != '_' && *p != '.' && *p != '@'; ++p) {
        if (!std::isalpha(static_cast<unsigned char>(*p)) || code.size() >= 3) return LANGUAGE_CODE_DEFAULT;
        code += char(std::tolower(static_cast<unsigned char>(*p)));
    }
    // "C" and "POSIX" name no language.
    if (code.size() < 2 || code == "posix") return LANGUAGE_CODE_DEFAULT;
    return code;
}

std::string locale_language_name() { return language_code(); }

bool network_connected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // getifaddrs can list an interface without an address, so the pointer is tested before the
        // family is read.
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        found = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
    }
    freeifaddrs(list);
    return found;
}

bool window_has_focus(const PlatformWindow* window)
{
    return window && window->sdl && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

namespace {

// -1 means that stat failed, which keeps a missing entry apart from one with no bits set (0).
// `name` is the last component of `path` and serves only the hidden test.
int32_t attributes_of(const char* path, const char* name)
{
    struct stat st{};
    if (stat(path, &st) != 0) return -1;
    int32_t bits = 0;
    // access asks about the user running the process, so the answer covers more than the entry's
    // mode bits.
    if (access(path, W_OK) != 0) bits |= FILE_ATTRIBUTE_READ_ONLY;
    if (name[0] == '.') bits |= FILE_ATTRIBUTE_HIDDEN;
    if (S_ISDIR(st.st_mode)) bits |= FILE_ATTRIBUTE_FOLDER;
    return bits;
}

}  // namespace

int32_t file_attributes_get(const char* path)
{
    if (!path || !*path) return 0;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Trailing slashes are gone by now, so "/home/u/.config/" yields the name ".config" and counts
    // as hidden. A lone "/" is kept and yields an empty name.
    const size_t slash = p.rfind('/');
    const int32_t bits = attributes_of(p.c_str(), p.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    return bits < 0 ? 0 : bits;
}

void file_find_first(std::vector<std::string>& names, const char* pattern, int32_t mask)
{
    if (!pattern || !*pattern) return;
    const std::string p = pattern;
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string glob = slash == std::string::npos ? p : p.substr(slash + 1);
    // fnmatch would demand a dot in the name, leaving out entries without an extension.
    if (glob == "*.*") glob = "*";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (fnmatch(glob.c_str(), name, 0) != 0) continue;
        const int32_t bits = attributes_of((folder + "/" + name).c_str(), name);
        if (bits < 0) continue;  // nothing there any more (a dangling link): not listed
        const bool is_folder = (bits & FILE_ATTRIBUTE_FOLDER) != 0;
        // Mask 0 lists files of any attributes but no folders, 0x10 adds the folders, and 2 lists
        // only hidden files.
        const bool match = is_folder ? (mask & FILE_ATTRIBUTE_FOLDER) != 0
                                     : ((mask & ~FILE_ATTRIBUTE_FOLDER) == 0 || (bits & mask & FILE_ATTRIBUTE_MASK) != 0);
        if (match) names.push_back(name);
    }
    closedir(dir);
}

std::string processor_brand()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0x80000000 answers the highest extended leaf in `a`; the brand needs the three leaves
    // up to 0x80000004.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return BRAND_DEFAULT;
    // 48 bytes of text and one that stays zero, so the text is terminated even when the processor
    // fills all 48.
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned r[4] = {};
        __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
        std::memcpy(brand + 16 * leaf, r, 16);
    }
    std::string s = brand;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? BRAND_DEFAULT : s.substr(first);
}

bool memory_status(uint64_t& total_bytes, int32_t& load_percent)
{
    std::ifstream f("/proc/meminfo");
    std::string key;
    uint64_t value = 0, total = 0, available = 0;
    bool have_total = false, have_available = false;
    std::string unit;
    while (f >> key >> value) {
        // Drops the rest of the line, normally the unit, so that the next read starts at a key.
        std::getline(f, unit);
        if (key == "MemTotal:") { total = value; have_total = true; }
        if (key == "MemAvailable:") { available = value; have_available = true; }
    }
    if (!have_total || total == 0) return false;
    total_bytes = total * 1024;
    // With 16000 total and 4000 available the load is 75. The comparison keeps the unsigned
    // subtraction from wrapping.
    load_percent = have_available && available <= total ? int32_t((total - available) * 100 / total) : 0;
    return true;
}

int32_t os_is_wow64() { return 0; }

double os_type_get() { return 0.0; }

int32_t os_query_stub() { return 0; }

int32_t text_format_bounded(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    // vsnprintf answers the length the full text needs without its terminator, so a length equal
    // to `size` did not fit: with size 4, "abc" gives 3 and "abcd" gives -1.
    return n < 0 || size_t(n) >= size ? -1 : n;
}
