#include "editor/editor_question.h"

#include <algorithm>

#include "editor/editor_ids.h"

namespace quvo::host {

namespace {

MRESULT QuestionDialogProc(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_INITDLG) {
    const auto* q = static_cast<const Question*>(PVOIDFROMMP(mp2));
    WinSetWindowText(dialog, q->title.c_str());
    WinSetWindowText(WinWindowFromID(dialog, ID_QUESTION), q->question.c_str());
    if (q->detail) WinSetWindowText(WinWindowFromID(dialog, ID_DETAIL), q->detail->c_str());
    if (q->more) WinSetWindowText(WinWindowFromID(dialog, ID_MORE), q->more->c_str());
    // Over the middle of its owner, the window whose work it asks about.
    SWP box{}, owner{};
    if (WinQueryWindowPos(dialog, &box) &&
        WinQueryWindowPos(WinQueryWindow(dialog, QW_OWNER), &owner))
      WinSetWindowPos(dialog, NULLHANDLE, std::max<LONG>(owner.x + (owner.cx - box.cx) / 2, 0),
                      std::max<LONG>(owner.y + (owner.cy - box.cy) / 2, 0), 0, 0, SWP_MOVE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, q->focus));
    return MRFROMLONG(TRUE);  // the focus is set
  }
  return WinDefDlgProc(dialog, msg, mp1, mp2);
}

}  // namespace

USHORT Ask(HWND owner, ULONG dialogId, const Question& question) {
  Question asked = question;  // WinDlgBox hands its parameters on as a plain pointer
  const ULONG result =
      WinDlgBox(HWND_DESKTOP, owner, QuestionDialogProc, NULLHANDLE, dialogId, &asked);
  return result == DID_ERROR ? DID_CANCEL : static_cast<USHORT>(result);
}

}  // namespace quvo::host
