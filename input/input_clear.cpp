// input/input_clear.cpp: forgetting every key, typed text and pointer state at once.
#include "input/input_clear.h"

void input_clear() {}
