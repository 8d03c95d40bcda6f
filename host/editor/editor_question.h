// The editor's questions (DLG_UNSAVED, DLG_REPLACE, DLG_RECOVER in
// editor.rc): a dialog of the editor's resources over the window whose work
// it asks about, its text set for the case, the answer the button pressed.
#pragma once

#include <pmwin.h>

#include <optional>
#include <string>

namespace quvo::host {

struct Question {
  std::string title;
  std::string question;
  std::optional<std::string> detail;  // none: the template's
  USHORT focus = DID_CANCEL;          // the button Enter presses
  std::optional<std::string> more;    // ID_MORE's, in a dialog that has one
};

// The identity of the button pressed. DID_ERROR (no dialog, or the screen's
// input ended while it asked) answers as Cancel: nothing is lost for it.
USHORT Ask(HWND owner, ULONG dialogId, const Question& question);

}  // namespace quvo::host
