// Sliders: an arm that stands on one of a fixed number of increments.
#include "state.h"

using namespace pm::detail;

namespace {

struct SliderState : ControlState {
  LONG increments = 0;
  LONG arm = 0;  // increment index, 0 at the home end
};

std::unique_ptr<ControlState> MakeSliderState(const void* ctlData) {
  auto state = std::make_unique<SliderState>();
  if (ctlData) {
    const auto* data = static_cast<const SLDCDATA*>(ctlData);
    if (data->cbSize >= sizeof(ULONG) + sizeof(USHORT))
      state->increments = data->usScale1Increments;
  }
  return state;
}

SliderState* StateOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? dynamic_cast<SliderState*>(w->control.get()) : nullptr;
}

MRESULT SliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case SLM_SETSLIDERINFO: {
      SliderState* s = StateOf(hwnd);
      if (!s || SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION ||
          SHORT2FROMMP(mp1) != SMA_INCREMENTVALUE)
        return MRFROMLONG(FALSE);
      LONG position = LONGFROMMP(mp2);
      if (position < 0 || position >= s->increments) return MRFROMLONG(FALSE);
      if (s->arm != position) {
        s->arm = position;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return MRFROMLONG(TRUE);
    }
    case SLM_QUERYSLIDERINFO: {
      SliderState* s = StateOf(hwnd);
      if (!s || SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION ||
          SHORT2FROMMP(mp1) != SMA_INCREMENTVALUE)
        return 0;
      return MRFROMLONG(s->arm);
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinSliderClass() {
  static const WindowClass cls{"#slider", SliderProc, 0, 4, MakeSliderState};
  return &cls;
}

}  // namespace pm::detail
