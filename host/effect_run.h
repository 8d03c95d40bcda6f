// One run of a plug-in's effect on the host's picture: the EffectCall filled
// and handed to the plug-in's entry with the host services, the dialog used
// by a scripted person (headless) or by the person at the screen, and what
// came of it.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "picture.h"
#include "plugins.h"

namespace quvo::host {

struct RunOutcome {
  enum class Kind { Applied, Cancelled, Pictured, Failed };
  Kind kind = Kind::Failed;
  std::string problem;                // Failed: what went wrong
  pm::Picture dialogPicture;          // Pictured: the dialog as it showed
  std::vector<std::string> boxTexts;  // texts of the module's message boxes
  int adoptions = 0;                  // images the effect handed over, whatever the last press
};

// How the apply's progress is shown: as a bar on standard error, and to
// whoever else hears it (a percentage, -1 once it is done).
struct ProgressShown {
  bool bar = false;
  std::function<void(LONG percent)> heard;
};

// Runs the effect on `image`, which the delivered image replaces on
// ~Apply, its dialog used as `script` says, its progress shown as
// `progress` says.
RunOutcome RunEffect(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                     const DialogScript& script, const ProgressShown& progress);

// The effect with a person at the screen: the dialog, owned by `owner`, takes
// the window system's own input until it closes. `progress` hears the
// apply's progress (-1 when it is done). Applied when the effect delivered
// an image, Cancelled when it closed without one.
//
// With a script the dialog is used as the command line uses it, at once and
// where nothing of it shows: it stands beyond the screen's edge (shown and
// active, as the effect expects) and the script is followed; the input is
// the person's again once it is done, for any box the effect shows.
struct ScreenRun {
  HWND owner = HWND_DESKTOP;
  std::function<void(LONG percent)> progress;
  std::optional<DialogScript> script;
};
RunOutcome RunEffectOnScreen(const Plugin& plugin, HAB anchor, HostImage& image, Rgb transparent,
                             const ScreenRun& screen);

}  // namespace quvo::host
