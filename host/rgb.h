// A colour as the host names it to a person and to the plug-in: red, green,
// blue, whatever order a picture's bytes hold them in.
#pragma once

#include <cstdint>

namespace quvo::host {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

}  // namespace quvo::host
