// The pattern a test expects: the module's reference, pixel by pixel, for
// render parameters, or for slider positions taken to render parameters by
// the module's own parameter function, as a render of the module does.
#pragma once

#include <pmwin.h>

#include <ostream>
#include <vector>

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

// Colour values (0 to 252) and the spacing, as the renderer takes them.
struct RenderParameters {
  LONG red = 0, green = 0, blue = 0, spacing = 0;
  bool operator==(const RenderParameters&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SliderPositions& p);
std::ostream& operator<<(std::ostream& os, const RenderParameters& p);

// What the module renders for these positions, read with no dialog open.
RenderParameters ParametersFor(const SliderPositions& positions);

// The pattern at `angle`: `height` rows from `firstRow`, `width` columns
// from `firstCol`, row after row, 3 bytes a pixel (blue, green, red); row 0
// is the bottom of a picture.
std::vector<BYTE> ReferencePattern(LONG width, LONG height, LONG angle,
                                   const RenderParameters& parameters, LONG firstRow = 0,
                                   LONG firstCol = 0);
std::vector<BYTE> ExpectedPattern(LONG width, LONG height, LONG angle,
                                  const SliderPositions& positions, LONG firstRow = 0);

// The preview's scrubbing: byte 2 of every pixel that equals the transparent
// colour's byte 2 goes one up. Returns how many pixels it changed.
size_t ScrubAsThePreview(std::vector<BYTE>& pattern, BYTE transparentByte2);

}  // namespace quvo::test
