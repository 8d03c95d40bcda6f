// Message boxes: kept in a list a host or test can read, and shown by the
// backend.
#include "state.h"

using namespace pm::detail;

extern "C" {

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle) {
  return Guarded<ULONG>(MBID_ERROR, [&]() -> ULONG {
    if (!Find(hwndParent)) return MBID_ERROR;
    if (hwndOwner != NULLHANDLE && !Find(hwndOwner)) return MBID_ERROR;
    pm::MessageBoxRecord box;
    box.parent = hwndParent;
    box.owner = hwndOwner;
    box.text = pszText ? pszText : "";
    if (pszCaption) box.caption = pszCaption;
    box.id = idWindow;
    box.style = flStyle;
    State& s = S();
    box.result = s.backend->ShowMessageBox(box);
    s.messageBoxes.push_back(box);
    return box.result;
  });
}

}  // extern "C"

namespace pm {

std::vector<MessageBoxRecord> MessageBoxesShown() { return detail::S().messageBoxes; }

void ClearMessageBoxes() { detail::S().messageBoxes.clear(); }

}  // namespace pm
