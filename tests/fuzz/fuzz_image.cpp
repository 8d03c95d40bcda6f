// The image readers: any bytes through DecodeImage, which recognises every
// format of the table by content. The pixel limit is small, so a header that
// declares a huge picture must be refused before anything is allocated
// (ASan's allocation limit catches one that is not). A picture that decodes
// must be well formed, and must go through every writer of the table: back
// unchanged from a lossless one, its size kept by a lossy one, and refused in
// words only where a side is longer than the format holds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "image/formats.h"
#include "image/image.h"

namespace {

using quvo::image::FormatRecord;
using quvo::image::Image;

constexpr uint64_t kMaxPixels = 1u << 16;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_image: %s\n", what);
  std::abort();
}

void CheckShape(const Image& image) {
  Require(image.width > 0 && image.height > 0, "a decoded picture without pixels");
  const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  Require(pixels <= kMaxPixels, "a picture past the pixel limit was decoded");
  Require(image.rgb.size() == pixels * 3, "rgb is not width x height x 3 bytes");
  Require(image.alpha.empty() || image.alpha.size() == pixels, "alpha of the wrong size");
}

// Whether two pictures' alpha is the same, none being opaque everywhere.
bool SameAlpha(const Image& a, const Image& b) {
  const auto opaque = [](const Image& image) {
    return std::all_of(image.alpha.begin(), image.alpha.end(), [](uint8_t v) { return v == 255; });
  };
  if (a.alpha.empty() || b.alpha.empty()) return opaque(a) && opaque(b);
  return a.alpha == b.alpha;
}

void CheckWritten(const Image& image, const FormatRecord& format) {
  if (static_cast<uint32_t>(image.width) > format.largestSide ||
      static_cast<uint32_t>(image.height) > format.largestSide) {
    bool refused = false;
    try {
      quvo::image::EncodeImage(image, format.format);
    } catch (const quvo::image::ImageError&) {
      refused = true;
    }
    Require(refused, "a writer took a side longer than its format holds");
    return;
  }
  const std::vector<uint8_t> bytes = quvo::image::EncodeImage(image, format.format);
  Require(quvo::image::SniffFormat(bytes) == format.readBy.value_or(format.format),
          "an encoded picture is not recognised");
  const Image back = quvo::image::DecodeImage(bytes, {.maxPixels = kMaxPixels});
  Require(back.width == image.width && back.height == image.height, "writing changed the size");
  if (format.quality == quvo::image::Quality::Always) return;  // lossy
  // Colours a format lacks (PGM's, PBM's greys) are told of; what is not
  // told of comes back.
  if (format.loses && format.loses(image)) return;
  Require(back.rgb == image.rgb, "round trip changed the colours");
  if (format.writes.alpha) Require(SameAlpha(back, image), "round trip changed alpha");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image image;
  try {
    image = quvo::image::DecodeImage(std::span(data, size), {.maxPixels = kMaxPixels});
  } catch (const quvo::image::ImageError&) {
    return 0;  // refused, in words: what a bad file should get
  }
  CheckShape(image);
  for (const FormatRecord* format : quvo::image::Formats())
    if (format->encode) CheckWritten(image, *format);
  return 0;
}
