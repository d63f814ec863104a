// platform/file_open.cpp: opening a file by its UTF-8 path.
#include "platform/file_open.h"

FILE* file_open_utf8(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr || path[0] == '\0')
        return nullptr;
    // Paths are UTF-8 bytes on this platform, so the C runtime takes them as they are.
    return fopen(path, mode);
}
