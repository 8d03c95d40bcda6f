// TIFF files for the image-library tests, written by libtiff itself from
// samples laid out as stored, so that what the library reads is checked
// against another writer.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace quvo::image::test {

// A file written by libtiff from samples laid out as stored: rows of
// interleaved samples (or, for separate planes, all of one plane's rows
// before the next's), each row padded to a byte, 16-bit samples in this
// machine's order.
struct TiffFields {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 8;
  uint16_t samples = 3;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = PREDICTOR_NONE;
  bool separate = false;
  uint32_t tileSize = 0;      // square tiles of this size; 0: strips
  uint32_t rowsPerStrip = 0;  // 0: libtiff's choice
  std::vector<uint16_t> extraSamples = {};
  std::vector<uint16_t> colourMap = {};  // red, green, blue, 2^bits each
  const char* mode = "w";                // "wb": big-endian, "w8": BigTIFF
  Bytes data = {};
  std::function<void(TIFF*)> more = {};  // further fields
  int pages = 1;                         // later pages repeat the first at half the width
};

Bytes MakeTiff(const TiffFields& f);

// 8-bit samples made 16-bit, each byte twice: the value × 257, the same in
// either byte order.
Bytes Doubled(const Bytes& samples);

// The file MakeTiff makes, its strips (or tiles) as libtiff coded them
// changed by `change` and written again raw: a damaged strip among whole
// ones. One page.
Bytes MakeTiffWithChunks(const TiffFields& f,
                         const std::function<void(uint32_t chunk, Bytes& coded)>& change);

// A path for a file of the test's own in the tests' temporary folder.
std::string TempPath(const char* name);
Bytes ReadFile(const std::string& path);

}  // namespace quvo::image::test
