// assets/asset_constants.cpp: the named constants of sprites and backgrounds: bounding-box modes
// and mask shapes of collision masks, speed types of sprite animation, and the kinds of
// gradient backgrounds.
#include "assets/asset_constants.h"

#include "assets/sprite.h"
#include "assets/sprite_mask.h"
#include "runtime/constants.h"

namespace {

constexpr NamedConstant PICTURES[] = {
    {"bbox_automatic", BBOX_AUTOMATIC},
    {"bbox_full_image", BBOX_FULL_IMAGE},
    {"bbox_manual", BBOX_MANUAL},
    {"mask_precise", MASK_PRECISE},
    {"mask_rectangle", MASK_RECTANGLE},
    {"mask_ellipse", MASK_ELLIPSE},
    {"mask_diamond", MASK_DIAMOND},
    {"sprite_speed_per_second", 0},
    {"sprite_speed_per_frame", 1},
    {"gradient_horizontal", 0},
    {"gradient_vertical", 1},
    {"gradient_rectangle", 2},
    {"gradient_ellipse", 3},
    {"gradient_double_horizontal", 4},
    {"gradient_double_vertical", 5},
};

}  // namespace

void constants_register_pictures() { constants_add_table(PICTURES); }
