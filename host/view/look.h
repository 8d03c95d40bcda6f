// The greys the view shows besides the picture.
#pragma once

#include <pmwin.h>

#include <cstdint>

namespace quvo::host {

// The grey around the picture, and the two greys of the checkerboard under
// transparent pixels, in squares of kCheckerSize screen pixels from the
// picture's corner.
inline constexpr uint8_t kBackdropGrey = 96;
inline constexpr uint8_t kCheckerLight = 204;
inline constexpr uint8_t kCheckerDark = 153;
inline constexpr LONG kCheckerSize = 8;
// The divider of the compare view: a light line between two dark ones.
inline constexpr LONG kDividerWidth = 3;

}  // namespace quvo::host
