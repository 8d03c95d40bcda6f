// Progress bars: how much of a piece of work is done, as a filled part of a
// sunken box with the percentage in its middle. PBM_SETPOS gives the part
// done and the whole.
#include "progress.h"

#include <algorithm>
#include <string>

#include "draw.h"

using namespace pm::detail;

namespace {

constexpr Rgb kProgressFill{0, 0, 160};

struct ProgressState : ControlState {
  ULONG done = 0;
  ULONG total = 0;

  // The part done of `whole` (the bar's width, or 100 for the percentage),
  // rounded down; more done than the total shows all of it, no total none.
  LONG Of(LONG whole) const {
    if (total == 0 || whole <= 0) return 0;
    const uint64_t of = static_cast<uint64_t>(whole);
    return static_cast<LONG>(std::min<uint64_t>(uint64_t{done} * of / total, of));
  }
};

std::unique_ptr<ControlState> MakeProgressState(const void*) {
  return std::make_unique<ProgressState>();
}

void PaintProgressBar(const Painter& p, const Window& w) {
  const RECTL all = LocalRect(w);
  p.Sunken(all, kFieldFill);
  const auto* s = dynamic_cast<const ProgressState*>(w.control.get());
  if (!s) return;
  const RECTL inside = Inset(all, 2);
  const LONG filled = s->Of(inside.xRight - inside.xLeft);
  const RECTL done{inside.xLeft, inside.yBottom, inside.xLeft + filled, inside.yTop};
  const RECTL rest{inside.xLeft + filled, inside.yBottom, inside.xRight, inside.yTop};
  p.Fill(done, kProgressFill);
  Label label;
  label.text = DecodeUtf8(std::to_string(s->Of(100)) + " %");
  // Light on the filled part, dark on the rest, wherever the text falls.
  p.Within(done).Text(inside, label, DT_CENTER | DT_VCENTER, kHighlightText);
  p.Within(rest).Text(inside, label, DT_CENTER | DT_VCENTER, kText);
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
  static const WindowClass cls{.name = "#progressbar",
                               .proc = ProgressProc,
                               .cbWindowData = 4,
                               .makeState = MakeProgressState,
                               .paint = PaintProgressBar};
  return &cls;
}

}  // namespace pm::detail
