#pragma once
// The two adapter circuit pictures built into the program: "Adapter 1" with
// two NPN transistors, "Adapter 2" with two 2N7000 MOSFETs.

#include <QString>

#include "ui/assets/jpeg_picture.h"

namespace thermo {

inline constexpr int kAdapterPictureWidth = 750;
inline constexpr int kAdapterPictureHeight = 270;

// The resource path of picture 1 or 2 (":/pictures/adapter1.jpg",
// ":/pictures/adapter2.jpg"); an empty string for any other number.
QString adapterPicturePath(int number);

// Reads picture 1 or 2 from the program's resources and decodes it. Any other
// number, or a resource that cannot be read or decoded, gives an error naming
// the picture.
JpegPicture loadAdapterPicture(int number);

}  // namespace thermo
