// io/temp_directory.cpp: the folder for temporary files.
#include "io/temp_directory.h"

#include <cstdlib>

namespace {

const char* const TEMP_DIRECTORY_VARIABLE = "TMPDIR";
const char* const TEMP_DIRECTORY_DEFAULT = "/tmp/";

std::string with_separator(const char* path)
{
    if (!path || !path[0]) return TEMP_DIRECTORY_DEFAULT;
    std::string out = path;
    if (out.back() != '/') out += '/';
    return out;
}

// Read from the environment at load, so the folder is right before start-up runs.
std::string g_temp_directory = with_separator(std::getenv(TEMP_DIRECTORY_VARIABLE));

}  // namespace

void temp_directory_set(const char* path) { g_temp_directory = with_separator(path); }

std::string temp_directory_get() { return g_temp_directory; }
