// data/room_layer.cpp: the records of a room's layers and elements, and freeing them with the room.
#include "data/room_layer.h"

#include "data/room.h"

void room_layers_free(Room* room)
{
    (void)room;
}
