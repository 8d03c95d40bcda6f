// What the tests share: the anchor block and the built module, loaded once.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <string>

namespace quvo::test {

HAB Anchor();
// The built QUVORBAR module, loaded through the window system.
HMODULE Module();
// The module's own text for a string id.
std::string ModuleString(ULONG id);

// A slider's arm position in increments, and setting it as a program does
// (TRUE when the slider took it).
LONG SliderArm(HWND slider);
BOOL SetSliderArm(HWND slider, LONG position);

}  // namespace quvo::test
