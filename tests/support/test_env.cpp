/*
 * Holds the anchor block and module handles for the whole program, each obtained on first use. The
 * string, slider and focus helpers wrap single window system calls; ModuleString goes through
 * Anchor, so it works before anything else has initialised the system.
 */
#include "test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace quvo::test {

HAB Anchor() {
  static HAB hab = WinInitialize(0);
  return hab;
}

HMODULE LoadedModule(const std::string& path) {
  static std::mutex lock;
  static std::map<std::string, HMODULE> loaded;
  // Held during the load as well, so two threads asking for one path cannot both load it.
  std::lock_guard guard(lock);
  const auto known = loaded.find(path);
  if (known != loaded.end()) return known->second;
  std::string error;
  const HMODULE hmod = pm::LoadModule(path, &error);
  if (!hmod) ADD_FAILURE() << "cannot load " << path << ": " << error;
  loaded.emplace(path, hmod);
  return hmod;
}

HMODULE Module() { return LoadedModule(QUVO_MODULE_PATH); }

std::string ModuleString(ULONG id, HMODULE module) {
  char text[260];
  WinLoadString(Anchor(), module, id, sizeof text, text);
  return text;
}

LONG SliderArm(HWND slider) {
  return LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), 0));
}

BOOL SetSliderArm(HWND slider, LONG position) {
  // The first short picks the arm position, the second says that it counts in increments rather
  // than pixels.
  return LONGFROMMR(WinSendMsg(slider, SLM_SETSLIDERINFO,
                               MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                               MPFROMLONG(position)));
}

USHORT FocusId() {
  const HWND focus = WinQueryFocus(HWND_DESKTOP);
  return focus ? WinQueryWindowUShort(focus, QWS_ID) : 0;
}

}  // namespace quvo::test
