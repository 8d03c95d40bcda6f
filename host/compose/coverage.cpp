/*
 * Makes and reshapes a map of one byte per picture pixel, from 0 for uncovered to 255 for fully
 * covered. The shapes and the grey picture are written into a map that starts at 0; Invert and
 * Feather then change it in place, and Bounds finds the smallest box around what is not 0. Values
 * lie row by row, so a column is walked in steps of the width.
 */
#include "coverage.h"

#include <algorithm>

#include "threads/thread_pool.h"

namespace quvo::host::compose {

// Ends are summed in 64 bits, as x + width may pass an int's range. A box at x = -5, 20 wide, in a
// picture 10 wide runs from 0 to min(15, 10), so 10 columns stay.
Box Clipped(Box box, int width, int height) {
  const int x0 = std::max(box.x, 0), y0 = std::max(box.y, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{box.x} + box.width, width));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{box.y} + box.height, height));
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Coverage::Coverage(int width, int height, uint8_t value)
    : width_(width),
      height_(height),
      values_(static_cast<size_t>(width) * static_cast<size_t>(height), value) {}

Coverage Coverage::Rectangle(int width, int height, Box box) {
  Coverage coverage(width, height, 0);
  const Box in = Clipped(box, width, height);
  for (int y = in.y; y < in.y + in.height; ++y)
    std::fill_n(coverage.Row(y) + in.x, in.width, uint8_t{255});
  return coverage;
}

Coverage Coverage::Ellipse(int width, int height, Box box) {
  Coverage coverage(width, height, 0);
  if (box.Empty()) return coverage;
  // In half pixels from the box's centre: (u / w)² + (v / h)² <= 1, u and v
  // the pixel centre's offsets doubled.
  const int64_t w = box.width, h = box.height;
  // Clipping only limits the loops: u and v are measured from the whole box, so an ellipse partly
  // outside the picture keeps its shape.
  const Box in = Clipped(box, width, height);
  for (int y = in.y; y < in.y + in.height; ++y) {
    const int64_t v = 2 * (y - box.y) + 1 - h;
    for (int x = in.x; x < in.x + in.width; ++x) {
      const int64_t u = 2 * (x - box.x) + 1 - w;
      // Multiplied out, the test needs no division. In a 4 by 4 box the corner has u = v = -3, and
      // 144 + 144 > 256 leaves it out; its neighbour with u = -1 gives 16 + 144 and is in.
      if (u * u * h * h + v * v * w * w <= w * w * h * h) coverage.Row(y)[x] = 255;
    }
  }
  return coverage;
}

Coverage Coverage::FromGrey(const image::ImageView& grey) {
  Coverage coverage(grey.width(), grey.height(), 0);
  std::vector<uint8_t> scratch(static_cast<size_t>(grey.width()) * 3);
  for (int y = 0; y < grey.height(); ++y) {
    const uint8_t* rgb = grey.RgbRow(y, scratch.data());
    uint8_t* to = coverage.Row(y);
    // The weights add up to 1000 and 500 rounds, so white stays exactly 255 and pure red gives 76.
    for (int x = 0; x < grey.width(); ++x, rgb += 3)
      to[x] = static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
  }
  return coverage;
}

void Coverage::Invert() {
  for (uint8_t& v : values_) v = static_cast<uint8_t>(255 - v);
}

namespace {

// One pass of the box blur along a line of `count` values `step` apart.
void BlurLine(uint8_t* line, int count, ptrdiff_t step, int radius, std::vector<uint8_t>& copy) {
  copy.resize(static_cast<size_t>(count));
  // Later means still need the old values, which the loop below overwrites in `line`.
  for (int i = 0; i < count; ++i) copy[i] = line[i * step];
  // Past either end the end value repeats, so an even map stays even up to the picture's edge.
  auto at = [&](int i) -> uint32_t { return copy[std::clamp(i, 0, count - 1)]; };
  const uint32_t span = 2 * static_cast<uint32_t>(radius) + 1;
  uint32_t sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += at(i);
  for (int i = 0; i < count; ++i) {
    // The span is odd: a mean is never a half, and (sum + radius) / span
    // rounds it.
    line[i * step] = static_cast<uint8_t>((sum + static_cast<uint32_t>(radius)) / span);
    // The sum slides along, so a value costs the same at any radius. For 0 0 255 255 and radius 1,
    // the means are 0, 85, 170 and 255.
    sum += at(i + radius + 1);
    sum -= at(i - radius);
  }
}

}  // namespace

// Three box passes, rows then columns, come close to a Gaussian blur. Columns read what the rows
// wrote, so each ForEach must have finished before the next starts.
void Coverage::Feather(int radius) {
  if (radius <= 0 || values_.empty()) return;
  threads::Pool& pool = threads::Pool::Shared();
  constexpr int kLines = 64;  // lines a task
  for (int pass = 0; pass < 3; ++pass) {
    pool.ForEach(static_cast<size_t>((height_ + kLines - 1) / kLines), [&](size_t part) {
      std::vector<uint8_t> copy;
      const int end = std::min(height_, static_cast<int>(part + 1) * kLines);
      for (int y = static_cast<int>(part) * kLines; y < end; ++y)
        BlurLine(Row(y), width_, 1, radius, copy);
    });
    pool.ForEach(static_cast<size_t>((width_ + kLines - 1) / kLines), [&](size_t part) {
      std::vector<uint8_t> copy;
      const int end = std::min(width_, static_cast<int>(part + 1) * kLines);
      for (int x = static_cast<int>(part) * kLines; x < end; ++x)
        BlurLine(values_.data() + x, height_, width_, radius, copy);
    });
  }
}

Box Coverage::Bounds() const {
  int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* row = Row(y);
    const uint8_t* first = std::find_if(row, row + width_, [](uint8_t v) { return v != 0; });
    if (first == row + width_) continue;
    // base() points one past the last value that is not 0: in 0 0 7 9 0, `first` is at 2 and
    // `last` at 4, so x1 is 3.
    const uint8_t* last =
        std::find_if(std::make_reverse_iterator(row + width_), std::make_reverse_iterator(row),
                     [](uint8_t v) { return v != 0; })
            .base();
    x0 = std::min(x0, static_cast<int>(first - row));
    x1 = std::max(x1, static_cast<int>(last - row) - 1);
    y0 = std::min(y0, y);
    y1 = y;
  }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace quvo::host::compose
