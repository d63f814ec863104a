// draw/room_draw.h: drawing the current room at the end of a game step.
#pragma once

struct Room;

/// Draws the room: backgrounds, tiles, instances and views.
/// Seam: there is no drawing yet, so nothing is drawn; the drawing subsystem fills it in.
void room_draw(Room* room);
