/*
 * Builds the byte patterns that rendered bars are checked against. ExpectedPattern chains two
 * steps: ParametersFor has the module turn slider positions into colours and a spacing, and
 * ReferencePattern asks ComputeBarPixel for each pixel of a region. ScrubAsThePreview is applied
 * afterwards, in place, to a finished buffer.
 */
#include "expected_pattern.h"

#include "plugin.h"

bool operator==(const BarParameters& a, const BarParameters& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.spacing == b.spacing &&
         a.angle == b.angle;
}

std::ostream& operator<<(std::ostream& os, const BarParameters& bars) {
  return os << "colour " << bars.red << "," << bars.green << "," << bars.blue << " spacing "
            << bars.spacing << " angle " << bars.angle;
}

namespace quvo::test {

std::ostream& operator<<(std::ostream& os, const SliderPositions& p) {
  return os << "sliders " << p.red << "," << p.green << "," << p.blue << " spacing " << p.spacing;
}

BarParameters ParametersFor(const SliderPositions& positions, LONG angle) {
  RenderBarsSettings settings{NULLHANDLE,      NULLHANDLE,     NULLHANDLE,       positions.red,
                              positions.green, positions.blue, positions.spacing};
  EffectCall call{};
  call.pluginData = &settings;
  // The angle is final here: GetRenderBarsStuff gets pointers to the other four fields and fills
  // those.
  BarParameters bars{0, 0, 0, 0, angle};
  GetRenderBarsStuff(FALSE, &call, &bars.red, &bars.green, &bars.blue, &bars.spacing);
  return bars;
}

std::vector<BYTE> ReferencePattern(const BarParameters& bars, const BarRegion& region) {
  // The width is widened first so that the product is formed in size_t. Rows are packed without
  // padding, so a 3 x 2 region takes 18 bytes.
  std::vector<BYTE> pattern(static_cast<size_t>(region.width) * region.height * 3);
  BYTE* pixel = pattern.data();
  for (LONG row = 0; row < region.height; ++row)
    for (LONG col = 0; col < region.width; ++col, pixel += 3)
      ComputeBarPixel(region.firstRow + row, region.firstCol + col, bars.angle, bars.red,
                      bars.green, bars.blue, bars.spacing, pixel);
  return pattern;
}

std::vector<BYTE> ExpectedPattern(LONG width, LONG height, LONG angle,
                                  const SliderPositions& positions, LONG firstRow) {
  return ReferencePattern(ParametersFor(positions, angle), {firstRow, 0, width, height});
}

size_t ScrubAsThePreview(std::vector<BYTE>& pattern, BYTE transparentByte2) {
  size_t scrubbed = 0;
  // Visits bytes 2, 5, 8 and so on, leaving bytes 0 and 1 of each pixel alone.
  for (size_t i = 2; i < pattern.size(); i += 3) {
    if (pattern[i] == transparentByte2) {
      ++pattern[i];
      ++scrubbed;
    }
  }
  return scrubbed;
}

}  // namespace quvo::test
