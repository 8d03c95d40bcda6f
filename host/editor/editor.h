// The editor window: a picture on the screen with a menu bar to open and
// save files, undo and redo, and run the registered plug-ins' effects with
// their dialogs, used with the mouse and the keyboard.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "session.h"

namespace quvo::host {

// What Undo and Redo may hold together with the picture shown, in bytes: a
// quarter of the 4 GiB a 32-bit process can address, leaving the rest to
// the effect, the screen and the libraries.
inline constexpr uint64_t kDefaultHistoryMemory = uint64_t{1} << 30;

// What the session starts from (without a plug-in named, every one found is
// offered), the memory the history may take, and the screen.
struct EditorOptions : SessionOptions {
  uint64_t historyMemory = kDefaultHistoryMemory;
  pm::ScreenOptions screen;
  // While an effect, a read or a write works, the screen is drawn again at
  // most this often (and when its bar is first shown and full): drawing it
  // takes longer than a step of the work.
  std::chrono::milliseconds refreshEvery{100};
};

// Why the editor cannot start, in words for the person who started it.
class EditorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens the window and runs until the person quits (or the screen's input
// ends). Throws EditorError when there is no screen, no picture or no
// plug-in to start with; once the window is open, problems are told in
// message boxes and nothing is lost.
void RunEditor(const EditorOptions& options, HAB anchor);

// The editor's windows, for those who drive it from outside (tests).
inline constexpr const char* kEditorClientClass = "QuvoEditor";
inline constexpr const char* kEditorViewClass = "QuvoEditorView";

}  // namespace quvo::host
