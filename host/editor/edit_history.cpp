#include "editor/edit_history.h"

#include <utility>

namespace quvo::host {

uint64_t BytesOf(const image::Image& p) {
  const image::Metadata& m = p.metadata;
  return uint64_t{p.rgb.size()} + p.alpha.size() + m.icc.size() + m.exif.size() + m.xmp.size() +
         m.iptc.size();
}

namespace {

// `progress` for the part of a step from `from` to `to`.
EditHistory::Progress Part(const EditHistory::Progress& progress, double from, double to) {
  if (!progress) return {};
  return [&progress, from, to](double done) { progress(from + (to - from) * done); };
}

}  // namespace

void EditHistory::Keep(const image::Image& picture, uint64_t state, std::string name) {
  undo_.push_back({picture, state, std::move(name), std::nullopt});
  for (Kept& step : redo_) Let(step);
  redo_.clear();
}

std::optional<std::string> EditHistory::Step(Steps& from, Steps& to, Shown shown,
                                             const Progress& progress) {
  if (from.empty()) return std::nullopt;
  // Compare shows the picture Undo would bring back next: after an Undo
  // that one is read back too, where it can be.
  const bool next = &from == &undo_ && from.size() > 1 && from[from.size() - 2].onDisk;
  const double split = from.back().onDisk && next ? 0.5 : 1;
  if (from.back().onDisk) FromDisk(from, from.back(), Part(progress, 0, split));
  // The place is made before the picture moves into it: a step that cannot
  // be kept loses nothing.
  to.emplace_back();
  to.back() = {std::move(shown.picture), shown.state, from.back().name, std::nullopt};
  shown.picture = std::move(from.back().picture);
  shown.state = from.back().state;
  from.pop_back();
  if (next && !from.empty() && from.back().onDisk) {
    try {
      FromDisk(from, from.back(), Part(progress, split, 1));
    } catch (const StepCacheError& e) {
      lost_ = e.what();
    } catch (const std::bad_alloc&) {
      // It stays on disk; Compare has nothing to show meanwhile.
    }
  }
  return to.back().name;
}

void EditHistory::Clear() {
  for (Steps* steps : {&undo_, &redo_}) {
    for (Kept& step : *steps) Let(step);
    steps->clear();
  }
}

uint64_t EditHistory::BytesInMemory() const {
  uint64_t held = 0;
  for (const Steps* steps : {&undo_, &redo_})
    for (const Kept& step : *steps) held += BytesOf(step.picture);
  return held;
}

size_t EditHistory::StepsOnDisk() const {
  size_t n = 0;
  for (const Steps* steps : {&undo_, &redo_})
    for (const Kept& step : *steps) n += step.onDisk ? 1 : 0;
  return n;
}

std::optional<std::string> EditHistory::TakeLost() { return std::exchange(lost_, std::nullopt); }

uint64_t EditHistory::ToDisk(Kept& step) {
  const uint64_t before = BytesOf(step.picture);
  step.onDisk = cache_->Put(step.picture);
  // Given back to the system, not only cleared.
  std::vector<uint8_t>().swap(step.picture.rgb);
  std::vector<uint8_t>().swap(step.picture.alpha);
  return before - BytesOf(step.picture);
}

void EditHistory::FromDisk(Steps& steps, Kept& step, const Progress& progress) {
  try {
    cache_->Take(*step.onDisk, step.picture, progress);
    step.onDisk.reset();
  } catch (const StepCacheError&) {
    // Without it the steps beyond lead nowhere.
    step.onDisk.reset();
    size_t through = 0;
    while (&steps[through] != &step) ++through;
    for (size_t i = 0; i <= through; ++i) Let(steps[i]);
    steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(through) + 1);
    throw;
  }
}

void EditHistory::Let(Kept& step) {
  if (step.onDisk && cache_) cache_->Forget(*step.onDisk);
  step.onDisk.reset();
}

EditHistory::Kept* EditHistory::OldestInMemory(Steps& steps, size_t keep) {
  for (size_t i = 0; i + keep < steps.size(); ++i)
    if (!steps[i].onDisk) return &steps[i];
  return nullptr;
}

EditHistory::Dropped EditHistory::MakeRoom(uint64_t need, const image::Image& shown,
                                           uint64_t budget) {
  uint64_t held = BytesOf(shown) + BytesInMemory();
  Dropped dropped;
  while (held + need > budget && !redo_.empty()) {
    held -= BytesOf(redo_.front().picture);
    Let(redo_.front());
    redo_.pop_front();
    ++dropped.redo;
  }
  bool cacheTakes = cache_ != nullptr;
  while (held + need > budget) {
    Kept* oldest = OldestInMemory(undo_, 0);
    if (!oldest) break;
    if (cacheTakes) {
      try {
        held -= ToDisk(*oldest);
        continue;
      } catch (const StepCacheError& e) {
        dropped.cacheProblem = e.what();
      } catch (const std::bad_alloc&) {
        dropped.cacheProblem = "not enough memory";
      }
      cacheTakes = false;
    }
    // It goes, and the steps on disk beyond it with it.
    while (&undo_.front() != oldest) {
      Let(undo_.front());
      undo_.pop_front();
      ++dropped.undo;
    }
    held -= BytesOf(oldest->picture);
    undo_.pop_front();
    ++dropped.undo;
  }
  return dropped;
}

void EditHistory::Settle(const image::Image& shown, uint64_t budget) {
  if (!cache_) return;
  uint64_t held = BytesOf(shown) + BytesInMemory();
  while (held > budget) {
    Kept* step = OldestInMemory(redo_, 1);
    if (!step) step = OldestInMemory(undo_, 1);
    if (!step) return;
    try {
      held -= ToDisk(*step);
    } catch (const StepCacheError&) {
      return;  // held in memory over the budget until an effect makes room
    } catch (const std::bad_alloc&) {
      return;
    }
  }
}

}  // namespace quvo::host
