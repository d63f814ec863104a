// platform/file_open.h: opening a file by its UTF-8 path, outside the game's sandboxed file areas.
#pragma once
#include <cstdio>

/// Opens `path` (UTF-8) with the C runtime `mode`; null when it cannot be opened.
/// Seam: no sandbox mapping or save/game area resolution is done here (the file
/// subsystem adds those for script-facing files; the log files need none).
FILE* file_open_utf8(const char* path, const char* mode);
