// A dialog found by what it shows a person, as the scripted person finds its
// controls and as those who drive the editor from outside do: its child
// windows, front first; the child of a class with a text; the slider on a
// label's line, the nearest right of the label; a slider's arm position in
// increments; the button Enter presses.
#pragma once

#include <pmwin.h>

#include <string_view>
#include <vector>

namespace quvo::host {

std::vector<HWND> ChildrenOf(HWND parent);
HWND FindChild(HWND dialog, std::string_view windowClass, std::string_view text);
HWND FindSlider(HWND dialog, std::string_view label);
LONG SliderArm(HWND slider);
// The push button that has the focus, else the dialog's default one; none
// when Enter presses no button.
HWND ButtonEnterPresses(HWND dialog);

}  // namespace quvo::host
