#include "view/picture_view.h"

#include <algorithm>
#include <cmath>

namespace quvo::host {

PictureView::PictureView() = default;
PictureView::~PictureView() = default;
PictureView::PictureView(PictureView&&) noexcept = default;
PictureView& PictureView::operator=(PictureView&&) noexcept = default;

void PictureView::MoveDividerTo(LONG x) {
  const LONG width = geometry_.ViewWidth();
  divider_ = width > 0 ? std::clamp(static_cast<double>(x) / width, 0.0, 1.0) : 0.5;
}

LONG PictureView::DividerX() const {
  return static_cast<LONG>(std::lround(divider_ * geometry_.ViewWidth()));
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
  if (!before.picture || !(comparing_ || holding_)) {
    scene.spans.push_back({current, 0, width});
  } else if (holding_) {
    scene.spans.push_back({before, 0, width});
  } else {
    const LONG divider = std::clamp<LONG>(DividerX(), 0, width);
    scene.spans.push_back({before, 0, divider});
    scene.spans.push_back({current, divider, width});
  }
  renderer_.Draw(target, scene);
}

}  // namespace quvo::host
