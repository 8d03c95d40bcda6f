// A dialog found by what it shows a person, as the scripted person finds its
// controls and as those who drive the editor from outside do: its child
// windows, front first; the child of a class with a text; each slider with
// the label a person reads for it; a slider's arm position in increments;
// the button Enter presses.
#pragma once

#include <pmwin.h>

#include <string>
#include <string_view>
#include <vector>

namespace quvo::host {

std::vector<HWND> ChildrenOf(HWND parent);
HWND FindChild(HWND dialog, std::string_view windowClass, std::string_view text);

// A slider and its label: the static text whose vertical middle lies within
// the slider's height, nearest to it on its left, as it shows ("~" marks
// gone); empty where no text stands there. The template's order says
// nothing: a label may come before its slider, after it, or far from it.
struct LabelledSlider {
  HWND slider = NULLHANDLE;
  std::string label;
};
// Every slider of the dialog as a person reads them: top to bottom, and left
// to right along a line.
std::vector<LabelledSlider> LabelledSliders(HWND dialog);
// Whether a label typed names the one shown: ASCII letters of either case
// are the same, as a person typing it would take them.
bool SameLabel(std::string_view typed, std::string_view shown);
// The sliders labelled `label` (as SameLabel compares), in the order above.
std::vector<LabelledSlider> SlidersLabelled(HWND dialog, std::string_view label);
// The one slider labelled `label`; none where no slider is or several are.
HWND FindSlider(HWND dialog, std::string_view label);

LONG SliderArm(HWND slider);
// The push button that has the focus, else the dialog's default one; none
// when Enter presses no button.
HWND ButtonEnterPresses(HWND dialog);

}  // namespace quvo::host
