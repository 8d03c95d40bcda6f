// The benchmarks' pictures, top-down RGB as a file holds them: the effect's
// bands, and a photo (the EXIF test suite's landscape, mirrored into tiles;
// noise over gradients where the suite is not there).
#pragma once

#include "image/image.h"

namespace quvo::bench {

enum class Kind { Bands, Photo };
const char* KindName(Kind kind);

struct Size {
  int width, height;
};
// 4000 x 3000 at 12, 6000 x 4000 at 24, 10000 x 10000 at 100.
Size SizeOf(int megapixels);

image::Image Bands(Size size);
image::Image Photo(Size size);

// The picture last asked for, kept while the benchmarks of one picture run.
const image::Image& Picture(Kind kind, int megapixels);

}  // namespace quvo::bench
