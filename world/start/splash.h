// world/start/splash.h: the splash picture shown for five frames at start-up, before the first room.
#pragma once

/// The splash file's name in the game folder.
inline constexpr const char* SPLASH_FILE_NAME = "splash.png";

/// True when the header's splash flag is set, or the game folder holds the splash file.
bool splash_available();
/// Nothing with the no-splash option or without a splash; else five frames of the picture,
/// letter-boxed on opaque black, with texture interpolation on (restored afterwards).
void splash_show();
/// Frame 0 or more: makes the texture once (the built-in picture under the header flag, else the
/// file) and draws it letter-boxed over the window; -1 frees what was made. Every call with a
/// frame after the first waits 500 ms.
void splash_draw(int frame);
/// The letter-box of a w x h picture in a W x H window: left, top, right, bottom in window pixels.
void splash_letterbox(int window_w, int window_h, int w, int h, float out[4]);
/// Milliseconds waited after each frame but the first (tests set 0).
extern int g_splash_wait_ms;
