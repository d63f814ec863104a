// world/instance_tree.cpp: the instance collision tree, its upkeep, the collision-event pass and the tree-query callbacks.
#include "world/instance_tree.h"

#include "runtime/instance.h"

void instance_tree_touch(Instance*) {}
void instance_tree_update(Instance*, const int32_t*) {}
void instance_tree_remove(Instance* instance) { g_instance_world.tree_remove(instance); }
