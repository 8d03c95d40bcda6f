// The host's picture as the plug-in sees it: blue, green, red, row 0 at the
// bottom, in a buffer the host owns and releases with free (the module hands
// over buffers it allocated with malloc). Turning files' images into it and
// back, choosing the transparent colour, and the built-in sample.
#pragma once

#include <pmwin.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "image/image.h"

namespace quvo::host {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct FreeDeleter {
  void operator()(BYTE* p) const noexcept { std::free(p); }
};
using PixelBuffer = std::unique_ptr<BYTE[], FreeDeleter>;

struct HostImage {
  PixelBuffer pixels;
  LONG width = 0;
  LONG height = 0;
};

// The picture in the plug-in's layout; pixels with alpha 0 take the colour
// `transparent`. Throws std::bad_alloc when the buffer cannot be had.
HostImage ToHostImage(const image::Image& picture, Rgb transparent);

// Puts the delivered pixels (as many as `picture` has, in the plug-in's
// layout) into `picture` in place, except where its alpha is 0: those keep
// their own colour and alpha.
void TakeDelivered(image::Image& picture, const BYTE* delivered);

// A colour that no pixel of the picture shows, fully transparent pixels not
// counted, as FindAbsentColour in absent_colour.h finds it; none when every
// colour is there.
std::optional<Rgb> FindAbsentColour(const image::Image& picture);

// The built-in sample: a small landscape whose sun is painted in
// kSampleTransparent, a colour found nowhere else in it.
inline constexpr Rgb kSampleTransparent{255, 204, 0};
inline constexpr int kSampleWidth = 480;
inline constexpr int kSampleHeight = 320;
image::Image MakeSamplePicture();

}  // namespace quvo::host
