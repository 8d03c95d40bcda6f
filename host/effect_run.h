// One run of a plug-in's effect: the EffectCall filled from the host's
// picture, every host service, and the effect's dialog driven as a person at
// the screen would drive it, on the headless window system.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "picture.h"
#include "plugins.h"

namespace quvo::host {

// What to do in the dialog, in this order: move the sliders named (the
// others stay where the dialog opens them), press ~Preview `previews`
// times, then the last press.
struct DialogScript {
  enum class Last { Apply, Cancel, Picture };  // Picture: draw the dialog, then ~Cancel
  std::array<std::optional<int>, 4> sliders;   // red, green, blue, spacing
  int previews = 0;
  Last last = Last::Apply;
};

struct RunOutcome {
  enum class Kind { Applied, Cancelled, Pictured, Failed };
  Kind kind = Kind::Failed;
  std::string problem;               // Failed: what went wrong
  pm::Picture picture;               // Pictured: the dialog as it showed
  std::vector<std::string> sayings;  // texts of the module's message boxes
  int adoptions = 0;                 // images the effect handed over, whatever the last press
};

// Runs the effect on `image`, which the delivered image replaces on
// ~Apply. The progress of the apply goes to standard error as a bar when
// `progressBar` is set.
RunOutcome RunEffect(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                     const DialogScript& script, bool progressBar);

// The effect with a person at the screen: the dialog, owned by `owner`, takes
// the window system's own input until it closes. `progress` hears the
// apply's progress (-1 when it is done). Applied when the effect delivered
// an image, Cancelled when it closed without one.
struct ScreenRun {
  HWND owner = HWND_DESKTOP;
  std::function<void(LONG percent)> progress;
};
RunOutcome RunEffectOnScreen(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                             const ScreenRun& screen);

// A dialog found by what it shows a person (also for those who drive the
// editor from outside): its child windows, front first; the child of a
// class with a text; the slider on a label's line, the nearest right of
// the label; a slider's arm position in increments.
std::vector<HWND> ChildrenOf(HWND parent);
HWND FindChild(HWND dialog, std::string_view windowClass, std::string_view text);
HWND FindSlider(HWND dialog, std::string_view label);
LONG SliderArm(HWND slider);

}  // namespace quvo::host
