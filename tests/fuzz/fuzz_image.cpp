// The image readers: any bytes through DecodeImage, which recognises PNG,
// JPEG, BMP and PNM by content. The pixel limit is small, so a header that
// declares a huge picture must be refused before anything is allocated
// (ASan's allocation limit catches one that is not). A picture that decodes
// must be well formed, and must come back unchanged through the lossless
// encoders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "image/image.h"

namespace {

using quvo::image::Format;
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

void CheckRoundTrip(const Image& image, Format format) {
  const std::vector<uint8_t> bytes = quvo::image::EncodeImage(image, format);
  Require(quvo::image::SniffFormat(bytes) == format, "an encoded picture is not recognised");
  const Image back = quvo::image::DecodeImage(bytes, {.maxPixels = kMaxPixels});
  Require(back.width == image.width && back.height == image.height, "round trip changed the size");
  Require(back.rgb == image.rgb, "round trip changed the colours");
  // Only PNG holds alpha; it comes back when there was any.
  if (format == Format::Png) Require(back.alpha == image.alpha, "round trip changed alpha");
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
  for (Format format : {Format::Png, Format::Bmp, Format::Ppm}) CheckRoundTrip(image, format);
  // JPEG is lossy; it must still encode and decode to the same size, or
  // refuse in words a side longer than it holds.
  constexpr int kJpegSide = 65500;
  if (image.width > kJpegSide || image.height > kJpegSide) {
    bool refused = false;
    try {
      quvo::image::EncodeImage(image, Format::Jpeg);
    } catch (const quvo::image::ImageError&) {
      refused = true;
    }
    Require(refused, "JPEG took a side longer than it holds");
    return 0;
  }
  const Image jpeg = quvo::image::DecodeImage(quvo::image::EncodeImage(image, Format::Jpeg),
                                              {.maxPixels = kMaxPixels});
  Require(jpeg.width == image.width && jpeg.height == image.height, "JPEG changed the size");
  return 0;
}
