#pragma once

// The splash artwork, rendered when the program was built at the splash
// window's size: rows of RGB pixels, no padding.

namespace pairsweep {

extern const int splash_picture_width;
extern const int splash_picture_height;
extern const unsigned char splash_picture_rgb[];

}  // namespace pairsweep
