#include "expected_pattern.h"

#include "plugin.h"

namespace quvo::test {

std::ostream& operator<<(std::ostream& os, const SliderPositions& p) {
  return os << "sliders " << p.red << "," << p.green << "," << p.blue << " spacing " << p.spacing;
}

std::ostream& operator<<(std::ostream& os, const RenderParameters& p) {
  return os << "colour " << p.red << "," << p.green << "," << p.blue << " spacing " << p.spacing;
}

RenderParameters ParametersFor(const SliderPositions& positions) {
  RenderBarsSettings settings{NULLHANDLE,      NULLHANDLE,     NULLHANDLE,       positions.red,
                              positions.green, positions.blue, positions.spacing};
  EffectCall call{};
  call.pluginData = &settings;
  RenderParameters parameters;
  GetRenderBarsStuff(FALSE, &call, &parameters.red, &parameters.green, &parameters.blue,
                     &parameters.spacing);
  return parameters;
}

std::vector<BYTE> ReferencePattern(LONG width, LONG height, LONG angle, const RenderParameters& p,
                                   LONG firstRow, LONG firstCol) {
  std::vector<BYTE> pattern(static_cast<size_t>(width) * height * 3);
  BYTE* pixel = pattern.data();
  for (LONG row = 0; row < height; ++row)
    for (LONG col = 0; col < width; ++col, pixel += 3)
      ComputeBarPixel(firstRow + row, firstCol + col, angle, p.red, p.green, p.blue, p.spacing,
                      pixel);
  return pattern;
}

std::vector<BYTE> ExpectedPattern(LONG width, LONG height, LONG angle,
                                  const SliderPositions& positions, LONG firstRow) {
  return ReferencePattern(width, height, angle, ParametersFor(positions), firstRow);
}

size_t ScrubAsThePreview(std::vector<BYTE>& pattern, BYTE transparentByte2) {
  size_t scrubbed = 0;
  for (size_t i = 2; i < pattern.size(); i += 3) {
    if (pattern[i] == transparentByte2) {
      ++pattern[i];
      ++scrubbed;
    }
  }
  return scrubbed;
}

}  // namespace quvo::test
