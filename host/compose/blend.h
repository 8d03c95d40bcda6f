// How much of an effect shows, and how it meets the picture beneath it: the
// sixteen blend modes of the W3C's Compositing and Blending Level 1, on the
// stored 8-bit values, weighted by an opacity and a mask's coverage.
//
//   out = (1 - o·m)·Cb + o·m·B(Cb, Cs)
//
// Cb the picture before, Cs the effect's result, o the opacity (percent /
// 100), m the coverage (/ 255), each channel of out rounded half up to 8 bits
// once, from the exact value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "rgb.h"

namespace quvo::host::compose {

enum class BlendMode {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColourDodge,
  ColourBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Colour,
  Luminosity
};

struct BlendModeName {
  BlendMode mode;
  std::string_view name;   // as the command line takes it: "colour-dodge"
  std::string_view shown;  // as a person reads it: "Colour Dodge"
};

// Every mode, in the order above.
std::span<const BlendModeName> BlendModes();
const BlendModeName& NameOf(BlendMode mode);
// A mode by its name, either case, "color" for "colour" too.
std::optional<BlendMode> BlendModeNamed(std::string_view name);

// Whether each channel of B depends on that channel alone.
constexpr bool IsSeparable(BlendMode mode) { return mode < BlendMode::Hue; }

// How the effect's result is laid over the picture.
struct Blending {
  int opacity = 100;  // percent
  BlendMode mode = BlendMode::Normal;
  bool operator==(const Blending&) const = default;
};

// o·m as a whole number: opacity in percent times coverage, 0 to 25 500.
inline constexpr int kFullWeight = 100 * 255;
constexpr int WeightOf(int opacityPercent, int coverage) { return opacityPercent * coverage; }

// The definition, pixel by pixel and slowly: exact rational arithmetic for
// the separable modes (Soft Light's square root, never a tie, in extended
// precision), extended precision for the others. Colours are red, green,
// blue.
Rgb DefinedBlend(BlendMode mode, Rgb before, Rgb effect, int weight);
// One channel of a separable mode, as DefinedBlend gives it.
uint8_t DefinedChannel(BlendMode mode, uint8_t before, uint8_t effect, int weight);

// The same bytes fast, a row at a time: `before` and `effect` hold `pixels`
// pixels of red, green, blue; `coverage` one byte each (null: 255 each);
// `out` may be `before`. A pixel of coverage 0 is `before`'s exactly.
void BlendRow(BlendMode mode, int opacityPercent, const uint8_t* before, const uint8_t* effect,
              const uint8_t* coverage, uint8_t* out, size_t pixels);

}  // namespace quvo::host::compose
