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
#pragma once

#include <pmwin.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "image/image.h"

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

// The grey around the picture, and the two greys of the checkerboard under
// transparent pixels, in squares of kCheckerSize screen pixels from the
// picture's corner.
inline constexpr uint8_t kBackdropGrey = 96;
inline constexpr uint8_t kCheckerLight = 204;
inline constexpr uint8_t kCheckerDark = 153;
inline constexpr LONG kCheckerSize = 8;
// The divider of the compare view: a light line between two dark ones.
inline constexpr LONG kDividerWidth = 3;

// A picture to draw, and the number of the state of its pixels: the reduced
// copies made for one state serve every drawing of it.
struct ShownPicture {
  const image::Image* picture = nullptr;
  uint64_t state = 0;
};

// Where the view draws: 3 bytes a pixel (blue, green, red), row 0 at the
// bottom, as the window system's surfaces hold them.
struct Surface {
  LONG width = 0;
  LONG height = 0;
  std::function<std::span<uint8_t>(LONG row)> row;
};

// A surface that holds its own pixels (for tests, benchmarks and shots).
class OwnedSurface {
 public:
  OwnedSurface(LONG width, LONG height);
  Surface surface();
  // The pixel at a picture-style place: x from the left, y down from the
  // top; red, green, blue.
  std::array<uint8_t, 3> At(LONG x, LONG y) const;
  LONG width() const { return width_; }
  LONG height() const { return height_; }

 private:
  LONG width_;
  LONG height_;
  std::vector<uint8_t> pixels_;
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

class Workers;

// A picture's reduced copies: halves (1/2, 1/4, ... down to one pixel) and
// thirds (2/3 of it, then halves of that: 1/3, 1/6, ...), so that every
// shrinking zoom finds one at most 1.5 times the size it shows; and one at
// the view's Fit, so that Fit too is drawn as a plain copy. Made on
// `workers`' threads if given. A copy there is no memory for ends its
// series there: the larger copies and the picture still serve, at more
// cost.
class Pyramid {
 public:
  // Without `thirds`, the halves alone (the thirds cost 1.8 times what the
  // halves do): a picture that is not the current one shows from those.
  explicit Pyramid(const image::Image& picture, Workers* workers = nullptr, bool thirds = true);
  size_t Levels() const { return levels_.size(); }
  const ReducedLevel& Level(size_t level) const { return levels_.at(level); }
  // The smallest copy at least as large as the picture shown at `scale`
  // (or the smallest there is); none when only the picture itself is.
  const ReducedLevel* For(double scale) const;
  bool HasThirds() const { return thirds_; }
  // The thirds made (of the picture the halves were made of), or let go
  // of with the Fit copy.
  void AddThirds(const image::Image& picture, Workers* workers);
  void DropThirds();

  // The copy at exactly `scale`: each pixel the area average of the
  // picture under it, as drawing at that scale from the nearest larger
  // copy gives it; its size the screen pixels the picture spans there (its
  // last column and row may be part picture). One at a time: making one
  // for another scale lets go of the one before. None if there is no
  // memory for it, or none made for `scale`.
  const ReducedLevel* MakeFitCopy(const image::Image& picture, double scale, Workers* workers);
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

// A square of the picture as the view shows it at one zoom: blue, green,
// red, top row first.
struct DrawnTile {
  LONG width = 0;
  LONG height = 0;
  std::vector<uint8_t> pixels;  // rows of `width` pixels; room for a whole tile
  uint64_t used = 0;            // the drawing that last showed it
};

class PictureView {
 public:
  PictureView();
  ~PictureView();
  PictureView(PictureView&&) noexcept;
  PictureView& operator=(PictureView&&) noexcept;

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

  // Draws the view into `target` (the view's size): the current picture,
  // and while comparing (or holding) the one before where it shows, if
  // there is one. What it shows of a picture at the zoom shown is kept for
  // the drawings after (a scroll draws anew only what comes into view);
  // the drawing is shared among the processor's threads.
  void Draw(const Surface& target, ShownPicture current, ShownPicture before = {});
  // Lets go of what was kept of the pictures as shown (not their reduced
  // copies): the next drawing draws everything anew.
  void ForgetDrawn();
  // The reduced copies kept of a picture, if any. The current picture's
  // have every series, and at Fit the Fit copy; the one before keeps only
  // its halves.
  const Pyramid* CopiesOf(ShownPicture shown) const;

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
  // The copies of `shown` (every series when it is the current picture),
  // made if not kept; the copies of `other` are kept while room is made.
  Pyramid* PyramidFor(ShownPicture shown, ShownPicture other, bool current);
  Workers* Threads();  // none on a processor of one thread

  LONG areaWidth_ = 0, areaHeight_ = 0;
  Axis x_, y_;
  bool hBar_ = false, vBar_ = false;
  double scale_ = 1;
  bool fit_ = true;
  bool comparing_ = false, holding_ = false;
  double divider_ = 0.5;  // a part of the view's width

  // The reduced copies of the pictures drawn last (the current one and the
  // one before), the most recent first.
  struct CachedPyramid {
    uint64_t state = 0;
    int width = 0, height = 0;
    std::unique_ptr<Pyramid> pyramid;
    bool Holds(ShownPicture shown) const;
  };
  std::vector<CachedPyramid> pyramids_;
  // The pictures as shown at `tilesScale_`, by state and place (tile
  // column and row from the picture's corner).
  std::map<std::tuple<uint64_t, LONG, LONG>, DrawnTile> tiles_;
  double tilesScale_ = 0;
  uint64_t frame_ = 0;
  std::vector<std::vector<uint8_t>> spare_;  // tiles' memory, to use again
  std::unique_ptr<Workers> workers_;
};

}  // namespace quvo::host
