// input/gestures.cpp: seam; gestures are not recognised yet.
#include "input/gestures.h"

void gestures_update() {}
