// assets/background_builtins.h: the background block of the asset built-ins.
#pragma once

/// Registers the background block: 26 built-ins (byte code links them by table index, so the order
/// and the counts must not change).
void builtins_register_backgrounds();
