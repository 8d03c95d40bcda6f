/*
 * Cuts the part of a picture an effect works on out of it and lays the effect's result back over
 * that part. The Placement constructor settles the box and one coverage byte for each of its
 * pixels; EffectInput, PutBack and Blend only read these. The box's rows are shared out among
 * pooled tasks. Offsets into a picture come from its width, so EffectInput and PutBack need a
 * picture of the constructor's size.
 */
#include "compose.h"

#include <algorithm>
#include <functional>

#include "threads/thread_pool.h"

namespace quvo::host::compose {

bool IsKept(Rgb colour, std::span<const KeptColour> keep) {
  for (const KeptColour& k : keep) {
    const int dr = colour.red - k.colour.red, dg = colour.green - k.colour.green,
              db = colour.blue - k.colour.blue;
    // Squares are compared, so no root is taken and the limit itself counts: tolerance 5 keeps a
    // colour off by 3 and 4 in two channels, as 9 + 16 = 25.
    if (dr * dr + dg * dg + db * db <= k.tolerance * k.tolerance) return true;
  }
  return false;
}

namespace {

constexpr int kRowsATask = 32;

// Rows go out in blocks, the last cut short: 70 rows make 3 tasks, 0 to 31, 32 to 63 and 64 to 69.
// Blocks may run at once, so `row` must write only what belongs to its own y.
void ForRows(int rows, const std::function<void(int)>& row) {
  threads::Pool::Shared().ForEach(
      static_cast<size_t>((rows + kRowsATask - 1) / kRowsATask), [&](size_t part) {
        const int end = std::min(rows, static_cast<int>(part + 1) * kRowsATask);
        for (int y = static_cast<int>(part) * kRowsATask; y < end; ++y) row(y);
      });
}

}  // namespace

Placement::Placement(const image::Image& picture, const std::optional<Coverage>& coverage,
                     std::span<const KeptColour> keep) {
  // These bounds are taken before kept and transparent pixels are set to 0 below, so a box that is
  // not empty may still show nothing.
  box_ = coverage ? coverage->Bounds() : Box{0, 0, picture.width, picture.height};
  if (box_.Empty()) {
    box_ = {};
    return;
  }
  const size_t width = static_cast<size_t>(box_.width);
  coverage_.resize(width * static_cast<size_t>(box_.height));
  ForRows(box_.height, [&](int y) {
    const int py = box_.y + y;
    uint8_t* to = coverage_.data() + static_cast<size_t>(y) * width;
    if (coverage) {
      std::copy_n(coverage->Row(py) + box_.x, width, to);
    } else {
      std::fill_n(to, width, uint8_t{255});
    }
    const size_t first = static_cast<size_t>(py) * static_cast<size_t>(picture.width) + box_.x;
    // Only alpha 0 takes a pixel out; a partly transparent one keeps its coverage.
    if (!picture.alpha.empty())
      for (size_t x = 0; x < width; ++x)
        if (picture.alpha[first + x] == 0) to[x] = 0;
    if (keep.empty()) return;
    const uint8_t* rgb = picture.rgb.data() + first * 3;
    for (size_t x = 0; x < width; ++x, rgb += 3)
      if (to[x] != 0 && IsKept({rgb[0], rgb[1], rgb[2]}, keep)) to[x] = 0;
  });
}

image::Image Placement::EffectInput(const image::Image& picture) const {
  image::Image input;
  input.width = box_.width;
  input.height = box_.height;
  const size_t width = static_cast<size_t>(box_.width);
  input.rgb.resize(width * static_cast<size_t>(box_.height) * 3);
  input.alpha.resize(width * static_cast<size_t>(box_.height));
  ForRows(box_.height, [&](int y) {
    const size_t first =
        (static_cast<size_t>(box_.y + y) * static_cast<size_t>(picture.width) + box_.x);
    std::copy_n(picture.rgb.data() + first * 3, width * 3, input.rgb.data() + y * width * 3);
    const uint8_t* cover = CoverageRow(y);
    uint8_t* alpha = input.alpha.data() + y * width;
    // Coverage of 1 already gives 255 here: partial strength is left to the blend.
    for (size_t x = 0; x < width; ++x) alpha[x] = cover[x] == 0 ? 0 : 255;
  });
  return input;
}

void Placement::PutBack(image::Image& picture, const uint8_t* result,
                        const Blending& blending) const {
  const size_t width = static_cast<size_t>(box_.width);
  ForRows(box_.height, [&](int y) {
    // The result's row in red, green, blue.
    std::vector<uint8_t> effect(width * 3);
    // In a box 4 rows high, y = 0 reads the result's row 3.
    const uint8_t* from = result + static_cast<size_t>(box_.height - 1 - y) * width * 3;
    for (size_t i = 0; i < width * 3; i += 3) {
      effect[i] = from[i + 2];
      effect[i + 1] = from[i + 1];
      effect[i + 2] = from[i];
    }
    uint8_t* row =
        picture.rgb.data() +
        (static_cast<size_t>(box_.y + y) * static_cast<size_t>(picture.width) + box_.x) * 3;
    BlendRow(blending.mode, blending.opacity, row, effect.data(), CoverageRow(y), row, width);
  });
}

void Placement::Blend(const uint8_t* before, const uint8_t* result, uint8_t* out,
                      const Blending& blending) const {
  const size_t stride = static_cast<size_t>(box_.width) * 3;
  ForRows(box_.height, [&](int y) {
    const size_t at = static_cast<size_t>(y) * stride;
    BlendRow(blending.mode, blending.opacity, before + at, result + at, CoverageRow(y), out + at,
             static_cast<size_t>(box_.width));
  });
}

}  // namespace quvo::host::compose
