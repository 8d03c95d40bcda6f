// Progress bars: how much of a piece of work is done, as a filled part of a
// sunken box with the percentage in its middle. PBM_SETPOS gives the part
// done and the whole.
#include <algorithm>

#include "controls.h"

using namespace pm::detail;

namespace {

struct ProgressState : ControlState {
  ULONG done = 0;
  ULONG total = 0;
};

std::unique_ptr<ControlState> MakeProgressState(const void*) {
  return std::make_unique<ProgressState>();
}

MRESULT ProgressProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  auto* s = w ? dynamic_cast<ProgressState*>(w->control.get()) : nullptr;
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case PBM_SETPOS:
      if (s->done != static_cast<ULONG>(mp1) || s->total != static_cast<ULONG>(mp2)) {
        s->done = static_cast<ULONG>(mp1);
        s->total = static_cast<ULONG>(mp2);
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return MRFROMLONG(TRUE);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
      return MRFROMLONG(TRUE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

namespace pm::detail {

const WindowClass* BuiltinProgressBarClass() {
  static const WindowClass cls{"#progressbar", ProgressProc, 0, 4, MakeProgressState};
  return &cls;
}

std::optional<ProgressView> ProgressViewOf(const Window& w) {
  const auto* s = dynamic_cast<const ProgressState*>(w.control.get());
  if (!s) return std::nullopt;
  return ProgressView{s->done, s->total};
}

LONG ProgressView::Of(LONG whole) const {
  if (total == 0 || whole <= 0) return 0;
  const uint64_t of = static_cast<uint64_t>(whole);
  return static_cast<LONG>(std::min<uint64_t>(uint64_t{done} * of / total, of));
}

}  // namespace pm::detail
