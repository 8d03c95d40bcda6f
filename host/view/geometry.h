// Where the picture lies in the view: its zoom, how far it is scrolled,
// where a screen pixel falls in it, and what the scroll bars show. The
// view's screen pixels count from its top-left corner here; the window
// system's points (y upward from the bottom) are turned at the edges.
#pragma once

#include <pmwin.h>

#include <optional>
#include <string>

namespace quvo::host {

// A zoom the view steps through: the screen pixels a picture pixel spans,
// across, as a fraction.
struct ZoomStep {
  int numerator = 1;
  int denominator = 1;
  double Scale() const { return static_cast<double>(numerator) / denominator; }
};

inline constexpr ZoomStep kZoomSteps[] = {{1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4},
                                          {1, 3},  {1, 2},  {2, 3}, {1, 1}, {2, 1},
                                          {3, 1},  {4, 1},  {6, 1}, {8, 1}, {16, 1}};

// What a scroll bar shows: its range and position and how much of the whole
// shows at once, in units a scroll bar's SHORTs hold.
struct ScrollBarSettings {
  bool shown = false;
  SHORT first = 0;
  SHORT last = 0;
  SHORT pos = 0;
  SHORT visible = 0;
  SHORT total = 0;
  bool operator==(const ScrollBarSettings&) const = default;
};

// Where a screen pixel's square falls in the picture, in picture pixels.
struct Footprint {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The screen pixels `pixels` picture pixels span at `scale`.
LONG ShownLength(LONG pixels, double scale);

// The view's zoom and scroll for a picture of a size, in a room of a size.
class ViewGeometry {
 public:
  // How far a line of a scroll bar or an arrow key moves, and a notch of
  // the wheel.
  static constexpr LONG kLine = 32;
  static constexpr LONG kWheelNotch = 3 * kLine;
  // The scroll bars' thickness, taken from the view's room when they show.
  static constexpr LONG kBarThickness = 16;

  // The picture's size. A size other than the one before shows the new
  // picture whole (Fit); the same size keeps zoom and scroll (an effect,
  // Undo or Redo).
  void SetPictureSize(LONG width, LONG height);
  // The room for the view and its scroll bars.
  void SetArea(LONG width, LONG height);

  // ---- Zoom ----
  // Fit: as large as the room holds the whole picture, never enlarged; it
  // follows the room's size.
  void ZoomToFit();
  // A zoom step, or any scale, keeping the picture point under `at` (a
  // view point) where it is: the pixel under it stays under it. Without
  // `at`, about the view's centre.
  void ZoomTo(double scale, std::optional<POINTL> at = std::nullopt);
  // The next step larger or smaller than the zoom shown; false when there
  // is none.
  bool ZoomIn(std::optional<POINTL> at = std::nullopt);
  bool ZoomOut(std::optional<POINTL> at = std::nullopt);
  double Scale() const { return scale_; }
  bool Fitting() const { return fit_; }
  // "100 %", "Fit, 12.9 %".
  std::string ZoomText() const;

  // ---- Scroll ----
  // By screen pixels: positive shows more of the right or the bottom; kept
  // within the picture. True when it moved.
  bool ScrollBy(LONG dx, LONG dy);
  // How far the view is scrolled from the picture's left and top edges, in
  // screen pixels, and how far it can be (0 when the picture fits across or
  // down, and is centred).
  LONG ScrollX() const { return x_.scroll; }
  LONG ScrollY() const { return y_.scroll; }
  LONG MaxScrollX() const { return MaxScroll(x_); }
  LONG MaxScrollY() const { return MaxScroll(y_); }
  // The scroll bars and the view's size within the room.
  ScrollBarSettings HorizontalBar() const { return BarOf(x_, hBar_); }
  ScrollBarSettings VerticalBar() const { return BarOf(y_, vBar_); }
  LONG ViewWidth() const { return x_.view; }
  LONG ViewHeight() const { return y_.view; }
  // A scroll bar's WM_HSCROLL or WM_VSCROLL: its command (SB_*) and the
  // thumb's position. True when the view moved.
  bool ScrollByBar(bool horizontal, USHORT command, SHORT pos);

  // ---- Where things are ----
  // The picture's rectangle in the view (it may reach beyond the view).
  RECTL PictureRect() const;
  Footprint FootprintAt(POINTL at) const;
  // The picture pixel at the middle of the screen pixel at `at`; none over
  // the backdrop.
  std::optional<POINTL> PixelAt(POINTL at) const;
  // The view column and row (from the top) of the picture's first pixel.
  LONG OriginX() const { return Origin(x_); }
  LONG OriginY() const { return Origin(y_); }

 private:
  // One direction: the picture's length in pixels, the view's in screen
  // pixels, and how far the view is scrolled.
  struct Axis {
    LONG picture = 0;
    LONG view = 0;
    LONG scroll = 0;
  };
  LONG Shown(const Axis& a) const;  // the screen pixels the picture spans
  LONG MaxScroll(const Axis& a) const;
  LONG Origin(const Axis& a) const;  // the view place of the picture's first pixel
  ScrollBarSettings BarOf(const Axis& a, bool shown) const;
  void Relayout();
  // A view place's scroll after zooming so that the picture point `u`
  // (picture pixels) stays at view place `q` (top-down).
  void KeepAt(Axis& a, LONG q, double u);

  LONG areaWidth_ = 0, areaHeight_ = 0;
  Axis x_, y_;
  bool hBar_ = false, vBar_ = false;
  double scale_ = 1;
  bool fit_ = true;
};

}  // namespace quvo::host
