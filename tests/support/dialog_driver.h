// Running the module's dialog as a person would: the steps of a script run
// one by one whenever the dialog waits for input, and every message the
// dialog procedure answers is recorded, Wine-style, for tables of expected
// messages.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <ostream>
#include <vector>

#include "step_runner.h"

namespace quvo::test {

struct DialogMessage {
  ULONG msg = 0;
  MPARAM mp1 = 0;
  MPARAM mp2 = 0;
  MRESULT result = 0;
  bool operator==(const DialogMessage&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DialogMessage& m);

class DialogDriver {
 public:
  DialogDriver();
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  // Runs `entry` (which opens the dialog) while the steps act; a step that
  // gives no input leaves the loop waiting for the next one. Returns what
  // the entry returns.
  template <class Entry>
  ULONG Run(Entry&& entry, std::vector<Step> steps) {
    steps_.Reset(std::move(steps));
    return entry();
  }

  // The dialog seen being initialised last.
  HWND dialog() const { return dialog_; }
  HWND Control(ULONG id) const { return WinWindowFromID(dialog_, id); }
  LONG SliderPosition(ULONG id) const;
  // WM_INITDLG, WM_COMMAND and WM_CLOSE as the dialog procedure answered
  // them, in order.
  const std::vector<DialogMessage>& messages() const { return messages_; }
  // Steps that ran.
  size_t stepsRun() const { return steps_.stepsRun(); }

 private:
  StepRunner steps_;
  StepsAsInput input_{steps_};
  HWND dialog_ = NULLHANDLE;
  std::vector<DialogMessage> messages_;
};

}  // namespace quvo::test
