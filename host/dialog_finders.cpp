/*
 * Finds a dialog's controls by walking its child windows and comparing their class, text, style
 * and place on the desktop. The slider finders build on one another: LabelledSliders pairs sliders
 * with labels, SlidersLabelled filters that list, and FindSlider accepts a single match. No state
 * is kept, so each call reads the windows as they are at that moment.
 */
#include "dialog_finders.h"

#include <pmhost.h>

#include <algorithm>
#include <utility>

namespace quvo::host {

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND w = WinQueryWindow(parent, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT))
    children.push_back(w);
  return children;
}

// The text must match exactly, its "~" mark included. Of several matches the frontmost wins.
HWND FindChild(HWND dialog, std::string_view windowClass, std::string_view text) {
  for (HWND w : ChildrenOf(dialog)) {
    if (pm::ClassOf(w) == windowClass && pm::TextOf(w) == text) return w;
  }
  return NULLHANDLE;
}

namespace {

// A static window that shows a line of text, not a frame or a group's box.
bool IsText(HWND w) {
  // The low byte of a static's style is its kind.
  return pm::ClassOf(w) == "#static" && (WinQueryWindowULong(w, QWL_STYLE) & 0xFFu) == SS_TEXT;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<LabelledSlider> LabelledSliders(HWND dialog) {
  const std::vector<HWND> children = ChildrenOf(dialog);
  std::vector<std::pair<RECTL, LabelledSlider>> found;
  for (HWND w : children) {
    if (pm::ClassOf(w) != "#slider") continue;
    const RECTL r = pm::DesktopRectOf(w);
    HWND label = NULLHANDLE;
    LONG labelGap = 0;
    for (HWND t : children) {
      if (!IsText(t)) continue;
      const RECTL l = pm::DesktopRectOf(t);
      const LONG middle = (l.yBottom + l.yTop) / 2;
      // Presentation Manager's y grows upwards, so yBottom is the smaller value. For a slider from
      // 100 to 120, a label from 104 to 116 has its middle at 110 and counts, if it ends at or
      // before the slider's left edge.
      if (middle < r.yBottom || middle >= r.yTop || l.xRight > r.xLeft) continue;
      const LONG gap = r.xLeft - l.xRight;
      // Of labels 40 and 8 pixels away, the one at 8 is kept. At equal gaps the first found,
      // nearer the front, stays.
      if (pm::ShownText(pm::TextOf(t)).empty() || (label && gap >= labelGap)) continue;
      label = t;
      labelGap = gap;
    }
    found.push_back({r, {w, label ? pm::ShownText(pm::TextOf(label)) : ""}});
  }
  // A higher yTop is nearer the top of the screen and so comes first. Sliders share a line only
  // when their tops are equal.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.yTop != b.first.yTop ? a.first.yTop > b.first.yTop
                                        : a.first.xLeft < b.first.xLeft;
  });
  std::vector<LabelledSlider> sliders;
  for (auto& [rect, slider] : found) sliders.push_back(std::move(slider));
  return sliders;
}

bool SameLabel(std::string_view typed, std::string_view shown) {
  return std::ranges::equal(typed, shown, [](char a, char b) { return Lower(a) == Lower(b); });
}

std::vector<LabelledSlider> SlidersLabelled(HWND dialog, std::string_view label) {
  std::vector<LabelledSlider> sliders = LabelledSliders(dialog);
  std::erase_if(sliders, [label](const LabelledSlider& s) {
    // Unlabelled sliders are dropped first, since an empty `label` would otherwise match them.
    return s.label.empty() || !SameLabel(label, s.label);
  });
  return sliders;
}

HWND FindSlider(HWND dialog, std::string_view label) {
  const std::vector<LabelledSlider> sliders = SlidersLabelled(dialog, label);
  return sliders.size() == 1 ? sliders.front().slider : NULLHANDLE;
}

LONG SliderArm(HWND slider) {
  // SMA_INCREMENTVALUE asks for the arm's place in increments, not in pixels.
  return LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0));
}

HWND ButtonEnterPresses(HWND dialog) {
  const auto usable = [](HWND w) {
    return pm::ClassOf(w) == "#button" && WinIsWindowVisible(w) && WinIsWindowEnabled(w);
  };
  const HWND focus = WinQueryFocus(HWND_DESKTOP);
  // Climbs from the focus to learn whether it lies within this dialog. A focus elsewhere, or on
  // something other than a usable button, leaves the choice to the default button below.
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
