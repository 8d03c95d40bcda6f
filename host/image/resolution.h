// Resolutions in pixels per metre, as PNG's pHYs chunk and BMP's header hold
// them, and back. Internal to the library.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "image/image.h"

namespace quvo::image::detail {

// Per inch when a whole number of dots per inch gives exactly these (2835
// is 72 dpi), else per centimetre when whole there, else per inch; none
// when either is 0.
std::optional<Resolution> ResolutionFromPixelsPerMetre(uint32_t x, uint32_t y);

// A resolution per inch or per centimetre in whole pixels per metre; none
// for an aspect ratio alone, or where a side rounds to 0 or passes 2^31 - 1.
std::optional<std::array<uint32_t, 2>> PixelsPerMetreOf(const Resolution& resolution);

}  // namespace quvo::image::detail
