// A picture's reduced copies: made once for each state of its pixels, so
// that a shrunk view is drawn from a copy near the size it shows rather
// than from the whole picture; and the copies kept of the pictures drawn
// last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "image/image.h"

namespace quvo::threads {
class Pool;
}

namespace quvo::host {

// A picture to draw, and the number of the state of its pixels: the reduced
// copies made for one state serve every drawing of it.
struct ShownPicture {
  const image::Image* picture = nullptr;
  uint64_t state = 0;
};

// One reduced copy, red, green, blue, top row first: each pixel the area
// average of the `factor` × `factor` picture pixels under it, made from
// the copy before it (of those there are, at the right and bottom edges).
// With alpha its colour is premultiplied by it, so that averages weigh
// each pixel by how much of it shows.
struct ReducedLevel {
  int width = 0;
  int height = 0;
  double factor = 2;  // picture pixels a pixel of the copy spans, across and down
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> alpha;  // empty when the picture has none
};

// The largest reduced copy: 2/3 of the picture. Shown larger, the picture is
// drawn from itself.
inline constexpr double kLargestCopy = 2.0 / 3;

// A picture's reduced copies: halves (1/2, 1/4, ... down to one pixel) and
// thirds (2/3 of it, then halves of that: 1/3, 1/6, ...), so that every
// shrinking zoom finds one at most 1.5 times the size it shows; and one at
// the view's Fit, so that Fit too is drawn as a plain copy. Made on
// `pool`'s threads if given. A copy there is no memory for ends its
// series there: the larger copies and the picture still serve, at more
// cost.
class Pyramid {
 public:
  // Without `thirds`, the halves alone (the thirds cost 1.8 times what the
  // halves do): a picture that is not the current one shows from those.
  explicit Pyramid(const image::Image& picture, threads::Pool* pool = nullptr, bool thirds = true);
  size_t Levels() const { return levels_.size(); }
  const ReducedLevel& Level(size_t level) const { return levels_.at(level); }
  // The smallest copy at least as large as the picture shown at `scale`
  // (or the smallest there is); none when only the picture itself is.
  const ReducedLevel* For(double scale) const;
  bool HasThirds() const { return thirds_; }
  // The thirds made (of the picture the halves were made of), or let go
  // of with the Fit copy.
  void AddThirds(const image::Image& picture, threads::Pool* pool);
  void DropThirds();

  // The copy at exactly `scale`: each pixel the area average of the
  // picture under it, as drawing at that scale from the nearest larger
  // copy gives it; its size the screen pixels the picture spans there (its
  // last column and row may be part picture). One at a time: making one
  // for another scale lets go of the one before. None if there is no
  // memory for it, or none made for `scale`.
  const ReducedLevel* MakeFitCopy(const image::Image& picture, double scale, threads::Pool* pool);
  const ReducedLevel* FitCopy(double scale) const;

  // The memory the copies take.
  size_t Bytes() const;

 private:
  std::vector<ReducedLevel> levels_;
  size_t halves_ = 0;  // the first levels_, the halves of the picture
  bool thirds_ = false;
  std::optional<ReducedLevel> fit_;
  double fitScale_ = 0;
};

// The copies of the pictures drawn last (the current one and the one
// before), the most recent first.
class KeptCopies {
 public:
  // The copies kept of a picture, if any.
  const Pyramid* Of(ShownPicture shown) const;
  // The copies of `shown` (every series when it is the `current` picture),
  // made if not kept, on `pool`'s threads if given; the copies of `other` are kept
  // while room is made. None if there is no memory for them.
  Pyramid* For(ShownPicture shown, ShownPicture other, bool current, threads::Pool* pool);
  // Only the current picture's copies have every series: the others'
  // thirds go.
  void DropThirdsBut(ShownPicture current);

 private:
  struct Kept {
    uint64_t state = 0;
    int width = 0, height = 0;
    std::unique_ptr<Pyramid> pyramid;
    bool Holds(ShownPicture shown) const;
  };
  std::vector<Kept> kept_;
};

}  // namespace quvo::host
