#include "test_env.h"

#include <gtest/gtest.h>

namespace quvo::test {

HAB Anchor() {
  static HAB hab = WinInitialize(0);
  return hab;
}

HMODULE Module() {
  static HMODULE hmod = [] {
    std::string error;
    HMODULE h = pm::LoadModule(QUVO_MODULE_PATH, &error);
    if (!h) ADD_FAILURE() << "cannot load " << QUVO_MODULE_PATH << ": " << error;
    return h;
  }();
  return hmod;
}

std::string ModuleString(ULONG id) {
  char text[260];
  WinLoadString(Anchor(), Module(), id, sizeof text, text);
  return text;
}

LONG SliderArm(HWND slider) {
  return LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0));
}

BOOL SetSliderArm(HWND slider, LONG position) {
  return LONGFROMMR(WinSendMsg(slider, SLM_SETSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                               MPFROMLONG(position)));
}

}  // namespace quvo::test
