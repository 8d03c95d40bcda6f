/*
 * Keeps one scale and, for each direction, a picture length, a view length and a scroll, and
 * derives the rest from them. Changes of size, room or zoom go through Relayout, which settles the
 * scale, then the bars, then the view lengths and the scroll limits, each resting on the one
 * before. Scrolls count from the top left, so window points are turned over on their way in and
 * rectangles on their way out.
 */
#include "view/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace quvo::host {

namespace {

// Fit may shrink a long, narrow picture beyond the smallest step.
constexpr double kMinScale = 1.0 / 4096;

// From 1000 up, %.3g would turn to exponents (1600 as "1.6e+03"), so large values are written as
// whole numbers; 12.94 gives "12.9".
std::string Percent(double scale) {
  const double percent = scale * 100;
  char text[32];
  std::snprintf(text, sizeof text, percent >= 99.95 ? "%.0f" : "%.3g", percent);
  return text;
}

// A scroll bar's positions are SHORTs: a long scroll is counted in units of
// several screen pixels.
LONG BarUnit(LONG maxScroll) { return std::max<LONG>(1, (maxScroll + 29999) / 30000); }

}  // namespace

// A part of a screen pixel counts as a whole one: 100 pixels at 2/3 span 67. The 1e-6 keeps
// rounding noise in the product from adding a pixel, which in Fit could bring up a needless scroll
// bar.
LONG ShownLength(LONG pixels, double scale) {
  return std::max<LONG>(1, static_cast<LONG>(std::ceil(pixels * scale - 1e-6)));
}

void ViewGeometry::SetPictureSize(LONG width, LONG height) {
  if (width != x_.picture || height != y_.picture) {
    x_ = {width, x_.view, 0};
    y_ = {height, y_.view, 0};
    fit_ = true;
  }
  Relayout();
}

void ViewGeometry::SetArea(LONG width, LONG height) {
  areaWidth_ = std::max<LONG>(width, 0);
  areaHeight_ = std::max<LONG>(height, 0);
  Relayout();
}

LONG ViewGeometry::Shown(const Axis& a) const {
  return a.picture <= 0 ? 0 : ShownLength(a.picture, scale_);
}

LONG ViewGeometry::MaxScroll(const Axis& a) const { return std::max<LONG>(Shown(a) - a.view, 0); }

// A picture that fits is centred (600 shown in 800 starts at 100); a larger one starts at or
// before the view's edge, by the scroll.
LONG ViewGeometry::Origin(const Axis& a) const {
  const LONG shown = Shown(a);
  return shown <= a.view ? (a.view - shown) / 2 : -a.scroll;
}

void ViewGeometry::Relayout() {
  if (fit_) {
    double scale = 1;
    if (x_.picture > 0 && y_.picture > 0)
      scale = std::min({1.0, static_cast<double>(areaWidth_) / x_.picture,
                        static_cast<double>(areaHeight_) / y_.picture});
    // Also keeps the scale above zero when the room is empty, since other methods divide by it.
    scale_ = std::max(scale, kMinScale);
  }
  // A bar takes room from the other direction, which may then need one too.
  Axis x = x_, y = y_;
  x.view = areaWidth_;
  y.view = areaHeight_;
  // In a room of 500 by 400, a picture shown as 490 by 600 needs the vertical bar; that leaves 484
  // across, so it needs the horizontal one too.
  bool h = Shown(x) > areaWidth_, v = Shown(y) > areaHeight_;
  if (h && !v) v = Shown(y) > areaHeight_ - kBarThickness;
  if (v && !h) h = Shown(x) > areaWidth_ - kBarThickness;
  hBar_ = h;
  vBar_ = v;
  x_.view = std::max<LONG>(areaWidth_ - (v ? kBarThickness : 0), 0);
  y_.view = std::max<LONG>(areaHeight_ - (h ? kBarThickness : 0), 0);
  // MaxScroll reads the view lengths, so they must be set first.
  x_.scroll = std::clamp<LONG>(x_.scroll, 0, MaxScroll(x_));
  y_.scroll = std::clamp<LONG>(y_.scroll, 0, MaxScroll(y_));
}

void ViewGeometry::ZoomToFit() {
  fit_ = true;
  x_.scroll = y_.scroll = 0;
  Relayout();
}

void ViewGeometry::KeepAt(Axis& a, LONG q, double u) {
  if (Shown(a) <= a.view) {
    a.scroll = 0;
    return;
  }
  // The middle of the pixel under the pointer, when there is one: it stays
  // under the pointer's screen pixel (or, shrunk, among the pixels that
  // screen pixel averages).
  const double pixel = std::floor(u);
  const double target = pixel >= 0 && pixel < a.picture ? pixel + 0.5 : u;
  // Solves origin + target * scale = q + 0.5. At scale 2 with q = 100 and u = 60.3, the target is
  // 60.5 and the origin -21, so pixel 60 covers columns 99 and 100. The clamp wins near the
  // picture's edges, where the point may move.
  const LONG origin = static_cast<LONG>(std::lround(q + 0.5 - target * scale_));
  a.scroll = std::clamp<LONG>(-origin, 0, MaxScroll(a));
}

void ViewGeometry::ZoomTo(double scale, std::optional<POINTL> at) {
  const LONG qx = at ? at->x : x_.view / 2;
  const LONG qy = at ? y_.view - 1 - at->y : y_.view / 2;
  // Taken with the old scale and origins, so this must come before scale_ changes.
  const double ux = (qx + 0.5 - Origin(x_)) / scale_;
  const double uy = (qy + 0.5 - Origin(y_)) / scale_;
  scale_ = std::clamp(scale, kMinScale, std::rbegin(kZoomSteps)->Scale());
  fit_ = false;
  // Bars may come or go at the new scale, and KeepAt needs the resulting view lengths.
  Relayout();
  KeepAt(x_, qx, ux);
  KeepAt(y_, qy, uy);
}

bool ViewGeometry::ZoomIn(std::optional<POINTL> at) {
  for (const ZoomStep& step : kZoomSteps) {
    // The margin keeps a scale that equals a step but for rounding from being taken as below it.
    // From a fit of 0.129 the next step is 1/6; ZoomOut goes to 1/8.
    if (step.Scale() > scale_ * (1 + 1e-9)) {
      ZoomTo(step.Scale(), at);
      return true;
    }
  }
  return false;
}

bool ViewGeometry::ZoomOut(std::optional<POINTL> at) {
  for (size_t i = std::size(kZoomSteps); i-- > 0;) {
    if (kZoomSteps[i].Scale() < scale_ * (1 - 1e-9)) {
      ZoomTo(kZoomSteps[i].Scale(), at);
      return true;
    }
  }
  return false;
}

std::string ViewGeometry::ZoomText() const {
  return (fit_ ? "Fit, " : "") + Percent(scale_) + " %";
}

bool ViewGeometry::ScrollBy(LONG dx, LONG dy) {
  const LONG x = std::clamp<LONG>(x_.scroll + dx, 0, MaxScroll(x_));
  const LONG y = std::clamp<LONG>(y_.scroll + dy, 0, MaxScroll(y_));
  const bool moved = x != x_.scroll || y != y_.scroll;
  x_.scroll = x;
  y_.scroll = y;
  return moved;
}

ScrollBarSettings ViewGeometry::BarOf(const Axis& a, bool shown) const {
  if (!shown) return {};
  const LONG max = MaxScroll(a);
  const LONG unit = BarUnit(max);
  // Rounded up so that the end can be reached: a max of 70000 gives units of 3 and a last position
  // of 23334, which `pos` takes only at full scroll.
  const LONG last = (max + unit - 1) / unit;
  ScrollBarSettings bar;
  bar.shown = true;
  bar.last = static_cast<SHORT>(last);
  bar.pos = static_cast<SHORT>(a.scroll >= max ? last : std::min<LONG>(a.scroll / unit, last));
  LONG visible = std::max<LONG>(a.view / unit, 1), total = last + visible;
  // `last` stays within 30000, but a large view can push the total past a SHORT; both shrink in
  // proportion. With 30000 and 3840 visible, 33840 becomes 32767 and 3840 becomes 3718.
  if (total > 32767) {
    visible = static_cast<LONG>(static_cast<int64_t>(visible) * 32767 / total);
    total = 32767;
  }
  bar.visible = static_cast<SHORT>(std::max<LONG>(visible, 1));
  bar.total = static_cast<SHORT>(total);
  return bar;
}

bool ViewGeometry::ScrollByBar(bool horizontal, USHORT command, SHORT pos) {
  Axis& a = horizontal ? x_ : y_;
  const LONG max = MaxScroll(a);
  // A page leaves one line of the old view in sight: 768 for a view of 800.
  const LONG page = std::max<LONG>(a.view - kLine, kLine);
  LONG to = a.scroll;
  switch (command) {
    case SB_LINEUP:
      to -= kLine;
      break;
    case SB_LINEDOWN:
      to += kLine;
      break;
    case SB_PAGEUP:
      to -= page;
      break;
    case SB_PAGEDOWN:
      to += page;
      break;
    case SB_SLIDERTRACK:
    case SB_SLIDERPOSITION: {
      const LONG unit = BarUnit(max);
      // Undoes BarOf's units: in units of 3, position 100 is scroll 300, and the last position is
      // the very end.
      to = pos >= (max + unit - 1) / unit ? max : static_cast<LONG>(pos) * unit;
      break;
    }
    default:
      return false;
  }
  to = std::clamp<LONG>(to, 0, max);
  const bool moved = to != a.scroll;
  a.scroll = to;
  return moved;
}

RECTL ViewGeometry::PictureRect() const {
  // In the window system's coordinates: y upward from the view's bottom.
  const LONG left = Origin(x_), top = Origin(y_);
  // RECTL runs left, bottom, right, top. With a view 401 high and 300 shown from row 50, the
  // bottom is 51 and the top 351.
  return RECTL{left, y_.view - (top + Shown(y_)), left + Shown(x_), y_.view - top};
}

Footprint ViewGeometry::FootprintAt(POINTL at) const {
  const double x = at.x - Origin(x_), y = (y_.view - 1 - at.y) - Origin(y_);
  return Footprint{x / scale_, y / scale_, (x + 1) / scale_, (y + 1) / scale_};
}

std::optional<POINTL> ViewGeometry::PixelAt(POINTL at) const {
  const Footprint f = FootprintAt(at);
  // floor takes a middle just outside the left or top edge to -1, which is refused; a plain cast
  // would make it pixel 0.
  const double x = std::floor((f.left + f.right) / 2), y = std::floor((f.top + f.bottom) / 2);
  if (x < 0 || y < 0 || x >= x_.picture || y >= y_.picture) return std::nullopt;
  return POINTL{static_cast<LONG>(x), static_cast<LONG>(y)};
}

}  // namespace quvo::host
