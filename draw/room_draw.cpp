// draw/room_draw.cpp: drawing the current room at the end of a game step.
#include "draw/room_draw.h"

void room_draw(Room*) {}
