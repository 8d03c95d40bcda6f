// What the tests share: the anchor block and the built module, loaded once.
#pragma once

#include <pmhost.h>
#include <pmwin.h>

#include <ostream>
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

// A message a window procedure got, as the tests record and compare them.
struct Seen {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  bool operator==(const Seen&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << std::hex << "{0x" << s.hwnd << ", 0x" << s.msg << ", 0x" << s.mp1 << ", 0x" << s.mp2
            << "}" << std::dec;
}

}  // namespace quvo::test
