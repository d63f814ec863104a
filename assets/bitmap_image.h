// assets/bitmap_image.h: a picture store's bitmap handed out as a 24-bit Image (its colours
// without alpha), the form the background and sprite stores give for a frame's colours.
#pragma once

class Bitmap;
class Image;

/// A new 24-bit image (the caller deletes it) whose pixels are bytes 0, 1 and 2 of the bitmap's
/// words; null for an invalid bitmap or when the image cannot be made.
Image* bitmap_to_image24(const Bitmap& bitmap);
