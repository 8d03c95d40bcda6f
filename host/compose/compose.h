// What the effect is given and how its result goes back: the pixels kept by
// their colour, the part a mask covers, and the blend of the result with
// the picture beneath it. The command line and the editor both compose
// through it; the module sees only a picture and its transparent colour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "blend.h"
#include "coverage.h"
#include "image/image.h"
#include "rgb.h"

namespace quvo::host::compose {

// The pixels within `tolerance` of `colour` (the Euclidean distance of red,
// green and blue; 0: that colour exactly) keep their colour.
struct KeptColour {
  Rgb colour;
  int tolerance = 0;
  bool operator==(const KeptColour&) const = default;
};

// The greatest distance two colours have: 255 · √3.
inline constexpr int kMaxTolerance = 442;

bool IsKept(Rgb colour, std::span<const KeptColour> keep);

// Where an effect acts and how it shows, as the command line asks for it.
struct Composition {
  std::vector<KeptColour> keep;
  std::optional<Box> region;                  // from the picture's top left
  std::optional<std::filesystem::path> mask;  // a grey picture of the picture's size
  bool invertMask = false;
  int feather = 0;  // pixels
  Blending blending;

  // Whether it asks for nothing but one colour kept exactly, or not even
  // that: the effect is then given the picture whole with that colour as
  // its transparent one, and its result taken as it is.
  bool Plain() const {
    return !region && !mask && !invertMask && feather == 0 && blending == Blending{} &&
           (keep.empty() || (keep.size() == 1 && keep[0].tolerance == 0));
  }
};

// One effect's place in a picture: the box it is given, and for each pixel
// of the box how much of its result shows (none for the kept pixels and the
// fully transparent ones).
class Placement {
 public:
  // `coverage` (of the picture's size) none: the whole picture, fully.
  Placement(const image::Image& picture, const std::optional<Coverage>& coverage,
            std::span<const KeptColour> keep);

  // The mask's bounding box: the picture the effect is given, so that its
  // bands centre on the box's lower-left corner. Empty when it covers no
  // pixel.
  const Box& box() const { return box_; }

  // The box's pixels of `picture` (red, green, blue, top row first), those
  // the effect leaves as they are (kept, fully transparent, or outside the
  // mask) at alpha 0, every other at 255: a picture for the session's
  // transparent colour and EffectPicture.
  image::Image EffectInput(const image::Image& picture) const;

  // `result` (the box's pixels in the plug-in's layout: blue, green, red,
  // bottom row first) blended into `picture` through the coverage. Pixels
  // it does not cover are left exactly as they are.
  void PutBack(image::Image& picture, const uint8_t* result, const Blending& blending) const;
  // The same from `result` and `before` (both the box's pixels, red, green,
  // blue, top row first) into `out` of the same size.
  void Blend(const uint8_t* before, const uint8_t* result, uint8_t* out,
             const Blending& blending) const;

  // The coverage of the box's row y (top first), the kept pixels at 0.
  const uint8_t* CoverageRow(int y) const {
    return coverage_.data() + static_cast<size_t>(y) * static_cast<size_t>(box_.width);
  }

 private:
  Box box_;
  std::vector<uint8_t> coverage_;  // the box's, row by row
};

}  // namespace quvo::host::compose
