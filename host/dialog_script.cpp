#include "dialog_script.h"

#include <exception>

#include "dialog_finders.h"

namespace quvo::host {

namespace {

// The dialog is found by what it shows a person: its buttons by their
// text, each slider by the label on its left.
constexpr std::array<std::string_view, 4> kSliderLabels = {"Red", "Green", "Blue", "Spacing"};
constexpr std::string_view kApply = "~Apply";
constexpr std::string_view kCancel = "~Cancel";
constexpr std::string_view kPreview = "~Preview";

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
  for (size_t i = 0; i < script.sliders.size(); ++i) {
    if (!script.sliders[i]) continue;
    const std::string_view label = kSliderLabels[i];
    const LONG position = *script.sliders[i];
    // One step moves the arm; the next, once the move has been handled,
    // reads where it went.
    steps_.push_back([this, label, position] {
      const HWND slider = FindSlider(dialog_(), label);
      if (!slider) return Abort("the effect's dialog has no slider labelled " + std::string(label));
      if (!pm::DragSliderTo(slider, position))
        Abort("the " + std::string(label) + " slider cannot be moved to " +
              std::to_string(position));
    });
    steps_.push_back([this, label, position] {
      const LONG at = SliderArm(FindSlider(dialog_(), label));
      if (at != position)
        Abort("the " + std::string(label) + " slider went to " + std::to_string(at) +
              " instead of " + std::to_string(position));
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
