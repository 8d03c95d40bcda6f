// The pattern a test expects: the module's reference, pixel by pixel, for
// render parameters, or for slider positions taken to render parameters by
// the module's own parameter function, as a render of the module does.
#pragma once

#include <pmwin.h>

#include <ostream>
#include <vector>

#include "plugin.h"

// Render parameters compare and print as their fields, for the tests'
// expectations.
bool operator==(const BarParameters& a, const BarParameters& b);
std::ostream& operator<<(std::ostream& os, const BarParameters& bars);

namespace quvo::test {

// The preview's client, and so its pattern, in pixels: inside the outline
// of the settings dialog's control 301 (115 x 93 dialog units of 2 pixels
// each).
inline constexpr LONG kPreviewWidth = 228;
inline constexpr LONG kPreviewHeight = 184;

// Slider positions as the dialog shows them (0 to 99); the dialog opens on
// these.
struct SliderPositions {
  LONG red = 99, green = 0, blue = 0, spacing = 5;
  bool operator==(const SliderPositions&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SliderPositions& p);

// What the module renders for these positions at `angle`, read with no
// dialog open: colour values 0 to 252 and a spacing of 3 to 99.
BarParameters ParametersFor(const SliderPositions& positions, LONG angle);

// The pattern of `bars` over `region`, row after row, 3 bytes a pixel
// (blue, green, red); row 0 is the bottom of a picture.
std::vector<BYTE> ReferencePattern(const BarParameters& bars, const BarRegion& region);
// The same for slider positions, over width x height from `firstRow`.
std::vector<BYTE> ExpectedPattern(LONG width, LONG height, LONG angle,
                                  const SliderPositions& positions, LONG firstRow = 0);

// The preview's scrubbing: byte 2 of every pixel that equals the transparent
// colour's byte 2 goes one up. Returns how many pixels it changed.
size_t ScrubAsThePreview(std::vector<BYTE>& pattern, BYTE transparentByte2);

}  // namespace quvo::test
