// The person who follows a script at the effect's dialog, headless: each
// time the window system waits for input they take one step, moving a
// slider, reading back where it went, pressing a button or drawing the
// dialog, each control found by what it shows.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quvo::host {

// A slider moved to a position, the slider found by its label (as
// SameLabel compares).
struct SliderMove {
  std::string label;
  int position = 0;
  // Named by an option of its own (--red), whose refusal names the label
  // alone; else it lists the labels the dialog has.
  bool named = false;
  bool operator==(const SliderMove&) const = default;
};

// What to do in the dialog, in this order: move the sliders named, one after
// the other (the others stay where the dialog opens them), press ~Preview
// `previews` times, then the last press.
struct DialogScript {
  enum class Last { Apply, Cancel, Picture };  // Picture: draw the dialog, then ~Cancel
  std::vector<SliderMove> sliders;
  int previews = 0;
  Last last = Last::Apply;
  // ~Apply pressed with Enter where Enter presses it (the dialog's default
  // button), else clicked.
  bool applyByEnter = false;
};

class ScriptedPerson {
 public:
  // What comes once the script is done (or a box is met before the dialog):
  // no more input, as headless; or the window system's own input again, a
  // person at the screen.
  enum class Then { EndInput, GiveBack };

  // From now until Stop, this person is the window system's input.
  // `dialog` answers the effect's dialog, NULLHANDLE until it has opened.
  ScriptedPerson(const DialogScript& script, std::function<HWND()> dialog,
                 Then then = Then::EndInput);
  ~ScriptedPerson() { Stop(); }
  ScriptedPerson(const ScriptedPerson&) = delete;
  ScriptedPerson& operator=(const ScriptedPerson&) = delete;

  // Gives the input back to the window system's own.
  void Stop();
  // Still the window system's input: not stopped, nor given back.
  bool HasInput() const { return inputTaken_; }

  // Every step taken, whether it went well or not.
  bool Finished() const { return nextStep_ >= steps_.size(); }
  // Why the script could not be followed; empty while it could.
  const std::string& problem() const { return problem_; }
  // The dialog as the script's Picture step drew it.
  pm::Picture TakeDialogPicture() { return std::move(dialogPicture_); }

 private:
  void Plan(const DialogScript& script);
  bool NextStep();
  void Press(std::string_view text);
  void Apply(bool byEnter);
  void Abort(std::string problem);

  std::function<HWND()> dialog_;
  Then then_;
  std::vector<std::function<void()>> steps_;
  size_t nextStep_ = 0;
  bool inputTaken_ = false;
  std::string problem_;
  pm::Picture dialogPicture_;
};

}  // namespace quvo::host
