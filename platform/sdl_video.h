// platform/sdl_video.h: starting and stopping SDL's video subsystem (counted, so nested users can share it).
#pragma once
#include <string>

/// Starts SDL's video subsystem (and its event queue) on the first call; later calls only count.
/// False, with `why` holding SDL's message, when no video driver can start.
[[nodiscard]] bool sdl_video_start(std::string& why);
/// Undoes one successful `sdl_video_start`; the last one shuts the subsystem down.
void sdl_video_stop();
/// Name of the video driver in use ("offscreen", "x11", ...), or "" when video is not started.
const char* sdl_video_driver();
