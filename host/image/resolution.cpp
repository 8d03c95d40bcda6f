/*
 * Converts resolutions between whole pixels per metre and the library's units, choosing on the way
 * in the unit that gives the tidiest numbers that still convert back exactly.
 */
#include "image/resolution.h"

#include <cmath>

namespace quvo::image::detail {

namespace {

constexpr double kMetresPerInch = 0.0254;

// The whole number of dots per inch that gives exactly this many per metre.
std::optional<double> WholeDpi(uint32_t perMetre) {
  // 2835 gives 72.009, so 72, and 72 / 0.0254 rounds back to 2835. 2800 gives 71, which comes back
  // as 2795, so it has no whole dpi.
  const double dpi = std::round(perMetre * kMetresPerInch);
  if (dpi >= 1 && std::llround(dpi / kMetresPerInch) == perMetre) return dpi;
  return std::nullopt;
}

}  // namespace

std::optional<Resolution> ResolutionFromPixelsPerMetre(uint32_t x, uint32_t y) {
  if (x == 0 || y == 0) return std::nullopt;
  const std::optional<double> dpiX = WholeDpi(x), dpiY = WholeDpi(y);
  // One unit serves both sides, so both must pass; 2800 by 2800 falls through to 28 per
  // centimetre.
  if (dpiX && dpiY) return Resolution{.x = *dpiX, .y = *dpiY, .unit = Resolution::Unit::Inch};
  if (x % 100 == 0 && y % 100 == 0)
    return Resolution{.x = x / 100.0, .y = y / 100.0, .unit = Resolution::Unit::Centimetre};
  return Resolution{
      .x = x * kMetresPerInch, .y = y * kMetresPerInch, .unit = Resolution::Unit::Inch};
}

std::optional<std::array<uint32_t, 2>> PixelsPerMetreOf(const Resolution& resolution) {
  double x = resolution.x, y = resolution.y;
  switch (resolution.unit) {
    case Resolution::Unit::Inch:
      x /= kMetresPerInch;
      y /= kMetresPerInch;
      break;
    case Resolution::Unit::Centimetre:
      x *= 100;
      y *= 100;
      break;
    case Resolution::Unit::None:
      return std::nullopt;
  }
  constexpr double kLargest = 2147483647;  // both formats' numbers stop at 2^31 - 1
  // The negation also refuses NaN, and testing before llround keeps the casts within range.
  if (!(x >= 0.5 && y >= 0.5 && x <= kLargest && y <= kLargest)) return std::nullopt;
  return std::array<uint32_t, 2>{static_cast<uint32_t>(std::llround(x)),
                                 static_cast<uint32_t>(std::llround(y))};
}

}  // namespace quvo::image::detail
