#include "editor/edit_history.h"

#include <utility>

namespace quvo::host {

uint64_t BytesOf(const image::Image& p) {
  const image::Metadata& m = p.metadata;
  return uint64_t{p.rgb.size()} + p.alpha.size() + m.icc.size() + m.exif.size() + m.xmp.size() +
         m.iptc.size();
}

void EditHistory::Keep(const image::Image& picture, uint64_t state, std::string name) {
  undo_.push_back({picture, state, std::move(name)});
  redo_.clear();
}

std::optional<std::string> EditHistory::Step(Steps& from, Steps& to, Shown shown) {
  if (from.empty()) return std::nullopt;
  // The place is made before the picture moves into it: a step that cannot
  // be kept loses nothing.
  to.emplace_back();
  to.back() = {std::move(shown.picture), shown.state, from.back().name};
  shown.picture = std::move(from.back().picture);
  shown.state = from.back().state;
  from.pop_back();
  return to.back().name;
}

void EditHistory::Clear() {
  undo_.clear();
  redo_.clear();
}

EditHistory::Dropped EditHistory::MakeRoom(uint64_t need, const image::Image& shown,
                                           uint64_t budget) {
  uint64_t held = BytesOf(shown);
  for (const Steps* steps : {&undo_, &redo_})
    for (const Kept& step : *steps) held += BytesOf(step.picture);
  Dropped dropped;
  while (held + need > budget && !(undo_.empty() && redo_.empty())) {
    Steps& from = redo_.empty() ? undo_ : redo_;
    held -= BytesOf(from.front().picture);
    from.pop_front();
    ++(&from == &redo_ ? dropped.redo : dropped.undo);
  }
  return dropped;
}

}  // namespace quvo::host
