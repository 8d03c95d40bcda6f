/*
 * Looks controls up afresh among a dialog's direct children on each call, by window class, text
 * and place on the desktop, and keeps nothing between calls. A search without a match gives
 * NULLHANDLE.
 */
#include "dialog_finders.h"

#include <pmhost.h>

namespace quvo::host {

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND w = WinQueryWindow(parent, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT))
    children.push_back(w);
  return children;
}

HWND FindChild(HWND dialog, std::string_view windowClass, std::string_view text) {
  for (HWND w : ChildrenOf(dialog)) {
    if (pm::ClassOf(w) == windowClass && pm::TextOf(w) == text) return w;
  }
  return NULLHANDLE;
}

// The slider on the label's line, the nearest to its right.
HWND FindSlider(HWND dialog, std::string_view label) {
  const HWND labelWindow = FindChild(dialog, "#static", label);
  if (!labelWindow) return NULLHANDLE;
  const RECTL l = pm::DesktopRectOf(labelWindow);
  const LONG line = (l.yBottom + l.yTop) / 2;
  HWND best = NULLHANDLE;
  LONG bestGap = 0;
  for (HWND w : ChildrenOf(dialog)) {
    if (pm::ClassOf(w) != "#slider") continue;
    const RECTL r = pm::DesktopRectOf(w);
    // The label's middle must fall within the slider's height, top edge excluded: for a label from
    // 100 to 120 the line is 110, so a slider from 90 to 110 is passed over and one from 110 to
    // 130 is taken.
    if (line < r.yBottom || line >= r.yTop || r.xLeft < l.xLeft) continue;
    const LONG gap = r.xLeft - l.xRight;
    if (!best || gap < bestGap) {
      best = w;
      bestGap = gap;
    }
  }
  return best;
}

LONG SliderArm(HWND slider) {
  return LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0));
}

HWND ButtonEnterPresses(HWND dialog) {
  const auto usable = [](HWND w) {
    return pm::ClassOf(w) == "#button" && WinIsWindowVisible(w) && WinIsWindowEnabled(w);
  };
  const HWND focus = WinQueryFocus(HWND_DESKTOP);
  // The focus counts only if it is the dialog or lies below it; where it is no usable button, the
  // default button is looked for instead.
  for (HWND up = focus; up && up != HWND_DESKTOP; up = WinQueryWindow(up, QW_PARENT)) {
    if (up == dialog) {
      if (usable(focus)) return focus;
      break;
    }
  }
  for (HWND w : ChildrenOf(dialog)) {
    if (usable(w) && (WinQueryWindowULong(w, QWL_STYLE) & BS_DEFAULT)) return w;
  }
  return NULLHANDLE;
}

}  // namespace quvo::host
