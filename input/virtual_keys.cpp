// input/virtual_keys.cpp: seam; virtual keys are not built yet.
#include "input/virtual_keys.h"

void virtual_keys_create() {}

void virtual_keys_update() {}

void virtual_keys_free() {}
