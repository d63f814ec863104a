// world/instance_tree.cpp: keeping an instance's entry in the collision tree current.
#include "world/instance_tree.h"

#include "runtime/instance.h"

void instance_tree_touch(Instance*) {}

void instance_tree_remove(Instance* instance) { g_instance_world.tree_remove(instance); }
