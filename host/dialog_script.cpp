#include "dialog_script.h"

#include <algorithm>
#include <exception>

#include "dialog_finders.h"
#include "text/listed.h"

namespace quvo::host {

namespace {

// The dialog is found by what it shows a person: its buttons by their
// text, each slider by its label.
constexpr std::string_view kApply = "~Apply";
constexpr std::string_view kCancel = "~Cancel";
constexpr std::string_view kPreview = "~Preview";

// "A, B or C": the labels the dialog's sliders show, each once (as
// SameLabel compares them).
std::string LabelsToUse(const std::vector<LabelledSlider>& sliders) {
  std::vector<std::string> labels;
  for (const LabelledSlider& s : sliders) {
    const auto same = [&s](const std::string& label) { return SameLabel(label, s.label); };
    if (!s.label.empty() && std::none_of(labels.begin(), labels.end(), same))
      labels.push_back(s.label);
  }
  if (labels.empty()) return "it has no labelled slider";
  return "use " + text::Listed(labels);
}

}  // namespace

ScriptedPerson::ScriptedPerson(const DialogScript& script, std::function<HWND()> dialog, Then then)
    : dialog_(std::move(dialog)), then_(then) {
  Plan(script);
  pm::SetInputSource([this] { return NextStep(); });
  inputTaken_ = true;
}

void ScriptedPerson::Stop() {
  if (!inputTaken_) return;
  pm::SetInputSource(nullptr);
  inputTaken_ = false;
}

void ScriptedPerson::Plan(const DialogScript& script) {
  for (const SliderMove& move : script.sliders) {
    // One step moves the arm; the next, once the move has been handled,
    // reads where it went.
    steps_.push_back([this, move] {
      const HWND dialog = dialog_();
      const std::vector<LabelledSlider> found = SlidersLabelled(dialog, move.label);
      if (found.empty()) {
        std::string problem = "the effect's dialog has no slider labelled " + move.label;
        if (!move.named) problem += ": " + LabelsToUse(LabelledSliders(dialog));
        return Abort(std::move(problem));
      }
      const std::string& label = found.front().label;
      if (found.size() > 1)
        return Abort("the effect's dialog has " + std::to_string(found.size()) +
                     " sliders labelled " + label);
      if (!pm::DragSliderTo(found.front().slider, move.position))
        Abort("the " + label + " slider cannot be moved to " + std::to_string(move.position));
    });
    steps_.push_back([this, move] {
      const std::vector<LabelledSlider> found = SlidersLabelled(dialog_(), move.label);
      const LONG at = SliderArm(found.size() == 1 ? found.front().slider : NULLHANDLE);
      if (at != move.position)
        Abort("the " + (found.empty() ? move.label : found.front().label) + " slider went to " +
              std::to_string(at) + " instead of " + std::to_string(move.position));
    });
  }
  // One press a step: each press's paint is done before the next press.
  for (int i = 0; i < script.previews; ++i) steps_.push_back([this] { Press(kPreview); });
  switch (script.last) {
    case DialogScript::Last::Apply:
      steps_.push_back([this, byEnter = script.applyByEnter] { Apply(byEnter); });
      break;
    case DialogScript::Last::Cancel:
      steps_.push_back([this] { Press(kCancel); });
      break;
    case DialogScript::Last::Picture:
      steps_.push_back([this] {
        dialogPicture_ = pm::DrawWindow(dialog_());
        if (dialogPicture_.width <= 0 || dialogPicture_.height <= 0)
          return Abort("the effect's dialog cannot be drawn");
        Press(kCancel);
      });
      break;
  }
}

bool ScriptedPerson::NextStep() {
  // Given back, the input is the screen's from here on: a box the effect
  // shows before its dialog, or after it, is for the person to answer.
  const bool giveBack = then_ == Then::GiveBack && (Finished() || !dialog_());
  if (giveBack) {
    Stop();
    return true;
  }
  if (nextStep_ >= steps_.size()) return false;
  const size_t step = nextStep_++;
  if (!dialog_()) {
    Abort("the effect's dialog did not open");
    return true;
  }
  try {
    steps_[step]();
  } catch (const std::exception& e) {
    Abort(e.what());
  }
  return true;
}

void ScriptedPerson::Press(std::string_view text) {
  const HWND button = FindChild(dialog_(), "#button", text);
  if (!button) return Abort("the effect's dialog has no " + pm::ShownText(text) + " button");
  if (!pm::Click(button)) Abort("the " + pm::ShownText(text) + " button cannot be pressed");
}

void ScriptedPerson::Apply(bool byEnter) {
  const HWND dialog = dialog_();
  const HWND enters = ButtonEnterPresses(dialog);
  if (byEnter && enters && enters == FindChild(dialog, "#button", kApply)) {
    pm::PressKey(pm::Key::Enter);
  } else {
    Press(kApply);
  }
}

// Ends the script: nothing more is done in the dialog, which is left as
// ~Cancel leaves it.
void ScriptedPerson::Abort(std::string problem) {
  if (problem_.empty()) problem_ = std::move(problem);
  nextStep_ = steps_.size();
  pm::PressKey(pm::Key::Esc);
}

}  // namespace quvo::host
