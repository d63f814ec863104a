// skeleton/skeleton_state.cpp: an instance's skeletal-animation state, as far as instances need it.
#include "skeleton/skeleton_state.h"

// Skeletal animation is not built yet: no sprite gets a state.
SkeletonState* skeleton_state_init(SkeletonAsset* data)
{
    (void)data;
    return nullptr;
}

// No state is ever made (see skeleton_state_init), so there is nothing to destroy.
void skeleton_state_destroy(SkeletonState* state)
{
    (void)state;
}
