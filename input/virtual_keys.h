// input/virtual_keys.h: on-screen areas that act as keys. Seam: the table is not made yet, so
// creating, freeing and the per-frame update do nothing.
#pragma once

/// Makes the table; called by input start-up.
void virtual_keys_create();
/// The per-frame update, after the gamepad poll; live input only.
void virtual_keys_update();
/// Frees the table; called by input shut-down.
void virtual_keys_free();
