// The editor's view of the picture on its own: what it draws at each zoom
// (the picture's own pixels, averages when shrunk, square pixels when
// enlarged, the checkerboard under transparent pixels, the compare split),
// and how zooming and scrolling move it.
#include "view/picture_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"

namespace quvo::test {
namespace {

using host::Footprint;
using host::kZoomSteps;
using host::OwnedSurface;
using host::PictureView;
using host::ScrollBarSettings;
using host::ShownPicture;

using Pixel = std::array<uint8_t, 3>;

constexpr Pixel kBackdrop{host::kBackdropGrey, host::kBackdropGrey, host::kBackdropGrey};

// A view of `width` × `height` with no room taken by scroll bars unless
// the picture needs them.
PictureView ViewOf(const image::Image& picture, LONG width, LONG height) {
  PictureView view;
  view.SetArea(width, height);
  view.SetPictureSize(picture.width, picture.height);
  return view;
}

OwnedSurface Drawn(PictureView& view, const image::Image& picture,
                   const image::Image* before = nullptr) {
  OwnedSurface surface(view.ViewWidth(), view.ViewHeight());
  view.Draw(surface.surface(), ShownPicture{&picture, 1}, ShownPicture{before, 2});
  return surface;
}

Pixel PictureAt(const image::Image& p, LONG x, LONG y) {
  const uint8_t* at = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
  return {at[0], at[1], at[2]};
}

// A view point (y up) from a place counted from the view's top.
POINTL FromTop(const PictureView& view, LONG x, LONG y) {
  return POINTL{x, view.ViewHeight() - 1 - y};
}

// The picture's average over a screen pixel's square, each pixel weighed by
// how much of it the square covers.
std::array<double, 3> AreaAverage(const image::Image& p, const Footprint& f) {
  const double left = std::max(f.left, 0.0), right = std::min(f.right, double(p.width));
  const double top = std::max(f.top, 0.0), bottom = std::min(f.bottom, double(p.height));
  std::array<double, 3> sum{};
  double weights = 0;
  for (int y = static_cast<int>(std::floor(top)); y < bottom; ++y) {
    const double wy = std::min(bottom, y + 1.0) - std::max(top, double(y));
    for (int x = static_cast<int>(std::floor(left)); x < right; ++x) {
      const double w = wy * (std::min(right, x + 1.0) - std::max(left, double(x)));
      const Pixel c = PictureAt(p, x, y);
      for (int i = 0; i < 3; ++i) sum[i] += w * c[i];
      weights += w;
    }
  }
  for (double& s : sum) s /= weights;
  return sum;
}

// Gentle ramps across and down, and one along the diagonal.
image::Image SmoothPicture(int width, int height) {
  image::Image p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.rgb.push_back(static_cast<uint8_t>(20 + 200 * x / width));
      p.rgb.push_back(static_cast<uint8_t>(30 + 200 * y / height));
      p.rgb.push_back(static_cast<uint8_t>(10 + 230 * (x + y) / (width + height)));
    }
  }
  return p;
}

// The largest difference between what the view shows over the picture and
// the picture's area average under each screen pixel.
double WorstDifferenceFromAreaAverage(PictureView& view, const image::Image& picture) {
  const OwnedSurface shown = Drawn(view, picture);
  const RECTL r = view.PictureRect();
  double worst = 0;
  for (LONG y = 0; y < shown.height(); ++y) {
    for (LONG x = 0; x < shown.width(); ++x) {
      const POINTL at = FromTop(view, x, y);
      if (at.x < r.xLeft || at.x >= r.xRight || at.y < r.yBottom || at.y >= r.yTop) continue;
      const std::array<double, 3> expected = AreaAverage(picture, view.FootprintAt(at));
      const Pixel got = shown.At(x, y);
      for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    }
  }
  return worst;
}

// ---- What the view draws ------------------------------------------------

// At 100 % every screen pixel over the picture is the picture's pixel, the
// picture centred while it fits and scrolled where it does not; around it
// the backdrop.
TEST(PictureViewDrawing, AtItsOwnSizeTheViewShowsThePicturesPixels) {
  struct Case {
    int width, height;
    LONG scrollX, scrollY;
  } cases[] = {{61, 47, 0, 0}, {300, 250, 0, 0}, {300, 250, 37, 91}, {300, 250, 5000, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " scrolled " +
                 std::to_string(c.scrollX) + ", " + std::to_string(c.scrollY));
    const image::Image picture = VariedPicture(c.width, c.height);
    PictureView view = ViewOf(picture, 200, 150);
    view.ZoomTo(1);
    view.ScrollBy(c.scrollX, c.scrollY);
    const OwnedSurface shown = Drawn(view, picture);
    const RECTL r = view.PictureRect();
    const LONG left = r.xLeft, top = view.ViewHeight() - r.yTop;  // from the view's top
    size_t pictureShown = 0;
    for (LONG y = 0; y < shown.height(); ++y) {
      for (LONG x = 0; x < shown.width(); ++x) {
        const LONG px = x - left, py = y - top;
        const bool inside = px >= 0 && py >= 0 && px < c.width && py < c.height;
        ASSERT_EQ(shown.At(x, y), inside ? PictureAt(picture, px, py) : kBackdrop)
            << "at " << x << ", " << y;
        pictureShown += inside;
      }
    }
    EXPECT_EQ(pictureShown, static_cast<size_t>(std::min<LONG>(c.width, view.ViewWidth())) *
                                std::min<LONG>(c.height, view.ViewHeight()));
  }
}

// Shrunk, each screen pixel is the average of the pixels its square covers.
// Where the reduced copy a zoom draws from lines up with the screen's
// pixels (every step: the halves, 2/3 and the halves of that) that holds
// for any picture; between them, for one whose colours change gently.
// Sizes that are no multiple of a copy's pixel test the right and bottom
// edges.
TEST(PictureViewDrawing, ShrunkEachScreenPixelIsWithinTwoOfTheAreaItCovers) {
  const image::Image varied = VariedPicture(403, 301);
  const image::Image smooth = SmoothPicture(2437, 1811);
  struct Case {
    double scale;
    const image::Image* picture;
    const char* what;
  } cases[] = {
      {2.0 / 3, &varied, "2/3, varied"},   {1.0 / 2, &varied, "1/2, varied"},
      {1.0 / 4, &varied, "1/4, varied"},   {1.0 / 8, &varied, "1/8, varied"},
      {1.0 / 16, &varied, "1/16, varied"}, {1.0 / 3, &varied, "1/3, varied"},
      {1.0 / 6, &varied, "1/6, varied"},   {1.0 / 12, &varied, "1/12, varied"},
      {2.0 / 3, &smooth, "2/3, smooth"},   {1.0 / 3, &smooth, "1/3, smooth"},
      {1.0 / 6, &smooth, "1/6, smooth"},   {1.0 / 12, &smooth, "1/12, smooth"},
      {0.29, &smooth, "0.29, smooth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureView view = ViewOf(*c.picture, 320, 240);
    view.ZoomTo(c.scale);
    // Somewhere in the middle, and at the far corner with its edges.
    EXPECT_LE(WorstDifferenceFromAreaAverage(view, *c.picture), 2.0);
    view.ScrollBy(1 << 20, 1 << 20);
    EXPECT_LE(WorstDifferenceFromAreaAverage(view, *c.picture), 2.0);
  }
  // Fit shrinks a large picture by averaging too.
  PictureView view = ViewOf(smooth, 320, 240);
  ASSERT_TRUE(view.Fitting());
  ASSERT_LT(view.Scale(), 1.0 / 7);
  EXPECT_LE(WorstDifferenceFromAreaAverage(view, smooth), 2.0);
}

// Enlarged, each picture pixel is a square of the zoom's size: every screen
// pixel shows the picture pixel under its middle.
TEST(PictureViewDrawing, EnlargedEachPixelIsASquareOfTheZoomsSize) {
  const image::Image picture = VariedPicture(53, 41);
  for (int zoom : {2, 3, 4, 6, 8, 16}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    PictureView view = ViewOf(picture, 250, 170);
    view.ZoomTo(zoom);
    view.ScrollBy(zoom * 7 + 3, zoom * 5 + 1);
    const OwnedSurface shown = Drawn(view, picture);
    const LONG left = view.PictureRect().xLeft;
    const LONG top = view.ViewHeight() - view.PictureRect().yTop;
    for (LONG y = 0; y < shown.height(); ++y) {
      for (LONG x = 0; x < shown.width(); ++x) {
        const LONG px = (x - left) / zoom, py = (y - top) / zoom;
        const bool inside = x >= left && y >= top && px < picture.width && py < picture.height;
        ASSERT_EQ(shown.At(x, y), inside ? PictureAt(picture, px, py) : kBackdrop)
            << "at " << x << ", " << y;
      }
    }
  }
}

// Pixels of alpha 0 show the checkerboard, in squares of kCheckerSize screen
// pixels from the picture's corner at every zoom; opaque ones their colour;
// one half transparent lies halfway between its colour and the board.
TEST(PictureViewDrawing, TransparentPixelsShowTheCheckerboard) {
  image::Image picture = VariedPicture(96, 64);
  picture.alpha.assign(96 * 64, 255);
  for (int y = 0; y < 64; ++y)
    for (int x = 48; x < 96; ++x) picture.alpha[y * 96 + x] = 0;  // the right half
  picture.alpha[10 * 96 + 5] = 128;
  const auto checker = [](LONG x, LONG y) {
    const uint8_t grey = ((x / host::kCheckerSize) ^ (y / host::kCheckerSize)) & 1
                             ? host::kCheckerDark
                             : host::kCheckerLight;
    return Pixel{grey, grey, grey};
  };
  for (double scale : {1.0, 0.5, 2.0 / 3, 3.0}) {
    SCOPED_TRACE("zoom " + std::to_string(scale));
    PictureView view = ViewOf(picture, 400, 300);
    view.ZoomTo(scale);
    const OwnedSurface shown = Drawn(view, picture);
    const RECTL r = view.PictureRect();
    const LONG left = r.xLeft, top = view.ViewHeight() - r.yTop;
    const LONG right = r.xRight, bottom = view.ViewHeight() - r.yBottom;
    // Right of the screen pixel that covers the picture's middle, all board.
    const LONG middle = left + static_cast<LONG>(std::ceil(48 * scale));
    size_t light = 0, dark = 0;
    for (LONG y = top; y < bottom; ++y) {
      for (LONG x = middle; x < right; ++x) {
        ASSERT_EQ(shown.At(x, y), checker(x - left, y - top)) << "at " << x << ", " << y;
        (checker(x - left, y - top)[0] == host::kCheckerLight ? light : dark)++;
      }
      // Left of it the picture, opaque: no board.
      const LONG x = left + 1;
      EXPECT_NE(shown.At(x, y), checker(x - left, y - top)) << "at " << x << ", " << y;
    }
    EXPECT_GT(light, 0u);
    EXPECT_GT(dark, 0u);
  }
  PictureView view = ViewOf(picture, 400, 300);
  view.ZoomTo(1);
  const OwnedSurface shown = Drawn(view, picture);
  const LONG left = view.PictureRect().xLeft, top = view.ViewHeight() - view.PictureRect().yTop;
  const Pixel half = shown.At(left + 5, top + 10), colour = PictureAt(picture, 5, 10);
  const Pixel board = checker(5, 10);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(half[i], (colour[i] + board[i]) / 2.0, 1.0) << i;
}

// Comparing: the picture before on the left of the divider, the current
// one on the right, at the same place; the divider a light line between
// dark ones, moved by a drag and kept in the view. Holding shows the one
// before whole; without one before, the current picture shows alone.
TEST(PictureViewDrawing, CompareSplitsTheViewAtTheDivider) {
  const image::Image current = VariedPicture(120, 90);
  image::Image before = current;
  for (uint8_t& b : before.rgb) b = static_cast<uint8_t>(255 - b);
  PictureView view = ViewOf(current, 120, 90);
  view.ZoomTo(1);
  const auto expectSplit = [&](LONG divider, const image::Image* left, const image::Image* right,
                               bool line) {
    const OwnedSurface shown = Drawn(view, current, &before);
    for (LONG y = 0; y < 90; ++y) {
      for (LONG x = 0; x < 120; ++x) {
        if (line && std::abs(x - divider) <= host::kDividerWidth / 2) {
          const uint8_t grey = x == divider ? 255 : 0;
          ASSERT_EQ(shown.At(x, y), (Pixel{grey, grey, grey})) << "at " << x << ", " << y;
          continue;
        }
        ASSERT_EQ(shown.At(x, y), PictureAt(x < divider ? *left : *right, x, y))
            << "at " << x << ", " << y << " with the divider at " << divider;
      }
    }
  };
  expectSplit(0, &current, &current, false);  // not comparing
  view.SetComparing(true);
  EXPECT_EQ(view.DividerX(), 60);
  expectSplit(60, &before, &current, true);
  for (LONG to : {17, 119, -40, 500}) {
    view.MoveDividerTo(to);
    const LONG kept = std::clamp<LONG>(to, 0, 120);
    EXPECT_EQ(view.DividerX(), kept);
    expectSplit(kept, &before, &current, true);
  }
  view.MoveDividerTo(30);
  view.SetHoldingBefore(true);
  expectSplit(120, &before, &before, false);
  view.SetHoldingBefore(false);
  // Nothing before: the current picture, whole.
  OwnedSurface alone(120, 90);
  view.Draw(alone.surface(), ShownPicture{&current, 1}, ShownPicture{});
  for (LONG x : {0L, 29L, 30L, 31L, 119L}) EXPECT_EQ(alone.At(x, 40), PictureAt(current, x, 40));
}

// Fading, each screen pixel over the picture is the current picture blended
// over the one before as the mode defines it (Normal, mixed in 256ths while
// the slider moves, within one of it and exact at either end), drawn from
// the tiles of both; a new opacity blends the kept tiles as a drawing anew
// would, and with the fade ended the current picture shows as it is.
TEST(PictureViewDrawing, FadingBlendsTheCurrentPictureOverTheOneBefore) {
  const image::Image current = VariedPicture(300, 250);
  image::Image before = current;
  for (size_t i = 0; i < before.rgb.size(); ++i)
    before.rgb[i] = static_cast<uint8_t>(255 - before.rgb[i] + i % 7);
  PictureView view = ViewOf(current, 200, 150);
  view.ZoomTo(1);
  view.ScrollBy(37, 91);    // tiles cut at the view's edges
  view.SetComparing(true);  // a fade shows whole, whatever Compare says
  using host::compose::BlendMode;
  const struct {
    BlendMode mode;
    int opacity;
    int within;
  } cases[] = {{BlendMode::Normal, 0, 0},      {BlendMode::Normal, 100, 0},
               {BlendMode::Normal, 40, 1},     {BlendMode::Multiply, 60, 0},
               {BlendMode::SoftLight, 100, 0}, {BlendMode::Hue, 50, 0}};
  const RECTL r = view.PictureRect();
  const LONG left = r.xLeft, top = view.ViewHeight() - r.yTop;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.mode).name) + " at " + std::to_string(c.opacity));
    view.SetFading(host::compose::Blending{c.opacity, c.mode});
    const OwnedSurface shown = Drawn(view, current, &before);
    for (LONG y = 0; y < shown.height(); ++y) {
      for (LONG x = 0; x < shown.width(); ++x) {
        const Pixel b = PictureAt(before, x - left, y - top);
        const Pixel s = PictureAt(current, x - left, y - top);
        const host::Rgb defined = host::compose::DefinedBlend(c.mode, {b[0], b[1], b[2]},
                                                              {s[0], s[1], s[2]}, c.opacity * 255);
        const Pixel expected{defined.red, defined.green, defined.blue};
        const Pixel got = shown.At(x, y);
        for (int i = 0; i < 3; ++i)
          ASSERT_LE(std::abs(got[i] - expected[i]), c.within) << "at " << x << ", " << y;
      }
    }
    view.ForgetDrawn();
    const OwnedSurface anew = Drawn(view, current, &before);
    for (LONG y = 0; y < shown.height(); y += 7)
      for (LONG x = 0; x < shown.width(); x += 5) ASSERT_EQ(anew.At(x, y), shown.At(x, y));
  }
  view.SetFading(std::nullopt);
  view.SetComparing(false);
  const OwnedSurface plain = Drawn(view, current, &before);
  for (const LONG x : {LONG{0}, LONG{99}, LONG{plain.width() - 1}})
    EXPECT_EQ(plain.At(x, 70), PictureAt(current, x - left, 70 - top));
}

// Pixels the effect left as they were (a kept colour, transparent pixels)
// stay so while fading, in every mode, as the composing on OK leaves them;
// the rest blend as the mode defines.
TEST(PictureViewDrawing, FadingLeavesThePixelsTheEffectLeftAlone) {
  const image::Image current = VariedPicture(120, 90);
  image::Image before = current;
  for (size_t i = 0; i < before.rgb.size(); ++i)
    before.rgb[i] = static_cast<uint8_t>(255 - before.rgb[i]);
  // The effect left the rows from 30 to 59 alone.
  const auto leftAlone = [](LONG y) { return y >= 30 && y < 60; };
  for (LONG y = 30; y < 60; ++y)
    for (size_t i = 0; i < 120 * 3; ++i) before.rgb[y * 360 + i] = current.rgb[y * 360 + i];
  PictureView view = ViewOf(current, 200, 150);
  view.ZoomTo(1);
  using host::compose::BlendMode;
  const RECTL r = view.PictureRect();
  const LONG left = r.xLeft, top = view.ViewHeight() - r.yTop;
  for (BlendMode mode : {BlendMode::Multiply, BlendMode::Screen, BlendMode::Hue,
                         BlendMode::Difference, BlendMode::Normal}) {
    SCOPED_TRACE(NameOf(mode).name);
    view.SetFading(host::compose::Blending{60, mode});
    const OwnedSurface shown = Drawn(view, current, &before);
    for (LONG y = 0; y < 90; ++y) {
      for (LONG x = 0; x < 120; x += 3) {
        const Pixel b = PictureAt(before, x, y), s = PictureAt(current, x, y);
        const host::Rgb defined =
            host::compose::DefinedBlend(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]}, 60 * 255);
        const Pixel expected = leftAlone(y) ? s : Pixel{defined.red, defined.green, defined.blue};
        const Pixel got = shown.At(x + left, y + top);
        for (int i = 0; i < 3; ++i)
          ASSERT_LE(std::abs(got[i] - expected[i]), mode == BlendMode::Normal ? 1 : 0)
              << "at " << x << ", " << y;
      }
    }
    view.ForgetDrawn();
  }
}

// The same zoom and scroll on both sides: at 1/2, each side is its own
// picture's average there.
TEST(PictureViewDrawing, CompareShrinksBothPicturesAlike) {
  const image::Image current = SmoothPicture(800, 600);
  image::Image before = current;
  for (uint8_t& b : before.rgb) b = static_cast<uint8_t>(255 - b);
  PictureView view = ViewOf(current, 200, 150);
  view.ZoomTo(0.5);
  view.ScrollBy(77, 33);
  view.SetComparing(true);
  const OwnedSurface shown = Drawn(view, current, &before);
  for (LONG x : {10L, 80L, 100L, 170L}) {
    const POINTL at = FromTop(view, x, 70);
    const std::array<double, 3> expected =
        AreaAverage(x < view.DividerX() ? before : current, view.FootprintAt(at));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shown.At(x, 70)[i], expected[i], 2.0) << x;
  }
}

// What the view keeps of a drawing serves the next: after scrolling, with
// the compare divider moved and after flipping to the picture before and
// back, it shows just what a view drawing everything anew shows.
TEST(PictureViewDrawing, DrawingAgainShowsWhatDrawingAnewShows) {
  const image::Image current = VariedPicture(700, 500);
  image::Image before = current;
  for (uint8_t& b : before.rgb) b = static_cast<uint8_t>(b ^ 0x5A);
  for (double scale : {2.0 / 3, 1.0, 3.0}) {
    SCOPED_TRACE("zoom " + std::to_string(scale));
    PictureView view = ViewOf(current, 300, 200);
    view.ZoomTo(scale);
    const auto expectAsAnew = [&](const char* after) {
      const OwnedSurface kept = Drawn(view, current, &before);
      view.ForgetDrawn();
      const OwnedSurface anew = Drawn(view, current, &before);
      for (LONG y = 0; y < kept.height(); ++y)
        for (LONG x = 0; x < kept.width(); ++x)
          ASSERT_EQ(kept.At(x, y), anew.At(x, y)) << after << ": at " << x << ", " << y;
    };
    Drawn(view, current, &before);
    view.ScrollBy(37, 53);
    expectAsAnew("scrolled");
    view.ScrollBy(-200, 131);
    expectAsAnew("scrolled back across");
    view.SetComparing(true);
    view.MoveDividerTo(100);
    Drawn(view, current, &before);
    view.MoveDividerTo(211);
    expectAsAnew("the divider moved");
    view.SetHoldingBefore(true);
    Drawn(view, current, &before);
    view.SetHoldingBefore(false);
    view.ScrollBy(129, -7);
    expectAsAnew("held and scrolled");
  }
}

// ---- Reduced copies --------------------------------------------------------

// Each screen pixel over the picture is the copy's pixel under it: the view
// draws `copy` at its own size (opaque).
void ExpectCopyShown(const PictureView& view, const OwnedSurface& shown,
                     const host::ReducedLevel& copy) {
  const RECTL r = view.PictureRect();
  ASSERT_EQ(copy.width, r.xRight - r.xLeft);
  ASSERT_EQ(copy.height, r.yTop - r.yBottom);
  const LONG left = r.xLeft, top = view.ViewHeight() - r.yTop;
  for (int y = 0; y < copy.height; ++y) {
    for (int x = 0; x < copy.width; ++x) {
      const uint8_t* c = &copy.rgb[(static_cast<size_t>(y) * copy.width + x) * 3];
      ASSERT_EQ(shown.At(left + x, top + y), (Pixel{c[0], c[1], c[2]})) << "at " << x << ", " << y;
    }
  }
}

// Fit draws from a copy made at exactly its scale, each of its pixels
// within ±2 of the area it covers; a new size of the room makes a new one
// in place of the old, and going back to a size makes its copy again.
TEST(PictureViewCopies, FitDrawsACopyMadeAtItsScaleMadeAgainForEachSize) {
  const image::Image varied = VariedPicture(2437, 1811);
  const image::Image smooth = SmoothPicture(2437, 1811);
  PictureView variedView = ViewOf(varied, 320, 240);
  PictureView smoothView = ViewOf(smooth, 320, 240);
  struct Room {
    LONG width, height;
  } rooms[] = {{320, 240}, {500, 300}, {203, 377}, {320, 240}};
  double scaleBefore = 0;
  for (const Room& room : rooms) {
    SCOPED_TRACE(std::to_string(room.width) + " x " + std::to_string(room.height));
    variedView.SetArea(room.width, room.height);
    smoothView.SetArea(room.width, room.height);
    ASSERT_TRUE(variedView.Fitting());
    ASSERT_NE(variedView.Scale(), scaleBefore);
    const OwnedSurface shown = Drawn(variedView, varied);
    const host::Pyramid* copies = variedView.CopiesOf(ShownPicture{&varied, 1});
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->FitCopy(scaleBefore), nullptr) << "the copy for the size before is kept";
    const host::ReducedLevel* fit = copies->FitCopy(variedView.Scale());
    ASSERT_NE(fit, nullptr) << "no copy at Fit's scale " << variedView.Scale();
    EXPECT_DOUBLE_EQ(fit->factor, 1 / variedView.Scale());
    ExpectCopyShown(variedView, shown, *fit);
    // Drawn anew from the copy, just the same.
    variedView.ForgetDrawn();
    ExpectCopyShown(variedView, Drawn(variedView, varied), *fit);
    EXPECT_LE(WorstDifferenceFromAreaAverage(smoothView, smooth), 2.0);
    scaleBefore = variedView.Scale();
  }
  // A zoom step is no Fit: it draws from its own copy, and the Fit copy
  // waits for Fit.
  variedView.ZoomTo(1.0 / 8);
  Drawn(variedView, varied);
  EXPECT_NE(variedView.CopiesOf(ShownPicture{&varied, 1})->FitCopy(scaleBefore), nullptr);
}

// With transparency the Fit copy keeps alpha: transparent pixels show the
// checkerboard at Fit, opaque ones the copy's colour.
TEST(PictureViewCopies, TheFitCopyKeepsTransparency) {
  image::Image picture = SmoothPicture(960, 640);
  picture.alpha.assign(960 * 640, 255);
  for (int y = 0; y < 640; ++y)
    for (int x = 480; x < 960; ++x) picture.alpha[y * 960 + x] = 0;  // the right half
  PictureView view = ViewOf(picture, 300, 200);
  ASSERT_DOUBLE_EQ(view.Scale(), 0.3125);
  const OwnedSurface shown = Drawn(view, picture);
  const host::ReducedLevel* fit = view.CopiesOf(ShownPicture{&picture, 1})->FitCopy(view.Scale());
  ASSERT_NE(fit, nullptr);
  ASSERT_EQ(fit->alpha.size(), static_cast<size_t>(fit->width) * fit->height);
  const RECTL r = view.PictureRect();
  const LONG left = r.xLeft, top = view.ViewHeight() - r.yTop;
  for (int y = 0; y < fit->height; ++y) {
    for (int x = 0; x < fit->width; ++x) {
      const size_t at = static_cast<size_t>(y) * fit->width + x;
      const Pixel got = shown.At(left + x, top + y);
      if (x < 150) {
        ASSERT_EQ(fit->alpha[at], 255) << "at " << x << ", " << y;
        ASSERT_EQ(got, (Pixel{fit->rgb[at * 3], fit->rgb[at * 3 + 1], fit->rgb[at * 3 + 2]}))
            << "at " << x << ", " << y;
      } else {
        ASSERT_EQ(fit->alpha[at], 0) << "at " << x << ", " << y;
        const uint8_t grey = ((x / host::kCheckerSize) ^ (y / host::kCheckerSize)) & 1
                                 ? host::kCheckerDark
                                 : host::kCheckerLight;
        ASSERT_EQ(got, (Pixel{grey, grey, grey})) << "at " << x << ", " << y;
      }
    }
  }
}

// Only the current picture keeps every series of copies and the Fit copy:
// the picture before the last effect keeps its halves, and shows from them
// within ±2 of its area average beside the current one, held, and at Fit.
// Back to current (Undo), it has its thirds again: at 1/3 a varied picture
// is its exact area average again.
TEST(PictureViewCopies, OnlyTheCurrentPictureKeepsEverySeries) {
  const image::Image first = SmoothPicture(1500, 1100);
  image::Image second = first;
  for (uint8_t& b : second.rgb) b = static_cast<uint8_t>(255 - b);
  const ShownPicture one{&first, 1}, two{&second, 2};
  PictureView view = ViewOf(first, 320, 240);
  OwnedSurface surface(view.ViewWidth(), view.ViewHeight());
  view.Draw(surface.surface(), one);
  ASSERT_NE(view.CopiesOf(one), nullptr);
  EXPECT_TRUE(view.CopiesOf(one)->HasThirds());
  EXPECT_NE(view.CopiesOf(one)->FitCopy(view.Scale()), nullptr);
  const size_t everySeries = view.CopiesOf(one)->Bytes();
  struct Case {
    double scale;  // 0: Fit
    bool comparing, holding;
  } cases[] = {{0, false, false},      {0, true, false},       {0, false, true},
               {1.0 / 3, true, false}, {1.0 / 3, false, true}, {2.0 / 3, true, false},
               {1.0 / 6, true, false}, {1.0 / 12, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.scale) + (c.comparing ? ", comparing" : "") +
                 (c.holding ? ", holding" : ""));
    if (c.scale == 0) {
      view.ZoomToFit();
    } else {
      view.ZoomTo(c.scale);
    }
    view.SetComparing(c.comparing);
    view.SetHoldingBefore(c.holding);
    OwnedSurface shown(view.ViewWidth(), view.ViewHeight());
    view.Draw(shown.surface(), two, one);
    const host::Pyramid* before = view.CopiesOf(one);
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->HasThirds());
    EXPECT_EQ(before->FitCopy(view.Scale()), nullptr);
    EXPECT_LT(before->Bytes(), everySeries / 2);
    ASSERT_NE(view.CopiesOf(two), nullptr);
    EXPECT_TRUE(view.CopiesOf(two)->HasThirds());
    const RECTL r = view.PictureRect();
    double worst = 0;
    for (LONG y = 0; y < shown.height(); y += 3) {
      for (LONG x = 0; x < shown.width(); x += 3) {
        if (c.comparing && std::abs(x - view.DividerX()) <= host::kDividerWidth / 2) continue;
        const POINTL at = FromTop(view, x, y);
        if (at.x < r.xLeft || at.x >= r.xRight || at.y < r.yBottom || at.y >= r.yTop) continue;
        const bool showsBefore = c.holding || (c.comparing && x < view.DividerX());
        const std::array<double, 3> expected =
            AreaAverage(showsBefore ? first : second, view.FootprintAt(at));
        for (int i = 0; i < 3; ++i)
          worst = std::max(worst, std::abs(shown.At(x, y)[i] - expected[i]));
      }
    }
    EXPECT_LE(worst, 2.0);
  }

  const image::Image varied = VariedPicture(403, 301);
  image::Image after = varied;
  for (uint8_t& b : after.rgb) b = static_cast<uint8_t>(b ^ 0x5A);
  PictureView undone = ViewOf(varied, 320, 240);
  undone.ZoomTo(1.0 / 3);
  OwnedSurface shown(undone.ViewWidth(), undone.ViewHeight());
  undone.Draw(shown.surface(), ShownPicture{&varied, 1});
  undone.Draw(shown.surface(), ShownPicture{&after, 2}, ShownPicture{&varied, 1});
  ASSERT_FALSE(undone.CopiesOf(ShownPicture{&varied, 1})->HasThirds());
  EXPECT_LE(WorstDifferenceFromAreaAverage(undone, varied), 2.0);
  EXPECT_TRUE(undone.CopiesOf(ShownPicture{&varied, 1})->HasThirds());
}

// ---- Zoom ----------------------------------------------------------------

TEST(PictureViewZoom, StepsRunFromOneSixteenthToSixteenTimesAndStop) {
  const image::Image picture = VariedPicture(40, 30);
  PictureView view = ViewOf(picture, 400, 300);
  ASSERT_TRUE(view.Fitting());
  EXPECT_EQ(view.Scale(), 1.0) << "Fit never enlarges";
  EXPECT_EQ(view.ZoomText(), "Fit, 100 %");
  const char* texts[] = {"6.25 %", "8.33 %", "12.5 %", "16.7 %", "25 %",
                         "33.3 %", "50 %",   "66.7 %", "100 %",  "200 %",
                         "300 %",  "400 %",  "600 %",  "800 %",  "1600 %"};
  while (view.ZoomOut()) {
  }
  for (size_t i = 0; i < std::size(kZoomSteps); ++i) {
    EXPECT_DOUBLE_EQ(view.Scale(), kZoomSteps[i].Scale());
    EXPECT_EQ(view.ZoomText(), texts[i]);
    EXPECT_EQ(view.ZoomIn(), i + 1 < std::size(kZoomSteps));
  }
  EXPECT_DOUBLE_EQ(view.Scale(), 16);
  for (size_t i = std::size(kZoomSteps); i-- > 1;) {
    EXPECT_TRUE(view.ZoomOut());
    EXPECT_DOUBLE_EQ(view.Scale(), kZoomSteps[i - 1].Scale());
  }
  EXPECT_FALSE(view.ZoomOut());
}

// From Fit, between two steps, the next step either way; Fit follows the
// room's size, and a picture of another size is shown whole again while
// one of the same size keeps its zoom.
TEST(PictureViewZoom, FitLiesBetweenStepsAndFollowsTheRoom) {
  const image::Image picture = VariedPicture(1000, 500);
  PictureView view = ViewOf(picture, 300, 300);
  EXPECT_DOUBLE_EQ(view.Scale(), 0.3);
  EXPECT_EQ(view.ZoomText(), "Fit, 30 %");
  EXPECT_FALSE(view.HorizontalBar().shown || view.VerticalBar().shown);
  view.SetArea(500, 300);
  EXPECT_DOUBLE_EQ(view.Scale(), 0.5);
  view.SetArea(300, 300);
  ASSERT_TRUE(view.ZoomIn());
  EXPECT_DOUBLE_EQ(view.Scale(), 1.0 / 3);
  view.ZoomToFit();
  ASSERT_TRUE(view.ZoomOut());
  EXPECT_DOUBLE_EQ(view.Scale(), 0.25);
  view.SetPictureSize(1000, 500);
  EXPECT_DOUBLE_EQ(view.Scale(), 0.25) << "the same size keeps the zoom";
  view.SetPictureSize(600, 500);
  EXPECT_TRUE(view.Fitting());
  EXPECT_DOUBLE_EQ(view.Scale(), 0.5);
}

// Zooming about a point keeps the picture pixel under it there: enlarged,
// the screen pixel under the point shows that same pixel; shrunk, its
// square still covers it. A table of points, zoomed in step by step from
// the smallest zoom that scrolls and out again.
TEST(PictureViewZoom, ThePixelUnderThePointerStaysUnderIt) {
  const image::Image picture = VariedPicture(4000, 3000);
  const POINTL points[] = {{100, 80}, {303, 0}, {0, 223}, {161, 123}, {250, 200}};
  for (const POINTL at : points) {
    SCOPED_TRACE("at " + std::to_string(at.x) + ", " + std::to_string(at.y));
    PictureView view = ViewOf(picture, 320, 240);
    view.ZoomTo(0.125);
    view.ScrollBy(60, 40);  // away from the edges
    std::vector<double> path;
    for (const host::ZoomStep& s : kZoomSteps)
      if (s.Scale() > 0.125) path.push_back(s.Scale());
    for (size_t i = path.size() - 1; i-- > 0;) path.push_back(path[i]);
    for (double scale : path) {
      const std::optional<POINTL> pixel = view.PixelAt(at);
      ASSERT_TRUE(pixel);
      view.ZoomTo(scale, at);
      ASSERT_GT(view.ScrollX(), 0);
      ASSERT_LT(view.ScrollX(), view.MaxScrollX());
      ASSERT_GT(view.ScrollY(), 0);
      ASSERT_LT(view.ScrollY(), view.MaxScrollY());
      if (scale >= 1) {
        EXPECT_EQ(view.PixelAt(at)->x, pixel->x) << "zoomed to " << scale;
        EXPECT_EQ(view.PixelAt(at)->y, pixel->y) << "zoomed to " << scale;
      } else {
        const Footprint f = view.FootprintAt(at);
        EXPECT_LE(f.left, pixel->x + 0.5) << "zoomed to " << scale;
        EXPECT_GE(f.right, pixel->x + 0.5) << "zoomed to " << scale;
        EXPECT_LE(f.top, pixel->y + 0.5) << "zoomed to " << scale;
        EXPECT_GE(f.bottom, pixel->y + 0.5) << "zoomed to " << scale;
      }
    }
  }
}

// ---- The pixel under the pointer --------------------------------------------

std::string ColourText(const image::Image& p, LONG x, LONG y) {
  const Pixel c = PictureAt(p, x, y);
  return "R " + std::to_string(c[0]) + " G " + std::to_string(c[1]) + " B " + std::to_string(c[2]);
}

// The place a view point shows, counted from the picture's top left, at a
// half, at 100 % and at four times, unscrolled and scrolled, with the colour
// there: the middle of the screen pixel decides, so a shrunk screen pixel
// names the second of the two it covers.
TEST(PictureViewPointer, ThePixelUnderThePointerIsNamedWithItsColour) {
  const image::Image picture = VariedPicture(1200, 900);
  const struct {
    double scale;
    LONG scrollX, scrollY;
    POINTL fromTop;  // the view point, counted from the view's top left
    POINTL pixel;
  } cases[] = {
      {1, 0, 0, {0, 0}, {0, 0}},          {1, 0, 0, {120, 45}, {120, 45}},
      {1, 37, 11, {120, 45}, {157, 56}},  {0.5, 0, 0, {0, 0}, {1, 1}},
      {0.5, 0, 0, {120, 45}, {241, 91}},  {0.5, 10, 20, {120, 45}, {261, 131}},
      {4, 0, 0, {0, 0}, {0, 0}},          {4, 0, 0, {123, 47}, {30, 11}},
      {4, 400, 80, {123, 47}, {130, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.scale) + " scrolled " + std::to_string(c.scrollX) +
                 ", " + std::to_string(c.scrollY) + " at " + std::to_string(c.fromTop.x) + ", " +
                 std::to_string(c.fromTop.y));
    PictureView view = ViewOf(picture, 320, 240);
    view.ZoomTo(c.scale);
    view.ScrollBy(-view.ScrollX(), -view.ScrollY());  // the picture's top left corner at the view's
    ASSERT_EQ(view.ScrollX(), 0);
    ASSERT_EQ(view.ScrollY(), 0);
    view.ScrollBy(c.scrollX, c.scrollY);
    ASSERT_EQ(view.ScrollX(), c.scrollX);
    ASSERT_EQ(view.ScrollY(), c.scrollY);
    EXPECT_EQ(view.PixelText(FromTop(view, c.fromTop.x, c.fromTop.y), {&picture, 1}),
              "x " + std::to_string(c.pixel.x) + ", y " + std::to_string(c.pixel.y) + "  ·  " +
                  ColourText(picture, c.pixel.x, c.pixel.y));
  }
}

// Over the backdrop nothing is named; a picture with alpha names it; while
// comparing or holding, the colour is the one shown there, the picture
// before's left of the divider.
TEST(PictureViewPointer, NothingOverTheBackdropAlphaWhereThereIsAndTheColourShown) {
  image::Image picture = VariedPicture(100, 50);
  PictureView view = ViewOf(picture, 320, 240);  // the picture centred, at 100 %
  const RECTL r = view.PictureRect();
  const POINTL corner{r.xLeft, r.yTop - 1};  // the picture's top left pixel
  EXPECT_EQ(view.PixelText({r.xLeft - 1, r.yTop - 1}, {&picture, 1}), "");
  EXPECT_EQ(view.PixelText({r.xLeft, r.yTop}, {&picture, 1}), "");
  EXPECT_EQ(view.PixelText({r.xRight, r.yBottom}, {&picture, 1}), "");
  EXPECT_EQ(view.PixelText({r.xRight - 1, r.yBottom}, {&picture, 1}),
            "x 99, y 49  ·  " + ColourText(picture, 99, 49));

  picture.alpha.assign(100 * 50, 255);
  picture.alpha[0] = 7;
  EXPECT_EQ(view.PixelText(corner, {&picture, 1}),
            "x 0, y 0  ·  " + ColourText(picture, 0, 0) + " A 7");

  image::Image before = picture;
  before.alpha.clear();
  before.rgb[0] = 1, before.rgb[1] = 2, before.rgb[2] = 3;
  const std::string now = "x 0, y 0  ·  " + ColourText(picture, 0, 0) + " A 7";
  EXPECT_EQ(view.PixelText(corner, {&picture, 1}, {&before, 2}), now);
  view.SetHoldingBefore(true);
  EXPECT_EQ(view.PixelText(corner, {&picture, 1}, {&before, 2}), "x 0, y 0  ·  R 1 G 2 B 3");
  view.SetHoldingBefore(false);
  view.SetComparing(true);
  view.MoveDividerTo(corner.x + 1);
  EXPECT_EQ(view.PixelText(corner, {&picture, 1}, {&before, 2}), "x 0, y 0  ·  R 1 G 2 B 3");
  view.MoveDividerTo(corner.x);
  EXPECT_EQ(view.PixelText(corner, {&picture, 1}, {&before, 2}), now);
}

// ---- Scroll ----------------------------------------------------------------

// Scrolled to each edge the picture's edge meets the view's and goes no
// further; a picture that fits across stays centred across.
TEST(PictureViewScroll, PanningToEachEdgeStopsThere) {
  const image::Image picture = VariedPicture(900, 700);
  PictureView view = ViewOf(picture, 300, 200);
  view.ZoomTo(1);
  view.ScrollBy(-5000, -5000);
  const LONG w = view.ViewWidth(), h = view.ViewHeight();
  EXPECT_EQ(w, 300 - PictureView::kBarThickness);
  EXPECT_EQ(h, 200 - PictureView::kBarThickness);
  struct Case {
    const char* edge;
    LONG dx, dy;
    LONG scrollX, scrollY;
  } cases[] = {{"left", -5000, 0, 0, -1},
               {"right", 5000, 0, 900 - w, -1},
               {"top", 0, -5000, -1, 0},
               {"bottom", 0, 5000, -1, 700 - h}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    view.ScrollBy(c.dx, c.dy);
    if (c.scrollX >= 0) {
      EXPECT_EQ(view.ScrollX(), c.scrollX);
    }
    if (c.scrollY >= 0) {
      EXPECT_EQ(view.ScrollY(), c.scrollY);
    }
    EXPECT_FALSE(view.ScrollBy(c.dx, c.dy)) << "it moved beyond the edge";
    const RECTL r = view.PictureRect();
    if (c.dx < 0) {
      EXPECT_EQ(r.xLeft, 0);
    }
    if (c.dx > 0) {
      EXPECT_EQ(r.xRight, w);
    }
    if (c.dy < 0) {
      EXPECT_EQ(r.yTop, h);
    }
    if (c.dy > 0) {
      EXPECT_EQ(r.yBottom, 0);
    }
  }
  // Zoomed out until it fits across but not down: centred across, no
  // horizontal bar, and scrolling across does nothing.
  view.SetArea(300, 150);
  view.ZoomTo(0.25);
  EXPECT_FALSE(view.HorizontalBar().shown);
  EXPECT_TRUE(view.VerticalBar().shown);
  EXPECT_FALSE(view.ScrollBy(100, 0));
  EXPECT_EQ(view.PictureRect().xLeft, (view.ViewWidth() - 225) / 2);
}

// A scroll bar's commands move the view by a line, a page or to the
// thumb's position, each within the picture; the bar shows where it is.
TEST(PictureViewScroll, ScrollBarsMoveTheViewAndShowWhereItIs) {
  const image::Image picture = VariedPicture(1000, 800);
  PictureView view = ViewOf(picture, 416, 316);
  view.ZoomTo(1);
  view.ScrollBy(-5000, -5000);
  ASSERT_EQ(view.ViewWidth(), 400);
  ASSERT_EQ(view.ViewHeight(), 300);
  const LONG line = PictureView::kLine, page = 400 - line;
  struct Case {
    USHORT command;
    SHORT pos;
    LONG scrollX;
  } cases[] = {
      {SB_LINEDOWN, 0, line},        {SB_LINEDOWN, 0, 2 * line}, {SB_LINEUP, 0, line},
      {SB_PAGEDOWN, 0, line + page}, {SB_PAGEDOWN, 0, 600},      {SB_LINEDOWN, 0, 600},
      {SB_PAGEUP, 0, 600 - page},    {SB_SLIDERTRACK, 250, 250}, {SB_SLIDERPOSITION, 600, 600},
      {SB_SLIDERTRACK, 0, 0},        {SB_LINEUP, 0, 0},          {SB_ENDSCROLL, 0, 0}};
  for (const Case& c : cases) {
    view.ScrollByBar(true, c.command, c.pos);
    EXPECT_EQ(view.ScrollX(), c.scrollX) << "command " << c.command << " at " << c.pos;
    EXPECT_EQ(view.HorizontalBar(),
              (ScrollBarSettings{true, 0, 600, static_cast<SHORT>(c.scrollX), 400, 1000}));
  }
  view.ScrollByBar(false, SB_PAGEDOWN, 0);
  EXPECT_EQ(view.ScrollY(), 300 - line);
  EXPECT_EQ(view.VerticalBar().pos, 300 - line);
  // Scrolls longer than a bar's positions count in units of pixels; the
  // last position is the far edge.
  view.SetPictureSize(5000, 800);
  view.ZoomTo(16);
  ASSERT_GT(view.MaxScrollX(), 32767);
  const ScrollBarSettings bar = view.HorizontalBar();
  EXPECT_LE(bar.total, 32767);
  view.ScrollByBar(true, SB_SLIDERPOSITION, bar.last);
  EXPECT_EQ(view.ScrollX(), view.MaxScrollX());
  EXPECT_EQ(view.HorizontalBar().pos, bar.last);
  view.ScrollByBar(true, SB_SLIDERPOSITION, static_cast<SHORT>(bar.last / 2));
  EXPECT_NEAR(view.ScrollX(), view.MaxScrollX() / 2.0, view.MaxScrollX() / 1000.0);
}

}  // namespace
}  // namespace quvo::test
