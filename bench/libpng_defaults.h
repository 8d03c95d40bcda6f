// The benchmarks' measure for a PNG: what libpng writes for the same pixels
// with everything left as it comes (every filter tried on every row, zlib
// level 6).
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace quvo::bench {

// The PNG file of `image`'s RGB rows as they are (its alpha not written).
std::vector<uint8_t> LibpngDefaults(const image::Image& image);

}  // namespace quvo::bench
