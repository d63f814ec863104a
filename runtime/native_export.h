// runtime/native_export.h: marks the player's entry points for native code.
//
// A native library a game loads calls these functions by name: they have C linkage and default
// visibility, and the player exports them (world/native_entry_points.txt lists every one; the
// link keeps their objects and puts them in the dynamic symbol table). Mark the declaration in the
// header; the definition takes the linkage from it.
#pragma once

#define NATIVE_EXPORT extern "C" __attribute__((visibility("default")))
