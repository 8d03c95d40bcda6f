// Messages: sent ones call the window procedure at once; posted ones wait in
// the queue. When the queue holds nothing for the caller, the next input is
// routed to its window; when there is no input either, a window that needs
// painting gets WM_PAINT, oldest window first. With nothing at all, a
// repeat whose time has come is delivered (kRepeatDue); otherwise a waiting
// loop asks the input source, or without one the backend, which waits no
// longer than the next repeat.
#include <algorithm>
#include <vector>

#include "state.h"

using namespace pm::detail;

namespace {

bool Matches(const QMSG& m, HWND hwndFilter, ULONG first, ULONG last) {
  if (hwndFilter && m.hwnd != hwndFilter) return false;
  if (first == 0 && last == 0) return true;
  return m.msg >= first && m.msg <= last;
}

// The repeat whose time has come, as a message for its window; it is
// spent (its window arms the next one).
bool TakeDueRepeat(QMSG& msg, HWND hwndFilter, ULONG first, ULONG last) {
  State& s = S();
  if (!s.repeat) return false;
  if (!Find(s.repeat->hwnd)) {
    s.repeat.reset();
    return false;
  }
  QMSG due{};
  due.hwnd = s.repeat->hwnd;
  due.msg = kRepeatDue;
  if (!Matches(due, hwndFilter, first, last) || pm::Now() < s.repeat->due) return false;
  s.repeat.reset();
  msg = due;
  return true;
}

}  // namespace

namespace pm::detail {

void ArmRepeat(HWND hwnd, std::chrono::milliseconds after) {
  S().repeat = Repeat{hwnd, pm::Now() + after};
}

void DisarmRepeat(HWND hwnd) {
  State& s = S();
  if (s.repeat && s.repeat->hwnd == hwnd) s.repeat.reset();
}

HWND FindInvalid(HWND hwndFilter) {
  HWND found = NULLHANDLE;
  for (const auto& [hwnd, w] : S().windows) {
    if (!w->invalid || w->destroying || !IsShowing(*w)) continue;
    if (hwndFilter && !IsWithin(*w, hwndFilter)) continue;
    if (!found || hwnd < found) found = hwnd;
  }
  return found;
}

void PaintInvalid() {
  std::vector<HWND> invalid;
  for (const auto& [hwnd, w] : S().windows)
    if (w->invalid && !w->destroying && IsShowing(*w)) invalid.push_back(hwnd);
  // Oldest first, as the loop paints them; each once, even if it does not
  // validate itself.
  std::sort(invalid.begin(), invalid.end());
  for (HWND hwnd : invalid) {
    const Window* w = Find(hwnd);
    if (w && w->invalid && !w->destroying && IsShowing(*w)) WinSendMsg(hwnd, WM_PAINT, 0, 0);
  }
}

}  // namespace pm::detail

extern "C" {

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  if (!w || !w->proc) return 0;
  PFNWP proc = w->proc;
  // The procedure may destroy its own window; nothing of it is used after.
  const MRESULT result = proc(hwnd, msg, mp1, mp2);
  if (S().messageObserver) {
    // The observer may replace itself while it runs.
    const pm::MessageObserver observer = S().messageObserver;
    Guarded<bool>(false, [&] {
      observer(hwnd, msg, mp1, mp2, result);
      return true;
    });
  }
  return result;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return Guarded<BOOL>(FALSE, [&] {
    Window* w = Find(hwnd);
    if (!w || w->destroying) return FALSE;
    QMSG m{};
    m.hwnd = hwnd;
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    S().queue.push_back(m);
    return TRUE;
  });
}

BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl) {
  if (!IsAnchor(hab) || !pqmsg) return FALSE;
  auto& queue = S().queue;
  auto it = std::find_if(queue.begin(), queue.end(), [&](const QMSG& m) {
    return Matches(m, hwndFilter, msgFilterFirst, msgFilterLast);
  });
  if (it != queue.end()) {
    *pqmsg = *it;
    if (fl & PM_REMOVE) queue.erase(it);
    return TRUE;
  }
  // Input is routed when it is taken, so that it meets the capture and focus
  // left by the input before it.
  if (!hwndFilter && msgFilterFirst == 0 && msgFilterLast == 0) {
    while (!S().input.empty()) {
      if (!RouteInput(*pqmsg)) continue;
      // A peek leaves the routed message first in line.
      if (!(fl & PM_REMOVE)) queue.push_front(*pqmsg);
      return TRUE;
    }
  }
  QMSG paint{};
  paint.msg = WM_PAINT;
  if (!Matches(paint, NULLHANDLE, msgFilterFirst, msgFilterLast)) return FALSE;
  HWND invalid = FindInvalid(hwndFilter);
  if (!invalid) return FALSE;
  // WM_PAINT stays pending until the window validates itself.
  paint.hwnd = invalid;
  *pqmsg = paint;
  return TRUE;
}

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
  if (!IsAnchor(hab) || !pqmsg) return FALSE;
  while (true) {
    if (WinPeekMsg(hab, pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, PM_REMOVE)) {
      if (pqmsg->msg == WM_QUIT) S().quitFromInputEnd = false;
      return pqmsg->msg != WM_QUIT;
    }
    if (TakeDueRepeat(*pqmsg, hwndFilter, msgFilterFirst, msgFilterLast)) return TRUE;
    State& s = S();
    bool more = false;
    if (s.inputSource) {
      // The source may replace itself while it runs.
      pm::InputSource source = s.inputSource;
      more = Guarded<bool>(false, [&] { return source(); });
    } else if (s.repeat) {
      const auto deadline = s.repeat->due;
      more = Guarded<bool>(false, [&] { return s.backend->AwaitInputUntil(deadline); });
    } else {
      more = Guarded<bool>(false, [&] { return s.backend->AwaitInput(); });
    }
    if (!more) {
      *pqmsg = QMSG{};
      pqmsg->msg = WM_QUIT;
      S().quitFromInputEnd = true;
      return FALSE;
    }
  }
}

MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg) {
  if (!IsAnchor(hab) || !pqmsg) return 0;
  // Messages posted to a window destroyed since are dropped.
  return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_CHAR:
      // Keys a window does not use go up to its owner (a control's dialog).
      return w->owner && w->owner != hwnd ? WinSendMsg(w->owner, msg, mp1, mp2) : 0;
    case WM_MOUSEWHEEL:
      // The wheel turns what holds the window (a list box its scroll bar).
      if (w->parent == NULLHANDLE || w->parent == HWND_DESKTOP) return 0;
      return WinSendMsg(w->parent, msg,
                        MPFROM2SHORT(SHORT1FROMMPS(mp1) + w->x, SHORT2FROMMPS(mp1) + w->y), mp2);
    case WM_PAINT:
      w->invalid = false;
      return 0;
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    default:
      return 0;
  }
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND item = WinWindowFromID(hwndDlg, idItem);
  return item ? WinSendMsg(item, msg, mp1, mp2) : 0;
}

}  // extern "C"

namespace pm {

size_t PendingMessages() { return detail::S().queue.size(); }

void SetClock(Clock clock) { detail::S().clock = std::move(clock); }

std::chrono::steady_clock::time_point Now() {
  const Clock& clock = detail::S().clock;
  return clock ? clock() : std::chrono::steady_clock::now();
}

void SetMessageObserver(MessageObserver observer) {
  detail::S().messageObserver = std::move(observer);
}

}  // namespace pm
