// A picture of one value in every byte, for tests of what holds pictures
// (the history, the editor's document) rather than what is in them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace quvo::test {

// `side` × 1 pixels, every byte `v`: 3 × side bytes.
inline image::Image Flat(int side, uint8_t v) {
  image::Image picture;
  picture.width = side;
  picture.height = 1;
  picture.rgb.assign(static_cast<size_t>(side) * 3, v);
  return picture;
}

}  // namespace quvo::test
