// runtime/world_services.cpp: the table of the game world's answers, empty until start-up fills it.
#include "runtime/world_services.h"

WorldServices g_world_services;
