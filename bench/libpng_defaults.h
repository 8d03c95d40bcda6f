// The benchmarks' measure for a PNG: what libpng writes for the same rows
// with everything left as it comes (zlib level 6; for 8-bit grey and colour
// every filter tried on every row, for palettes and grey below 8 bits none).
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace quvo::bench {

// A PNG's rows, palette and tRNS as its writer stored them, untransformed.
struct StoredRows {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 8, colourType = 0;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  std::vector<uint8_t> rows;
  size_t rowBytes = 0;
};

StoredRows ReadStoredRows(const std::vector<uint8_t>& file);

// libpng's defaults writing exactly these rows, palette and tRNS.
std::vector<uint8_t> LibpngDefaults(const StoredRows& stored);

// The PNG file of `image`'s RGB rows as they are (its alpha not written).
std::vector<uint8_t> LibpngDefaults(const image::Image& image);

}  // namespace quvo::bench
