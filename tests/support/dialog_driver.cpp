/*
 * Logs how the dialog procedure answers, through an observer installed for the driver's lifetime.
 * Each WM_INITDLG makes its window the current dialog; messages to other windows are dropped, and
 * of the rest only initialisation, command and close are kept.
 */
#include "dialog_driver.h"

#include "test_env.h"

namespace quvo::test {

std::ostream& operator<<(std::ostream& os, const DialogMessage& m) {
  const char* name = m.msg == WM_INITDLG   ? "WM_INITDLG"
                     : m.msg == WM_COMMAND ? "WM_COMMAND"
                     : m.msg == WM_CLOSE   ? "WM_CLOSE"
                                           : "message";
  return os << name << "(" << std::hex << "0x" << m.mp1 << ", 0x" << m.mp2 << ") -> 0x" << m.result
            << std::dec;
}

DialogDriver::DialogDriver() {
  pm::SetMessageObserver([this](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT result) {
    // Comes before the filter, or the first WM_INITDLG would be dropped.
    if (msg == WM_INITDLG) dialog_ = hwnd;
    if (hwnd != dialog_) return;
    // Handles and pointers vary from run to run; only their presence counts.
    if (msg == WM_INITDLG) {
      mp1 = 0;  // the focus window's handle
      mp2 = mp2 ? 1 : 0;
    }
    if (msg == WM_INITDLG || msg == WM_COMMAND || msg == WM_CLOSE)
      messages_.push_back({msg, mp1, mp2, result});
  });
}

// The observer holds this, so it must not outlive the driver.
DialogDriver::~DialogDriver() { pm::SetMessageObserver(nullptr); }

LONG DialogDriver::SliderPosition(ULONG id) const { return SliderArm(Control(id)); }

}  // namespace quvo::test
