// assets/sprite_skeleton.cpp: the table of skeletal-animation services sprites use (empty until that layer fills it).
#include "assets/sprite_skeleton.h"

SpriteSkeletonHooks g_sprite_skeleton;
