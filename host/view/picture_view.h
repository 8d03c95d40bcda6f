// The picture as the editor's window shows it: at a zoom, scrolled within
// the view, drawn into a surface. Shrinking averages the pixels each screen
// pixel covers, from reduced copies of the picture made once for each state
// of its pixels, so that drawing costs what the screen holds rather than
// what the picture holds; enlarging shows square pixels. Fully transparent
// pixels show a grey checkerboard. To compare, the picture before the last
// effect is drawn on one side of a divider and the current one on the
// other, at the same zoom and scroll.
//
// Points in the view are the window system's: x from the left, y upward
// from the bottom. Picture pixels are counted from the top-left corner.
//
// Its rooms: the geometry (zoom, scroll, where things are), the reduced
// copies and the resampling they and the drawing share, and the renderer
// (tiles kept, drawn on the host's threads, put together in the view).
#pragma once

#include <pmwin.h>

#include <optional>
#include <string>

#include "view/geometry.h"
#include "view/look.h"
#include "view/reduced_copies.h"
#include "view/renderer.h"
#include "view/surface.h"

namespace quvo::host {

class PictureView {
 public:
  PictureView();
  ~PictureView();
  PictureView(PictureView&&) noexcept;
  PictureView& operator=(PictureView&&) noexcept;

  // How far a line of a scroll bar or an arrow key moves, and a notch of
  // the wheel; the scroll bars' thickness.
  static constexpr LONG kLine = ViewGeometry::kLine;
  static constexpr LONG kWheelNotch = ViewGeometry::kWheelNotch;
  static constexpr LONG kBarThickness = ViewGeometry::kBarThickness;

  // ---- Size, zoom, scroll and where things are: as ViewGeometry ----
  void SetPictureSize(LONG width, LONG height) { geometry_.SetPictureSize(width, height); }
  void SetArea(LONG width, LONG height) { geometry_.SetArea(width, height); }
  void ZoomToFit() { geometry_.ZoomToFit(); }
  void ZoomTo(double scale, std::optional<POINTL> at = std::nullopt) {
    geometry_.ZoomTo(scale, at);
  }
  bool ZoomIn(std::optional<POINTL> at = std::nullopt) { return geometry_.ZoomIn(at); }
  bool ZoomOut(std::optional<POINTL> at = std::nullopt) { return geometry_.ZoomOut(at); }
  double Scale() const { return geometry_.Scale(); }
  bool Fitting() const { return geometry_.Fitting(); }
  std::string ZoomText() const { return geometry_.ZoomText(); }
  bool ScrollBy(LONG dx, LONG dy) { return geometry_.ScrollBy(dx, dy); }
  LONG ScrollX() const { return geometry_.ScrollX(); }
  LONG ScrollY() const { return geometry_.ScrollY(); }
  LONG MaxScrollX() const { return geometry_.MaxScrollX(); }
  LONG MaxScrollY() const { return geometry_.MaxScrollY(); }
  ScrollBarSettings HorizontalBar() const { return geometry_.HorizontalBar(); }
  ScrollBarSettings VerticalBar() const { return geometry_.VerticalBar(); }
  LONG ViewWidth() const { return geometry_.ViewWidth(); }
  LONG ViewHeight() const { return geometry_.ViewHeight(); }
  bool ScrollByBar(bool horizontal, USHORT command, SHORT pos) {
    return geometry_.ScrollByBar(horizontal, command, pos);
  }
  RECTL PictureRect() const { return geometry_.PictureRect(); }
  Footprint FootprintAt(POINTL at) const { return geometry_.FootprintAt(at); }
  std::optional<POINTL> PixelAt(POINTL at) const { return geometry_.PixelAt(at); }

  // ---- Compare ----
  // The split view: the picture before on the left of the divider, the
  // current one on the right; `holding` shows the picture before whole.
  void SetComparing(bool comparing) { comparing_ = comparing; }
  bool Comparing() const { return comparing_; }
  void SetHoldingBefore(bool holding) { holding_ = holding; }
  bool HoldingBefore() const { return holding_; }
  // The divider at a view x, kept within the view.
  void MoveDividerTo(LONG x);
  // The view's first column of the current picture; the divider's light
  // line is drawn there.
  LONG DividerX() const;

  // ---- Fade ----
  // The current picture blended over the one before, as the Fade dialog's
  // opacity and mode are; none: as it is. Comparing and holding wait.
  void SetFading(std::optional<compose::Blending> fade) { fade_ = fade; }
  const std::optional<compose::Blending>& Fading() const { return fade_; }

  // The pixel under the view point `at` (y up), as the status line tells
  // it: its place from the picture's top left, as viewers count, and its
  // colour in the picture shown there ("x 120, y 45  ·  R 200 G 31 B 4",
  // and " A 128" where that picture has alpha); empty over the backdrop.
  std::string PixelText(POINTL at, ShownPicture current, ShownPicture before = {}) const;

  // Draws the view into `target` (the view's size): the current picture,
  // and while comparing (or holding) the one before where it shows, if
  // there is one. What it shows of a picture at the zoom shown is kept for
  // the drawings after (a scroll draws anew only what comes into view);
  // the drawing is shared among the host's threads.
  void Draw(const Surface& target, ShownPicture current, ShownPicture before = {});
  // Lets go of what was kept of the pictures as shown (not their reduced
  // copies): the next drawing draws everything anew.
  void ForgetDrawn() { renderer_.ForgetDrawn(); }
  // The reduced copies kept of a picture, if any. The current picture's
  // have every series, and at Fit the Fit copy; the one before keeps only
  // its halves.
  const Pyramid* CopiesOf(ShownPicture shown) const { return renderer_.Copies().Of(shown); }

 private:
  ViewGeometry geometry_;
  bool comparing_ = false, holding_ = false;
  std::optional<compose::Blending> fade_;
  double divider_ = 0.5;  // a part of the view's width
  view::Renderer renderer_;
};

}  // namespace quvo::host
