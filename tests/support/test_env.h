// What the tests share: the anchor block, modules loaded once, the module's
// strings and the sliders' arm positions.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <string>

namespace quvo::test {

HAB Anchor();
// A module loaded through the window system, once for the program (later
// calls give the same handle); a failure to load fails the test asking.
HMODULE LoadedModule(const std::string& path);
// The built QUVORBAR module.
HMODULE Module();
// A module's own text for a string id (the built module's by default).
std::string ModuleString(ULONG id, HMODULE module = Module());

// A slider's arm position in increments, and setting it as a program does
// (TRUE when the slider took it).
LONG SliderArm(HWND slider);
BOOL SetSliderArm(HWND slider, LONG position);

// The id of the window with the focus; 0 when no window has it.
USHORT FocusId();

}  // namespace quvo::test
