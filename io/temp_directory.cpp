// io/temp_directory.cpp: the folder for temporary files and fresh temporary file names in it.
#include "io/temp_directory.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "runtime/random.h"

namespace {

const char* const TEMP_DIRECTORY_VARIABLE = "TMPDIR";
const char* const TEMP_DIRECTORY_DEFAULT = "/tmp/";
// The longest temporary file name handed out.
constexpr size_t TEMP_FILE_NAME_MAX = 1024;
// Draws before giving up; far more than a folder with a few taken names needs.
constexpr int TEMP_FILE_NAME_ATTEMPTS = 1000;

std::string with_separator(const char* path)
{
    if (!path || !path[0]) return TEMP_DIRECTORY_DEFAULT;
    std::string out = path;
    if (out.back() != '/') out += '/';
    return out;
}

// The default until start-up reads the environment (`temp_directory_init`).
std::string g_temp_directory = TEMP_DIRECTORY_DEFAULT;

}  // namespace

void temp_directory_init() { g_temp_directory = with_separator(std::getenv(TEMP_DIRECTORY_VARIABLE)); }

void temp_directory_set(const char* path) { g_temp_directory = with_separator(path); }

std::string temp_directory_get() { return g_temp_directory; }

std::string temp_file_name_new(int32_t value)
{
    // Bounded, so a generator that repeats itself cannot hang the caller.
    for (int attempt = 0; attempt < TEMP_FILE_NAME_ATTEMPTS; ++attempt) {
        char tail[48];
        std::snprintf(tail, sizeof tail, "%u_%d.tmp", random_int(100000), value);
        std::string name = g_temp_directory + tail;
        if (name.size() > TEMP_FILE_NAME_MAX) return {};
        struct stat st;
        if (lstat(name.c_str(), &st) != 0) return name;
    }
    return {};
}
