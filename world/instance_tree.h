// world/instance_tree.h: keeping an instance's entry in the collision tree current.
//
// Seam: the collision tree does not exist yet. `instance_tree_touch` does nothing and
// `instance_tree_remove` only forwards to the instance hook (which does nothing either); the
// collision tree fills both in.
#pragma once

struct Instance;

/// Moves the instance's entry when the tree is in use and the instance takes part.
void instance_tree_touch(Instance* instance);
/// Takes the instance out of the tree.
void instance_tree_remove(Instance* instance);
