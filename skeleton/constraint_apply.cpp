// skeleton/constraint_apply.cpp: what a constraint entry of the update order does.
//
// Not built yet: IK, transform and path constraints are not applied. A constraint entry does
// nothing, so the bones it would move keep the world transforms their own local values give.
#include "skeleton/skeleton.h"

void skeleton_apply_constraint(Skeleton* skeleton, const UpdateCacheEntry* entry)
{
    (void)skeleton;
    (void)entry;
}
