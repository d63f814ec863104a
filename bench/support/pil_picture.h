#pragma once
// A photo-like test picture made by PIL (python3-pil): smooth gradients, blurred noise, outlined
// ellipses and an alpha ramp, so decoders and croppers see realistic, poorly compressible data.
#include <string>

struct PilPictureShape {
    int side;           // width and height in pixels
    int ellipse_step;   // distance between the ellipses along the diagonal
    int ellipse_width;  // each ellipse's box
    int ellipse_height;
    int outline;        // outline width
    int alpha_turn;     // degrees the alpha ramp is turned
};

// Saves the picture as `<dir>/<stem>.png` (RGBA) and, with `jpeg`, as `<dir>/<stem>.jpg` (RGB,
// quality 90). False when python3 or PIL cannot run.
bool pil_picture_make(const std::string& dir, const std::string& stem, const PilPictureShape& shape, bool jpeg);
