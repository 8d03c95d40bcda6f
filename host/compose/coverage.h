// Where an effect acts and how strongly: a coverage from 0 (none of it) to
// 255 (all of it) for each pixel, top row first, made from a rectangle, an
// ellipse or a grey picture, inverted, feathered.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace quvo::host::compose {

// A rectangle of pixels, counted from the picture's top left.
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Box&) const = default;
};

// The part of `box` that lies within a picture of `width` × `height`.
Box Clipped(Box box, int width, int height);

class Coverage {
 public:
  Coverage() = default;
  // Every pixel at `value`.
  Coverage(int width, int height, uint8_t value);

  // 255 within `box` (clipped to the picture), 0 elsewhere.
  static Coverage Rectangle(int width, int height, Box box);
  // 255 at the pixels whose centres lie within the ellipse inscribed in
  // `box`, 0 elsewhere.
  static Coverage Ellipse(int width, int height, Box box);
  // A picture's grey levels: white is 255; a colour counts by its luma,
  // (299 R + 587 G + 114 B) / 1000 rounded. Alpha is not looked at.
  static Coverage FromGrey(const image::ImageView& grey);

  void Invert();
  // Softened over `radius` pixels: a box blur 2 · radius + 1 pixels wide,
  // across then down, three times over, each pass rounded half up; pixels
  // beyond the picture's edges count as those on the edge.
  void Feather(int radius);

  // The smallest box holding every pixel above 0; empty when there is none.
  Box Bounds() const;

  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t At(int x, int y) const { return values_[static_cast<size_t>(y) * width_ + x]; }
  const uint8_t* Row(int y) const { return values_.data() + static_cast<size_t>(y) * width_; }
  uint8_t* Row(int y) { return values_.data() + static_cast<size_t>(y) * width_; }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> values_;
};

}  // namespace quvo::host::compose
