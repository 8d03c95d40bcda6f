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
#include <span>
#include <vector>

#include "image/image.h"
#include "rgb.h"

namespace quvo::host {

struct FreeDeleter {
  void operator()(BYTE* p) const noexcept { std::free(p); }
};
using PixelBuffer = std::unique_ptr<BYTE[], FreeDeleter>;

// The pixels the plug-in is handed: a buffer of their own, or a picture's
// own storage turned in place, until the effect delivers a buffer that
// replaces them.
class HostImage {
 public:
  HostImage() = default;
  HostImage(PixelBuffer pixels, LONG width, LONG height)
      : width(width), height(height), buffer_(std::move(pixels)) {}
  HostImage(std::vector<uint8_t> turned, LONG width, LONG height)
      : width(width), height(height), turned_(std::move(turned)) {}

  // width × height × 3 bytes; null once released.
  BYTE* pixels() { return buffer_ ? buffer_.get() : turned_.empty() ? nullptr : turned_.data(); }
  const BYTE* pixels() const { return const_cast<HostImage*>(this)->pixels(); }
  size_t size() const { return static_cast<size_t>(width) * static_cast<size_t>(height) * 3; }
  // The effect's buffer in place of these pixels, which are freed.
  void Adopt(PixelBuffer delivered);
  void Release();

  LONG width = 0;
  LONG height = 0;

 private:
  PixelBuffer buffer_;
  std::vector<uint8_t> turned_;
};

// The picture in the plug-in's layout; pixels with alpha 0 take the colour
// `transparent`. Throws std::bad_alloc when the buffer cannot be had.
HostImage ToHostImage(const image::Image& picture, Rgb transparent);

// The same without a copy: the picture's own pixels turned in place and
// taken from it (`picture.rgb` is left empty; its alpha stays). The own
// colours of the pixels with alpha 0 are returned in `clearColours`, three
// bytes each in the order of the picture's pixels, for RestoreClear.
HostImage TakeAsHostImage(image::Image& picture, Rgb transparent,
                          std::vector<uint8_t>& clearColours);

// Puts back into `image` (delivered, in the plug-in's layout) the own
// colours of the pixels whose alpha (top row first) is 0, as
// TakeAsHostImage kept them.
void RestoreClear(HostImage& image, std::span<const uint8_t> alpha,
                  std::span<const uint8_t> clearColours);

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
