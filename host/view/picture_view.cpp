/*
 * Turns the zoom, scroll, compare and fade state into a scene of column spans, which the renderer
 * draws, and into the text for the pixel under a point. The divider is stored as a fraction of the
 * view's width, and both drawing and pixel text get its column through DividerX.
 */
#include "view/picture_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace quvo::host {

PictureView::PictureView() = default;
PictureView::~PictureView() = default;
PictureView::PictureView(PictureView&&) noexcept = default;
PictureView& PictureView::operator=(PictureView&&) noexcept = default;

void PictureView::MoveDividerTo(LONG x) {
  const LONG width = geometry_.ViewWidth();
  // A fraction survives a resize: x 200 in a view 800 wide is kept as 0.25, and lands on column
  // 100 once the view is 400 wide. A view with no width yet gets the middle.
  divider_ = width > 0 ? std::clamp(static_cast<double>(x) / width, 0.0, 1.0) : 0.5;
}

LONG PictureView::DividerX() const {
  return static_cast<LONG>(std::lround(divider_ * geometry_.ViewWidth()));
}

std::string PictureView::PixelText(POINTL at, ShownPicture current, ShownPicture before) const {
  const std::optional<POINTL> pixel = geometry_.PixelAt(at);
  // The picture that shows there, as Draw splits the view.
  const bool showsBefore =
      before.picture && (holding_ || (comparing_ && at.x < std::max<LONG>(DividerX(), 0)));
  const image::Image* picture = showsBefore ? before.picture : current.picture;
  // The geometry's size is set separately from the pictures passed in, so the place is checked
  // against the picture itself before it becomes an index.
  if (!pixel || !picture || pixel->x >= picture->width || pixel->y >= picture->height) return "";
  const size_t index = static_cast<size_t>(pixel->y) * picture->width + pixel->x;
  if (picture->rgb.size() < (index + 1) * 3) return "";
  const uint8_t* rgb = &picture->rgb[index * 3];
  std::string text = "x " + std::to_string(pixel->x) + ", y " + std::to_string(pixel->y) +
                     "  ·  R " + std::to_string(rgb[0]) + " G " + std::to_string(rgb[1]) + " B " +
                     std::to_string(rgb[2]);
  if (index < picture->alpha.size()) text += " A " + std::to_string(picture->alpha[index]);
  return text;
}

void PictureView::Draw(const Surface& target, ShownPicture current, ShownPicture before) {
  view::Scene scene{.scale = geometry_.Scale(),
                    .fit = geometry_.Fitting(),
                    .originX = geometry_.OriginX(),
                    .originY = geometry_.OriginY(),
                    .current = current,
                    .before = before};
  // The current picture alone, the one before held, or both either side of
  // the divider.
  const LONG width = target.width;
  // A fade goes first, so it overrides comparing and holding, but it needs a picture before to
  // blend over.
  if (fade_ && before.picture) {
    scene.fade = fade_;
    scene.spans.push_back({current, 0, width});
  } else if (!before.picture || !(comparing_ || holding_)) {
    scene.spans.push_back({current, 0, width});
  } else if (holding_) {
    scene.spans.push_back({before, 0, width});
  } else {
    // At either end of the range one of the two spans is empty.
    const LONG divider = std::clamp<LONG>(DividerX(), 0, width);
    scene.spans.push_back({before, 0, divider});
    scene.spans.push_back({current, divider, width});
  }
  renderer_.Draw(target, scene);
}

}  // namespace quvo::host
