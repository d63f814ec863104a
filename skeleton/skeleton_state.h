// skeleton/skeleton_state.h: an instance's skeletal-animation state, as far as instances need it.
//
// Not built yet: skeletal animation itself. skeleton_state_init makes no state (every sprite
// reads as having none) and skeleton_state_destroy has nothing to take apart.
#pragma once

struct SkeletonState;
struct SkeletonAsset;

/// Constructs an instance's skeletal-animation state from a sprite's skeleton data; the state
/// record is allocated here. Null when no state can be made.
SkeletonState* skeleton_state_init(SkeletonAsset* data);
/// Destroys the state's mixer, mix table, hit polygons, skeleton and custom atlases and
/// attachments, and frees the record. Null does nothing.
void skeleton_state_destroy(SkeletonState* state);
