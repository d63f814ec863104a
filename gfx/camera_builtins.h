// gfx/camera_builtins.h: the 47 camera and view built-ins.
#pragma once

/// Registers the camera and view built-ins in their fixed order (once per process: a second call
/// finds them registered and does nothing).
void camera_builtins_register();
