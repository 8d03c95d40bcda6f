// What the view draws into.
#pragma once

#include <pmwin.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quvo::host {

// Where the view draws: 3 bytes a pixel (blue, green, red), row 0 at the
// bottom, as the window system's surfaces hold them.
struct Surface {
  LONG width = 0;
  LONG height = 0;
  std::function<std::span<uint8_t>(LONG row)> row;
};

// A surface that holds its own pixels (for tests, benchmarks and shots).
class OwnedSurface {
 public:
  OwnedSurface(LONG width, LONG height);
  Surface surface();
  // The pixel at a picture-style place: x from the left, y down from the
  // top; red, green, blue.
  std::array<uint8_t, 3> At(LONG x, LONG y) const;
  LONG width() const { return width_; }
  LONG height() const { return height_; }

 private:
  LONG width_;
  LONG height_;
  std::vector<uint8_t> pixels_;
};

}  // namespace quvo::host
