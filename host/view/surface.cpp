/*
 * Keeps a picture in one block, black at first, that is written through row spans and read back by
 * pixel.
 */
#include "view/surface.h"

namespace quvo::host {

OwnedSurface::OwnedSurface(LONG width, LONG height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {}

Surface OwnedSurface::surface() {
  // The row function holds `this`, so the Surface must not outlive this object.
  return Surface{width_, height_, [this](LONG row) {
                   return std::span<uint8_t>(pixels_).subspan(static_cast<size_t>(row) * width_ * 3,
                                                              static_cast<size_t>(width_) * 3);
                 }};
}

std::array<uint8_t, 3> OwnedSurface::At(LONG x, LONG y) const {
  // Turns y over: with height 4, y 0 reads stored row 3.
  const uint8_t* p = &pixels_[(static_cast<size_t>(height_ - 1 - y) * width_ + x) * 3];
  return {p[2], p[1], p[0]};
}

}  // namespace quvo::host
