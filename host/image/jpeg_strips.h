// A baseline JPEG made in horizontal strips on several threads: each strip
// coded on its own as a JPEG of its rows, with the same tables and a
// restart marker after every row of MCUs, and the strips' scans joined into
// the one scan of the whole picture. A restart resets what the coder
// carries from one MCU to the next (the DC predictions, the bit buffer), so
// a strip starting afresh is what the whole's coder would write after a
// restart marker. Strips hold a fixed number of rows, so the file's bytes
// do not depend on the number of threads. Internal to the JPEG codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/image.h"

namespace quvo::image::detail::jpeg {

// The rows of a strip: a whole number of MCU rows at every sampling (eight
// at 4:2:0, a multiple of eight restart intervals at any sampling, so that
// the markers need no renumbering). 128 rows of a 6000-pixel photo are some
// 3 ms of one thread: 32 strips at 24 megapixels, enough for 15 cores to
// share well, few enough that one thread in strips is as fast as one call.
inline constexpr int kStripRows = 128;

// Where the parts of one strip's JPEG (SOI, headers, one scan, EOI) lie.
struct StripLayout {
  size_t frameHeight = 0;  // the offset of the frame header's height
  size_t dataStart = 0;    // just past the scan's header
  size_t dataEnd = 0;      // the end marker
};

// Finds the parts of a strip as libjpeg writes it; throws std::logic_error
// where it is not one.
StripLayout FindStripParts(std::span<const uint8_t> jpeg);

// Adds `shift` to the number (0 to 7) of every restart marker in the
// entropy-coded data, so that a strip's markers go on counting where the
// strips before it left off.
void ShiftRestarts(std::span<uint8_t> data, unsigned shift);

// The strips' JPEGs, handed in in order, joined into the picture's.
class StripJoiner {
 public:
  // `mcuRows`: rows of MCUs in each strip but the last.
  StripJoiner(uint32_t height, uint32_t mcuRows, uint32_t strips);

  // The next strip, its restart markers already shifted by its number ×
  // mcuRows.
  void Add(std::span<const uint8_t> jpeg, const StripLayout& layout);
  std::vector<uint8_t> Finish();

 private:
  const uint32_t height_;
  const uint32_t mcuRows_;
  const uint32_t strips_;
  uint32_t added_ = 0;
  std::vector<uint8_t> out_;
};

// The baseline writer (neither optimised nor progressive) in strips of
// `stripRows` rows, a multiple of 16; EncodeJpeg uses kStripRows.
std::vector<uint8_t> EncodeInStrips(const ImageView& image, const WriteOptions& options,
                                    int stripRows);

}  // namespace quvo::image::detail::jpeg
